// Reads arbitrary bytes as a release ZIP, inflating every entry with zlib, and puts what it
// captures through the file_id.diz and NFO rules and the SFV reader. Findings only; no crash,
// no hang, bounded memory.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "release_check/info_file_rules.h"
#include "release_check/sfv.h"
#include "release_check/zip_inflate_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zembra::release_check;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    MemorySource source(bytes);
    const ZipCheck check = checkZip(source, [](const std::string&) { return 4096; });
    for (const ZipEntryCheck& entry : check.entries) {
        checkFileIdDiz("fuzz.zip", displayName(entry.name), entry.captured, 3);
        checkNfo("fuzz.zip", displayName(entry.name), entry.captured);
        checkDosName("fuzz.zip", entry.name);
    }
    checkFileIdDiz("file_id.diz", "file_id.diz", bytes, std::nullopt);
    parseSfv(bytes);
    return 0;
}
