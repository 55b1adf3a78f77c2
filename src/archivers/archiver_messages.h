#pragma once

#include <string>

namespace zembra {

// The message when the archiver cannot be found: the names looked for ("rar.exe" and "rar"),
// where (the program folder, then PATH) and how to get the archiver.
std::string archiverNotFoundMessage(const std::string& program, const std::string& programFolder);

}  // namespace zembra
