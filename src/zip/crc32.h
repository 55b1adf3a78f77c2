#pragma once

#include <cstddef>
#include <cstdint>

namespace zembra {

// CRC-32 of ZIP (polynomial 0xEDB88320), continued from crc: crc32(0, data, n) is the CRC of
// data, and crc32(crc32(0, a, n), b, m) that of a followed by b (zlib's convention).
uint32_t crc32(uint32_t crc, const void* data, size_t size);

}  // namespace zembra
