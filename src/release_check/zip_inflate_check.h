#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zembra::release_check {

// Random-access bytes: a file on disk, or memory (the fuzzer).
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t size() const = 0;
    // Reads up to length bytes at offset; fewer only at the end or on a read error.
    virtual std::size_t readAt(std::uint64_t offset, void* buffer, std::size_t length) = 0;
};

class MemorySource : public ByteSource {
  public:
    explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
    std::uint64_t size() const override { return bytes_.size(); }
    std::size_t readAt(std::uint64_t offset, void* buffer, std::size_t length) override;

  private:
    std::string_view bytes_;
};

// Opens a file for reading only when it is a regular file: checked before opening, and opened
// without blocking, so that a FIFO or a device is never waited on or read. -1 and the reason in
// error ("is a FIFO, not a regular file", or the system's) otherwise.
int openRegularFile(const std::filesystem::path& path, std::string& error);

// What a file that is not a regular file is ("a FIFO", "a character device"); empty for a
// regular file.
std::string fileKindName(unsigned mode);

// The whole of a regular file of at most maxBytes (openRegularFile); nothing and the reason in
// error otherwise.
std::optional<std::string> readRegularFile(const std::filesystem::path& path, std::size_t maxBytes,
                                           std::string& error);

// A file opened for reading (openRegularFile); nullptr and the reason in error when it cannot be.
std::unique_ptr<ByteSource> openFileSource(const std::filesystem::path& path, std::string& error);

struct ZipEntryCheck {
    std::string name;  // raw stored bytes
    std::uint32_t crc32 = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
    bool dataSound = false;  // inflated to its stored size and CRC-32
    std::string captured;    // the first bytes of the data, as many as asked for
    bool capturedWhole = false;
};

enum class ZipProblemKind {
    Unreadable,  // not a ZIP, or its central directory cannot be read
    Layout,      // the headers disagree: local against central, overlaps, counts and sizes
    Data,        // an entry's data does not inflate to its size and CRC-32
    Memory,      // the check ran out of memory
};

struct ZipCheck {
    bool opened = false;  // the central directory was found and read
    std::vector<ZipEntryCheck> entries;
    std::vector<std::string> problems;         // UTF-8, each naming the entry it is about
    std::vector<ZipProblemKind> problemKinds;  // the kind of each of problems
    std::vector<std::string> warnings;         // entries that inflate far beyond any real release

    void addProblem(ZipProblemKind kind, std::string text) {
        problems.push_back(std::move(text));
        problemKinds.push_back(kind);
    }
};

// An entry inflating to more than this many times its compressed size (and to more than
// kRatioSlack bytes) is beyond any real release: its volume is already compressed, and text
// rarely packs beyond 20 to 1.
inline constexpr std::uint64_t kMaxReleaseRatio = 100;
inline constexpr std::uint64_t kRatioSlack = 1024 * 1024;

// At most this many entries are tested; a release ZIP holds four.
inline constexpr std::size_t kMaxTestedEntries = 256;

// Reads the ZIP's central directory and every local header, and proves from the headers alone
// that they agree and that no entry's bytes overlap another's or the central directory; then
// inflates every entry that passed with zlib, in fixed-size buffers, checking its size and
// CRC-32. The bytes inflated are thus bounded by the file's size, whatever its headers claim.
// captureLimit(name) says how many bytes of an entry's data to keep (0: none); it is asked in
// the order of the central directory. Out of memory is a problem of kind Memory, not a throw.
ZipCheck checkZip(ByteSource& source,
                  const std::function<std::size_t(const std::string& name)>& captureLimit = {});

// A stored name for messages: UTF-8 as it is, anything else read as CP437.
std::string displayName(const std::string& storedName);

}  // namespace zembra::release_check
