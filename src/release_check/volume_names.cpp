/*
 * Converts between volume file names and a naming scheme, base name and zero-based index. Building
 * a name is a direct mapping from scheme and index; reading one goes by the extension and can give
 * several readings, since one name may fit more than one scheme. When base and archiver are known,
 * the readings are narrowed to the one that builds exactly the same name again, so both directions
 * must be changed together.
 */
#include "release_check/volume_names.h"

#include "platform/two_digit_number.h"

#include <cctype>

namespace zembra::release_check {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // tolower is undefined for negative values, which a plain char above 127 can be.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

bool allDigits(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (const char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

// The classic extension of a volume past the first: letter and two digits, the letter going
// on to the next one after 99 (".r99", ".s00").
std::string lettered(char firstLetter, int number) {
    return "." + std::string(1, static_cast<char>(firstLetter + number / 100)) +
           twoDigitText(number % 100);
}

}  // namespace

std::string twoDigitText(int number) {
    return twoDigitNumber(number);
}

std::string volumeName(const VolumeNaming& naming, int index) {
    switch (naming.scheme) {
        // Index 1 is ".a01" here, while the RAR and ACE cases below subtract one because their
        // second volume ends in "00": index 1 is ".r00" and index 101 is ".s00".
        case VolumeScheme::Arj:
            // ARJ goes on from ".a99" to ".100".
            return naming.base + (index == 0    ? std::string(".arj")
                                  : index < 100 ? ".a" + twoDigitText(index)
                                                : "." + std::to_string(index));
        case VolumeScheme::RarClassic:
            return naming.base + (index == 0 ? ".rar" : lettered('r', index - 1));
        case VolumeScheme::Ace:
            return naming.base + (index == 0 ? ".ace" : lettered('c', index - 1));
        case VolumeScheme::RarParts: {
            std::string number = std::to_string(index + 1);
            // digits is a least width: with 2, index 0 gives "part01" and index 99 gives
            // "part100".
            if (number.size() < naming.digits) {
                number.insert(0, naming.digits - number.size(), '0');
            }
            return naming.base + ".part" + number + ".rar";
        }
    }
    return {};
}

namespace {

// aceThroughZ: read ".r00" ... ".z99" as ACE volumes as well as RAR ones.
std::vector<VolumeReading> readings(std::string_view name, bool aceThroughZ) {
    std::vector<VolumeReading> readings;
    const std::size_t dot = name.rfind('.');
    // A name without a dot, or with only a leading one, has no base and so no reading.
    if (dot == std::string_view::npos || dot == 0) {
        return readings;
    }
    const std::string base(name.substr(0, dot));
    // Only the extension is lowered; the base keeps its case.
    const std::string extension = lower(name.substr(dot + 1));
    auto add = [&](VolumeScheme scheme, std::string volumeBase, int index, std::size_t digits) {
        readings.push_back({VolumeNaming{scheme, std::move(volumeBase), digits}, index});
    };
    if (extension == "arj") {
        add(VolumeScheme::Arj, base, 0, 0);
    } else if (extension == "rar") {
        // "x.part01.rar" gets two readings: the first classic volume of base "x.part01", and below
        // part 1 of base "x" with two digits.
        add(VolumeScheme::RarClassic, base, 0, 0);
        const std::size_t partDot = base.rfind('.');
        if (partDot != std::string::npos && partDot > 0) {
            const std::string part = lower(std::string_view(base).substr(partDot + 1));
            // At most six digits keep stoi within int.
            if (part.size() > 4 && part.compare(0, 4, "part") == 0 && allDigits(part.substr(4)) &&
                part.size() <= 4 + 6) {
                const int number = std::stoi(part.substr(4));
                // Parts count from 1, so "part0" would give index -1.
                if (number >= 1) {
                    add(VolumeScheme::RarParts, base.substr(0, partDot), number - 1,
                        part.size() - 4);
                }
            }
        }
    } else if (extension == "ace") {
        // A leading zero is refused, as ARJ numbers start at ".100"; ".099" ends up with no
        // reading.
        add(VolumeScheme::Ace, base, 0, 0);
    } else if (allDigits(extension) && extension.size() >= 3 && extension.size() <= 6 &&
               extension[0] != '0') {
        add(VolumeScheme::Arj, base, std::stoi(extension), 0);
    } else if (extension.size() == 3 && allDigits(std::string_view(extension).substr(1))) {
        const int number = std::stoi(extension.substr(1));
        const char letter = extension[0];
        // ".a00" is no volume, since index 0 is ".arj".
        if (letter == 'a' && number >= 1) {
            add(VolumeScheme::Arj, base, number, 0);
        } else if (letter >= 'r' && letter <= 'z') {
            // The inverse of lettered: ".s05" gives 1 * 100 + 5 + 1 = 106.
            add(VolumeScheme::RarClassic, base, (letter - 'r') * 100 + number + 1, 0);
        }
        // Without aceThroughZ the ACE letters stop at 'q', so ".r00" reads as RAR alone; with it,
        // ".r00" is also ACE index 1501.
        if (letter >= 'c' && letter <= (aceThroughZ ? 'z' : 'q')) {
            add(VolumeScheme::Ace, base, (letter - 'c') * 100 + number + 1, 0);
        }
    }
    return readings;
}

bool isSchemeOf(VolumeScheme scheme, VolumeArchiver archiver) {
    switch (archiver) {
        case VolumeArchiver::Arj:
            return scheme == VolumeScheme::Arj;
        case VolumeArchiver::Rar:
            return scheme == VolumeScheme::RarClassic || scheme == VolumeScheme::RarParts;
        case VolumeArchiver::Ace:
            return scheme == VolumeScheme::Ace;
    }
    return false;
}

}  // namespace

std::vector<VolumeReading> readVolumeName(std::string_view name) {
    return readings(name, false);
}

std::optional<VolumeReading> readVolumeNameOf(std::string_view name, std::string_view base,
                                              VolumeArchiver archiver) {
    // The base settles names with two readings: "x.part1.rar" is a part for base "x" but a classic
    // first volume for base "x.part1". Building the name again also makes the match exact in case,
    // so "x.RAR" is refused although readings accepts it.
    for (VolumeReading& reading : readings(name, archiver == VolumeArchiver::Ace)) {
        if (isSchemeOf(reading.naming.scheme, archiver) && reading.naming.base == base &&
            volumeName(reading.naming, reading.index) == name) {
            return std::move(reading);
        }
    }
    return std::nullopt;
}

}  // namespace zembra::release_check
