#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zembra::release_check {

struct SfvLine {
    int lineNumber = 0;
    std::string name;
    std::uint32_t crc32 = 0;
};

struct SfvContents {
    std::vector<SfvLine> files;
    std::vector<int> badLines;  // neither a comment, blank, nor "name CRC32"
};

// Reads an SFV: ";" comments, blank lines, and "name CRC32" (eight hex digits after the
// last blank) with any line ends.
SfvContents parseSfv(std::string_view text);

// An SFV text: a ";" comment line per comment, then one "name CRC32" line per file with the
// CRC in eight upper-case hex digits, every line ended by CR LF.
std::string formatSfv(const std::vector<std::string>& comments,
                      const std::vector<std::pair<std::string, std::uint32_t>>& files);

// The CRC-32 of a whole file (ours, in fixed-size reads); nothing and the reason in error when
// it cannot be read.
std::optional<std::uint32_t> fileCrc32(const std::filesystem::path& path, std::string& error);

// "<outer name>.sfv"; "release.sfv" for an empty outer name, which would give a hidden file.
std::string sfvFileName(const std::string& outerName);

// A file's CRC-32 known from a read of it that still stands for the file, or nothing.
using KnownCrc32 = std::function<std::optional<std::uint32_t>(const std::string& fileName)>;

// Writes folder/sfvName listing the files of folder named in fileNames, in that order, and
// reads it back; each file is read for its CRC-32 unless known gives it. Throws
// std::runtime_error naming the file that failed; nothing is left half-written.
std::filesystem::path writeSfv(const std::filesystem::path& folder, const std::string& sfvName,
                               const std::vector<std::string>& fileNames, const std::string& madeBy,
                               const KnownCrc32& known = {});

}  // namespace zembra::release_check
