/*
 * Sorts file names by the part they play in a release job, and lists the files of a folder that a
 * new run replaces. jobFileKind asks the name tests one after another and returns the first match;
 * earlierReleaseFiles applies it to the regular files of the folder. Nothing is opened or deleted
 * here, and apart from that directory walk the answers rest on names alone.
 */
#include "release_check/job_files.h"

#include <algorithm>
#include <filesystem>

#include "release_check/sfv.h"
#include "release_check/volume_names.h"

namespace zembra::release_check {

namespace {

bool allDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

bool isJobLeftoverName(std::string_view name) {
    if (name == kWorkFolderName || name == kLockFileName || name.starts_with("ZTW-")) {
        return true;
    }
    // ARJ's temporary archive while it writes: "ARJTEMP.$00", "ARJTEMP.$01" ...
    constexpr std::string_view kArjTemporary = "ARJTEMP.$";
    return name.starts_with(kArjTemporary) && allDigits(name.substr(kArjTemporary.size()));
}

bool isOuterZipName(std::string_view name, std::string_view outerName) {
    if (name.size() <= outerName.size() + 4 || !name.starts_with(outerName) ||
        !name.ends_with(".zip")) {
        return false;
    }
    // For outer name "REL", "REL07.zip" leaves "07" and "REL100.zip" leaves "100", both taken;
    // "REL7.zip", "REL00.zip" and "REL007.zip" are refused.
    const std::string_view number =
        name.substr(outerName.size(), name.size() - outerName.size() - 4);
    // twoDigitText of a disk number from 1: "01" ... "09", "10" ... "99", "100" ...
    return allDigits(number) && number.size() >= 2 && number != "00" &&
           (number.size() == 2 || number.front() != '0');
}

JobFileKind jobFileKind(std::string_view name, const ReleaseFileNames& release) {
    if (isJobLeftoverName(name)) {
        return JobFileKind::Leftover;
    }
    if (!release.innerName.empty() && readVolumeNameOf(name, release.innerName, release.archiver)) {
        return JobFileKind::Volume;
    }
    if (isOuterZipName(name, release.outerName)) {
        return JobFileKind::Zip;
    }
    if (name == sfvFileName(release.outerName)) {
        return JobFileKind::Sfv;
    }
    return JobFileKind::None;
}

std::vector<std::string> earlierReleaseFiles(const std::string& folder,
                                             const ReleaseFileNames& release) {
    std::vector<std::string> names;
    std::error_code error;
    // A folder that cannot be opened gives an empty list. is_regular_file follows links, so
    // is_symlink is asked as well to keep links out.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        std::error_code typeError;
        const std::string name = it->path().filename().string();
        // The lock file is the running job's; the work folder is cleared on its own.
        if (it->is_regular_file(typeError) && !it->is_symlink(typeError) && name != kLockFileName &&
            jobFileKind(name, release) != JobFileKind::None) {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace zembra::release_check
