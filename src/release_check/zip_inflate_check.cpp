/*
 * Checks a ZIP from its headers inward and inflates an entry only after its place in the file is
 * settled. checkZip turns running out of memory into a reported problem; beneath it
 * checkZipHeaders finds the end record, reads the central directory, places each entry by its
 * local header, looks for overlaps and then hands the remaining entries to testEntryData. The
 * order matters: the overlap search sorts by the start and end that placeEntry sets, and its flags
 * decide which entries are inflated. Findings gather in one ZipCheck, where an Unreadable problem
 * ends the check at once and later kinds let it go on. The file helpers supply the bytes, from
 * regular files only.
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
#include <new>

#include "platform/cp437.h"

namespace zembra::release_check {

namespace {

// Written as le32 reads them: the file bytes 50 4B 05 06 give 0x06054B50.
constexpr std::uint32_t kEndSignature = 0x06054B50;
constexpr std::uint32_t kCentralSignature = 0x02014B50;
constexpr std::uint32_t kLocalSignature = 0x04034B50;
// The fixed part of each record. Names, extra fields and comments come after it, so bounds checks
// must add their lengths separately.
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kLocalSize = 30;
// The comment length is a 16-bit field, so the end record starts at most 22 + 65535 = 65557 bytes
// before the end of the file.
constexpr std::size_t kMaxComment = 0xFFFF;
// Deflate gives at most about 1032 bytes per input byte; a larger declared size cannot be
// real data, and inflating it would only burn time.
constexpr std::uint64_t kMaxDeflateRatio = 1032;
// Must fit zlib's uInt, to which buffer lengths are cast below.
constexpr std::size_t kBufferSize = 64 * 1024;
// A release ZIP's central directory holds four records; this bounds the memory it may take.
constexpr std::uint64_t kMaxCentralBytes = 64 * 1024 * 1024;

// Little-endian whatever the host's byte order: 34 12 gives 0x1234. The caller makes sure that two
// bytes are there.
std::uint16_t le16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
// Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would not fit
// when shifted by 24. Needs four readable bytes.
std::uint32_t le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Owns the descriptor from construction and closes it, so whoever passes it in must not. The size
// is the one given at opening; a file that shrinks later shows up as a short read.
class FileSource : public ByteSource {
  public:
    FileSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    ~FileSource() override { ::close(fd_); }
    std::uint64_t size() const override { return size_; }
    std::size_t readAt(std::uint64_t offset, void* buffer, std::size_t length) override {
        std::size_t done = 0;
        while (done < length) {
            // pread may return less than asked for, so the loop asks for the rest at offset +
            // done. It leaves the descriptor's own position alone.
            const ssize_t got = ::pread(fd_, static_cast<char*>(buffer) + done, length - done,
                                        static_cast<off_t>(offset + done));
            // A signal arrived before anything was read; this is no error, so the same read is
            // tried again.
            if (got < 0 && errno == EINTR) {
                continue;
            }
            // End of file and a read error end the loop alike; the caller sees only a count below
            // length.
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

// Sizes and offsets are 32 bits wide in the file but held in 64, so that sums and products such as
// compressedSize * kMaxDeflateRatio cannot wrap.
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
    // Fixed buffers: the memory used here does not grow with the sizes the entry declares, apart
    // from what the caller asks to capture.
    std::vector<unsigned char> in(kBufferSize);
    std::vector<unsigned char> out(kBufferSize);
    std::uint64_t remaining = entry.compressedSize;
    std::uint64_t position = dataOffset;
    std::uint64_t produced = 0;
    // Called with a null buffer, crc32 returns the value a checksum starts from.
    uLong crc = crc32(0L, Z_NULL, 0);

    // Every output piece, stored or inflated, passes through here. The count is checked before the
    // CRC and the capture, so data that outgrows its declared size stops at the piece that crosses
    // it.
    auto take = [&](const unsigned char* data, std::size_t length) -> bool {
        produced += length;
        if (produced > entry.uncompressedSize) {
            return false;
        }
        crc = crc32(crc, data, static_cast<uInt>(length));
        if (result.captured.size() < captureLimit) {
            // With a limit of 100000 and full 65536-byte pieces, the first is kept whole and the
            // second adds 34464 bytes.
            const std::size_t keep = std::min(length, captureLimit - result.captured.size());
            result.captured.append(reinterpret_cast<const char*>(data), keep);
        }
        return true;
    };
    // The next piece of the entry's data into `in`: its length, or 0 when the file ends early.
    auto readNext = [&]() -> std::size_t {
        // Never asks for more than the entry has left, so a read cannot stray into the bytes that
        // follow it.
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(remaining, in.size()));
        const std::size_t got = source.readAt(position, in.data(), want);
        // A partial piece counts as a failure, and position and remaining stay unchanged; both
        // callers stop on 0.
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
        // Stored data is copied as it is, so its two sizes must be equal; this is known before any
        // data is read.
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
        // Negative window bits select raw deflate, with no zlib header or trailer, which is how
        // ZIP stores it.
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
            return "zlib cannot start inflating";
        }
        // Frees zlib's state on each of the returns below and if an allocation throws. It is
        // declared only after inflateInit2 succeeded, so inflateEnd gets a stream that was set up.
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
                // readNext overwrites `in` from its start, so it may run only when zlib has used
                // up the previous piece.
                const std::size_t got = readNext();
                if (got == 0) {
                    return truncated;
                }
                stream.next_in = in.data();
                stream.avail_in = static_cast<uInt>(got);
            }
            // The whole output buffer is offered anew each round, which is why out.size() -
            // avail_out below is the length of this round's piece.
            stream.next_out = out.data();
            stream.avail_out = static_cast<uInt>(out.size());
            status = inflate(&stream, Z_NO_FLUSH);
            // Z_BUF_ERROR is left out on purpose: it means that no progress was possible this
            // time, which more input can cure.
            if (status == Z_DATA_ERROR || status == Z_NEED_DICT || status == Z_MEM_ERROR ||
                status == Z_STREAM_ERROR) {
                return std::string("deflate data is damaged (zlib: ") +
                       (stream.msg ? stream.msg : "error") + ")";
            }
            const std::size_t length = out.size() - stream.avail_out;
            if (!take(out.data(), length)) {
                return tooLong;
            }
            // Output space was fresh and input is still waiting, so another round would end the
            // same way and the loop would never finish.
            if (status == Z_BUF_ERROR && stream.avail_in != 0) {
                return "zlib makes no progress";
            }
        }
    }
    // With a limit of 100, data of 100 bytes is whole and data of 101 is not. This is set before
    // the size and CRC checks; the caller resets it if they fail.
    result.capturedWhole = produced <= captureLimit;
    // Data beyond the declared size was refused in take, so a difference here means too few bytes.
    if (produced != entry.uncompressedSize) {
        return "inflates to " + std::to_string(produced) + " bytes, stored size " +
               std::to_string(entry.uncompressedSize);
    }
    // zlib's uLong may be 64 bits wide; the stored CRC has 32.
    if (static_cast<std::uint32_t>(crc) != entry.crc32) {
        return "data has CRC-32 " + hex32(static_cast<std::uint32_t>(crc)) + ", stored " +
               hex32(entry.crc32);
    }
    return {};
}

}  // namespace

// An offset at or past the end returns 0 first, which keeps the subtraction below from wrapping.
// For 10 bytes, offset 8 and length 5 give 2.
std::size_t MemorySource::readAt(std::uint64_t offset, void* buffer, std::size_t length) {
    if (offset >= bytes_.size()) {
        return 0;
    }
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(length, bytes_.size() - offset));
    // memcpy must not be given a null pointer even for zero bytes, so an empty read skips it.
    if (n > 0) {
        std::memcpy(buffer, bytes_.data() + offset, n);
    }
    return n;
}

// Takes a whole st_mode; the mask drops the permission bits and leaves the type.
std::string fileKindName(unsigned mode) {
    switch (mode & S_IFMT) {
        case S_IFREG:
            return {};
        case S_IFDIR:
            return "a folder";
        case S_IFIFO:
            return "a FIFO";
        case S_IFCHR:
            return "a character device";
        case S_IFBLK:
            return "a block device";
        case S_IFSOCK:
            return "a socket";
        default:
            return "a special file";
    }
}

// On success the caller owns the descriptor and must close it or pass it on. Both stat calls look
// through a symbolic link, so a link to a regular file is accepted.
int openRegularFile(const std::filesystem::path& path, std::string& error) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        error = std::strerror(errno);
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        error = "is " + fileKindName(info.st_mode) + ", not a regular file";
        return -1;
    }
    // Non-blocking: the file may have been swapped for a FIFO since the stat.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        error = std::strerror(errno);
        return -1;
    }
    // Asks about the descriptor, not the path, so the answer concerns the very file that was
    // opened even if the path changed after the first stat.
    if (::fstat(fd, &info) != 0) {
        // The message is taken before close, which may change errno.
        error = std::strerror(errno);
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        error = "is " + fileKindName(info.st_mode) + ", not a regular file";
        ::close(fd);
        return -1;
    }
    return fd;
}

std::optional<std::string> readRegularFile(const std::filesystem::path& path, std::size_t maxBytes,
                                           std::string& error) {
    std::unique_ptr<ByteSource> source = openFileSource(path, error);
    if (!source) {
        return std::nullopt;
    }
    // Checked before the string is allocated, so a huge file costs no memory.
    if (source->size() > maxBytes) {
        error = "is " + std::to_string(source->size()) + " bytes, more than " +
                std::to_string(maxBytes);
        return std::nullopt;
    }
    std::string bytes(static_cast<std::size_t>(source->size()), '\0');
    // The length was fixed at opening: a file that has shrunk since fails here, and bytes added
    // since are not read.
    if (source->readAt(0, bytes.data(), bytes.size()) != bytes.size()) {
        error = "cannot be read to its end";
        return std::nullopt;
    }
    return bytes;
}

std::unique_ptr<ByteSource> openFileSource(const std::filesystem::path& path, std::string& error) {
    const int fd = openRegularFile(path, error);
    if (fd < 0) {
        return nullptr;
    }
    // openRegularFile returns only the descriptor, so the size is asked for again here. Until
    // FileSource takes the descriptor over, each failure has to close it.
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        error = std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<FileSource>(fd, static_cast<std::uint64_t>(info.st_size));
}

// The bytes alone decide; the entry's flags are not consulted. Comparisons between names use the
// stored bytes, and this form is for messages only.
std::string displayName(const std::string& storedName) {
    return isValidUtf8(storedName) ? storedName : cp437ToUtf8(storedName);
}

namespace {

// One entry as its headers place it in the file.
struct PlacedEntry {
    // placeEntry fills start, dataOffset and end from these values. end stays 0 if it gives up
    // before the sizes are known, and the overlap search leaves such an entry out.
    CentralEntry central;
    std::uint64_t start = 0;  // its local header
    std::uint64_t dataOffset = 0;
    std::uint64_t end = 0;  // past its data (and data descriptor)
    std::string problem;    // a layout problem found so far; such an entry is not inflated
    // Set on both entries of an overlapping pair, without filling problem, since one message
    // already covers the two.
    bool overlaps = false;
};

// Reads entry's local header and compares it with the central record; the problem, or empty.
std::string placeEntry(ByteSource& source, std::uint64_t centralOffset, PlacedEntry& placed) {
    const CentralEntry& entry = placed.central;
    unsigned char local[kLocalSize];
    placed.start = entry.localOffset;
    // The header must lie wholly before the central directory. This bound is tested first, so
    // nothing is read for an offset beyond it.
    if (entry.localOffset + kLocalSize > centralOffset ||
        source.readAt(entry.localOffset, local, kLocalSize) != kLocalSize ||
        le32(local) != kLocalSignature) {
        return "no local header at offset " + std::to_string(entry.localOffset);
    }
    // The lengths come from the local header because its extra field may differ from the central
    // one. A header at 0 with an 8-byte name and no extra field puts the data at 30 + 8 = 38.
    const std::size_t nameLength = le16(local + 26);
    const std::size_t extraLength = le16(local + 28);
    placed.dataOffset = entry.localOffset + kLocalSize + nameLength + extraLength;
    // Equality is allowed: an empty last entry may have its data start exactly where the central
    // directory begins.
    if (placed.dataOffset > centralOffset) {
        return "its local header at offset " + std::to_string(entry.localOffset) +
               " runs into the central directory";
    }
    std::string localName(nameLength, '\0');
    if (source.readAt(entry.localOffset + kLocalSize, localName.data(), nameLength) != nameLength) {
        return "its local header cannot be read";
    }
    if (localName != entry.name) {
        return "its local header names " + displayName(localName) + ", the central directory " +
               displayName(entry.name);
    }
    const std::uint16_t flags = le16(local + 6);
    const std::uint16_t method = le16(local + 8);
    // All the flag bits must agree, so the descriptor bit tested below holds for both headers.
    if (flags != entry.flags) {
        return "its local header has flags " + std::to_string(flags) + ", the central directory " +
               std::to_string(entry.flags);
    }
    if (method != entry.method) {
        return "its local header says method " + std::to_string(method) +
               ", the central directory " + std::to_string(entry.method);
    }
    struct Fields {
        std::uint32_t crc32;
        std::uint64_t compressedSize;
        std::uint64_t uncompressedSize;
    };
    // Used for the local header or the data descriptor, whichever holds the CRC and sizes; where
    // says which one in the message.
    const auto compare = [&entry](const Fields& other, const std::string& where) -> std::string {
        if (other.crc32 != entry.crc32) {
            return where + " CRC-32 " + hex32(other.crc32) + ", the central directory " +
                   hex32(entry.crc32);
        }
        if (other.compressedSize != entry.compressedSize ||
            other.uncompressedSize != entry.uncompressedSize) {
            return where + " sizes " + std::to_string(other.compressedSize) + "/" +
                   std::to_string(other.uncompressedSize) + ", the central directory " +
                   std::to_string(entry.compressedSize) + "/" +
                   std::to_string(entry.uncompressedSize) + " (compressed/uncompressed)";
        }
        return {};
    };
    // Set before the sizes are compared, so an entry whose sizes disagree still takes part in the
    // overlap search.
    placed.end = placed.dataOffset + entry.compressedSize;
    // Bit 3 says that the CRC and sizes come after the data. When it is set, the local header's
    // own fields are not compared.
    if ((flags & 0x0008) == 0) {
        return compare({le32(local + 14), le32(local + 18), le32(local + 22)},
                       "its local header says");
    }
    // The sizes follow the data, in a descriptor with or without its signature.
    unsigned char descriptor[16];
    // Stops at the central directory even if fewer than 16 bytes are left. Data that already
    // reaches or passes it gives 0 and is reported just below.
    const std::size_t got =
        placed.end < centralOffset
            ? source.readAt(
                  placed.end, descriptor,
                  static_cast<std::size_t>(std::min<std::uint64_t>(16, centralOffset - placed.end)))
            : 0;
    const bool withSignature = got >= 4 && le32(descriptor) == 0x08074B50u;
    // CRC and two sizes of 4 bytes each make 12; the optional signature adds 4.
    const std::size_t length = withSignature ? 16 : 12;
    if (got < length) {
        return "its data descriptor runs into the central directory";
    }
    const unsigned char* fields = descriptor + (withSignature ? 4 : 0);
    // Counts the descriptor as part of the entry, so another entry that starts inside it is an
    // overlap.
    placed.end += length;
    return compare({le32(fields), le32(fields + 4), le32(fields + 8)}, "its data descriptor says");
}

// Up to the point where opened is set, any failure returns at once, with no entries in the result.
// After that, problems are collected and the run goes on to the end. captureLimit may be empty.
ZipCheck checkZipHeaders(ByteSource& source,
                         const std::function<std::size_t(const std::string& name)>& captureLimit) {
    ZipCheck check;
    const std::uint64_t fileSize = source.size();
    // Also keeps tailSize - kEndSize below from wrapping.
    if (fileSize < kEndSize) {
        check.addProblem(ZipProblemKind::Unreadable,
                         "not a ZIP: " + std::to_string(fileSize) + " bytes");
        return check;
    }

    // The end record: the last signature that leaves room for the record.
    const std::size_t tailSize =
        static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, kEndSize + kMaxComment));
    const std::uint64_t tailStart = fileSize - tailSize;
    std::vector<unsigned char> tail(tailSize);
    if (source.readAt(tailStart, tail.data(), tailSize) != tailSize) {
        check.addProblem(ZipProblemKind::Unreadable, "the file cannot be read");
        return check;
    }
    // tailSize stands for "not found"; a real match is at most tailSize - 22.
    std::size_t endAt = tailSize;
    // Runs backwards, and the decrement inside the condition keeps the unsigned index from passing
    // 0. For a 22-byte file i starts at 1 and only position 0 is tried.
    for (std::size_t i = tailSize - kEndSize + 1; i-- > 0;) {
        if (le32(&tail[i]) == kEndSignature) {
            endAt = i;
            break;
        }
    }
    if (endAt == tailSize) {
        check.addProblem(ZipProblemKind::Unreadable,
                         "no end of central directory: not a ZIP, or truncated");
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
    const std::size_t commentLength = le16(end + 20);
    if (thisDisk != 0 || centralDisk != 0 || entriesHere != totalEntries) {
        check.addProblem(ZipProblemKind::Unreadable, "the ZIP is split over several files");
        return check;
    }
    // In ZIP an all-ones field says that the real value is in a ZIP64 record, so these values
    // cannot be used as they stand.
    if (centralOffset == 0xFFFFFFFFu || centralSize == 0xFFFFFFFFu || totalEntries == 0xFFFF) {
        check.addProblem(ZipProblemKind::Unreadable, "ZIP64 archives are not release ZIPs");
        return check;
    }
    // Added in 64 bits, since two 32-bit values could wrap. Passing this also means centralOffset
    // <= endOffset, which the subtractions below rely on.
    if (static_cast<std::uint64_t>(centralOffset) + centralSize > endOffset) {
        check.addProblem(ZipProblemKind::Unreadable,
                         "the central directory lies beyond its end record (truncated?)");
        return check;
    }
    // Each record takes at least 46 bytes, so 4 entries need 184. An impossible count is refused
    // before any record is read.
    if (static_cast<std::uint64_t>(totalEntries) * kCentralSize > centralSize) {
        check.addProblem(ZipProblemKind::Unreadable, "the central directory is shorter than its " +
                                                         std::to_string(totalEntries) + " entries");
        return check;
    }
    // Measured up to the end record, not by centralSize, because that whole span is loaded.
    if (endOffset - centralOffset > kMaxCentralBytes) {
        check.addProblem(ZipProblemKind::Unreadable, "its central directory of " +
                                                         std::to_string(endOffset - centralOffset) +
                                                         " bytes is beyond any release ZIP");
        return check;
    }
    // Everything from the central directory to the end record, to see records the end
    // record does not count.
    std::vector<unsigned char> central(static_cast<std::size_t>(endOffset - centralOffset));
    if (!central.empty() &&
        source.readAt(centralOffset, central.data(), central.size()) != central.size()) {
        check.addProblem(ZipProblemKind::Unreadable, "the central directory cannot be read");
        return check;
    }

    // One central record at `at` within the first `limit` bytes; false when there is none.
    const auto readRecord = [&central](std::size_t at, std::size_t limit, CentralEntry& entry,
                                       std::size_t& next) {
        // The room is tested before the signature, so le32 never reads past the buffer. limit must
        // not exceed central.size().
        if (at + kCentralSize > limit || le32(&central[at]) != kCentralSignature) {
            return false;
        }
        const unsigned char* record = &central[at];
        const std::size_t nameLength = le16(record + 28);
        const std::size_t extraLength = le16(record + 30);
        const std::size_t commentLength = le16(record + 32);
        next = at + kCentralSize + nameLength + extraLength + commentLength;
        // entry is filled only once the whole record is known to fit; next may have been written
        // even when the result is false.
        if (next > limit) {
            return false;
        }
        entry.flags = le16(record + 8);
        entry.method = le16(record + 10);
        entry.crc32 = le32(record + 16);
        entry.compressedSize = le32(record + 20);
        entry.uncompressedSize = le32(record + 24);
        entry.localOffset = le32(record + 42);
        entry.name.assign(reinterpret_cast<const char*>(record + kCentralSize), nameLength);
        return true;
    };

    std::vector<PlacedEntry> placed;
    std::size_t at = 0;
    for (std::size_t i = 0; i < totalEntries; ++i) {
        PlacedEntry entry;
        std::size_t next = 0;
        // The limit is the declared size, not the loaded span, so a counted record may not spill
        // into the bytes after the directory.
        if (!readRecord(at, centralSize, entry.central, next)) {
            check.addProblem(
                ZipProblemKind::Unreadable,
                "central directory record " + std::to_string(i + 1) +
                    (at + kCentralSize <= centralSize && le32(&central[at]) == kCentralSignature
                         ? " runs past the directory"
                         : " is damaged"));
            return check;
        }
        placed.push_back(std::move(entry));
        at = next;
    }
    check.opened = true;

    // The end record's count and size against the records: an entry hidden from one reader
    // is seen by another.
    if (at != centralSize) {
        check.addProblem(ZipProblemKind::Layout, "the end record gives the central directory " +
                                                     std::to_string(centralSize) + " bytes, its " +
                                                     std::to_string(totalEntries) +
                                                     " records take " + std::to_string(at));
    }
    {
        std::vector<std::string> uncounted;
        // Starts right after the last counted record and may run up to the end record, which is
        // why the span was loaded whole.
        std::size_t scan = at;
        CentralEntry extra;
        std::size_t next = 0;
        // The cap bounds the list of names; the message spells out no more than three.
        while (uncounted.size() < 0xFFFF && readRecord(scan, central.size(), extra, next)) {
            uncounted.push_back(displayName(extra.name));
            scan = next;
        }
        if (!uncounted.empty()) {
            std::string names;
            for (std::size_t i = 0; i < uncounted.size() && i < 3; ++i) {
                names += (i ? ", " : "") + uncounted[i];
            }
            if (uncounted.size() > 3) {
                names += " and " + std::to_string(uncounted.size() - 3) + " more";
            }
            check.addProblem(ZipProblemKind::Layout,
                             "the end record counts " + std::to_string(totalEntries) +
                                 " entries, the central directory holds " +
                                 std::to_string(totalEntries + uncounted.size()) + " (also " +
                                 names + ")");
        } else if (static_cast<std::uint64_t>(centralOffset) + centralSize != endOffset &&
                   at == centralSize) {
            // Reached only if no further record was found and the counted ones fill the declared
            // size, so the same stray bytes are not reported twice.
            check.addProblem(ZipProblemKind::Layout,
                             std::to_string(endOffset - centralOffset - centralSize) +
                                 " bytes lie between the central directory and its end record");
        }
    }
    // The tail ends where the file does, so this compares the comment's end with the end of the
    // file.
    if (endAt + kEndSize + commentLength != tailSize) {
        check.addProblem(ZipProblemKind::Layout,
                         "the end record's comment of " + std::to_string(commentLength) +
                             " bytes does not end the file (" +
                             std::to_string(tailSize - endAt - kEndSize) + " bytes follow)");
    }

    // Local headers, then overlaps, from the headers alone.
    for (PlacedEntry& entry : placed) {
        entry.problem = placeEntry(source, centralOffset, entry);
        // Matters for entries without a data descriptor; for the others placeEntry has already
        // reported data that reaches this far.
        if (entry.problem.empty() && entry.end > centralOffset) {
            entry.problem = "its " + std::to_string(entry.central.compressedSize) +
                            " bytes of data run past the central directory (truncated?)";
        }
    }
    // Indices are sorted instead of the entries, because placed must keep the order of the central
    // directory for the tests and captureLimit below.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < placed.size(); ++i) {
        if (placed[i].end > placed[i].start) {  // placed: its local header was read
            order.push_back(i);
        }
    }
    std::sort(order.begin(), order.end(), [&placed](std::size_t a, std::size_t b) {
        // Equal starts fall back to the index, so the order, and with it the messages, is the same
        // on every run.
        return placed[a].start != placed[b].start ? placed[a].start < placed[b].start : a < b;
    });
    // Each entry against the one reaching furthest before it.
    std::size_t reach = order.empty() ? 0 : order.front();
    // With A at 0 to 100, B at 10 to 20 and C at 50 to 60, C is compared with A. Comparing only
    // with its neighbour B would miss the overlap.
    for (std::size_t k = 1; k < order.size(); ++k) {
        PlacedEntry& entry = placed[order[k]];
        PlacedEntry& before = placed[reach];
        // end is one past the last byte, so entries that merely touch do not overlap.
        if (entry.start < before.end) {
            const std::string other = displayName(before.central.name);
            check.addProblem(
                ZipProblemKind::Layout,
                "entry " + displayName(entry.central.name) + ": its bytes from " +
                    std::to_string(entry.start) + " overlap those of entry " +
                    (before.central.name == entry.central.name ? other + " (a second record)"
                                                               : other) +
                    " (" + std::to_string(before.start) + " to " + std::to_string(before.end) +
                    ")");
            entry.overlaps = true;
            before.overlaps = true;
        }
        if (entry.end > before.end) {
            reach = order[k];
        }
    }

    // Comes after the overlap search, which has to see every entry. The indices in order and reach
    // may no longer be valid after the resize and are not used again.
    if (placed.size() > kMaxTestedEntries) {
        check.addProblem(ZipProblemKind::Data,
                         "holds " + std::to_string(placed.size()) + " entries; only the first " +
                             std::to_string(kMaxTestedEntries) + " were tested");
        placed.resize(kMaxTestedEntries);
    }

    for (const PlacedEntry& entry : placed) {
        const CentralEntry& record = entry.central;
        // Each entry kept gets a result, sound or not, so entries follows the central directory up
        // to the cap.
        ZipEntryCheck result;
        result.name = record.name;
        result.crc32 = record.crc32;
        result.compressedSize = record.compressedSize;
        result.uncompressedSize = record.uncompressedSize;
        const std::string label = "entry " + displayName(record.name) + ": ";
        std::string problem;
        ZipProblemKind kind = ZipProblemKind::Data;
        // The tests run from cheap to costly: layout, encryption, method and declared size all
        // come from the headers, and only the last branch reads data.
        if (!entry.problem.empty()) {
            problem = entry.problem;
            kind = ZipProblemKind::Layout;
        } else if (entry.overlaps) {
            // Reported with the entry it overlaps; inflating it would only cost time.
            check.entries.push_back(std::move(result));
            continue;
        } else if ((record.flags & 0x0001) != 0) {
            // Bit 0 of the flags marks an encrypted entry, whose bytes cannot be inflated without
            // a password.
            problem = "is encrypted";
        } else if (record.method != 0 && record.method != 8) {
            problem = "uses compression method " + std::to_string(record.method) +
                      " (only stored and deflate are read)";
        } else if (record.method == 8 &&
                   record.uncompressedSize > record.compressedSize * kMaxDeflateRatio + 1024) {
            // For 1000 compressed bytes the bound is 1000 * 1032 + 1024 = 1033024; the added 1024
            // leaves room for very small entries.
            problem = "declares " + std::to_string(record.uncompressedSize) + " bytes from " +
                      std::to_string(record.compressedSize) +
                      " compressed bytes, more than deflate can give (a ZIP bomb?)";
        } else {
            // Only a warning; the entry is still inflated. For 10000 compressed bytes it begins
            // above 10000 * 100 + 1048576 = 2048576.
            if (record.uncompressedSize > record.compressedSize * kMaxReleaseRatio + kRatioSlack) {
                check.warnings.push_back(
                    label + "inflates " + std::to_string(record.compressedSize) + " bytes to " +
                    std::to_string(record.uncompressedSize) + ", more than " +
                    std::to_string(kMaxReleaseRatio) + " to 1, beyond any real release");
            }
            // Asked only for entries that get as far as inflating, so a caller cannot count on a
            // call for every name.
            const std::size_t limit = captureLimit ? captureLimit(record.name) : 0;
            problem = testEntryData(source, entry.dataOffset, record, limit, result);
        }
        if (problem.empty()) {
            result.dataSound = true;
        } else {
            check.addProblem(kind, label + problem);
            // Data is captured before its size and CRC are known, so a failed entry must give up
            // what it kept.
            result.captured.clear();
            result.capturedWhole = false;
        }
        check.entries.push_back(std::move(result));
    }
    return check;
}

}  // namespace

ZipCheck checkZip(ByteSource& source,
                  const std::function<std::size_t(const std::string& name)>& captureLimit) {
    // An allocation failure discards the partly filled ZipCheck. The caller gets a new one with
    // opened false and the Memory problem alone; other exceptions, such as one thrown by
    // captureLimit, pass through.
    try {
        return checkZipHeaders(source, captureLimit);
    } catch (const std::bad_alloc&) {
        ZipCheck check;
        check.addProblem(ZipProblemKind::Memory, "not enough memory to check it (" +
                                                     std::string(std::strerror(ENOMEM)) + ")");
        return check;
    }
}

}  // namespace zembra::release_check
