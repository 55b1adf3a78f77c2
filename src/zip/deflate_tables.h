#pragma once

// Constants and fixed tables of the deflate compressor. The code tables are those of RFC 1951
// and are computed at compile time from the extra-bit counts, so nobody edits them by hand.

#include <array>
#include <cstdint>

namespace zembra::deflate {

inline constexpr uint32_t kWindowHalf = 32768;
inline constexpr uint32_t kWindowSize = 2 * kWindowHalf;
inline constexpr uint32_t kWindowMask = kWindowHalf - 1;
// The match search may look up to one maximum match past the last position of the window.
inline constexpr uint32_t kWindowPadding = 512;
inline constexpr uint32_t kMinMatch = 3;
inline constexpr uint32_t kMaxMatch = 258;
inline constexpr uint32_t kMinLookahead = kMaxMatch + kMinMatch + 1;   // 262
inline constexpr uint32_t kMaxDistance = kWindowHalf - kMinLookahead;  // 32,506
inline constexpr uint32_t kTooFar = 4096;

inline constexpr uint32_t kHashSize = 32768;
inline constexpr uint32_t kHashMask = kHashSize - 1;
inline constexpr uint32_t kHashShift = 5;

inline constexpr uint32_t kLiteralBufferSize = 32768;
inline constexpr uint32_t kDistanceBufferSize = 32768;
inline constexpr uint32_t kFlagBufferSize = kLiteralBufferSize / 8;
inline constexpr uint32_t kOutputBufferSize = 1024;

inline constexpr int kLiterals = 256;
inline constexpr int kEndOfBlock = 256;
inline constexpr int kLengthCodes = 29;
inline constexpr int kLiteralLengthCodes = kLiterals + 1 + kLengthCodes;  // 286
inline constexpr int kStaticLiteralLengthCodes = 288;
inline constexpr int kDistanceCodes = 30;
inline constexpr int kCodeLengthCodes = 19;
inline constexpr int kMaxBits = 15;
inline constexpr int kMaxCodeLengthBits = 7;
inline constexpr int kRepeatPrevious = 16;   // 3..6 copies of the previous length, 2 extra bits
inline constexpr int kRepeatZeros = 17;      // 3..10 zeros, 3 extra bits
inline constexpr int kRepeatManyZeros = 18;  // 11..138 zeros, 7 extra bits

inline constexpr std::array<uint8_t, kLengthCodes> kLengthExtraBits = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
inline constexpr std::array<uint8_t, kDistanceCodes> kDistanceExtraBits = {
    0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
inline constexpr std::array<uint8_t, kCodeLengthCodes> kCodeLengthExtraBits = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 7};
// The order in which the lengths of the code-length codes are sent.
inline constexpr std::array<uint8_t, kCodeLengthCodes> kCodeLengthOrder = {
    16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// One row of the level table.
struct LevelRow {
    uint32_t goodLength;  // previous match at least this long: a quarter of the chain limit
    uint32_t lazyLimit;   // lazy loop: search on only below this; fast loop: insert limit
    uint32_t niceLength;  // stop searching at a match this long
    uint32_t chainLimit;  // chain links per search, a 16-bit count (0 allows 65,536)
    bool lazy;
};

inline constexpr std::array<LevelRow, 10> kLevels = {{
    {0, 0, 0, 0, false},
    {4, 4, 8, 4, false},
    {4, 5, 16, 8, false},
    {4, 6, 32, 32, false},
    {4, 4, 16, 16, true},
    {8, 16, 32, 32, true},
    {8, 16, 128, 128, true},
    {8, 32, 128, 256, true},
    {32, 128, 258, 1024, true},
    {32, 258, 258, 4096, true},
}};

// A Huffman code as it is sent: the code bit-reversed (bits leave least significant first).
struct Code {
    uint16_t bits;
    uint8_t length;
};

constexpr uint32_t reverseBits(uint32_t code, int length) {
    uint32_t result = 0;
    for (int i = 0; i < length; ++i) {
        result = (result << 1) | (code & 1);
        code >>= 1;
    }
    return result;
}

struct FixedTables {
    // Match length − 3 (0..255) → length code index (0..28; sent as 257 + index).
    std::array<uint8_t, 256> lengthCode{};
    std::array<uint16_t, kLengthCodes> lengthBase{};  // smallest length − 3 of each code
    // Distance − 1 → distance code: entries 0..255 for distances up to 256, then entry
    // 256 + (distance − 1) / 128 for the larger ones.
    std::array<uint8_t, 512> distanceCode{};
    std::array<uint16_t, kDistanceCodes> distanceBase{};  // smallest distance − 1 of each code
    std::array<Code, kStaticLiteralLengthCodes> staticLiteral{};
    std::array<Code, kDistanceCodes> staticDistance{};
};

// Each code covers 2^extra consecutive values; length 258 alone takes the last code (285)
// rather than the last value of code 284.
constexpr FixedTables makeFixedTables() {
    FixedTables t;
    uint32_t length = 0;
    for (int code = 0; code < kLengthCodes - 1; ++code) {
        t.lengthBase[code] = static_cast<uint16_t>(length);
        for (uint32_t n = 0; n < (1u << kLengthExtraBits[code]); ++n) {
            t.lengthCode[length++] = static_cast<uint8_t>(code);
        }
    }
    t.lengthBase[kLengthCodes - 1] = 255;
    t.lengthCode[255] = kLengthCodes - 1;

    uint32_t distance = 0;
    for (int code = 0; code < 16; ++code) {
        t.distanceBase[code] = static_cast<uint16_t>(distance);
        for (uint32_t n = 0; n < (1u << kDistanceExtraBits[code]); ++n) {
            t.distanceCode[distance++] = static_cast<uint8_t>(code);
        }
    }
    distance >>= 7;
    for (int code = 16; code < kDistanceCodes; ++code) {
        t.distanceBase[code] = static_cast<uint16_t>(distance << 7);
        for (uint32_t n = 0; n < (1u << (kDistanceExtraBits[code] - 7)); ++n) {
            t.distanceCode[256 + distance++] = static_cast<uint8_t>(code);
        }
    }

    // The fixed literal/length code: lengths 8, 9, 7, 8 for 0-143, 144-255, 256-279,
    // 280-287, codes assigned canonically (7-bit codes first, then 8, then 9).
    std::array<uint8_t, kStaticLiteralLengthCodes> lengths{};
    std::array<uint32_t, kMaxBits + 2> count{};
    for (int n = 0; n < kStaticLiteralLengthCodes; ++n) {
        lengths[n] = n < 144 ? 8 : n < 256 ? 9 : n < 280 ? 7 : 8;
        ++count[lengths[n]];
    }
    std::array<uint32_t, kMaxBits + 2> next{};
    uint32_t code = 0;
    for (int bits = 1; bits <= kMaxBits; ++bits) {
        code = (code + count[bits - 1]) << 1;
        next[bits] = code;
    }
    for (int n = 0; n < kStaticLiteralLengthCodes; ++n) {
        t.staticLiteral[n] = {static_cast<uint16_t>(reverseBits(next[lengths[n]]++, lengths[n])),
                              lengths[n]};
    }
    for (int n = 0; n < kDistanceCodes; ++n) {
        t.staticDistance[n] = {static_cast<uint16_t>(reverseBits(n, 5)), 5};
    }
    return t;
}

inline constexpr FixedTables kTables = makeFixedTables();

inline uint32_t distanceCodeOf(uint32_t distanceMinusOne) {
    return distanceMinusOne < 256 ? kTables.distanceCode[distanceMinusOne]
                                  : kTables.distanceCode[256 + (distanceMinusOne >> 7)];
}

}  // namespace zembra::deflate
