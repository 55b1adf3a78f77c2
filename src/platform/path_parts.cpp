/*
 * Splits a path at its last slash: "/a/b" gives "b" and "/a", "/b" gives "b" and "/", and "a/" an
 * empty name.
 */
#include "platform/path_parts.h"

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

}  // namespace zembra
