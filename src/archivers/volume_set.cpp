#include "archivers/volume_set.h"

#include "platform/two_digit_number.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <map>

namespace zembra {

namespace {

constexpr int kClassicVariant = 0;
// Lists in messages name this many files and count the rest.
constexpr std::size_t kNamedInMessage = 8;

bool allDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<int> numberOf(std::string_view digits) {
    if (!allDigits(digits) || digits.size() > 6) {
        return std::nullopt;
    }
    int value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value;
}

struct ClassicNaming {
    std::string_view firstExtension;  // "rar"
    char firstLetter;                 // volume 1 is "<letter>00"; after "<letter>99" the next
};

ClassicNaming classicNaming(VolumeNaming naming) {
    return naming == VolumeNaming::Ace ? ClassicNaming{"ace", 'c'} : ClassicNaming{"rar", 'r'};
}

// "r00" is volume 1, "r99" volume 100, "s00" volume 101, ... up to "z99".
std::optional<int> parseClassicExtension(std::string_view extension, ClassicNaming classic) {
    if (extension == classic.firstExtension) {
        return 0;
    }
    if (extension.size() != 3 || extension[0] < classic.firstLetter || extension[0] > 'z') {
        return std::nullopt;
    }
    std::optional<int> number = numberOf(extension.substr(1));
    if (!number) {
        return std::nullopt;
    }
    return 1 + (extension[0] - classic.firstLetter) * 100 + *number;
}

std::optional<int> parseArjExtension(std::string_view extension) {
    if (extension == "arj") {
        return 0;
    }
    if (extension.size() == 3 && extension[0] == 'a') {
        std::optional<int> number = numberOf(extension.substr(1));
        return number && *number >= 1 ? number : std::nullopt;
    }
    // From the hundredth on, the number is the whole extension.
    std::optional<int> number = numberOf(extension);
    if (number && *number >= 100 && extension[0] != '0') {
        return number;
    }
    return std::nullopt;
}

// "part7.rar" is volume 6 of width 1; "part07.rar" volume 6 of width 2.
std::optional<VolumeFileName> parseRarPartExtension(std::string_view extension) {
    constexpr std::string_view prefix = "part";
    constexpr std::string_view suffix = ".rar";
    if (!extension.starts_with(prefix) || !extension.ends_with(suffix)) {
        return std::nullopt;
    }
    std::string_view digits =
        extension.substr(prefix.size(), extension.size() - prefix.size() - suffix.size());
    std::optional<int> number = numberOf(digits);
    if (!number || *number < 1) {
        return std::nullopt;
    }
    return VolumeFileName{*number - 1, static_cast<int>(digits.size())};
}

std::string paddedNumber(int number, int width) {
    std::string digits = std::to_string(number);
    if (static_cast<int>(digits.size()) < width) {
        digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
    }
    return digits;
}

}  // namespace

std::string namedList(const std::vector<std::string>& names) {
    std::string list;
    const std::size_t shown = std::min(names.size(), kNamedInMessage);
    for (std::size_t i = 0; i < shown; ++i) {
        list += (i ? ", " : "") + names[i];
    }
    if (names.size() > shown) {
        list += " and " + std::to_string(names.size() - shown) + " more";
    }
    return list;
}

std::optional<VolumeNaming> volumeNamingOf(std::string_view archiverName) {
    if (archiverName == "arj") {
        return VolumeNaming::Arj;
    }
    if (archiverName == "rar") {
        return VolumeNaming::Rar;
    }
    if (archiverName == "ace") {
        return VolumeNaming::Ace;
    }
    return std::nullopt;
}

std::optional<VolumeFileName> parseVolumeFileName(std::string_view fileName,
                                                  std::string_view innerName, VolumeNaming naming) {
    if (fileName.size() <= innerName.size() + 1 || !fileName.starts_with(innerName) ||
        fileName[innerName.size()] != '.') {
        return std::nullopt;
    }
    const std::string_view extension = fileName.substr(innerName.size() + 1);
    std::optional<int> index;
    switch (naming) {
        case VolumeNaming::Arj:
            index = parseArjExtension(extension);
            break;
        case VolumeNaming::Rar:
            if (std::optional<VolumeFileName> part = parseRarPartExtension(extension)) {
                return part;
            }
            index = parseClassicExtension(extension, classicNaming(naming));
            break;
        case VolumeNaming::Ace:
            index = parseClassicExtension(extension, classicNaming(naming));
            break;
    }
    if (!index) {
        return std::nullopt;
    }
    return VolumeFileName{*index, kClassicVariant};
}

std::string volumeFileName(std::string_view innerName, VolumeNaming naming, int index,
                           int variant) {
    std::string name = std::string(innerName) + ".";
    if (naming == VolumeNaming::Arj) {
        if (index == 0) {
            return name + "arj";
        }
        return name + (index < 100 ? "a" + twoDigitNumber(index) : std::to_string(index));
    }
    if (naming == VolumeNaming::Rar && variant > 0) {
        return name + "part" + paddedNumber(index + 1, variant) + ".rar";
    }
    const ClassicNaming classic = classicNaming(naming);
    if (index == 0) {
        return name + std::string(classic.firstExtension);
    }
    const int number = index - 1;
    return name + static_cast<char>(classic.firstLetter + number / 100) +
           twoDigitNumber(number % 100);
}

int VolumeSet::contiguousCount() const {
    int count = 0;
    while (static_cast<std::size_t>(count) < byIndex.size() &&
           !byIndex[static_cast<std::size_t>(count)].empty()) {
        ++count;
    }
    return count;
}

std::vector<std::string> VolumeSet::gaps(std::string_view innerName, VolumeNaming naming) const {
    std::vector<std::string> missing;
    for (std::size_t i = 0; i < byIndex.size(); ++i) {
        if (byIndex[i].empty()) {
            missing.push_back(volumeFileName(innerName, naming, static_cast<int>(i), variant));
        }
    }
    return missing;
}

VolumeSet classifyVolumeFiles(const std::vector<std::string>& fileNames, std::string_view innerName,
                              VolumeNaming naming) {
    VolumeSet set;
    // variant -> index -> name
    std::map<int, std::map<int, std::string>> variants;
    const std::string prefix = std::string(innerName) + ".";
    for (const std::string& name : fileNames) {
        if (std::optional<VolumeFileName> volume = parseVolumeFileName(name, innerName, naming)) {
            variants[volume->variant][volume->index] = name;
        } else if (name.starts_with(prefix)) {
            set.strays.push_back(name);
        }
    }
    auto chosen = variants.end();
    for (auto it = variants.begin(); it != variants.end(); ++it) {
        if (chosen == variants.end() || it->second.size() > chosen->second.size()) {
            chosen = it;
        }
    }
    for (auto it = variants.begin(); it != variants.end(); ++it) {
        if (it == chosen) {
            continue;
        }
        for (const auto& [index, name] : it->second) {
            set.strays.push_back(name);
        }
    }
    if (chosen != variants.end()) {
        set.variant = chosen->first;
        set.byIndex.resize(static_cast<std::size_t>(chosen->second.rbegin()->first) + 1);
        for (const auto& [index, name] : chosen->second) {
            set.byIndex[static_cast<std::size_t>(index)] = name;
        }
    }
    std::sort(set.strays.begin(), set.strays.end());
    return set;
}

std::vector<std::string> regularFileNames(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        std::error_code typeError;
        if (it->is_regular_file(typeError)) {
            names.push_back(it->path().filename().string());
        }
    }
    return names;
}

