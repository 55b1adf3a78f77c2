#pragma once

#include <string>

namespace zembra {

// The name part of a path: everything after its last "/".
std::string fileNamePart(const std::string& path);

// The folder part of a path: everything before its last "/" ("/" itself for a file in the
// root), empty when there is none.
std::string folderPart(const std::string& path);

}  // namespace zembra
