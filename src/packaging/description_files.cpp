/*
 * Joins text lines with CR LF and puts them in place of a file by a single rename. All bytes are
 * built first, then written to a new file in the same folder, closed and renamed; failing system
 * calls end in cannotCreate, which throws.
 */
#include "packaging/description_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/error.h"

namespace zembra {

namespace {

[[noreturn]] void cannotCreate(const std::string& path, int error) {
    throw Error("Cannot create file " + path + " (" + std::strerror(error) + ")");
}

// A new file beside path, readable as any new file is (0666 less the umask).
int createBeside(const std::string& path, std::string& temporary) {
    static std::atomic<unsigned> counter{0};
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    for (;;) {
        // The process id separates processes and the atomic counter separates threads. Using the
        // target's folder keeps the rename on one file system.
        temporary =
            folder + ".zembra-save-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        // O_EXCL refuses an existing name with EEXIST, and the loop then tries the next number.
        // Other errors go back as a negative descriptor with errno set.
        int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
}

}  // namespace

std::string editorTextBytes(const TextLines& lines) {
    std::string bytes;
    for (size_t i = 0; i < lines.size(); ++i) {
        // Separates lines without ending the last: {"a", "b"} gives a, CR LF, b.
        if (i > 0) {
            bytes += "\r\n";
        }
        bytes += lines[i];
    }
    return bytes;
}

void saveEditorText(const std::string& path, const TextLines& lines) {
    const std::string bytes = editorTextBytes(lines);
    // Written beside the file and renamed over it, so a failed save leaves the old file as
    // it was and no partial one.
    std::string temporary;
    int fd = createBeside(path, temporary);
    if (fd < 0) {
        cannotCreate(path, errno);
    }
    // The error arrives as an argument, read before close and unlink can change errno.
    auto failAfterOpen = [&](int error) {
        ::close(fd);
        ::unlink(temporary.c_str());
        cannotCreate(path, error);
    };
    size_t written = 0;
    while (written < bytes.size()) {
        // write may take only part of the bytes, so each round continues from what is already
        // written.
        ssize_t count = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            failAfterOpen(errno);
        }
        written += static_cast<size_t>(count);
    }
    // close can report a late write error, so it is checked before the old file is replaced.
    if (::close(fd) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        cannotCreate(path, error);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        cannotCreate(path, error);
    }
}

}  // namespace zembra
