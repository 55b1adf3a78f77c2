/*
 * Keeps release runs into the same target folder apart with an exclusive flock on a lock file in
 * that folder. Both ways of asking go through take, which opens the file, locks it, checks that
 * the path still names the file it locked, and then writes down who holds it. A run turned away
 * reads that text back to say who is in its way. The returned object owns the descriptor, and its
 * destructor removes the file before it closes it, which is why the check in take is needed.
 */
#include "packaging/target_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/error.h"
#include "release_check/job_files.h"

namespace zembra {

namespace {

std::string lockPath(const std::string& folder) {
    return folder + (folder.ends_with("/") ? "" : "/") + release_check::kLockFileName;
}

std::string readHolder(int fd) {
    std::string text(512, '\0');
    const ssize_t got = ::pread(fd, text.data(), text.size(), 0);
    text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\0')) {
        text.pop_back();
    }
    // Empty when the holder has the lock but has not written its line yet, so the caller still
    // gets words to show.
    return text.empty() ? "another release run" : text;
}

void writeHolder(int fd) {
    char when[32] = {};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
    const std::string text = std::string(program_invocation_short_name) + ", process " +
                             std::to_string(::getpid()) + ", since " + when + "\n";
    // Emptied first, since a shorter line written over a longer one would leave the old end
    // standing.
    if (::ftruncate(fd, 0) == 0) {
        // Only a courtesy for the next run's message; the lock is the flock.
        [[maybe_unused]] const ssize_t written = ::pwrite(fd, text.data(), text.size(), 0);
    }
}

}  // namespace

TargetLock::~TargetLock() {
    // Removed while still locked: a run that opened it meanwhile finds, once it has the lock,
    // that its file is no longer the folder's and opens it again.
    ::unlink(lockPath(folder_).c_str());
    ::close(fd_);
}

std::unique_ptr<TargetLock> TargetLock::tryLock(const std::string& folder, std::string& holder) {
    return take(folder, false, holder);
}

std::unique_ptr<TargetLock> TargetLock::lock(const std::string& folder) {
    std::string holder;
    return take(folder, true, holder);
}

std::unique_ptr<TargetLock> TargetLock::take(const std::string& folder, bool wait,
                                             std::string& holder) {
    const std::string path = lockPath(folder);
    for (;;) {
        // O_CLOEXEC keeps a program this run starts from inheriting the descriptor and holding the
        // lock with it; O_NOFOLLOW makes the open fail on a symbolic link.
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) {
            throw Error("Cannot make the lock file " + path + " (" + std::strerror(errno) + ")");
        }
        int locked = -1;
        do {
            locked = ::flock(fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB);
        } while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            // Kept now, because the calls that follow may change errno.
            const int cause = errno;
            if (cause == EWOULDBLOCK) {
                holder = readHolder(fd);
                ::close(fd);
                return nullptr;
            }
            ::close(fd);
            throw Error("Cannot lock " + path + " (" + std::strerror(cause) + ")");
        }
        // Equal device and inode numbers mean the path still leads to the locked file; otherwise
        // the lock guards a file no other run can find, and the loop starts again.
        struct stat opened {};
        struct stat named {};
        if (::fstat(fd, &opened) == 0 && ::stat(path.c_str(), &named) == 0 &&
            opened.st_dev == named.st_dev && opened.st_ino == named.st_ino) {
            writeHolder(fd);
            return std::unique_ptr<TargetLock>(new TargetLock(folder, fd));
        }
        // The run before us removed the file as it ended.
        ::close(fd);
    }
}

}  // namespace zembra
