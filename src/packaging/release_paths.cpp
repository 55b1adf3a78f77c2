/*
 * Turns the folder texts of a release job into absolute paths and creates the default base folder
 * when it is needed. Paths are worked out as text: "~" is expanded, the result is joined to the
 * working directory, then dot components are folded, so symbolic links are not followed and the
 * folders need not exist. Only createDefaultBaseFolder looks for a folder or makes one.
 */
#include "packaging/release_paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "settings/defaults.h"

namespace zembra {

std::string withTrailingSlash(std::string path) {
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    return path;
}

namespace {

std::string homeFolder() {
    // An empty HOME counts as unset; taken as it is, it would turn "~/x" into "/x".
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return home;
    }
    const passwd* account = ::getpwuid(::getuid());
    return account != nullptr && account->pw_dir != nullptr ? account->pw_dir : "/";
}

std::string withoutTrailingSlash(std::string path) {
    // Stops at one character, so the root folder "/" stays.
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

}  // namespace

std::string expandHomeFolder(const std::string& path) {
    // Other forms such as "~name/x" are not looked up and pass as relative paths.
    if (path == "~" || path.starts_with("~/")) {
        return homeFolder() + path.substr(1);
    }
    return path;
}

std::string absolutePath(const std::string& workingDirectory, const std::string& givenPath) {
    const std::string path = expandHomeFolder(givenPath);
    // Joining with an absolute path drops the working directory, so "/opt/x" stays "/opt/x". For a
    // relative path the result is only absolute if workingDirectory is.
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
    // The join is made on text, so target folder "/x" under base "/b" gives "/b/x/" and does not
    // replace the base.
    if (!joined.empty() && joined.back() != '/' && !targetFolder.empty()) {
        joined += '/';
    }
    joined += targetFolder;
    // Has to come before absolutePath, which would turn the empty text into the working directory.
    if (joined.empty()) {
        return {};
    }
    return withTrailingSlash(absolutePath(workingDirectory, joined));
}

std::string baseDirectory(const std::string& workingDirectory, const std::string& baseFolder) {
    return withTrailingSlash(absolutePath(workingDirectory, baseFolder));
}

const char* defaultBaseFolder() {
    return setting::kOptionsDefaultPackagedFolder;
}

bool isDefaultBaseFolder(const std::string& baseFolder) {
    // Only the text is compared: the same folder spelled out from "/" is not taken for the
    // default.
    return withoutTrailingSlash(baseFolder) == setting::kOptionsDefaultPackagedFolder;
}

std::string createDefaultBaseFolder(const std::string& baseFolder,
                                    const std::string& baseDirectory) {
    if (!isDefaultBaseFolder(baseFolder) || baseDirectory.empty()) {
        return {};
    }
    std::error_code error;
    if (std::filesystem::is_directory(baseDirectory, error)) {
        return {};
    }
    // Sets error afresh, so a cause left by the test above for a missing folder is not reported.
    std::filesystem::create_directories(baseDirectory, error);
    if (error) {
        return "Cannot create the base folder " + baseDirectory + " (" + error.message() + ")";
    }
    return {};
}

}  // namespace zembra
