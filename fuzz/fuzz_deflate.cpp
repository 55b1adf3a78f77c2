// Compresses arbitrary bytes at a level taken from the first byte, with reads cut to a size
// taken from the second, and checks that zlib inflates the result back to the input. The third
// byte repeats the rest, each copy slightly changed, so that small inputs also reach the window
// sliding and the block limits.

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zip/deflate.h"

namespace {

struct Streams : zembra::DeflateStreams {
    Streams(const uint8_t* data, size_t size, size_t maxRead)
        : data(data), size(size), maxRead(maxRead) {}
    size_t read(uint8_t* out, size_t wanted) override {
        const size_t count = std::min({wanted, size - position, maxRead});
        std::memcpy(out, data + position, count);
        position += count;
        return count;
    }
    void write(const uint8_t* bytes, size_t count) override {
        output.append(reinterpret_cast<const char*>(bytes), count);
    }
    void showMessage(const std::string&) override { std::abort(); }

    const uint8_t* data;
    size_t size;
    size_t maxRead;
    size_t position = 0;
    std::string output;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) {
        return 0;
    }
    const int level = data[0] % 10;
    // 0 reads whole; otherwise short reads of 1..255 times 64 bytes.
    const size_t maxRead = data[1] == 0 ? SIZE_MAX : data[1] * size_t{64};
    const size_t copies = 1 + data[2] % 64;
    data += 3;
    size -= 3;
    static std::string input;
    input.clear();
    for (size_t k = 0; k < copies; ++k) {
        input.append(reinterpret_cast<const char*>(data), size);
        if (k != 0 && size != 0) {
            input[input.size() - size + (k * 7919) % size] = static_cast<char>(k);
        }
    }
    data = reinterpret_cast<const uint8_t*>(input.data());
    size = input.size();

    static zembra::DeflateCompressor compressor;  // reused, as in one write operation
    Streams streams(data, size, maxRead);
    uint16_t flags = 0;
    uint16_t method = 8;
    uint16_t attributes = 2;
    const std::string name = "fuzz";
    const uint64_t count =
        compressor.compress(streams, level, zembra::DeflateEntry{flags, method, attributes, name});
    if (count != streams.output.size() || streams.position != size || attributes > 1) {
        std::abort();
    }
    std::string decoded;
    if (method == 0) {
        decoded = streams.output;
    } else {
        z_stream z{};
        if (inflateInit2(&z, -15) != Z_OK) {
            std::abort();
        }
        decoded.resize(size + 1);
        z.next_in = reinterpret_cast<Bytef*>(streams.output.data());
        z.avail_in = static_cast<uInt>(streams.output.size());
        z.next_out = reinterpret_cast<Bytef*>(decoded.data());
        z.avail_out = static_cast<uInt>(decoded.size());
        const int status = inflate(&z, Z_FINISH);
        decoded.resize(z.total_out);
        const bool allUsed = z.avail_in == 0;
        inflateEnd(&z);
        if (status != Z_STREAM_END || !allUsed) {
            std::abort();
        }
    }
    if (decoded.size() != size || std::memcmp(decoded.data(), data, size) != 0) {
        std::abort();
    }
    return 0;
}
