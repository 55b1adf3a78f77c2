#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "zip/deflate.h"
#include "zip/deflate_tables.h"

namespace zembra::deflate {

// Gathers bits least significant first and passes whole bytes, in pieces of at most 1,024
// bytes, to the compressor's write routine. The bytes are those of a 16-bit bit buffer emptied
// low byte first; a wider accumulator only saves work: bits are added without a test, and one
// step stores all whole bytes at once (an eight-byte store, of which the whole bytes count).
class BitWriter {
  public:
    void start(DeflateStreams& streams) {
        streams_ = &streams;
        bits_ = 0;
        count_ = 0;
        fill_ = 0;
    }

    // Adds the low length bits of value (value without higher bits) without moving bytes out;
    // fewer than 8 bits are pending after moveWholeBytes, so up to 56 bits may be added.
    void add(uint32_t value, uint32_t length) {
        bits_ |= static_cast<uint64_t>(value) << count_;
        count_ += length;
    }
    void add(Code code) { add(code.bits, code.length); }

    // Moves the whole bytes gathered to the output buffer, leaving fewer than 8 bits.
    void moveWholeBytes() {
        if (fill_ > kOutputBufferSize - 8) {
            flushOutput();
        }
        storeWholeBytes(bits_, count_, fill_);
    }

    // Sends the low length bits of value (length at most 32, value without higher bits).
    void send(uint32_t value, uint32_t length) {
        add(value, length);
        moveWholeBytes();
    }

    void send(Code code) { send(code.bits, code.length); }

    // Pads with zero bits to the next byte boundary and moves the whole bytes out.
    void alignToByte() {
        moveWholeBytes();
        if (count_ > 0) {
            putByte(static_cast<uint8_t>(bits_));
        }
        bits_ = 0;
        count_ = 0;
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

    // The writer's state in local variables for a long series of codes: stores into the
    // byte buffer then do not force the state back to memory. The writer is not used
    // directly until the run ends (by finish or destruction).
    class Run {
      public:
        explicit Run(BitWriter& writer)
            : writer_(writer), bits_(writer.bits_), count_(writer.count_), fill_(writer.fill_) {}
        ~Run() { finish(); }
        Run(const Run&) = delete;
        Run& operator=(const Run&) = delete;

        void add(uint32_t value, uint32_t length) {
            bits_ |= static_cast<uint64_t>(value) << count_;
            count_ += length;
        }
        void add(Code code) { add(code.bits, code.length); }
        void moveWholeBytes() {
            if (fill_ > kOutputBufferSize - 8) [[unlikely]] {
                finish();
                writer_.flushOutput();
                fill_ = 0;
            }
            writer_.storeWholeBytes(bits_, count_, fill_);
        }
        void finish() {
            writer_.bits_ = bits_;
            writer_.count_ = count_;
            writer_.fill_ = fill_;
        }

      private:
        BitWriter& writer_;
        uint64_t bits_;
        uint32_t count_;
        uint32_t fill_;
    };

  private:
    // Stores the whole bytes of bits at fill and drops them from bits and count.
    void storeWholeBytes(uint64_t& bits, uint32_t& count, uint32_t& fill) {
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(buffer_ + fill, &bits, 8);
        } else {
            for (int i = 0; i < 8; ++i) {
                buffer_[fill + i] = static_cast<uint8_t>(bits >> (8 * i));
            }
        }
        const uint32_t whole = count & ~7u;
        fill += whole >> 3;
        bits = whole == 64 ? 0 : bits >> whole;
        count -= whole;
    }

    DeflateStreams* streams_ = nullptr;
    uint64_t bits_ = 0;
    uint32_t count_ = 0;
    uint32_t fill_ = 0;
    uint8_t buffer_[kOutputBufferSize] = {};
};

}  // namespace zembra::deflate
