/*
 * Walks a folder tree and hands out, one at a time, the paths of files whose names match a mask;
 * it also looks up single paths. One lookup serves both: it follows symbolic links, accepts
 * folders and regular files, and can say why it refuses anything else. TSearchData lists one
 * folder and holds its current entry, while TDirSearch stacks such searches from the starting
 * folder down to the one being read. An open search on the stack holds an entry not yet finished
 * with, so the walk advances it after use. Refusals gather in passedOver_ and do not stop the
 * walk.
 */
#include "zip/file_search.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "zip/wildcard.h"

namespace zembra {

namespace {

// Why an object that exists in some form is no file to archive.
std::string kindOf(mode_t mode) {
    if (S_ISFIFO(mode)) {
        return "is a FIFO (named pipe), not a regular file";
    }
    if (S_ISSOCK(mode)) {
        return "is a socket, not a regular file";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "is a device, not a regular file";
    }
    return "is not a regular file";
}

// Since stat follows links, a link to a file yields the size, time and inode of its target under
// the link's own name. A null reason skips the work of explaining a refusal.
std::optional<SearchRecord> statEntry(const std::string& path, const std::string& name,
                                      std::string* reason) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (reason != nullptr) {
            // Saved first because the lstat below may overwrite errno. When stat finds nothing but
            // lstat succeeds, the link itself exists and its target is what is missing.
            const int error = errno;
            struct stat link {};
            if (error == ENOENT && ::lstat(path.c_str(), &link) == 0) {
                *reason = "is a symbolic link to nothing (its target does not exist)";
            } else if (error == ENOENT) {
                *reason = "no such file or folder";
            } else if (error == ENAMETOOLONG) {
                *reason = "cannot be looked up: its path is longer than the system allows";
            } else {
                *reason = std::string("cannot be looked up: ") + std::strerror(error);
            }
        }
        return std::nullopt;
    }
    const bool isDirectory = S_ISDIR(st.st_mode);
    if (!isDirectory && !S_ISREG(st.st_mode)) {
        if (reason != nullptr) {
            *reason = kindOf(st.st_mode);
        }
        return std::nullopt;  // devices, pipes and sockets are not files to archive
    }
    SearchRecord record;
    record.name = name;
    record.isDirectory = isDirectory;
    record.size = isDirectory ? 0 : static_cast<uint64_t>(st.st_size);
    record.attributes = dosAttributes(name, st.st_mode);
    record.modified = st.st_mtime;
    record.device = st.st_dev;
    record.inode = st.st_ino;
    return record;
}

// A name without extension is also tried with a "." added, so that "*.*" takes it; the
// name as it is must match too, or a mask such as "read?e" would miss the file readme.
bool maskMatches(const std::string& mask, const std::string& name) {
    if (MatchWildcard(mask, name) == MatchResult::Valid) {
        return true;
    }
    return name.find('.') == std::string::npos &&
           MatchWildcard(mask, name + ".") == MatchResult::Valid;
}

std::string namePart(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Read-only depends on the owner's write bit alone, whoever runs the program. A regular file
// .profile with mode 0444 gets archive, read-only and hidden.
uint32_t dosAttributes(const std::string& name, mode_t mode) {
    uint32_t bits = S_ISDIR(mode) ? kAttrDirectory : kAttrArchive;
    if ((mode & S_IWUSR) == 0) {
        bits |= kAttrReadOnly;
    }
    if (!name.empty() && name[0] == '.') {
        bits |= kAttrHidden;
    }
    return bits;
}

std::optional<SearchRecord> findFile(const std::string& path, std::string* reason) {
    // A path ending in a slash would leave namePart an empty name for the record.
    if (path.empty() || path.back() == '/') {
        if (reason != nullptr) {
            *reason = "no such file or folder";
        }
        return std::nullopt;
    }
    return statEntry(path, namePart(path), reason);
}

std::string shortPathName(const std::string& path) {
    return path;
}

TSearchData::TSearchData(std::string folder) : folder_(std::move(folder)) {
    // An empty folder is the current one; its names come back without a folder.
    if (!folder_.empty() && folder_.back() != '/') {
        folder_ += '/';
    }
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder_.empty() ? "." : folder_.c_str()),
                                            ::closedir);
    struct stat st {};
    if (!dir || ::fstat(::dirfd(dir.get()), &st) != 0) {
        error_ = errno;
        next_ = 1;  // closed: a folder that cannot be searched gives no entries
        return;
    }
    device_ = st.st_dev;
    inode_ = st.st_ino;
    // Read the whole listing now so that a deep walk does not hold one descriptor per level.
    while (const dirent* entry = ::readdir(dir.get())) {
        // Copied at once, as the next readdir may overwrite the entry.
        std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names_.push_back(std::move(name));
        }
    }
}

