// Stands in for rar and ace in the tests: prints its folder and arguments ("cwd: ", "arg: "
// lines) and, for "a ... -vSIZE ... ARCHIVE", writes as many volume files as the bytes of the
// working folder's files (with -r its subfolders' too) fill, named as the real archiver names
// them, each of the volume size but the last. Which archiver it is comes from the name it was
// started by. As rar, it writes the classic naming (".rar", ".r00", ...) unless
// ARCHIVER_STAND_IN_RAR_NAMING is "part": then the naming of current RAR, ".part1.rar",
// ".part2.rar", ... padded to the width of the count
// (".part01.rar" from ten volumes on).
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

struct Naming {
    std::string first;  // volume 0
    char letter;        // volume i from 1: letter and i - 1 in two digits, the next letter
                        // after 99
    bool parts = false;
};

std::string volumePath(const std::string& base, const Naming& naming, std::uintmax_t index,
                       std::uintmax_t count) {
    char number[32];
    if (naming.parts) {
        const int width = static_cast<int>(std::to_string(count).size());
        std::snprintf(number, sizeof number, ".part%0*d.rar", width, static_cast<int>(index + 1));
        return base + number;
    }
    if (index == 0) {
        return base + naming.first;
    }
    const int later = static_cast<int>(index - 1);
    std::snprintf(number, sizeof number, ".%c%02d", naming.letter + later / 100, later % 100);
    return base + number;
}

std::uintmax_t bytesIn(const fs::path& folder, bool recurse) {
    std::uintmax_t total = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            total += entry.file_size();
        } else if (recurse && entry.is_directory()) {
            total += bytesIn(entry.path(), true);
        }
    }
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    char cwd[PATH_MAX] = {};
    std::printf("cwd: %s\n", getcwd(cwd, sizeof cwd) != nullptr ? cwd : "?");
    for (int i = 0; i < argc; ++i) {
        std::printf("arg: %s\n", argv[i]);
    }

    std::string name = fs::path(argv[0]).filename().string();
    Naming naming;
    if (name.starts_with("rar")) {
        const char* wanted = std::getenv("ARCHIVER_STAND_IN_RAR_NAMING");
        naming = {".rar", 'r', wanted != nullptr && std::string(wanted) == "part"};
    } else if (name.starts_with("ace")) {
        naming = {".ace", 'c'};
    } else {
        return 2;
    }
    if (argc < 2 || std::string(argv[1]) != "a") {
        return 2;
    }
    bool recurse = false;
    std::uintmax_t volumeBytes = 1440 * 1024;
    std::string archive;
    for (int i = 2; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "-r") {
            recurse = true;
        } else if (argument.starts_with("-v")) {
            volumeBytes = std::strtoull(argument.c_str() + 2, nullptr, 10) * 1024;
        } else if (!argument.starts_with("-") && archive.empty()) {
            archive = argument;
        }
    }
    if (volumeBytes == 0 || !archive.ends_with(naming.first)) {
        return 3;
    }

    std::string base = archive.substr(0, archive.size() - naming.first.size());
    std::uintmax_t bytes = bytesIn(".", recurse);
    std::uintmax_t volumes = bytes == 0 ? 1 : (bytes + volumeBytes - 1) / volumeBytes;
    // As the real ones: every volume but the last is of the volume size, the last holds the
    // rest (the bytes after the first line are zeros, sparse on disk).
    for (std::uintmax_t i = 0; i < volumes; ++i) {
        const std::string path = volumePath(base, naming, i, volumes);
        std::ofstream(path) << "volume " << i << "\n";
        const std::uintmax_t size = i + 1 < volumes ? volumeBytes : bytes - i * volumeBytes;
        if (size > fs::file_size(path)) {
            fs::resize_file(path, size);
        }
    }
    return 0;
}