VolumeSet findVolumeSet(const std::string& folder, std::string_view innerName,
                        VolumeNaming naming) {
    return classifyVolumeFiles(regularFileNames(folder), innerName, naming);
}

std::vector<std::string> filesOfInnerName(const std::string& folder, std::string_view innerName) {
    const std::string prefix = std::string(innerName) + ".";
    std::vector<std::string> names;
    for (std::string& name : regularFileNames(folder)) {
        if (name.size() > prefix.size() && name.starts_with(prefix)) {
            names.push_back(std::move(name));
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string volumeGapMessage(const std::string& folder, const std::vector<std::string>& gaps) {
    if (gaps.empty()) {
        return {};
    }
    return "The volumes in " + folder +
           " are not one complete set: " + (gaps.size() == 1 ? "the volume " : "the volumes ") +
           namedList(gaps) + (gaps.size() == 1 ? " is" : " are") +
           " missing. Make the inner package again.";
}

std::string strayVolumeFilesMessage(const std::string& folder,
                                    const std::vector<std::string>& strays) {
    if (strays.empty()) {
        return {};
    }
    return folder + " holds " + (strays.size() == 1 ? "a file" : "files") +
           " of the inner name that belong" + (strays.size() == 1 ? "s" : "") +
           " to no volume set of this archiver: " + namedList(strays) + ". Remove " +
           (strays.size() == 1 ? "it" : "them") +
           " or choose another inner name, and make the inner package again.";
}

std::string incompleteVolumeSetMessage(const std::string& folder, const VolumeSet& set,
                                       std::string_view innerName, VolumeNaming naming) {
    std::string gaps = volumeGapMessage(folder, set.gaps(innerName, naming));
    std::string strays = strayVolumeFilesMessage(folder, set.strays);
    if (gaps.empty() || strays.empty()) {
        return gaps + strays;
    }
    return gaps + " " + strays;
}

}  // namespace zembra