bool TSearchData::findNext(const std::function<void(const std::string&, std::string)>& passed) {
    while (next_ < names_.size()) {
        const std::string& name = names_[next_++];
        std::string reason;
        // The index has already moved on, so a refused name is reported once and the loop goes to
        // the next.
        if (auto record = statEntry(folder_ + name, name, passed ? &reason : nullptr)) {
            current_ = std::move(*record);
            return true;
        }
        if (passed) {
            passed(name, std::move(reason));
        }
    }
    // One past the size, because next_ equals the size while the last entry is still current.
    next_ = names_.size() + 1;
    return false;
}

TDirSearch::TDirSearch(const std::string& folder, bool recurse, const std::string& mask)
    : mask_(mask), recurse_(recurse) {
    stack_.emplace_back(folder);
    if (stack_.back().closed()) {
        passedFolder(stack_.back());
    } else {
        findNext(stack_.back());
    }
}

void TDirSearch::findNext(TSearchData& search) {
    // Only what the mask asks for is missed.
    search.findNext([this, &search](const std::string& name, std::string reason) {
        // Folders that cannot be opened are recorded by passedFolder whatever the mask.
        if (maskMatches(mask_, name)) {
            passedOver_.push_back({search.folder() + name, std::move(reason)});
        }
    });
}

void TDirSearch::passedFolder(const TSearchData& search) {
    std::string folder = search.folder().empty() ? "." : search.folder();
    if (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    passedOver_.push_back({folder, std::string("is a folder that cannot be searched: ") +
                                       std::strerror(search.error())});
}

// A link back to a folder now being walked would otherwise make the walk descend without end.
// Comparing device and inode recognises it under any path; a folder reached twice by separate
// branches is still walked twice.
bool TDirSearch::onStack(dev_t device, ino_t inode) const {
    for (const TSearchData& search : stack_) {
        if (search.device() == device && search.inode() == inode) {
            return true;
        }
    }
    return false;
}

// Goes depth first in listing order, unsorted: a folder a listing x.txt, then sub holding y.txt,
// gives a/x.txt, then a/sub/y.txt. Folders are entered whatever the mask but not returned
// themselves; an empty string means the end.
std::string TDirSearch::next(SearchRecord* record) {
    while (!stack_.empty()) {
        TSearchData& top = stack_.back();
        if (top.closed()) {
            stack_.pop_back();
            if (!stack_.empty()) {
                // The parent still stands on the folder just finished, so it must move on or that
                // folder would be entered again.
                findNext(stack_.back());
            }
            continue;
        }
        const SearchRecord& entry = top.current();
        if (entry.isDirectory) {
            if (recurse_ && entry.name[0] != '.' && !onStack(entry.device, entry.inode)) {
                TSearchData child(top.folder() + entry.name);
                if (child.closed()) {
                    passedFolder(child);
                } else {
                    findNext(child);
                    // A child with no usable entry closes here and is not pushed; the parent then
                    // advances below.
                    if (!child.closed()) {
                        stack_.push_back(std::move(child));
                        continue;
                    }
                }
            }
            findNext(top);
            continue;
        }
        if (maskMatches(mask_, entry.name)) {
            std::string fullName = top.folder() + entry.name;
            if (record != nullptr) {
                *record = entry;
            }
            // Advancing replaces the current entry, so the name and record are taken beforehand.
            findNext(top);
            return fullName;
        }
        findNext(top);
    }
    return {};
}

}  // namespace zembra
