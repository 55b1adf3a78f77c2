#include "zip/stored_path.h"

namespace zembra {

std::string fileNamePart(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string folderPart(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {};
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string storedFolder(const std::string& path, const StoredPathOptions& options) {
    if (!options.storePaths) {
        return {};
    }
    std::string folder = folderPart(path) + "/";
    if (folder.size() >= 2 && folder.ends_with("//")) {
        folder.pop_back();
    }
    const std::string& root = options.rootDir;
    if (options.relativePaths && !root.empty() && folder.starts_with(root)) {
        folder.erase(0, root.size());
    }
    while (folder.starts_with("/")) {
        folder.erase(0, 1);
    }
    return folder;
}

std::string storedName(const std::string& path, const StoredPathOptions& options) {
    return storedFolder(path, options) + fileNamePart(path);
}

}  // namespace zembra
