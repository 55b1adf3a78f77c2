#pragma once

#include <string>

#include "platform/path_parts.h"

namespace zembra {

// How the writer turns a file's path into the folder part of its stored name.
struct StoredPathOptions {
    bool storePaths = false;
    bool relativePaths = false;
    bool storeVolumes = false;
    std::string rootDir;  // empty, or ending in "/"
};

// A path without "." parts, empty parts and ".." parts that can be resolved by the text (a
// ".." at "/" stays there); climbs when a relative path's ".." goes above its start, such
// parts being dropped.
struct NormalPath {
    std::string path;
    bool climbs = false;
};
NormalPath normalPath(const std::string& path);

// Whether the stored name of path would have to climb above the folder the path starts from
// (only a stored folder can: "-p ../top.txt"); such a file is refused.
bool climbsOutOfRoot(const std::string& path, const StoredPathOptions& options);

// The stored folder of a file (its path without "." and ".." parts): empty without storePaths; with
// relativePaths, the folder below rootDir; otherwise the whole folder. Stored names never begin
// with "/" (the format forbids absolute paths, and Linux has no drive to keep), and end in "/" when
// not empty.
std::string storedFolder(const std::string& path, const StoredPathOptions& options);

// The stored folder followed by the name part.
std::string storedName(const std::string& path, const StoredPathOptions& options);

}  // namespace zembra
