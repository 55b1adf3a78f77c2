#pragma once

#include <string>

namespace zembra {

// The decimal text of n with "0" in front when n is below 10: 0 gives "00", 7 "07", 10 "10",
// 123 "123". Numbers the volume extensions and the disks (tag and outer ZIP names).
inline std::string twoDigitNumber(int n) {
    return (n >= 0 && n < 10 ? "0" : "") + std::to_string(n);
}

}  // namespace zembra
