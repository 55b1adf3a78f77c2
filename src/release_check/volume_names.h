#pragma once

// How the archivers name their volumes. Kept here, small, for the release check; the
// archivers' own volume-set helper can take its place once it exists.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zembra::release_check {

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

inline bool isVolumeName(std::string_view name) {
    return !readVolumeName(name).empty();
}

}  // namespace zembra::release_check
