#pragma once

#include <string>

// fileNamePart, the part of a path after its last "/".
#include "platform/path_parts.h"

namespace zembra {

// "~" and a path that starts with "~/" name the home folder ($HOME, else the account's);
// other paths are returned as they are.
std::string expandHomeFolder(const std::string& path);

// The path ending in "/" (an empty path becomes "/").
std::string withTrailingSlash(std::string path);

// The absolute form of path: "~" is the home folder, other relative paths resolve against
// workingDirectory; "." and ".." components are folded. A trailing "/" is kept.
std::string absolutePath(const std::string& workingDirectory, const std::string& path);

// The target directory of a packaging run: the base folder text joined with the target folder
// text by one "/" (none when the base folder is empty or already ends in "/"), absolute, ending
// in "/". Empty when both texts are empty: there is no target directory then.
std::string targetDirectory(const std::string& workingDirectory, const std::string& baseFolder,
                            const std::string& targetFolder);

// The absolute base folder ending in "/"; an empty base folder is the working directory.
std::string baseDirectory(const std::string& workingDirectory, const std::string& baseFolder);

// The default base folder, "~/Releases" (the settings' default of "packagedFolder").
const char* defaultBaseFolder();

// Whether baseFolder is that default, with or without a trailing "/".
bool isDefaultBaseFolder(const std::string& baseFolder);

// The default base folder (~/Releases) is made when a release first needs it: when
// baseFolder is that default and baseDirectory (its absolute form) does not exist, it is
// created. Any other base folder is left to exist or not. Empty text on success, else the
// message naming the folder and the cause.
std::string createDefaultBaseFolder(const std::string& baseFolder,
                                    const std::string& baseDirectory);

}  // namespace zembra
