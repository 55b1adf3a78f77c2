// Little helpers for reading machine words from byte positions that need not be aligned.
#pragma once

#include <cstdint>
#include <cstring>

namespace zembra {

// The Word at p in the machine's byte order; p needs no alignment.
template <typename Word>
inline Word loadUnaligned(const uint8_t* p) {
    Word value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

inline uint16_t load16(const uint8_t* p) {
    return loadUnaligned<uint16_t>(p);
}
inline uint32_t load32(const uint8_t* p) {
    return loadUnaligned<uint32_t>(p);
}
inline uint64_t load64(const uint8_t* p) {
    return loadUnaligned<uint64_t>(p);
}

}  // namespace zembra
