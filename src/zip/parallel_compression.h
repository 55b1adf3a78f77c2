#pragma once

// Compresses the files of one write on worker threads, ahead of the writer. The writer takes
// the entries in list order on its own thread and replays what each worker saw (the reads,
// the compressed data, the compressor's messages) through its usual steps, so the archive
// and the events are those of a write on one thread.
//
// Memory stays bounded: workers take tasks at most eight per worker ahead of the writer's
// (a task is up to 256 KiB of small files, or one larger file), past one per worker only
// while their files hold less than 64 MiB per worker, and an entry holds at most 1 MiB not
// yet written in memory. Past that, the worker of an entry
// the writer is not at yet goes on into a temporary file of its own (in the spill folder,
// unnamed once open), so that large files compress on all workers at once; the worker of the
// writer's entry, or one without a spill folder or whose file failed, waits for the writer.
// The entry the writer is at always has a running worker, so the writer never waits for
// nothing.

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/parallel.h"

namespace zembra {

class ParallelCompression {
  public:
    // One call the compressor made, in the order it made them.
    struct Step {
        enum class Kind : uint8_t { read, write, message };
        Kind kind;
        uint32_t size;  // bytes read or written
    };
    // A run of steps with the data they wrote and the messages they showed.
    struct Segment {
        std::vector<Step> steps;
        std::vector<uint8_t> data;
        std::vector<std::string> messages;
    };
    // What opening a listed file came to, as the writer checks it.
    enum class Opening { pending, folder, cannotOpen, notRegular, opened, failed };
    struct Opened {
        Opening opening = Opening::pending;
        struct stat status {};
        int errorNumber = 0;       // cannotOpen: the errno of the open
        std::exception_ptr error;  // failed: what the open raised
    };
    // The compressor's answers, starting from Flags 0, Method 8, InternalAttributes 2.
    struct Compressed {
        uint64_t size = 0;
        uint64_t bytesRead = 0;
        uint32_t crc = 0;
        uint16_t flags = 0;
        uint16_t method = 8;
        uint16_t internalAttributes = 2;
        std::exception_ptr error;  // the read or the compression failed
    };

    // names are compressed in list order by up to jobs threads; sizes (the listed sizes, same
    // order) group small files into one task. whileWaiting, when set, runs now and then
    // while the caller waits for a worker. spillFolder: where workers keep data past the
    // memory bound (none when empty).
    ParallelCompression(const std::vector<std::string>& names, const std::vector<uint64_t>& sizes,
                        int jobs, int packLevel, uint64_t maxFileSize,
                        std::function<void()> whileWaiting, std::string spillFolder = {});
    // Stops the workers (an entry in progress is given up) and waits for them.
    ~ParallelCompression();
    ParallelCompression(const ParallelCompression&) = delete;
    ParallelCompression& operator=(const ParallelCompression&) = delete;

    // The worker threads that started (fewer than jobs where no more could): with none, the
    // caller compresses on its own.
    size_t threads() const { return workers_; }

    // The caller's side, entry by entry in list order.
    const Opened& waitOpened(size_t index);
    // Moves the next segment of the entry into segment (its data read back when it waited in
    // a temporary file; raises StreamError when that fails); false once all were taken.
    bool nextSegment(size_t index, Segment& segment);
    // After nextSegment said false.
    const Compressed& compressed(size_t index);
    // Without waiting: the entry's answers when its worker has compressed it without error.
    const Compressed* compressedIfDone(size_t index);
    // The writer is done with the entry, written or not: its data go, its worker stops.
    void release(size_t index);
    // The most compressed data that waited for the writer in memory at one time, over all
    // entries.
    size_t peakBufferedBytes();
    // The compressed data that went into temporary files, over all entries.
    uint64_t spilledBytes();

  private:
    // An entry's temporary file, closed when neither its worker nor the writer uses it.
    struct SpillFile {
        explicit SpillFile(int descriptor) : fd(descriptor) {}
        ~SpillFile();
        SpillFile(const SpillFile&) = delete;
        SpillFile& operator=(const SpillFile&) = delete;
        const int fd;
        uint64_t end = 0;  // the worker's next write goes here
    };
    // A segment waiting for the writer: its data in memory, or spillSize bytes at
    // spillOffset of file.
    struct Held {
        Segment segment;
        std::shared_ptr<SpillFile> file;
        uint64_t spillOffset = 0;
        size_t spillSize = 0;
    };
    struct Entry {
        Opened opened;
        std::vector<Held> segments;  // those from firstSegment on are not taken yet
        size_t firstSegment = 0;
        size_t bufferedBytes = 0;
        bool finished = false;
        bool released = false;
        bool workerWaiting = false;  // for the writer to take some of its data
        std::shared_ptr<SpillFile> spill;
        bool spillFailed = false;  // its file could not be made or written: the worker waits
        Compressed compressed;
    };
    struct Task {
        size_t first;
        size_t end;
    };
    class WorkerStreams;
    // Raised on a worker to give up an entry: the writer released it, or all stop.
    struct Released {
        bool stopping;
    };

    void work();
    void compressEntry(class DeflateCompressor& compressor, size_t index);
    void publish(size_t index, Segment& segment, bool last);
    bool spill(std::shared_ptr<SpillFile>& spillFile, Held& held);
    void stop();
    void advanceHead(size_t index);
    void wakeCaller();
    bool mayTakeNextTask() const;
    template <typename Ready>
    void waitForWorker(std::unique_lock<std::mutex>& lock, Ready ready);

    const std::vector<std::string>& names_;
    const int packLevel_;
    const uint64_t maxFileSize_;
    const std::function<void()> whileWaiting_;
    const std::string spillFolder_;
    std::vector<Entry> entries_;
    std::vector<Task> tasks_;
    std::vector<size_t> taskOf_;
    std::vector<uint64_t> taskStart_;  // listed bytes of the tasks before each (and in all)
    size_t workers_ = 1;
    size_t nextTask_ = 0;     // the next task a worker takes
    size_t headTask_ = 0;     // the task of the entry the caller is at
    size_t callerEntry_ = 0;  // the entry the caller is at
    bool stopping_ = false;
    std::atomic<bool> stopRequested_{false};  // stopping_, seen by a worker between reads
    bool callerWaiting_ = false;
    size_t bufferedBytes_ = 0;  // over all entries
    size_t peakBufferedBytes_ = 0;
    uint64_t spilledBytes_ = 0;
    std::mutex mutex_;
    std::condition_variable workersWake_;  // a task may be taken, or all stop
    std::condition_variable drained_;      // the writer took data, or released an entry
    std::condition_variable callerWake_;
    WorkerThreads threads_;
};

}  // namespace zembra
