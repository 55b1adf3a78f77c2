/*
 * Checks a ZIP from its end towards its data: the end record gives the place of the central
 * directory, whose records give each entry's sizes, CRC-32 and local header, and the data behind
 * that header is inflated and compared with them. Bytes are reached through ByteSource::readAt,
 * where a short count is the one sign of a failed read. A fault in the end record or directory
 * stops checkZip with opened still false, while a fault in one entry becomes a text in problems
 * and the next entry is tested. Captured data survives only for entries that passed.
 */
#include "release_check/zip_inflate_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "platform/cp437.h"

namespace zembra::release_check {

namespace {

constexpr std::uint32_t kEndSignature = 0x06054B50;
constexpr std::uint32_t kCentralSignature = 0x02014B50;
constexpr std::uint32_t kLocalSignature = 0x04034B50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kLocalSize = 30;
// The end record's comment length is a 16-bit field, so the record starts at most 22 + 65535 =
// 65557 bytes before the end of the file.
constexpr std::size_t kMaxComment = 0xFFFF;
// Deflate gives at most about 1032 bytes per input byte; a larger declared size cannot be
// real data, and inflating it would only burn time.
constexpr std::uint64_t kMaxDeflateRatio = 1032;
constexpr std::size_t kBufferSize = 64 * 1024;

std::uint16_t le16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::uint32_t le32(const unsigned char* p) {
    // Each byte is widened before its shift: a fourth byte of 0x80 or more shifted by 24 would not
    // fit a signed int. Building the value from bytes also needs neither alignment nor a
    // little-endian machine.
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Owns the descriptor from construction and closes it at destruction. The size is the one given at
// opening; a file that shrinks later shows up as a short readAt.
class FileSource : public ByteSource {
  public:
    FileSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    ~FileSource() override { ::close(fd_); }
    std::uint64_t size() const override { return size_; }
    std::size_t readAt(std::uint64_t offset, void* buffer, std::size_t length) override {
        std::size_t done = 0;
        while (done < length) {
            // pread takes its own offset, so no file position is shared between calls. It may
            // return less than asked, so the loop goes on from done until the request is filled.
            const ssize_t got = ::pread(fd_, static_cast<char*>(buffer) + done, length - done,
                                        static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                break;
            }
            done += static_cast<std::size_t>(got);
        }
        return done;
    }

  private:
    int fd_;
    std::uint64_t size_;
};

std::string hex32(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

// What the tests need of one central directory record. Sizes and offsets are 32 bits wide in the
// file but 64 here, so that adding header lengths or multiplying by the ratio in checkZip cannot
// wrap.
struct CentralEntry {
    std::string name;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t crc32 = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
    std::uint64_t localOffset = 0;
};

// Inflates (or copies, for stored data) one entry's data and checks it; empty on success.
std::string testEntryData(ByteSource& source, std::uint64_t dataOffset, const CentralEntry& entry,
                          std::size_t captureLimit, ZipEntryCheck& result) {
    std::vector<unsigned char> in(kBufferSize);
    std::vector<unsigned char> out(kBufferSize);
    std::uint64_t remaining = entry.compressedSize;
    std::uint64_t position = dataOffset;
    std::uint64_t produced = 0;
    uLong crc = crc32(0L, Z_NULL, 0);

    auto take = [&](const unsigned char* data, std::size_t length) -> bool {
        produced += length;
        // Checked before the piece is summed or kept, so inflating stops at the first output
        // buffer that passes the declared size.
        if (produced > entry.uncompressedSize) {
            return false;
        }
        crc = crc32(crc, data, static_cast<uInt>(length));
        if (result.captured.size() < captureLimit) {
            const std::size_t keep = std::min(length, captureLimit - result.captured.size());
            result.captured.append(reinterpret_cast<const char*>(data), keep);
        }
        return true;
    };
    // The next piece of the entry's data into `in`: its length, or 0 when the file ends early.
    auto readNext = [&]() -> std::size_t {
        // Both callers ask only while remaining is above 0, so want is at least 1 and a return of
        // 0 can only mean a short read.
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(remaining, in.size()));
        const std::size_t got = source.readAt(position, in.data(), want);
        if (got != want) {
            return 0;
        }
        position += got;
        remaining -= got;
        return got;
    };
    const std::string truncated = "data cannot be read to its end (truncated?)";
    const std::string tooLong =
        "inflates to more than its stored size of " + std::to_string(entry.uncompressedSize);

    if (entry.method == 0) {
        if (entry.compressedSize != entry.uncompressedSize) {
            return "stored data of " + std::to_string(entry.compressedSize) +
                   " bytes with a stored size of " + std::to_string(entry.uncompressedSize);
        }
        while (remaining > 0) {
            const std::size_t got = readNext();
            if (got == 0) {
                return truncated;
            }
            if (!take(in.data(), got)) {
                return tooLong;
            }
        }
    } else {
        z_stream stream{};
        // Negative window bits select raw deflate, since ZIP data has no zlib header or trailer.
        // zlib therefore verifies no checksum, and the CRC-32 comparison below has to.
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
            return "zlib cannot start inflating";
        }
        // Frees zlib's state on every return below. It is declared after inflateInit2 has
        // succeeded, so a failed start is not ended.
        struct End {
            z_stream* s;
            ~End() { inflateEnd(s); }
        } end{&stream};
        int status = Z_OK;
        while (status != Z_STREAM_END) {
            if (stream.avail_in == 0) {
                if (remaining == 0) {
                    return "deflate data ends before its last block (truncated?)";
                }
                const std::size_t got = readNext();
                if (got == 0) {
                    return truncated;
                }
                stream.next_in = in.data();
                stream.avail_in = static_cast<uInt>(got);
            }
            stream.next_out = out.data();
            stream.avail_out = static_cast<uInt>(out.size());
            status = inflate(&stream, Z_NO_FLUSH);
            if (status == Z_DATA_ERROR || status == Z_NEED_DICT || status == Z_MEM_ERROR ||
                status == Z_STREAM_ERROR) {
                return std::string("deflate data is damaged (zlib: ") +
                       (stream.msg ? stream.msg : "error") + ")";
            }
            // What this call wrote: with 60000 bytes of 65536 still free, 5536. The call that
            // returns Z_STREAM_END can also deliver output, so this runs before the loop ends.
            const std::size_t length = out.size() - stream.avail_out;
            if (!take(out.data(), length)) {
                return tooLong;
            }
            // Z_BUF_ERROR with the input used up only asks for the next piece. With input left and
            // a whole output buffer on offer, another round would change nothing and the loop
            // would not end.
            if (status == Z_BUF_ERROR && stream.avail_in != 0) {
                return "zlib makes no progress";
            }
        }
    }
    // An entry no longer than the limit was captured in full; an empty entry counts as whole even
    // at limit 0. checkZip clears this again if a comparison below fails.
    result.capturedWhole = produced <= captureLimit;
    if (produced != entry.uncompressedSize) {
        return "inflates to " + std::to_string(produced) + " bytes, stored size " +
               std::to_string(entry.uncompressedSize);
    }
    if (static_cast<std::uint32_t>(crc) != entry.crc32) {
        return "data has CRC-32 " + hex32(static_cast<std::uint32_t>(crc)) + ", stored " +
               hex32(entry.crc32);
    }
    return {};
}

}  // namespace

std::size_t MemorySource::readAt(std::uint64_t offset, void* buffer, std::size_t length) {
    if (offset >= bytes_.size()) {
        return 0;
    }
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(length, bytes_.size() - offset));
    if (n > 0) {
        std::memcpy(buffer, bytes_.data() + offset, n);
    }
    return n;
}

