#include "packaging/disk_workers.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <utility>

namespace zembra {

namespace {

struct DiskEvent {
    enum class Kind { Percent, Finished, Failed };
    std::size_t disk = 0;
    Kind kind = Kind::Percent;
    int percent = 0;
    DiskResult result;
    std::exception_ptr error;
};

// From the disk threads to the calling thread.
class Mailbox {
  public:
    void post(DiskEvent event) {
        {
            const std::lock_guard lock(mutex_);
            events_.push_back(std::move(event));
        }
        ready_.notify_one();
    }

    // What came since the last take; waits at most pause for something, so that the caller
    // serves its front end at least that often.
    std::vector<DiskEvent> take(std::chrono::milliseconds pause) {
        std::unique_lock lock(mutex_);
        ready_.wait_for(lock, pause, [this] { return !events_.empty(); });
        return std::exchange(events_, {});
    }

  private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::vector<DiskEvent> events_;
};

// Disks in flight per job: one compressing, the others finishing their ZIPs.
constexpr std::size_t kInFlightPerJob = 4;

// The longest the calling thread goes without handling its front end's events.
constexpr std::chrono::milliseconds kEventPause{25};

// The progress of a disk zipped on the calling thread, which serves the front end meanwhile.
DiskProgress callingThreadProgress(DiskRunEvents& events, std::size_t disk) {
    return DiskProgress{
        .percentDone = [&events, disk](int percent) { events.percentDone(disk, percent); },
        .processEvents = [&events] { events.processEvents(); },
        .written = {},
    };
}

void zipOneAfterAnother(const std::vector<DiskPlan>& disks, DiskRunEvents& events,
                        const ZipOneDisk& zip) {
    for (std::size_t disk = 0; disk < disks.size() && events.mayStart(); ++disk) {
        events.started(disk);
        const DiskProgress progress = callingThreadProgress(events, disk);
        DiskResult result;
        try {
            result = zip(disks[disk], progress);
        } catch (...) {
            events.failed(disk, std::current_exception());
            continue;
        }
        events.finished(disk, std::move(result));
    }
}

// A disk thread: the disk's percents, then its result or error.
void zipOnThread(const ZipOneDisk& zip, const DiskPlan& plan, std::size_t disk, Mailbox& mailbox) {
    DiskEvent end;
    end.disk = disk;
    DiskProgress progress;
    // The writer's pauses are for the calling thread's front end, not this thread's. The
    // writer tells its percent on every read; only a change wakes the calling thread.
    progress.percentDone = [&mailbox, disk, told = -1](int percent) mutable {
        if (percent == told) {
            return;
        }
        told = percent;
        DiskEvent event;
        event.disk = disk;
        event.percent = percent;
        mailbox.post(std::move(event));
    };
    try {
        end.result = zip(plan, progress);
        end.kind = DiskEvent::Kind::Finished;
    } catch (...) {
        end.kind = DiskEvent::Kind::Failed;
        end.error = std::current_exception();
    }
    mailbox.post(std::move(end));
}

}  // namespace

FileRemover::FileRemover() {
    // Where no thread can start (a memory or process limit), remove() removes at once.
    threaded_ =
        thread_.start(1, [this](std::size_t, const std::stop_token& stop) { run(stop); }) == 1;
}

FileRemover::~FileRemover() {
    wait();
}

void FileRemover::remove(std::string path) {
    if (!threaded_) {
        removeNow(path);
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        waiting_.push_back(std::move(path));
    }
    changed_.notify_all();
}

void FileRemover::wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return waiting_.empty() && !removing_; });
}

int FileRemover::error(const std::string& path) {
    const std::lock_guard lock(mutex_);
    const auto found = errors_.find(path);
    return found == errors_.end() ? 0 : found->second;
}

void FileRemover::removeNow(const std::string& path) {
    std::error_code error;
    std::filesystem::remove(path, error);
    if (error) {
        const std::lock_guard lock(mutex_);
        errors_[path] = error.value();
    }
}

void FileRemover::run(const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    while (changed_.wait(lock, stop, [this] { return !waiting_.empty(); })) {
        const std::string path = std::move(waiting_.front());
        waiting_.pop_front();
        removing_ = true;
        lock.unlock();
        removeNow(path);
        lock.lock();
        removing_ = false;
        changed_.notify_all();
    }
}

void zipDisks(const std::vector<DiskPlan>& disks, int jobs, DiskRunEvents& events,
              const ZipOneDisk& zip) {
    if (jobs <= 1) {
        zipOneAfterAnother(disks, events, zip);
        return;
    }
    Mailbox mailbox;
    // Declared after the mailbox: leaving early joins the threads while it still exists. A
    // disk runs to its end once started (mayStart() holds back only those not yet started),
    // so nothing asks its thread to stop; a disk on the calling thread has no thread.
    std::map<std::size_t, WorkerThreads> running;
    // Those whose files are not all read yet. A disk past its last byte only writes its
    // directory, waits for its ZIP to reach the disk and reads it back: that wait needs no
    // processor, so the next disk starts meanwhile. Flushing 15 MB can take as long as
    // compressing it; with only as many again waiting, the last disks of a large release
    // waited for the first ones' flushes while processors stood idle.
    std::set<std::size_t> compressing;
    const auto workers = static_cast<std::size_t>(jobs);
    std::size_t next = 0;
    auto startMore = [&] {
        while (compressing.size() < workers && running.size() < kInFlightPerJob * workers &&
               next < disks.size() && events.mayStart()) {
            const std::size_t disk = next;
            WorkerThreads& thread = running[disk];
            if (thread.start(1,
                             [&zip, &disks, disk, &mailbox](std::size_t, const std::stop_token&) {
                                 zipOnThread(zip, disks[disk], disk, mailbox);
                             }) == 0) {
                // No thread can start (a memory or process limit): fewer disks at once, tried
                // again when one of those running is done; with none running, this thread
                // zips the disk.
                if (running.size() > 1) {
                    running.erase(disk);
                    return;
                }
                ++next;
                events.started(disk);
                DiskEvent end;
                end.disk = disk;
                try {
                    end.result = zip(disks[disk], callingThreadProgress(events, disk));
                    end.kind = DiskEvent::Kind::Finished;
                } catch (...) {
                    end.kind = DiskEvent::Kind::Failed;
                    end.error = std::current_exception();
                }
                mailbox.post(std::move(end));
                return;
            }
            ++next;
            events.started(disk);
            compressing.insert(disk);
        }
    };
    startMore();
    while (!running.empty()) {
        for (DiskEvent& event : mailbox.take(kEventPause)) {
            switch (event.kind) {
                case DiskEvent::Kind::Percent:
                    if (event.percent >= 100) {
                        compressing.erase(event.disk);
                    }
                    events.percentDone(event.disk, event.percent);
                    break;
                case DiskEvent::Kind::Finished:
                    compressing.erase(event.disk);
                    running.erase(event.disk);  // its thread has nothing left to do
                    events.finished(event.disk, std::move(event.result));
                    break;
                case DiskEvent::Kind::Failed:
                    compressing.erase(event.disk);
                    running.erase(event.disk);
                    events.failed(event.disk, event.error);
                    break;
            }
        }
        events.processEvents();
        startMore();
    }
}

}  // namespace zembra
