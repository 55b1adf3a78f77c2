#include "zip/archive_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include "zip/lfn_file_stream.h"
#include "zip/stored_path.h"

namespace zembra {

namespace {

bool sameFile(int fd, const std::string& path) {
    struct stat held {
    }, named{};
    return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

[[noreturn]] void failLocking(const std::string& archive, int error) {
    std::string message = "Cannot lock \"";
    message.append(archive).append("\": ").append(std::strerror(error));
    throw FileOpenError(message);
}

}  // namespace

std::string ArchiveLock::lockFileOf(const std::string& archive) {
    return (std::filesystem::path(archive).parent_path() /
            ("ZTW-" + fileNamePart(archive) + ".lock"))
        .string();
}

ArchiveLock::ArchiveLock(const std::string& archive, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    const std::string parent = folderPart(archive);
    const char* folder = parent.empty() ? "." : parent.c_str();
    const std::string lockFile = lockFileOf(archive);
    for (;;) {
        enum class Held { Archive, LockFile, Folder } held = Held::Archive;
        int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) {
            // A lock file of the archive's own, so that new archives in one folder do not
            // wait for each other; a folder the writer cannot add a file to is locked itself.
            held = Held::LockFile;
            fd = ::open(lockFile.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
            if (fd < 0) {
                held = Held::Folder;
                fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            }
        }
        if (fd < 0) {
            failLocking(archive, errno);
        }
        // Polled rather than blocking, so that the wait has an end.
        while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) {
                const int error = errno;
                ::close(fd);
                failLocking(archive, error);
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                ::close(fd);
                std::string message = "\"";
                message.append(archive).append(
                    "\" is being written by another program; gave up waiting");
                throw EArchiveLocked(message);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        struct stat st {};
        const bool archiveStillMissing = ::stat(archive.c_str(), &st) != 0 && errno == ENOENT;
        bool stillValid = false;
        switch (held) {
            case Held::Archive:
                stillValid = sameFile(fd, archive);
                break;
            case Held::LockFile:
                // The holder before removes its lock file before letting go of it.
                stillValid = archiveStillMissing && sameFile(fd, lockFile);
                break;
            case Held::Folder:
                stillValid = archiveStillMissing;
                break;
        }
        if (stillValid) {
            fd_ = fd;
            if (held == Held::LockFile) {
                lockFile_ = lockFile;
            }
            return;
        }
        ::close(fd);  // replaced or created meanwhile: lock what is there now
    }
}

ArchiveLock::~ArchiveLock() {
    if (!lockFile_.empty()) {
        // Removed while still held: a run waiting on it sees it gone and starts again.
        ::unlink(lockFile_.c_str());
    }
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

}  // namespace zembra