std::unique_ptr<ByteSource> openFileSource(const std::filesystem::path& path, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        // Read before close, which may set errno itself.
        error = std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    if (!S_ISREG(info.st_mode)) {
        error = S_ISDIR(info.st_mode) ? "it is a folder" : "it is not a regular file";
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<FileSource>(fd, static_cast<std::uint64_t>(info.st_size));
}

// Judged by the bytes alone: a CP437 name that happens to be valid UTF-8 is shown as UTF-8.
// checkZip uses the result for messages, while ZipEntryCheck::name keeps the stored bytes.
std::string displayName(const std::string& storedName) {
    return isValidUtf8(storedName) ? storedName : cp437ToUtf8(storedName);
}

ZipCheck checkZip(ByteSource& source,
                  const std::function<std::size_t(const std::string& name)>& captureLimit) {
    ZipCheck check;
    const std::uint64_t fileSize = source.size();
    if (fileSize < kEndSize) {
        check.problems.push_back("not a ZIP: " + std::to_string(fileSize) + " bytes");
        return check;
    }

    // The end record: the last signature that leaves room for the record.
    const std::size_t tailSize =
        static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, kEndSize + kMaxComment));
    const std::uint64_t tailStart = fileSize - tailSize;
    std::vector<unsigned char> tail(tailSize);
    if (source.readAt(tailStart, tail.data(), tailSize) != tailSize) {
        check.problems.push_back("the file cannot be read");
        return check;
    }
    std::size_t endAt = tailSize;
    // The condition tests i and then lowers it, so the body runs from tailSize - kEndSize down to
    // 0 without the unsigned index wrapping. For a 22-byte file that is the one round i = 0.
    for (std::size_t i = tailSize - kEndSize + 1; i-- > 0;) {
        if (le32(&tail[i]) == kEndSignature) {
            endAt = i;
            break;
        }
    }
    if (endAt == tailSize) {
        check.problems.push_back("no end of central directory: not a ZIP, or truncated");
        return check;
    }
    const unsigned char* end = &tail[endAt];
    const std::uint64_t endOffset = tailStart + endAt;
    const std::uint16_t thisDisk = le16(end + 4);
    const std::uint16_t centralDisk = le16(end + 6);
    const std::uint16_t entriesHere = le16(end + 8);
    const std::uint16_t totalEntries = le16(end + 10);
    const std::uint32_t centralSize = le32(end + 12);
    const std::uint32_t centralOffset = le32(end + 16);
    if (thisDisk != 0 || centralDisk != 0 || entriesHere != totalEntries) {
        check.problems.push_back("the ZIP is split over several files");
        return check;
    }
    // All ones in these fields mean that the real value is held in a ZIP64 record, so they must
    // not be used as sizes or offsets.
    if (centralOffset == 0xFFFFFFFFu || centralSize == 0xFFFFFFFFu || totalEntries == 0xFFFF) {
        check.problems.push_back("ZIP64 archives are not release ZIPs");
        return check;
    }
    // Added in 64 bits, as the sum of two 32-bit values can overflow 32. Passing this also bounds
    // the allocation of central below by the file's size.
    if (static_cast<std::uint64_t>(centralOffset) + centralSize > endOffset) {
        check.problems.push_back("the central directory lies beyond its end record (truncated?)");
        return check;
    }
    if (static_cast<std::uint64_t>(totalEntries) * kCentralSize > centralSize) {
        check.problems.push_back("the central directory is shorter than its " +
                                 std::to_string(totalEntries) + " entries");
        return check;
    }
    std::vector<unsigned char> central(centralSize);
    if (centralSize > 0 &&
        source.readAt(centralOffset, central.data(), centralSize) != centralSize) {
        check.problems.push_back("the central directory cannot be read");
        return check;
    }

    std::vector<CentralEntry> entries;
    std::size_t at = 0;
    for (std::size_t i = 0; i < totalEntries; ++i) {
        if (at + kCentralSize > central.size() || le32(&central[at]) != kCentralSignature) {
            check.problems.push_back("central directory record " + std::to_string(i + 1) +
                                     " is damaged");
            return check;
        }
        const unsigned char* record = &central[at];
        const std::size_t nameLength = le16(record + 28);
        const std::size_t extraLength = le16(record + 30);
        const std::size_t commentLength = le16(record + 32);
        if (at + kCentralSize + nameLength + extraLength + commentLength > central.size()) {
            check.problems.push_back("central directory record " + std::to_string(i + 1) +
                                     " runs past the directory");
            return check;
        }
        CentralEntry entry;
        entry.flags = le16(record + 8);
        entry.method = le16(record + 10);
        entry.crc32 = le32(record + 16);
        entry.compressedSize = le32(record + 20);
        entry.uncompressedSize = le32(record + 24);
        entry.localOffset = le32(record + 42);
        entry.name.assign(reinterpret_cast<const char*>(record + kCentralSize), nameLength);
        entries.push_back(std::move(entry));
        at += kCentralSize + nameLength + extraLength + commentLength;
    }
    check.opened = true;
    if (entries.size() > kMaxTestedEntries) {
        check.problems.push_back("holds " + std::to_string(entries.size()) +
                                 " entries; only the first " + std::to_string(kMaxTestedEntries) +
                                 " were tested");
        entries.resize(kMaxTestedEntries);
    }

    for (const CentralEntry& entry : entries) {
        ZipEntryCheck result;
        result.name = entry.name;
        result.crc32 = entry.crc32;
        result.compressedSize = entry.compressedSize;
        result.uncompressedSize = entry.uncompressedSize;
        const std::string label = "entry " + displayName(entry.name) + ": ";
        std::string problem;
        unsigned char local[kLocalSize];
        // The tests go from the record alone to the local header to the data; the first that fails
        // is the entry's one problem, and later ones are not tried.
        if ((entry.flags & 0x0001) != 0) {
            problem = "is encrypted";
        } else if (entry.method != 0 && entry.method != 8) {
            problem = "uses compression method " + std::to_string(entry.method) +
                      " (only stored and deflate are read)";
        } else if (entry.method == 8 &&
                   entry.uncompressedSize > entry.compressedSize * kMaxDeflateRatio + 1024) {
            // A 10-byte entry may declare up to 10 * 1032 + 1024 = 11344 bytes; the added 1024
            // gives tiny entries some slack.
            problem = "declares " + std::to_string(entry.uncompressedSize) + " bytes from " +
                      std::to_string(entry.compressedSize) +
                      " compressed bytes, more than deflate can give (a ZIP bomb?)";
        } else if (entry.localOffset + kLocalSize > centralOffset ||
                   source.readAt(entry.localOffset, local, kLocalSize) != kLocalSize ||
                   le32(local) != kLocalSignature) {
            // Also reached when the header would overlap the central directory or cannot be read
            // in full; the order of the conditions keeps local from being examined before it is
            // filled.
            problem = "no local header at offset " + std::to_string(entry.localOffset);
        } else {
            // The lengths come from the local header, since its extra field may differ from the
            // central one. With offset 0, an 8-byte name and no extra field, the data starts at
            // 38.
            const std::uint64_t dataOffset =
                entry.localOffset + kLocalSize + le16(local + 26) + le16(local + 28);
            if (dataOffset + entry.compressedSize > centralOffset) {
                problem = "its " + std::to_string(entry.compressedSize) +
                          " bytes of data run past the central directory (truncated?)";
            } else {
                // An empty std::function throws when called, and it is the default argument, so it
                // counts as a limit of 0.
                const std::size_t limit = captureLimit ? captureLimit(entry.name) : 0;
                problem = testEntryData(source, dataOffset, entry, limit, result);
            }
        }
        if (problem.empty()) {
            result.dataSound = true;
        } else {
            check.problems.push_back(label + problem);
            result.captured.clear();
            result.capturedWhole = false;
        }
        check.entries.push_back(std::move(result));
    }
    return check;
}

}  // namespace zembra::release_check
