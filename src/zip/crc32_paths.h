#pragma once

// The two ways crc32() computes: tables, eight registers side by side, everywhere, and carry-less
// multiplication (PCLMULQDQ) where the processor has it. crc32() takes the second when it can,
// unless the environment variable ZEMBRA_CRC32_PLAIN is set to something other than "0".
// Tests call both directly.

#include <cstddef>
#include <cstdint>

namespace zembra::crc32_paths {

uint32_t plain(uint32_t crc, const void* data, size_t size);

// True when this build and processor can run carryless().
bool carrylessAvailable();
uint32_t carryless(uint32_t crc, const void* data, size_t size);

}  // namespace zembra::crc32_paths
