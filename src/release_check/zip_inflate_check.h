#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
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

// A file opened for reading; nullptr and the system's reason in error when it cannot be.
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

struct ZipCheck {
    bool opened = false;  // the central directory was found and read
    std::vector<ZipEntryCheck> entries;
    std::vector<std::string> problems;  // UTF-8, each naming the entry it is about
};

// At most this many entries are tested; a release ZIP holds four.
inline constexpr std::size_t kMaxTestedEntries = 256;

// Reads the ZIP's central directory and inflates every entry with zlib, in fixed-size
// buffers, checking its size and CRC-32. captureLimit(name) says how many bytes of an entry's
// data to keep (0: none).
ZipCheck checkZip(ByteSource& source,
                  const std::function<std::size_t(const std::string& name)>& captureLimit = {});

// A stored name for messages: UTF-8 as it is, anything else read as CP437.
std::string displayName(const std::string& storedName);

}  // namespace zembra::release_check
