#pragma once

#include <string>

namespace zembra {

// How the writer turns a file's path into the folder part of its stored name.
struct StoredPathOptions {
    bool storePaths = false;
    bool relativePaths = false;
    bool storeVolumes = false;
    std::string rootDir;  // empty, or ending in "/"
};

// The name part of a path: everything after its last "/".
std::string fileNamePart(const std::string& path);

// The folder part of a path: everything before its last "/" ("/" itself for a file in the
// root), empty when there is none.
std::string folderPart(const std::string& path);

// The stored folder of a file: empty without storePaths; with relativePaths, the folder
// below rootDir; otherwise the whole folder. Stored names never begin with "/" (the format
// forbids absolute paths, and Linux has no drive to keep), and end in "/" when not empty.
std::string storedFolder(const std::string& path, const StoredPathOptions& options);

// The stored folder followed by the name part.
std::string storedName(const std::string& path, const StoredPathOptions& options);

}  // namespace zembra
