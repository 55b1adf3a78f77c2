#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace zembra {

// The folder for temporary files: tempPath when it names an existing folder, else $TMPDIR
// when set, else /tmp. Ends without "/" (except "/" itself).
std::string temporaryFolder(const std::string& tempPath);

// The random part of a temporary file's name has this many letters and digits.
constexpr size_t kTemporarySuffixLength = 6;

// Creates a new empty file with a unique name beginning with "ZTW" in folder and returns its
// path; a purpose (such as the archive's file name) follows the prefix so that a file left by
// a killed run tells what it was ("ZTW-disk.zip-Ab12Cd"). The file is created with mode (less
// the process's umask, as any new file). Raises FileOpenError when it cannot be made.
std::string createTemporaryFile(const std::string& folder, const std::string& purpose = {},
                                mode_t mode = 0600);

// Whether fileName (a name without folder) is one createTemporaryFile makes for purpose.
bool isTemporaryFileOf(const std::string& fileName, const std::string& purpose);

// Puts the content of newFile in target's place so that target is at every moment either
// its old content or the whole new one: newFile is flushed to disk and renamed over target
// (after a copy into target's folder, "ZTW-<target name>-XXXXXX", when the two are on different
// file systems), and the folder is flushed too. newFile takes target's permission bits; a new
// target keeps those newFile has. A symbolic link as target
// has the file it points to replaced. On failure target is unchanged, newFile is left where
// it was (the caller removes it), and the error is raised.
void replaceFileDurably(const std::string& newFile, const std::string& target);

}  // namespace zembra
