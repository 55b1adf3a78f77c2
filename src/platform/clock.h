#pragma once

namespace zembra {

struct CalendarDate {
    int year = 0;
    int month = 0;  // 1..12
    int day = 0;    // 1..31
    bool operator==(const CalendarDate&) const = default;
};

// Gives "today" to the date tag and the dated NFO copy; tests fix it.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual CalendarDate today() const = 0;

    // The local calendar date of the machine.
    static const Clock& system();
};

class FixedClock : public Clock {
  public:
    explicit FixedClock(CalendarDate date) : date_(date) {}
    CalendarDate today() const override { return date_; }
    void set(CalendarDate date) { date_ = date; }

  private:
    CalendarDate date_;
};

}  // namespace zembra
