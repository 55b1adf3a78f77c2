#include "packaging/release_paths.h"

#include <filesystem>

namespace zembra {

namespace {

std::string withTrailingSlash(std::string path) {
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    return path;
}

}  // namespace

std::string absolutePath(const std::string& workingDirectory, const std::string& path) {
    std::filesystem::path joined = std::filesystem::path(workingDirectory) / path;
    std::string normal = joined.lexically_normal().string();
    // lexically_normal turns "/a/b/.." into "/a/" but "/a/b" stays without; keep what the text
    // asked for: a trailing "/" only when the input had one or ends in a folder reference.
    if (!path.empty() && path.back() != '/' && normal.size() > 1 && normal.back() == '/') {
        bool endsInDots =
            path == "." || path == ".." || path.ends_with("/.") || path.ends_with("/..");
        if (!endsInDots) {
            normal.pop_back();
        }
    }
    return normal;
}

std::string targetDirectory(const std::string& workingDirectory, const std::string& baseFolder,
                            const std::string& targetFolder) {
    std::string joined = baseFolder;
    if (!joined.empty() && joined.back() != '/' && !targetFolder.empty()) {
        joined += '/';
    }
    joined += targetFolder;
    if (joined.empty()) {
        return {};
    }
    return withTrailingSlash(absolutePath(workingDirectory, joined));
}

std::string baseDirectory(const std::string& workingDirectory, const std::string& baseFolder) {
    return withTrailingSlash(absolutePath(workingDirectory, baseFolder));
}

}  // namespace zembra
