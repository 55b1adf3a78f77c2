// The disks of the outer package zipped by up to N threads at once, each disk by a writer of
// its own. What happens reaches the caller on the caller's thread only, so a window can be
// updated from it directly.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "packaging/outer_package.h"
#include "platform/parallel.h"

namespace zembra {

// Told what the disks do, always on the thread that called zipDisks.
class DiskRunEvents {
  public:
    virtual ~DiskRunEvents() = default;
    // Asked before each disk starts; false starts no further disk (those started finish).
    virtual bool mayStart() = 0;
    virtual void started(std::size_t disk) = 0;
    virtual void percentDone(std::size_t disk, int percent) = 0;
    virtual void finished(std::size_t disk, DiskResult result) = 0;
    // The disk's write raised error; its ZIP is gone, its volume stays.
    virtual void failed(std::size_t disk, std::exception_ptr error) = 0;
    // A pause between events, in which the front end handles what is pending.
    virtual void processEvents() = 0;
};

// Removes files on a thread of its own, in the order asked. Where the file system discards
// freed blocks at once (mounted with "discard"), removing a volume of 15 MB waits for the disk
// for tens of milliseconds, and the thread that serves the disks and the window must not.
class FileRemover {
  public:
    FileRemover();
    // Waits for the removals asked for.
    ~FileRemover();
    FileRemover(const FileRemover&) = delete;
    FileRemover& operator=(const FileRemover&) = delete;

    // A file that is gone already, or cannot be removed, is left as it is: callers look at
    // what is there after wait().
    void remove(std::string path);
    // Returns when every removal asked for so far has been tried.
    void wait();
    // After wait(): why the removal of path failed (its errno), 0 when it did not.
    int error(const std::string& path);

  private:
    void run(const std::stop_token& stop);
    void removeNow(const std::string& path);

    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::deque<std::string> waiting_;
    std::map<std::string, int> errors_;
    bool removing_ = false;
    bool threaded_ = false;  // false: no thread could start, removals at once
    WorkerThreads thread_;   // started once the members it uses exist
};

using ZipOneDisk = std::function<DiskResult(const DiskPlan&, const DiskProgress&)>;

// Zips disks in their order with up to jobs compressing at once and returns when none is in
// flight. A disk whose files are all read (100 percent) leaves its place to the next while its
// ZIP is finished and read back; at most four times jobs are in flight. With jobs 1 every disk
// is zipped on the calling thread, pausing as the writer pauses.
void zipDisks(const std::vector<DiskPlan>& disks, int jobs, DiskRunEvents& events,
              const ZipOneDisk& zip = zipDisk);

}  // namespace zembra
