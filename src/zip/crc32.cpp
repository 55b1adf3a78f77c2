#include "zip/crc32.h"

#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "zip/crc32_paths.h"
#include "zip/unaligned_load.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ZEMBRA_CRC32_CARRYLESS 1
#include <immintrin.h>
#endif

namespace zembra {

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;  // x^32 + 0x04C11DB7, bit-reversed

// Computed from the polynomial, bit by bit: kTables[0][n] is the CRC register change for the
// byte n (eight shifts, XOR-ing the polynomial in whenever a 1 leaves); kTables[k][n] is that of
// n followed by k zero bytes (kTables[k - 1][n] taken one zero byte further), so sixteen bytes
// can be taken in one step.
using Tables = std::array<std::array<uint32_t, 256>, 16>;

constexpr Tables makeTables() {
    Tables tables{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) {
            c = (c & 1) ? kPolynomial ^ (c >> 1) : c >> 1;
        }
        tables[0][n] = c;
    }
    for (size_t k = 1; k < tables.size(); ++k) {
        for (uint32_t n = 0; n < 256; ++n) {
            const uint32_t previous = tables[k - 1][n];
            tables[k][n] = (previous >> 8) ^ tables[0][previous & 0xFF];
        }
    }
    return tables;
}

constexpr Tables kTables = makeTables();

// Advances the (already complemented) register over size bytes, sixteen at a time.
uint32_t updateSliced(uint32_t reg, const uint8_t* p, size_t size) {
    if constexpr (std::endian::native == std::endian::little) {
        for (; size >= 16; size -= 16, p += 16) {
            const uint32_t a = load32(p) ^ reg;
            const uint32_t b = load32(p + 4);
            const uint32_t c = load32(p + 8);
            const uint32_t d = load32(p + 12);
            reg = kTables[15][a & 0xFF] ^ kTables[14][(a >> 8) & 0xFF] ^
                  kTables[13][(a >> 16) & 0xFF] ^ kTables[12][a >> 24] ^ kTables[11][b & 0xFF] ^
                  kTables[10][(b >> 8) & 0xFF] ^ kTables[9][(b >> 16) & 0xFF] ^
                  kTables[8][b >> 24] ^ kTables[7][c & 0xFF] ^ kTables[6][(c >> 8) & 0xFF] ^
                  kTables[5][(c >> 16) & 0xFF] ^ kTables[4][c >> 24] ^ kTables[3][d & 0xFF] ^
                  kTables[2][(d >> 8) & 0xFF] ^ kTables[1][(d >> 16) & 0xFF] ^ kTables[0][d >> 24];
        }
    }
    for (; size != 0; --size) {
        reg = kTables[0][(reg ^ *p++) & 0xFF] ^ (reg >> 8);
    }
    return reg;
}

// Long inputs are taken as rounds of kLanes eight-byte words, word k of every round going to
// register k, so that the registers advance side by side (one register alone waits on each
// step's table loads). Each register sees its own words with the others' as zero bytes:
// kLaneTables[j][n] is the change for the byte n at place j of a word followed by the rest of
// the round, 8 - 1 - j + 8 (kLanes - 1) zero bytes (kTables[7 - j] taken that much further).
// The last round goes in order through one register, taking up each lane's register on the
// way.
constexpr size_t kLanes = 8;

using LaneTables = std::array<std::array<uint32_t, 256>, 8>;

// Advancing the register over zero bytes is linear in it: the images of its 32 bits, advanced
// bit by bit, give for each of its four bytes a table of the 256 values' images.
constexpr LaneTables makeLaneTables() {
    constexpr size_t zeros = 8 * (kLanes - 1);
    std::array<uint32_t, 32> bitImage{};
    for (int bit = 0; bit < 32; ++bit) {
        uint32_t reg = uint32_t{1} << bit;
        for (size_t n = 0; n < zeros; ++n) {
            reg = kTables[0][reg & 0xFF] ^ (reg >> 8);
        }
        bitImage[bit] = reg;
    }
    std::array<std::array<uint32_t, 256>, 4> skip{};
    for (int k = 0; k < 4; ++k) {
        for (uint32_t n = 0; n < 256; ++n) {
            for (int bit = 0; bit < 8; ++bit) {
                if ((n >> bit) & 1) {
                    skip[k][n] ^= bitImage[8 * k + bit];
                }
            }
        }
    }
    LaneTables lane{};
    for (int j = 0; j < 8; ++j) {
        for (uint32_t n = 0; n < 256; ++n) {
            const uint32_t reg = kTables[7 - j][n];
            lane[j][n] = skip[0][reg & 0xFF] ^ skip[1][(reg >> 8) & 0xFF] ^
                         skip[2][(reg >> 16) & 0xFF] ^ skip[3][reg >> 24];
        }
    }
    return lane;
}

