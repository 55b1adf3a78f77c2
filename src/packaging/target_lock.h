// One release run per target folder: the lock (flock) on the folder's lock file, held from
// the inner package through the release check. The file names the run that holds it, so a
// second run can say who it waits for.
#pragma once

#include <memory>
#include <string>

namespace zembra {

class TargetLock {
  public:
    ~TargetLock();
    TargetLock(const TargetLock&) = delete;
    TargetLock& operator=(const TargetLock&) = delete;

    // Locks folder (which must exist) when no other run holds it; otherwise none, and holder
    // says who does ("zembra-pack, process 4711, since 2027-01-03 20:15:02"). A lock file
    // that cannot be made raises its error.
    static std::unique_ptr<TargetLock> tryLock(const std::string& folder, std::string& holder);
    // Waits until the other run is done.
    static std::unique_ptr<TargetLock> lock(const std::string& folder);

    const std::string& folder() const { return folder_; }

  private:
    TargetLock(std::string folder, int fd) : folder_(std::move(folder)), fd_(fd) {}
    static std::unique_ptr<TargetLock> take(const std::string& folder, bool wait,
                                            std::string& holder);

    std::string folder_;
    int fd_;
};

}  // namespace zembra
