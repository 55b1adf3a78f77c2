/*
 * Turns a file's path into the folder and name an archive stores for it, by working on the text
 * alone. storedFolder and climbsOutOfRoot both pass the folder part through normalPath.
 * storedFolder ignores the climbs flag, so only climbsOutOfRoot tells that ".." parts were
 * dropped.
 */
#include "zip/stored_path.h"

#include <vector>

namespace zembra {

NormalPath normalPath(const std::string& path) {
    const bool absolute = path.starts_with("/");
    std::vector<std::string> parts;
    bool climbs = false;
    size_t start = 0;
    // With "<=" an empty path still gives one (empty) part; after the last part start is size() +
    // 1, which ends the loop.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        const std::string part = path.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty()) {
                parts.pop_back();
            } else if (!absolute) {
                climbs = true;  // above the folder the path starts from
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string joined = absolute ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i) {
        joined += (i == 0 ? "" : "/") + parts[i];
    }
    return {joined, climbs};
}

bool climbsOutOfRoot(const std::string& path, const StoredPathOptions& options) {
    return options.storePaths && normalPath(folderPart(path)).climbs;
}

std::string storedFolder(const std::string& path, const StoredPathOptions& options) {
    if (!options.storePaths) {
        return {};
    }
    // No "." or ".." parts: a stored name never climbs out of the folder it is extracted to.
    std::string folder = normalPath(folderPart(path)).path + "/";
    // The root folder "/" has just become "//"; it goes back to "/".
    if (folder.size() >= 2 && folder.ends_with("//")) {
        folder.pop_back();
    }
    const std::string& root = options.rootDir;
    if (options.relativePaths && !root.empty() && folder.starts_with(root)) {
        folder.erase(0, root.size());
    }
    // With rootDir "/home/", "/home/a/" is "a/" by now; without relativePaths it is still
    // "/home/a/" and becomes "home/a/".
    while (folder.starts_with("/")) {
        folder.erase(0, 1);
    }
    return folder;
}

std::string storedName(const std::string& path, const StoredPathOptions& options) {
    return storedFolder(path, options) + fileNamePart(path);
}

}  // namespace zembra
