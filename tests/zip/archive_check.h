#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zembra::test {

struct ProgramResult {
    int exitCode = -1;   // -1 when it could not start or did not exit normally
    std::string output;  // standard output and standard error together
};

// size bytes of a fixed pseudo-random sequence (incompressible data).
std::string randomBytes(size_t size, unsigned seed);

// Runs a program found on PATH with the arguments, without a shell, and waits for it;
// standard input is the text given (empty: /dev/null).
ProgramResult runProgram(const std::vector<std::string>& arguments, const std::string& input = {});

// A member as Python's zipfile reads it.
struct MemberInfo {
    std::string name;      // UTF-8, as zipfile decodes it (bit 11 honoured)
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

// The records of an archive as its bytes hold them, read without the engine's own records:
// the local headers from position 0 (no data descriptors), the central directory where the
// end record puts it, and the end record (taken as the last 22 bytes plus its comment).
// The fields both headers hold, from VersionNeeded to the extra field's length.
struct RawSharedFields {
    uint16_t versionNeeded = 0, flags = 0, method = 0;
    uint32_t dateTime = 0, crc = 0, compressedSize = 0, uncompressedSize = 0;
    uint16_t nameLength = 0, extraLength = 0;
};
struct RawLocalHeader : RawSharedFields {
    uint64_t offset = 0;
    std::string name;
};
struct RawCentralRecord : RawSharedFields {
    uint64_t offset = 0;
    uint16_t versionMadeBy = 0, commentLength = 0, diskNumberStart = 0, internalAttributes = 0;
    uint32_t externalAttributes = 0, localHeaderOffset = 0;
    std::string name;
};
struct RawEndRecord {
    uint64_t offset = 0;
    uint16_t thisDisk = 0, centralStartDisk = 0, entriesThisDisk = 0, totalEntries = 0,
             commentLength = 0;
    uint32_t centralDirSize = 0, centralDirOffset = 0;
    std::string comment;
};
struct RawArchive {
    std::vector<RawLocalHeader> locals;
    std::vector<RawCentralRecord> centrals;
    RawEndRecord end;
    bool valid = false;  // every record had its signature where expected
};
RawArchive parseRawArchive(const std::string& bytes);

}  // namespace zembra::test
