/*
 * Makes uniquely named temporary files and moves a finished file into the place of another so that
 * a crash leaves the old or the new content. replaceFileDurably flushes the new file first,
 * directly or through a copy made by copyInto, then sets the permissions, renames, and flushes the
 * folder; this order is what the promise rests on. temporaryFilePrefix serves both
 * createTemporaryFile and isTemporaryFileOf, so the names made and the names recognized stay in
 * step.
 */
#include "zip/temp_files.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "zip/lfn_file_stream.h"
#include "zip/stored_path.h"

namespace zembra {

namespace {

// Reads errno when called, so a caller that cleans up first has to save errno and put it back.
[[noreturn]] void failReplacing(const std::string& target, const std::string& what) {
    throw StreamError("Cannot replace \"" + target + "\": " + what + ": " + std::strerror(errno));
}

// True when the content of path is on disk.
bool syncPath(const std::string& path, int flags) {
    // fsync works on a descriptor opened for reading only, so the same helper serves files and,
    // with O_DIRECTORY, folders.
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// Copies file into a new temporary file in folder, named for purpose and created with mode,
// flushed to disk; returns its name.
std::string copyInto(const std::string& file, const std::string& folder, const std::string& purpose,
                     mode_t mode) {
    const std::string copy = createTemporaryFile(folder, purpose, mode);
    try {
        TLFNFileStream in(file, FileOpenMode::ReadShared);
        TLFNFileStream out(copy, FileOpenMode::Create);
        copyStreamBytes(in, out, static_cast<uint64_t>(in.size()));
        // Flushed before the caller renames the copy; a rename that reached the disk ahead of the
        // content could leave a torn target.
        out.sync();
        out.close();
    } catch (...) {
        ::unlink(copy.c_str());
        throw;
    }
    return copy;
}

}  // namespace

std::string temporaryFolder(const std::string& tempPath) {
    struct stat st {};
    std::string folder = tempPath;
    if (folder.empty() || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        const char* tmp = std::getenv("TMPDIR");
        folder = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    }
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    return folder;
}

std::string temporaryFilePrefix(const std::string& purpose) {
    std::string tag;
    for (const char c : purpose) {
        // A "/" would point into another folder, so it becomes "_" like the control characters:
        // "a/b" gives "ZTW-a_b-".
        tag += c == '/' || static_cast<unsigned char>(c) < 0x20 ? '_' : c;
    }
    return "ZTW" + (tag.empty() ? "" : "-" + tag + "-");
}

std::string createTemporaryFile(const std::string& folder, const std::string& purpose,
                                mode_t mode) {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const std::string stem = (folder == "/" ? "" : folder) + "/" + temporaryFilePrefix(purpose);
    // Created with its mode rather than mkstemp's 0600 changed later: the umask of the process
    // applies as to any new file, and nothing process-wide is touched.
    for (int attempt = 0; attempt < 100; ++attempt) {
        uint8_t random[kTemporarySuffixLength];
        if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
            throw FileOpenError("Cannot create file \"" + stem + "XXXXXX\". " +
                                std::strerror(errno));
        }
        std::string name = stem;
        for (const uint8_t byte : random) {
            // sizeof counts the closing zero of the string, so the divisor is 62. A random byte of
            // 200 gives 200 % 62 = 14, the letter "O".
            name += kLetters[byte % (sizeof kLetters - 1)];
        }
        // O_EXCL makes the call fail with EEXIST when the name is taken, so no existing file is
        // ever opened. Only that error leads to another name; others, such as a missing folder,
        // would fail each time.
        const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
        if (errno != EEXIST) {
            throw FileOpenError("Cannot create file \"" + name + "\". " + std::strerror(errno));
        }
    }
    throw FileOpenError("Cannot create file \"" + stem + "XXXXXX\". " + std::strerror(EEXIST));
}

bool isTemporaryFileOf(const std::string& fileName, const std::string& purpose) {
    const std::string prefix = temporaryFilePrefix(purpose);
    // For "disk.zip" the prefix "ZTW-disk.zip-" has 13 characters, so only names of 19 can match.
    // An empty purpose matches nothing, as its prefix would be a bare "ZTW".
    if (purpose.empty() || fileName.size() != prefix.size() + kTemporarySuffixLength ||
        !fileName.starts_with(prefix)) {
        return false;
    }
    return std::all_of(fileName.begin() + static_cast<std::ptrdiff_t>(prefix.size()),
                       fileName.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

void replaceFileDurably(const std::string& newFile, const std::string& target) {
    char resolved[PATH_MAX];
    // realpath fails for a target that does not exist yet; the name is then used as given.
    const std::string place = ::realpath(target.c_str(), resolved) != nullptr ? resolved : target;
    std::string folder = folderPart(place);
    if (folder.empty()) {
        folder = ".";
    }
    struct stat old {};
    const bool replacing = ::stat(place.c_str(), &old) == 0;

    std::string source = newFile;
    struct stat from {
    }, to{};
    if (::stat(newFile.c_str(), &from) != 0 || ::stat(folder.c_str(), &to) != 0) {
        failReplacing(target, "cannot look up the files");
    }
    // rename cannot cross file systems, so the content is first copied next to the target.
    if (from.st_dev != to.st_dev) {
        // Named as the archive's own temporary files, so that the next run knows it.
        source = copyInto(newFile, folder, fileNamePart(place), from.st_mode & 07777);
    } else if (!syncPath(newFile, O_RDONLY)) {
        // Renamed unwritten, a crash could leave target empty or torn.
        failReplacing(target, "cannot write \"" + newFile + "\" to the disk");
    }
    // A replaced file keeps its permission bits; a new one keeps those it was created with.
    if (replacing && ::chmod(source.c_str(), old.st_mode & 07777) != 0) {
        // unlink may change errno, which failReplacing reports. Only the copy is removed: on
        // failure newFile still belongs to the caller.
        const int error = errno;
        if (source != newFile) {
            ::unlink(source.c_str());
        }
        errno = error;
        failReplacing(target, "cannot set the permissions");
    }
    if (::rename(source.c_str(), place.c_str()) != 0) {
        const int error = errno;
        if (source != newFile) {
            ::unlink(source.c_str());
        }
        errno = error;
        failReplacing(target, "cannot rename \"" + source + "\"");
    }
    // Makes the rename itself last through a crash. The result is not used, since target has
    // already been replaced by now.
    syncPath(folder, O_RDONLY | O_DIRECTORY);
    // After a copy newFile still exists; otherwise the rename has already moved it away.
    if (source != newFile) {
        ::unlink(newFile.c_str());
    }
}

}  // namespace zembra
