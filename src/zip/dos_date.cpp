/*
 * Converts between packed 32-bit DOS timestamps, system file times and TDateTime values, which
 * count days as a double. The public functions share the split, encode and calendar helpers but
 * treat bad input differently: RepairDosDateTime clamps the fields, DosDateTimeToDateTime returns
 * nothing, and DosDateTimeFromFileTime falls back to the nearest end of the DOS range or, if the
 * conversion fails, to its start.
 */
#include "zip/dos_date.h"

#include <algorithm>
#include <chrono>

namespace zembra {

namespace {

struct DosParts {
    int year, month, day, hour, minute, second;
};

// Unpacks without checking, so month can be 0 to 15, hour up to 31 and second up to 62. 0x58E56B2F
// gives 2024-07-05 13:25:30.
DosParts splitDosDateTime(uint32_t value) {
    const uint32_t date = value >> 16;
    const uint32_t time = value & 0xFFFF;
    return {1980 + static_cast<int>(date >> 9), static_cast<int>((date >> 5) & 15),
            static_cast<int>(date & 31),        static_cast<int>(time >> 11),
            static_cast<int>((time >> 5) & 63), static_cast<int>(time & 31) * 2};
}

// Fields are not masked, so the year must lie in 1980..2107 and the rest in range, or bits spill
// into neighbouring fields. Seconds are halved: 59 is stored as 29 and reads back as 58.
uint32_t encodeDosDateTime(const DosParts& p) {
    const auto date = static_cast<uint32_t>(((p.year - 1980) << 9) | (p.month << 5) | p.day);
    const auto time = static_cast<uint32_t>((p.hour << 11) | (p.minute << 5) | (p.second / 2));
    return (date << 16) | time;
}

bool isLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must be 1 to 12, as it indexes the table.
int daysInMonth(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

TDateTime dateTimeOf(int y, int mo, int d, int h, int mi, int s) {
    using namespace std::chrono;
    const sys_days date =
        year_month_day{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    // Day 0 is 1899-12-30, so noon on 1980-01-01 becomes 29221.5.
    const sys_days epoch = year_month_day{year{1899}, December, day{30}};
    return static_cast<double>((date - epoch).count()) + (h * 3600 + mi * 60 + s) / 86400.0;
}

}  // namespace

// A value of 0 has month and day 0 and becomes 1980-01-01 00:00:00, or 0x00210000.
uint32_t RepairDosDateTime(uint32_t dosDateTime) {
    DosParts p = splitDosDateTime(dosDateTime);
    const DosParts original = p;
    p.hour = std::min(p.hour, 23);
    p.minute = std::min(p.minute, 59);
    p.second = std::min(p.second, 59);
    p.year = std::min(p.year, 2099);
    p.month = std::clamp(p.month, 1, 12);
    p.day = std::clamp(p.day, 1, 31);
    const bool clamped = p.hour != original.hour || p.minute != original.minute ||
                         p.second != original.second || p.year != original.year ||
                         p.month != original.month || p.day != original.day;
    return clamped ? encodeDosDateTime(p) : dosDateTime;
}

std::optional<TDateTime> DosDateTimeToDateTime(uint32_t dosDateTime) {
    const DosParts p = splitDosDateTime(dosDateTime);
    // The month is tested first because daysInMonth relies on it.
    if (p.month < 1 || p.month > 12 || p.day < 1 || p.day > daysInMonth(p.year, p.month) ||
        p.hour > 23 || p.minute > 59 || p.second > 59) {
        return std::nullopt;
    }
    return dateTimeOf(p.year, p.month, p.day, p.hour, p.minute, p.second);
}

TDateTime CurrentDateTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return dateTimeOf(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                      local.tm_min, std::min(local.tm_sec, 59));
}

uint32_t DosDateTimeFromFileTime(std::time_t fileTime) {
    std::tm local{};
    if (localtime_r(&fileTime, &local) == nullptr) {
        return encodeDosDateTime({1980, 1, 1, 0, 0, 0});
    }
    // tm_year counts from 1900. The format's seven year bits end at 1980 + 127 = 2107.
    const int year = local.tm_year + 1900;
    if (year < 1980) {
        return encodeDosDateTime({1980, 1, 1, 0, 0, 0});
    }
    if (year > 2107) {
        return encodeDosDateTime({2107, 12, 31, 23, 59, 58});
    }
    // A leap second (tm_sec 60) is kept within the format's range.
    return encodeDosDateTime({year, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                              std::min(local.tm_sec, 59)});
}

}  // namespace zembra
