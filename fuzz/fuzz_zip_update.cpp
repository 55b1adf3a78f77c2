// Takes arbitrary bytes as an existing archive and updates it with one small file, as
// zembra-zip does: the update either refuses with the engine's own error and leaves the bytes
// as they were, or writes an archive that reads back whole, with the file in it.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "zip/zip_writer.h"

namespace {

// One work folder per fuzzing process; in memory where there is one, for the flushes.
const std::string& workFolder() {
    static const std::string folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm"
                           : tmp && *tmp                   ? tmp
                                                           : "/tmp";
        std::string pattern = base + "/fuzz-zip-update-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        static const std::string made = pattern;
        std::atexit([] { std::filesystem::remove_all(made); });
        return pattern;
    }();
    return folder;
}

void writeAll(const std::string& path, const uint8_t* data, size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(data, 1, size, file) != size) {
        std::abort();
    }
    std::fclose(file);
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string folder = workFolder();
    const std::string archive = folder + "/input.zip";
    const std::string added = folder + "/added.txt";
    writeAll(archive, data, size);
    static const uint8_t text[] = "a file the update adds or replaces\n";
    writeAll(added, text, sizeof text - 1);
    // The last byte picks the action, so that replacing and freshening are reached too.
    const uint8_t choice = size == 0 ? 0 : data[size - 1];
    zembra::TZipWriter zip;
    zip.SetTempPath(folder);
    zip.SetLockWait(std::chrono::milliseconds(0));
    zip.SetRootDir(folder);
    zip.SetZipAction(choice % 3 == 0   ? zembra::TZipAction::zaUpdate
                     : choice % 3 == 1 ? zembra::TZipAction::zaReplace
                                       : zembra::TZipAction::zaFreshen);
    zip.OnNoSuchFile = [](zembra::TZipWriter&, const std::string&, const std::string&) {};
    zip.SetZipName(archive);
    zip.FilesList() = {"added.txt"};
    bool written = false;
    try {
        zip.WriteArchive();
        written = true;
    } catch (const zembra::Error&) {
        // Refused: the engine's own error, and the archive untouched.
        if (readAll(archive) != std::string(reinterpret_cast<const char*>(data), size)) {
            std::fprintf(stderr, "a refused update changed the archive\n");
            std::abort();
        }
    }
    if (written) {
        // What was written reads back whole with a reader of its own.
        zembra::TZipReader reader;
        reader.SetZipName(archive);
        try {
            reader.OpenArchive();
        } catch (const zembra::Error& error) {
            std::fprintf(stderr, "the updated archive cannot be read: %s\n", error.what());
            std::abort();
        }
        if (!reader.DirectoryProblem().empty()) {
            std::fprintf(stderr, "the updated archive is damaged: %s\n",
                         reader.DirectoryProblem().c_str());
            std::abort();
        }
        bool found = false;
        for (int i = 0; i < reader.Count(); ++i) {
            found = found || reader.Entry(i).Path() == "added.txt";
        }
        if (!found && choice % 3 != 2) {
            std::fprintf(stderr, "the updated archive lacks the added file\n");
            std::abort();
        }
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with("ZTW")) {
            std::fprintf(stderr, "a temporary file was left: %s\n", entry.path().c_str());
            std::abort();
        }
    }
    return 0;
}
