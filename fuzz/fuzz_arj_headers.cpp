// Reads arbitrary bytes as an ARJ volume's headers. A problem or entries; no crash, no hang,
// bounded memory.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "archivers/arj_headers.h"
#include "release_check/zip_inflate_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    zembra::release_check::MemorySource source(bytes);
    const zembra::ArjVolume volume = zembra::readArjVolume(source);
    for (const zembra::ArjEntry& entry : volume.entries) {
        if (entry.name.size() > size) {
            __builtin_trap();
        }
    }
    return 0;
}