constexpr LaneTables kLaneTables = makeLaneTables();

// Eight bytes (as a little-endian word, the register already added) through tables.
template <class Tables8>
[[gnu::always_inline]] inline uint32_t step8(const Tables8& t, uint64_t w) {
    const auto low = static_cast<uint32_t>(w);
    const auto high = static_cast<uint32_t>(w >> 32);
    return t[0][low & 0xFF] ^ t[1][(low >> 8) & 0xFF] ^ t[2][(low >> 16) & 0xFF] ^ t[3][low >> 24] ^
           t[4][high & 0xFF] ^ t[5][(high >> 8) & 0xFF] ^ t[6][(high >> 16) & 0xFF] ^
           t[7][high >> 24];
}

// The tables for eight bytes in a row: kTables[7 - j] for the byte at place j.
struct InOrder {
    const std::array<uint32_t, 256>& operator[](size_t j) const { return kTables[7 - j]; }
};

uint32_t updatePlain(uint32_t reg, const uint8_t* p, size_t size) {
    if constexpr (std::endian::native == std::endian::little) {
        static_assert(kLanes == 8);
        constexpr size_t kRound = 8 * kLanes;
        if (size >= 2 * kRound) {
            const size_t rounds = size / kRound;
            uint32_t r0 = reg;
            uint32_t r1 = 0;
            uint32_t r2 = 0;
            uint32_t r3 = 0;
            uint32_t r4 = 0;
            uint32_t r5 = 0;
            uint32_t r6 = 0;
            uint32_t r7 = 0;
            for (const uint8_t* const last = p + (rounds - 1) * kRound; p != last; p += kRound) {
                r0 = step8(kLaneTables, load64(p + 0) ^ r0);
                r1 = step8(kLaneTables, load64(p + 8) ^ r1);
                r2 = step8(kLaneTables, load64(p + 16) ^ r2);
                r3 = step8(kLaneTables, load64(p + 24) ^ r3);
                r4 = step8(kLaneTables, load64(p + 32) ^ r4);
                r5 = step8(kLaneTables, load64(p + 40) ^ r5);
                r6 = step8(kLaneTables, load64(p + 48) ^ r6);
                r7 = step8(kLaneTables, load64(p + 56) ^ r7);
            }
            reg = r0;
            reg = step8(InOrder{}, load64(p + 0) ^ reg) ^ r1;
            reg = step8(InOrder{}, load64(p + 8) ^ reg) ^ r2;
            reg = step8(InOrder{}, load64(p + 16) ^ reg) ^ r3;
            reg = step8(InOrder{}, load64(p + 24) ^ reg) ^ r4;
            reg = step8(InOrder{}, load64(p + 32) ^ reg) ^ r5;
            reg = step8(InOrder{}, load64(p + 40) ^ reg) ^ r6;
            reg = step8(InOrder{}, load64(p + 48) ^ reg) ^ r7;
            reg = step8(InOrder{}, load64(p + 56) ^ reg);
            p += kRound;
            size -= rounds * kRound;
        }
    }
    return updateSliced(reg, p, size);
}

#ifdef ZEMBRA_CRC32_CARRYLESS

// Folding: a 16-byte piece X of the message, followed by F more bits, may be replaced by
// X·x^F mod P placed F bits later. In the bit-reversed order that the bytes arrive in, the first
// 8 bytes H of X stand for H·x^64, so X·x^F = H·(x^(F+64) mod P) + L·(x^F mod P). A constant
// x^n mod P goes in the upper half of a 64-bit lane as x·(x^(n−1) mod P), bit-reversed, which
// lines the 128-bit carry-less product up with the message bits without a shift.
constexpr uint32_t xPowerModP(uint32_t exponent) {
    uint64_t remainder = 1;  // normal bit order: bit d is x^d
    for (uint32_t i = 0; i < exponent; ++i) {
        remainder <<= 1;
        if (remainder & (uint64_t{1} << 32)) {
            remainder ^= 0x104C11DB7u;
        }
    }
    return static_cast<uint32_t>(remainder);
}

