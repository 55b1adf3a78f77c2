// ARJ's own record of a volume: the main header, then one local header per file (or part of
// a file) with its name, sizes and CRC-32, then the end marker. Read to prove what the
// archiver wrote without trusting its exit status.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zembra {

namespace release_check {
class ByteSource;
}

// One local header: a whole file, or the part of one that this volume holds.
struct ArjEntry {
    std::string name;  // as stored: "/" between folders, no leading folder
    std::uint8_t flags = 0;
    std::uint8_t method = 0;    // 0 stored, 1 to 4 compressed
    std::uint8_t fileType = 0;  // 0 binary, 1 text, 3 folder, 4 volume label
    std::uint32_t compressedSize = 0;
    // Of this part: its length before compression and the CRC-32 of those bytes.
    std::uint32_t originalSize = 0;
    std::uint32_t crc32 = 0;
    // Where this part begins in the file; 0 unless it goes on from the volume before.
    std::uint32_t startPosition = 0;

    bool continuesInNextVolume() const { return (flags & 0x04) != 0; }
    bool continuedFromPreviousVolume() const { return (flags & 0x08) != 0; }
    bool isFile() const { return fileType == 0 || fileType == 1; }
};

struct ArjVolume {
    // Empty when every header was found where the one before says, with its own CRC-32 right,
    // up to the end marker; otherwise the first thing wrong (the entries read before it stay).
    std::string problem;
    // The main header says another volume follows.
    bool continuesInNextVolume = false;
    std::vector<ArjEntry> entries;
};

// Reads the headers of one volume. The data of stored entries is checked against their
// CRC-32 too; compressed data is only checked to lie inside the file.
ArjVolume readArjVolume(const std::filesystem::path& path);
ArjVolume readArjVolume(release_check::ByteSource& source);

}  // namespace zembra
