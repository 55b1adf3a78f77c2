#include "zip/deflate.h"

#include <vector>

namespace zembra {

// Placeholder until the compressor lands: stores every file whole (Method 0).
struct DeflateCompressor::State {};

DeflateCompressor::DeflateCompressor() : state_(std::make_unique<State>()) {}
DeflateCompressor::~DeflateCompressor() = default;

uint64_t DeflateCompressor::compress(DeflateStreams& streams, int /*packLevel*/, DeflateEntry entry) {
    std::vector<uint8_t> buffer(32768);
    uint64_t total = 0;
    for (size_t n; (n = streams.read(buffer.data(), buffer.size())) != 0;) {
        streams.write(buffer.data(), n);
        total += n;
    }
    entry.method = 0;
    entry.internalAttributes = 0;
    return total;
}

}  // namespace zembra