constexpr uint64_t foldConstant(uint32_t exponent) {
    uint32_t reversed = 0;
    const uint32_t r = xPowerModP(exponent - 1);
    for (int bit = 0; bit < 32; ++bit) {
        reversed |= ((r >> bit) & 1u) << (31 - bit);
    }
    return static_cast<uint64_t>(reversed) << 32;
}

// Constants for folding forward by F bits, one per half of the 16-byte piece.
struct FoldBy {
    uint64_t firstHalf;   // x^(F+64)
    uint64_t secondHalf;  // x^F
};
constexpr FoldBy kFold512{foldConstant(512 + 64), foldConstant(512)};
constexpr FoldBy kFold128{foldConstant(128 + 64), foldConstant(128)};

__attribute__((target("pclmul,sse2"))) inline __m128i foldConstants(const FoldBy& by) {
    return _mm_set_epi64x(static_cast<long long>(by.secondHalf),
                          static_cast<long long>(by.firstHalf));
}

__attribute__((target("pclmul,sse2"))) inline __m128i fold(__m128i x, __m128i constants,
                                                           __m128i next) {
    const __m128i first = _mm_clmulepi64_si128(x, constants, 0x00);
    const __m128i second = _mm_clmulepi64_si128(x, constants, 0x11);
    return _mm_xor_si128(_mm_xor_si128(first, second), next);
}

__attribute__((target("pclmul,sse2"))) uint32_t updateCarryless(uint32_t reg, const uint8_t* p,
                                                                size_t size) {
    if (size < 64) {
        return updatePlain(reg, p, size);
    }
    const auto load = [](const uint8_t* at) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    };
    const __m128i by512 = foldConstants(kFold512);
    const __m128i by128 = foldConstants(kFold128);
    // The register goes into the first four bytes; four lanes then fold 64 bytes per step.
    __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(reg)));
    __m128i x1 = load(p + 16);
    __m128i x2 = load(p + 32);
    __m128i x3 = load(p + 48);
    p += 64;
    size -= 64;
    for (; size >= 64; size -= 64, p += 64) {
        x0 = fold(x0, by512, load(p));
        x1 = fold(x1, by512, load(p + 16));
        x2 = fold(x2, by512, load(p + 32));
        x3 = fold(x3, by512, load(p + 48));
    }
    __m128i x = fold(fold(fold(x0, by128, x1), by128, x2), by128, x3);
    for (; size >= 16; size -= 16, p += 16) {
        x = fold(x, by128, load(p));
    }
    // What is left is 16 bytes with a zero register in front, then the tail.
    uint8_t folded[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(folded), x);
    return updatePlain(updatePlain(0, folded, sizeof folded), p, size);
}

#endif

using Update = uint32_t (*)(uint32_t, const uint8_t*, size_t);

Update chooseUpdate() {
    const char* plainWanted = std::getenv("ZEMBRA_CRC32_PLAIN");
    if (plainWanted != nullptr && *plainWanted != '\0' && std::string_view(plainWanted) != "0") {
        return updatePlain;
    }
#ifdef ZEMBRA_CRC32_CARRYLESS
    if (crc32_paths::carrylessAvailable()) {
        return updateCarryless;
    }
#endif
    return updatePlain;
}

}  // namespace

namespace crc32_paths {

uint32_t plain(uint32_t crc, const void* data, size_t size) {
    return ~updatePlain(~crc, static_cast<const uint8_t*>(data), size);
}

bool carrylessAvailable() {
#ifdef ZEMBRA_CRC32_CARRYLESS
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
#else
    return false;
#endif
}

uint32_t carryless(uint32_t crc, const void* data, size_t size) {
#ifdef ZEMBRA_CRC32_CARRYLESS
    return ~updateCarryless(~crc, static_cast<const uint8_t*>(data), size);
#else
    return plain(crc, data, size);
#endif
}

}  // namespace crc32_paths

uint32_t crc32(uint32_t crc, const void* data, size_t size) {
    static const Update update = chooseUpdate();
    return ~update(~crc, static_cast<const uint8_t*>(data), size);
}

}  // namespace zembra
