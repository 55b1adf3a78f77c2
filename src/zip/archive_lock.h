#pragma once

#include <chrono>
#include <string>

#include "platform/error.h"

namespace zembra {

// Another run held the archive's lock longer than the writer waits.
class EArchiveLocked : public Error {
  public:
    using Error::Error;
};

// An advisory lock (flock) that keeps two writers of one archive apart for a whole write. An
// existing archive is locked itself; for one that does not exist yet a lock file beside it
// ("ZTW-<name>.lock", removed at the end) is locked, so that two runs creating it take turns
// (the second then finds and updates the first one's archive) while runs creating other
// archives in the folder go on. Since an update puts a new file in the archive's place, a lock won
// on a file that has since been replaced is given up and taken again on the new one.
class ArchiveLock {
  public:
    // Waits up to wait for the lock; raises EArchiveLocked after that, and Error when the
    // archive or its folder cannot be opened.
    ArchiveLock(const std::string& archive, std::chrono::milliseconds wait);
    ~ArchiveLock();
    ArchiveLock(const ArchiveLock&) = delete;
    // The lock file that stands for archive while it does not exist.
    static std::string lockFileOf(const std::string& archive);
    ArchiveLock& operator=(const ArchiveLock&) = delete;

  private:
    int fd_ = -1;
    std::string lockFile_;  // the lock file this lock made and removes, if any
};

}  // namespace zembra
