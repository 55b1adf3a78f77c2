/*
 * Turns the file names of a folder into one archiver's volume set and words what is wrong with it.
 * findVolumeSet lists the regular files and hands their names to classifyVolumeFiles, which parses
 * each one through release_check, picks one variant and puts the rest of that inner name among the
 * strays. The message functions then turn gaps and strays into text, empty when there is nothing
 * to report, so callers can test the string alone.
 */
#include "archivers/volume_set.h"

#include <algorithm>
#include <filesystem>
#include <map>

namespace zembra {

namespace {

// Lists in messages name this many files and count the rest.
constexpr std::size_t kNamedInMessage = 8;

}  // namespace

std::string namedList(const std::vector<std::string>& names) {
    std::string list;
    const std::size_t shown = std::min(names.size(), kNamedInMessage);
    for (std::size_t i = 0; i < shown; ++i) {
        list += (i ? ", " : "") + names[i];
    }
    // Ten names give the first 8 and then " and 2 more".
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
    const std::optional<release_check::VolumeReading> reading =
        release_check::readVolumeNameOf(fileName, innerName, naming);
    if (!reading) {
        return std::nullopt;
    }
    // The part-number width doubles as the variant and 0 stands for the other schemes;
    // volumeFileName reads it back the same way, so the two must change together.
    const bool parts = reading->naming.scheme == release_check::VolumeScheme::RarParts;
    return VolumeFileName{reading->index, parts ? static_cast<int>(reading->naming.digits) : 0};
}

std::string volumeFileName(std::string_view innerName, VolumeNaming naming, int index,
                           int variant) {
    using release_check::VolumeScheme;
    const VolumeScheme scheme =
        naming == VolumeNaming::Arj ? VolumeScheme::Arj
        : naming == VolumeNaming::Ace
            ? VolumeScheme::Ace
            : (variant > 0 ? VolumeScheme::RarParts : VolumeScheme::RarClassic);
    return release_check::volumeName(
        {scheme, std::string(innerName),
         scheme == VolumeScheme::RarParts ? static_cast<std::size_t>(variant) : 0},
        index);
}

int VolumeSet::contiguousCount() const {
    int count = 0;
    // Volumes 0, 1 and 3 count as 2: the empty slot 2 ends the run, whatever follows it.
    while (static_cast<std::size_t>(count) < byIndex.size() &&
           !byIndex[static_cast<std::size_t>(count)].empty()) {
        ++count;
    }
    return count;
}

std::vector<std::string> VolumeSet::gaps(std::string_view innerName, VolumeNaming naming) const {
    std::vector<std::string> missing;
    // A missing volume has no file to take its name from, so the name is built from the slot's
    // index and the set's variant. Volumes after the highest one found leave no slot and are not
    // reported.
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
    // The dot keeps longer names apart: for the inner name disk, disk.txt is a stray and disk2.arj
    // is left alone.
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
        // The comparison is strict and the map runs upwards, so on a tie the lower variant stays:
        // two classic RAR volumes win over two part volumes.
        if (chosen == variants.end() || it->second.size() > chosen->second.size()) {
            chosen = it;
        }
    }
    for (auto it = variants.begin(); it != variants.end(); ++it) {
        if (it == chosen) {
            continue;
        }
        // The variants not chosen become strays whole, however complete they are, so a folder with
        // two RAR namings is reported.
        for (const auto& [index, name] : it->second) {
            set.strays.push_back(name);
        }
    }
    if (chosen != variants.end()) {
        set.variant = chosen->first;
        // The highest index fixes the length: volumes 0, 1 and 3 give four slots, and slot 2 stays
        // empty for gaps to find.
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
        // A separate error code, so that an entry whose type cannot be told is skipped without
        // ending the loop, which stops on error.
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
        // The size test leaves out a file called just the inner name and a dot.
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
    // With at least one text empty, joining them needs no blank.
    if (gaps.empty() || strays.empty()) {
        return gaps + strays;
    }
    return gaps + " " + strays;
}

}  // namespace zembra
