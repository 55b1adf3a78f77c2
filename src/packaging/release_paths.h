#pragma once

#include <string>

// fileNamePart, the part of a path after its last "/".
#include "zip/stored_path.h"

namespace zembra {

// The absolute form of path: relative paths resolve against workingDirectory; "." and ".."
// components are folded. A trailing "/" is kept.
std::string absolutePath(const std::string& workingDirectory, const std::string& path);

// The target directory of a packaging run: the base folder text joined with the target folder
// text by one "/" (none when the base folder is empty or already ends in "/"), absolute, ending
// in "/". Empty when both texts are empty: there is no target directory then.
std::string targetDirectory(const std::string& workingDirectory, const std::string& baseFolder,
                            const std::string& targetFolder);

// The absolute base folder ending in "/"; an empty base folder is the working directory.
std::string baseDirectory(const std::string& workingDirectory, const std::string& baseFolder);

}  // namespace zembra
