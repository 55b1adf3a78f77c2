#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace zembra {

// The compressor's two ends: the writer's read routine (which also updates the CRC and raises
// the progress events) and its write routine (which also lets the user interface run).
class DeflateStreams {
  public:
    virtual ~DeflateStreams() = default;
    // Reads up to size bytes into data; 0 means the end of the input.
    virtual size_t read(uint8_t* data, size_t size) = 0;
    // Writes all size bytes or raises.
    virtual void write(const uint8_t* data, size_t size) = 0;
    // Messages of the compressor's internal checks (never reached in practice).
    virtual void showMessage(const std::string& text) { (void)text; }
};

// The fields of the entry being written that compression decides.
struct DeflateEntry {
    uint16_t& flags;               // level bits: 4 for levels 0..2, 2 for levels 8..9
    uint16_t& method;              // becomes 0 when the whole file is better stored
    uint16_t& internalAttributes;  // must be 2 (unknown) on entry; becomes 1 text or 0 binary
    const std::string& fileName;   // for the internal checks' messages
};

// Raw deflate (RFC 1951) with this program's exact choices of matches, blocks and trees.
// One compressor serves one write operation: its buffers are allocated (and cleared) when it
// is made, and compressing a file allocates nothing.
class DeflateCompressor {
  public:
    DeflateCompressor();
    ~DeflateCompressor();
    DeflateCompressor(const DeflateCompressor&) = delete;
    DeflateCompressor& operator=(const DeflateCompressor&) = delete;

    // Compresses one file from streams.read to streams.write at packLevel (0..9; a level
    // outside takes the nearest one) and returns the number of bytes written. entry.method is
    // left as it is (8) unless the whole file goes out stored, unchanged, when it becomes 0.
    // The output depends only on the file's bytes and the level, not on earlier files, when
    // every read before the end delivers all it is asked for (as a file does); shorter reads
    // still give a valid stream. Errors are those the streams raise; after one, the
    // compressor can go on with the next file.
    uint64_t compress(DeflateStreams& streams, int packLevel, DeflateEntry entry);

    struct State;

  private:
    std::unique_ptr<State> state_;
};

}  // namespace zembra
