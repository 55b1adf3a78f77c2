#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zembra::test {

struct ProgramResult {
    int exitCode = -1;   // -1 when it could not start or did not exit normally
    std::string output;  // standard output and standard error together
};

// Runs a program found on PATH with the arguments, without a shell, and waits for it.
ProgramResult runProgram(const std::vector<std::string>& arguments);

// A member as Python's zipfile reads it.
struct MemberInfo {
    std::string name;  // UTF-8, as zipfile decodes it (bit 11 honoured)
    std::string dateTime;  // "YYYY-MM-DD hh:mm:ss"
    uint64_t size = 0;
    uint64_t compressedSize = 0;
    int method = -1;
    uint32_t crc = 0;
    std::string comment;
};

// Python's zipfile: testzip must pass; every member is read and written to extractDir under
// its name (when extractDir is not empty); returns the members in directory order. Fails the
// calling test (and returns nothing) when zipfile refuses the archive.
std::vector<MemberInfo> pythonZipMembers(const std::filesystem::path& archive,
                                         const std::filesystem::path& extractDir = {});

// The archive comment as Python's zipfile reads it.
std::string pythonZipComment(const std::filesystem::path& archive);

// Expects unzip -t, 7z t and Python's zipfile testzip all to accept the archive.
void expectIndependentReadersAccept(const std::filesystem::path& archive);

// The MS-DOS local time of a file's modification time, "YYYY-MM-DD hh:mm:ss" with even
// seconds, as the archive stores it.
std::string dosDateTimeText(const std::filesystem::path& file);

}  // namespace zembra::test
