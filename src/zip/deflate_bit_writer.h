#pragma once

#include <cstdint>
#include <cstring>

#include "zip/deflate.h"
#include "zip/deflate_tables.h"

namespace zembra::deflate {

// Gathers bits least significant first and passes whole bytes, in pieces of at most 1,024
// bytes, to the compressor's write routine. The bytes are those of a 16-bit bit buffer emptied
// low byte first; a wider accumulator only saves work.
class BitWriter {
  public:
    void start(DeflateStreams& streams) {
        streams_ = &streams;
        bits_ = 0;
        count_ = 0;
        fill_ = 0;
    }

    // Sends the low length bits of value (length at most 32, value without higher bits).
    void send(uint32_t value, uint32_t length) {
        bits_ |= static_cast<uint64_t>(value) << count_;
        count_ += length;
        if (count_ >= 32) {
            putWord(static_cast<uint32_t>(bits_));
            bits_ >>= 32;
            count_ -= 32;
        }
    }

    void send(Code code) { send(code.bits, code.length); }

    // Pads with zero bits to the next byte boundary and moves the whole bytes out.
    void alignToByte() {
        while (count_ > 0) {
            putByte(static_cast<uint8_t>(bits_));
            bits_ >>= 8;
            count_ = count_ > 8 ? count_ - 8 : 0;
        }
        bits_ = 0;
    }

    // After alignToByte: sends bytes as they are.
    void putByte(uint8_t byte) {
        if (fill_ == kOutputBufferSize) {
            flushOutput();
        }
        buffer_[fill_++] = byte;
    }

    // Writes the gathered bytes through the write routine.
    void flushOutput() {
        if (fill_ != 0) {
            streams_->write(buffer_, fill_);
            fill_ = 0;
        }
    }

    // After alignToByte: writes the gathered bytes, then bytes directly.
    void writeRaw(const uint8_t* data, size_t size) {
        flushOutput();
        if (size != 0) {
            streams_->write(data, size);
        }
    }

  private:
    void putWord(uint32_t word) {
        if (fill_ > kOutputBufferSize - 4) {
            flushOutput();
        }
        const uint8_t bytes[4] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
                                  static_cast<uint8_t>(word >> 16),
                                  static_cast<uint8_t>(word >> 24)};
        std::memcpy(buffer_ + fill_, bytes, 4);
        fill_ += 4;
    }

    DeflateStreams* streams_ = nullptr;
    uint64_t bits_ = 0;
    uint32_t count_ = 0;
    uint32_t fill_ = 0;
    uint8_t buffer_[kOutputBufferSize] = {};
};

}  // namespace zembra::deflate
