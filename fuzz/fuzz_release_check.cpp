// Reads arbitrary bytes as a release ZIP, inflating every entry with zlib, and puts what it
// captures through the file_id.diz and NFO rules and the SFV reader; then writes them into a
// release folder of its own (as a disk, under a name taken from the input, beside a FIFO and
// an SFV naming them) and checks that folder. Findings only; no crash, no hang, bounded
// memory.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "release_check/info_file_rules.h"
#include "release_check/release_check.h"
#include "release_check/sfv.h"
#include "release_check/zip_inflate_check.h"

namespace {

namespace fs = std::filesystem;

// One folder for the process, emptied for every input and removed at exit (kept alive to
// the end, so that the exit handler can still name it).
const fs::path& fuzzFolder() {
    static const fs::path* folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz-release-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        const auto* made = new fs::path(pattern);
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(fuzzFolder(), ignored);
        });
        return made;
    }();
    return *folder;
}

void writeBytes(const fs::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file name from the input's first bytes: any byte but "/" and NUL, never "." or "..".
std::string nameFrom(std::string_view bytes) {
    if (bytes.empty()) {
        return "other.bin";
    }
    const std::size_t length = 1 + static_cast<unsigned char>(bytes[0]) % 12;
    std::string name;
    for (std::size_t i = 1; i < bytes.size() && name.size() < length; ++i) {
        const char c = bytes[i];
        name += c == '/' || c == '\0' ? '_' : c;
    }
    if (name.empty() || name == "." || name == "..") {
        name = "other.bin";
    }
    return name;
}

void checkFolder(std::string_view bytes) {
    using namespace zembra::release_check;
    const fs::path& folder = fuzzFolder();
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) {
        fs::remove_all(entry.path(), ignored);
    }
    writeBytes(folder / "rel01.zip", bytes);
    const std::string name = nameFrom(bytes);
    writeBytes(folder / name, bytes);
    // A FIFO where a disk, an SFV or a stranger would be; it must never be opened.
    static const char* const kFifoNames[] = {"rel02.zip", "pipe.sfv", "pipe", "rel.a01"};
    const std::string fifo = kFifoNames[bytes.empty() ? 0 : bytes.back() & 3];
    if (fifo != name) {
        ::mkfifo((folder / fifo).c_str(), 0600);
    }
    writeBytes(folder / "rel.sfv", "rel01.zip 00000000\r\n" + name + " 12345678\r\n" + fifo +
                                       " 00000000\r\n" + std::string(bytes.substr(0, 256)));
    checkReleaseFolder(folder);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zembra::release_check;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    MemorySource source(bytes);
    const ZipCheck check = checkZip(source, [](const std::string&) { return 4096; });
    for (const ZipEntryCheck& entry : check.entries) {
        checkFileIdDiz("fuzz.zip", displayName(entry.name), entry.captured, 3);
        checkNfo("fuzz.zip", displayName(entry.name), entry.captured);
        checkDosName("fuzz.zip", entry.name);
        entryNameProblem(entry.name);
        escapeControls(entry.name);
    }
    checkFileIdDiz("file_id.diz", "file_id.diz", bytes, std::nullopt);
    parseSfv(bytes);
    checkFolder(bytes);
    return 0;
}
