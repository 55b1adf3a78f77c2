/*
 * Walks one ARJ volume from offset 0, header by header, and turns its local headers into entries.
 * The overload taking a path opens a byte source and hands it to the one taking a source, which
 * does the parsing. A single running offset carries the walk: past a header, its extended headers
 * and its data to the next header. The first thing wrong ends the walk with a text in problem, and
 * that text is how a caller tells failure from success.
 */
#include "archivers/arj_headers.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "release_check/zip_inflate_check.h"

namespace zembra {

namespace {

constexpr unsigned char kHeaderId[2] = {0x60, 0xEA};
// The longest basic header ARJ writes.
constexpr std::size_t kMaxBasicHeader = 2600;
// The fixed part of the basic header, before the name.
constexpr std::size_t kFixedPart = 30;
constexpr std::uint8_t kMainHeaderType = 2;
constexpr std::uint8_t kExtFileFlag = 0x08;
constexpr std::uint8_t kVolumeFlag = 0x04;

// The low byte comes first: bytes 0x22 0x01 give 0x0122, or 290. Building the value from single
// bytes makes it independent of the host's byte order and alignment.
std::uint16_t le16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
// Each byte is widened before its shift, since a byte of 0x80 or more shifted left by 24 would not
// fit a signed int.
std::uint32_t le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::string hex32(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

// Starts from zlib's own initial value. The cast of length loses nothing for the callers here,
// whose header sizes come from 16-bit fields.
std::uint32_t crcOf(const unsigned char* data, std::size_t length) {
    return static_cast<std::uint32_t>(
        ::crc32(::crc32(0L, Z_NULL, 0), data, static_cast<uInt>(length)));
}

// The volume's bytes; exactly length bytes at offset, or false.
class VolumeFile {
  public:
    explicit VolumeFile(release_check::ByteSource& source) : source_(source) {}
    std::uint64_t size() const { return source_.size(); }
    // A short read counts as failure, so no caller parses a buffer that is only partly filled.
    bool read(std::uint64_t offset, void* buffer, std::size_t length) {
        return source_.readAt(offset, buffer, length) == length;
    }

  private:
    release_check::ByteSource& source_;
};

// The CRC-32 of length bytes at offset; false when they cannot be read.
bool dataCrc(VolumeFile& file, std::uint64_t offset, std::uint64_t length, std::uint32_t& crc) {
    // Reads in pieces of at most 256 KiB, so memory use does not grow with the file: 600 KiB is
    // taken as 256, 256 and 88. A length of 0 skips the loop and gives the CRC-32 of no bytes,
    // which is 0. The result is written only on success.
    std::vector<unsigned char> buffer(256 * 1024);
    uLong value = ::crc32(0L, Z_NULL, 0);
    while (length > 0) {
        const std::size_t piece =
            static_cast<std::size_t>(std::min<std::uint64_t>(length, buffer.size()));
        if (!file.read(offset, buffer.data(), piece)) {
            return false;
        }
        value = ::crc32(value, buffer.data(), static_cast<uInt>(piece));
        offset += piece;
        length -= piece;
    }
    crc = static_cast<std::uint32_t>(value);
    return true;
}

}  // namespace

ArjVolume readArjVolume(const std::filesystem::path& path) {
    std::string error;
    const std::unique_ptr<release_check::ByteSource> source =
        release_check::openFileSource(path, error);
    if (!source) {
        ArjVolume volume;
        volume.problem = "cannot be read (" + error + ")";
        return volume;
    }
    return readArjVolume(*source);
}

ArjVolume readArjVolume(release_check::ByteSource& source) {
    ArjVolume volume;
    VolumeFile file(source);
    std::uint64_t at = 0;
    // True for the first header alone; the continue after the main header also passes through the
    // step that clears it.
    for (bool main = true;; main = false) {
        // Fixed before the offset moves on, so every message about this header, its extended
        // headers included, names the place where the header starts.
        const std::string where = " at offset " + std::to_string(at);
        unsigned char start[4];
        if (!file.read(at, start, sizeof start)) {
            volume.problem = "ends" + where + " without ARJ's end marker (cut short?)";
            return volume;
        }
        if (start[0] != kHeaderId[0] || start[1] != kHeaderId[1]) {
            volume.problem = main ? "is not an ARJ archive (no ARJ header at its start)"
                                  : "has no ARJ header" + where + " (damaged?)";
            return volume;
        }
        const std::size_t basicSize = le16(start + 2);
        at += sizeof start;
        // A size of 0 is the end marker and the one way out that leaves problem empty, unless it
        // stands where the main header belongs.
        if (basicSize == 0) {
            if (main) {
                volume.problem = "has no main header";
            }
            return volume;
        }
        if (basicSize < kFixedPart || basicSize > kMaxBasicHeader) {
            volume.problem =
                "has a header of " + std::to_string(basicSize) + " bytes" + where + " (damaged?)";
            return volume;
        }
        // Four bytes more than the header, for the CRC-32 stored right behind it. The size check
        // above keeps this allocation small and the fixed offsets used below inside the buffer.
        std::vector<unsigned char> basic(basicSize + 4);
        if (!file.read(at, basic.data(), basic.size())) {
            volume.problem = "ends inside the header" + where + " (cut short?)";
            return volume;
        }
        const std::uint32_t storedCrc = le32(&basic[basicSize]);
        if (crcOf(basic.data(), basicSize) != storedCrc) {
            volume.problem = "has a header" + where + " whose CRC-32 does not match (damaged?)";
            return volume;
        }
        at += basic.size();
        // The header's first byte says where the name begins. It is capped for the search because
        // it is checked only afterwards: with a basic size of 40 and a first byte of 200 the
        // search starts at the end, finds nothing, and the header is refused. The stored CRC-32
        // lies outside the search, so a zero byte in it cannot pass for the end of the name.
        const std::size_t firstSize = basic[0];
        const auto nameEnd =
            std::find(basic.begin() + static_cast<std::ptrdiff_t>(std::min(firstSize, basicSize)),
                      basic.begin() + static_cast<std::ptrdiff_t>(basicSize), 0);
        if (firstSize < kFixedPart || firstSize > basicSize ||
            nameEnd == basic.begin() + static_cast<std::ptrdiff_t>(basicSize)) {
            volume.problem = "has a malformed header" + where;
            return volume;
        }
        ArjEntry entry;
        entry.flags = basic[4];
        entry.method = basic[5];
        entry.fileType = basic[6];
        entry.compressedSize = le32(&basic[12]);
        entry.originalSize = le32(&basic[16]);
        entry.crc32 = le32(&basic[20]);
        entry.name.assign(basic.begin() + static_cast<std::ptrdiff_t>(firstSize), nameEnd);
        // The start position takes bytes 30 to 33, so it exists only when the name begins at 34 or
        // later; otherwise it stays 0.
        if ((entry.flags & kExtFileFlag) != 0 && firstSize >= kFixedPart + 4) {
            entry.startPosition = le32(&basic[kFixedPart]);
        }
        // Extended headers: each with its size first and its CRC-32 after it, a size of 0
        // ends them.
        for (;;) {
            unsigned char sizeBytes[2];
            if (!file.read(at, sizeBytes, sizeof sizeBytes)) {
                volume.problem = "ends inside the header" + where + " (cut short?)";
                return volume;
            }
            at += sizeof sizeBytes;
            const std::size_t extendedSize = le16(sizeBytes);
            if (extendedSize == 0) {
                break;
            }
            // The content is checked but not kept; reading it serves to find where the next header
            // or the data begins.
            std::vector<unsigned char> extended(extendedSize + 4);
            if (!file.read(at, extended.data(), extended.size()) ||
                crcOf(extended.data(), extendedSize) != le32(&extended[extendedSize])) {
                volume.problem = "has a damaged extended header" + where;
                return volume;
            }
            at += extended.size();
        }
        // The main header yields no entry, only the flag for a following volume, and the next
        // header comes directly after it.
        if (main) {
            if (entry.fileType != kMainHeaderType) {
                volume.problem = "begins with a header that is not ARJ's main header";
                return volume;
            }
            volume.continuesInNextVolume = (entry.flags & kVolumeFlag) != 0;
            continue;
        }
        // The sum is formed in 64 bits, so a compressed size near 4 GiB does not wrap and slip
        // past the check.
        if (at + entry.compressedSize > file.size()) {
            volume.problem = "ends inside the data of " + entry.name + " (cut short?)";
            return volume;
        }
        // Stored data is the file's own bytes, so both sizes must agree and the CRC-32 can be
        // compared without decompressing.
        if (entry.method == 0 && entry.isFile()) {
            std::uint32_t crc = 0;
            if (entry.compressedSize != entry.originalSize) {
                volume.problem = "stores " + entry.name + " in " +
                                 std::to_string(entry.compressedSize) + " bytes, its header says " +
                                 std::to_string(entry.originalSize);
                return volume;
            }
            if (!dataCrc(file, at, entry.compressedSize, crc)) {
                volume.problem = "cannot be read to its end";
                return volume;
            }
            if (crc != entry.crc32) {
                volume.problem = "holds " + entry.name + " with CRC-32 " + hex32(crc) +
                                 ", its header says " + hex32(entry.crc32) + " (damaged?)";
                return volume;
            }
        }
        at += entry.compressedSize;
        // Moved last, because the messages above still need the entry's name.
        volume.entries.push_back(std::move(entry));
    }
}

}  // namespace zembra
