// The names a release job makes in its target folder, known in one place: the job removes or
// replaces only these, and the release check tells them from the user's own files.
#pragma once

#include "release_check/volume_names.h"

#include <string>
#include <string_view>
#include <vector>

namespace zembra::release_check {

// The job's hidden work folder inside the target folder: the archiver writes there, and the
// volumes move out once they are proven whole. One left behind is a killed run's.
inline constexpr const char* kWorkFolderName = ".zembra-work";
// The file whose lock (flock) a run holds on the target folder for its whole length.
inline constexpr const char* kLockFileName = ".zembra-lock";

// What one release of a folder is called.
struct ReleaseFileNames {
    VolumeArchiver archiver = VolumeArchiver::Arj;
    std::string innerName;
    std::string outerName;
};

enum class JobFileKind {
    None,      // not the job's
    Volume,    // a volume of the inner name, as this archiver names it
    Zip,       // "<outer>NN.zip", NN the disk number ("01" ... "99", "100" ...)
    Sfv,       // the outer name's SFV
    Leftover,  // the job's own temporary file, whatever release made it (isJobLeftoverName)
};

// Our own leftovers, of any release: a partial file of the ZIP writer ("ZTW-..."), ARJ's
// temporary files ("ARJTEMP.$00" ...), the work folder and the lock file.
bool isJobLeftoverName(std::string_view name);

// Whether name is "<outerName>NN.zip" with NN a disk number as the job writes it.
bool isOuterZipName(std::string_view name, std::string_view outerName);

// What name is to the release of these names.
JobFileKind jobFileKind(std::string_view name, const ReleaseFileNames& release);

// The regular files of folder (bare names, sorted) that a new run of this release replaces:
// its volumes, ZIPs and SFV, and the job's leftovers. Nothing else.
std::vector<std::string> earlierReleaseFiles(const std::string& folder,
                                             const ReleaseFileNames& release);

}  // namespace zembra::release_check
