#pragma once

#include <cstdint>
#include <ctime>
#include <optional>

namespace zembra {

// A date-time value: days since 30 December 1899 00:00, the fraction the time of day. Entries
// are compared and shown through it.
using TDateTime = double;

// MS-DOS date and time in one 32-bit value: time in the low word (bits 0-4 seconds / 2, 5-10
// minutes, 11-15 hours), date in the high word (bits 0-4 day, 5-8 month, 9-15 years since 1980).

// Clamps every part that lies outside its range (hour 23, minute and second 59, year 2099,
// month and day 1..12 and 1..31) and encodes the value again when something was clamped;
// a value with every part in range comes back unchanged, bit for bit. Day and month are not
// checked against each other.
uint32_t RepairDosDateTime(uint32_t dosDateTime);

// The date-time value of an MS-DOS date and time, or nothing when it names no real moment
// (month 0, 30 February, hour 24 and the like).
std::optional<TDateTime> DosDateTimeToDateTime(uint32_t dosDateTime);

// The local date and time now.
TDateTime CurrentDateTime();

// A file time (seconds since the epoch) as local MS-DOS date and time. Times before 1980 give
// 1 January 1980 00:00:00 and times after 2107 the last moment of 2107, the format's ends.
uint32_t DosDateTimeFromFileTime(std::time_t fileTime);

}  // namespace zembra
