#pragma once

// How the archivers name their volumes: the one place the drivers, the release job and the
// release check learn it from.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zembra::release_check {

// The archiver whose volume names a release has.
enum class VolumeArchiver { Arj, Rar, Ace };

enum class VolumeScheme {
    Arj,         // name.arj, name.a01 ... name.a99, name.100 ...
    RarClassic,  // name.rar, name.r00 ... name.r99, name.s00 ...
    RarParts,    // name.part1.rar, name.part2.rar ... (the width of the number is fixed)
    Ace,         // name.ace, name.c00 ... name.c99, name.d00 ...
};

struct VolumeNaming {
    VolumeScheme scheme;
    std::string base;        // the name before the archiver's extension
    std::size_t digits = 0;  // RarParts: the width of the part number
    bool operator==(const VolumeNaming&) const = default;
};

// Decimal text with a leading zero below 10 ("00", "07", "10", "123").
std::string twoDigitText(int number);

// The name of volume index (0 = the first) in a naming.
std::string volumeName(const VolumeNaming& naming, int index);

struct VolumeReading {
    VolumeNaming naming;
    int index = 0;
};

// Every way a file name reads as an archiver's volume (x.part1.rar reads as a part and as
// the first classic RAR volume of x.part1). Extensions compare without regard to case.
std::vector<VolumeReading> readVolumeName(std::string_view name);

// The reading of name as exactly the name archiver writes for a volume of base, or none
// ("N.ARJ" and "N.a1" are someone else's). RAR gives the classic or the part naming by the
// name; ACE goes on past ".q99" to ".r00" here, as the archiver is known.
std::optional<VolumeReading> readVolumeNameOf(std::string_view name, std::string_view base,
                                              VolumeArchiver archiver);

inline bool isVolumeName(std::string_view name) {
    return !readVolumeName(name).empty();
}

}  // namespace zembra::release_check
