/*
 * Reads the machine's local date through one shared, stateless instance.
 */
#include "platform/clock.h"

#include <ctime>

namespace zembra {

namespace {

class SystemClock : public Clock {
  public:
    CalendarDate today() const override {
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        // tm counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
        return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
    }
};

}  // namespace

const Clock& Clock::system() {
    static const SystemClock clock;
    return clock;
}

}  // namespace zembra
