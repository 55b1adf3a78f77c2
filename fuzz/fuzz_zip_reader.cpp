// Reads arbitrary bytes as an archive: end record, central directory, recovery scan, volumes,
// comments and every sorted view. Only the engine's own errors may come out.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "zip/zip_reader.h"

namespace {

// One file per fuzzing process, rewritten for every input.
const std::string& inputPath() {
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz-zip-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        static const std::string folder = pattern;
        std::atexit([] { std::filesystem::remove_all(folder); });
        return pattern + "/input.zip";
    }();
    return path;
}

void readAll(zembra::TZipReader& reader, zembra::TZipSortMode mode) {
    reader.OpenArchive();
    for (int i = 0; i < reader.Count(); ++i) {
        (void)reader.EntryDate(i);
        (void)reader.EntryComment(i);
    }
    (void)reader.ArchiveComment();
    reader.SortEntries(mode);
    for (int i = 0; i < reader.Count(); ++i) {
        (void)reader.Entry(i).Path();
    }
    reader.CloseArchive();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = inputPath();
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    } else {
        std::abort();
    }
    const auto mode = static_cast<zembra::TZipSortMode>(size == 0 ? 7 : data[size - 1] % 8);
    for (auto incomplete :
         {zembra::TIncompleteZipMode::izAssumeMulti, zembra::TIncompleteZipMode::izAssumeBad}) {
        zembra::TZipReader reader;
        reader.SetIncompleteZipMode(incomplete);
        // Every volume is this file again, a few times, then the user cancels.
        int volumeRequests = 0;
        reader.OnGetNextDisk = [&](zembra::TZipReader&, int, std::string& name) {
            name = ++volumeRequests <= 4 ? path : std::string();
        };
        try {
            reader.SetZipName(path);
            readAll(reader, mode);
        } catch (const zembra::Error&) {
            // Malformed input ends in the engine's errors; nothing else may escape.
        }
    }
    return 0;
}
