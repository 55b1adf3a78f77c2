#include "zip/parallel_compression.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

#include "zip/crc32.h"
#include "zip/deflate.h"
#include "zip/lfn_file_stream.h"
#include "zip/temp_files.h"

namespace zembra {

namespace {

// Small files go together up to these, so that a task outweighs handing it over; a larger
// file is a task of its own.
constexpr uint64_t kTaskBytes = 256 << 10;
constexpr size_t kTaskFiles = 64;
// A worker hands its output over in segments of about this size...
constexpr size_t kSegmentBytes = 64 << 10;
constexpr size_t kSegmentSteps = 4096;
// ...and waits while this much of one entry is not yet written.
constexpr size_t kEntryBufferLimit = 1 << 20;
// Workers take tasks up to this many per worker ahead of the writer's: small files' tasks
// differ much in length, and a short window leaves workers idle behind a long one...
constexpr size_t kTasksAheadPerWorker = 8;
// ...but past one task per worker, only while the files of the tasks ahead hold fewer bytes
// than this per worker (large files' data wait in memory or temporary files).
constexpr uint64_t kBytesAheadPerWorker = 64 << 20;
// How often the caller's waiting hook runs.
constexpr std::chrono::milliseconds kWaitingHookInterval{50};

}  // namespace

// The compressor's two ends on a worker: reads the file (CRC included) and keeps every call
// for the writer to replay.
class ParallelCompression::WorkerStreams : public DeflateStreams {
  public:
    WorkerStreams(ParallelCompression& owner, size_t index, TLFNFileStream& input)
        : owner_(owner), index_(index), input_(input) {}

    size_t read(uint8_t* data, size_t size) override {
        // Checked without the lock, so that a stop takes effect even while no segment is due;
        // publish() tests stopping_ again under the lock.
        if (owner_.stopRequested_.load(std::memory_order_relaxed)) {
            throw Released{true};
        }
        const size_t count = input_.read(data, size);
        if (count == 0) {
            return 0;
        }
        crc = crc32(crc, data, count);
        bytesRead += count;
        add(Step::Kind::read, count);
        return count;
    }

    void write(const uint8_t* data, size_t size) override {
        segment_.data.insert(segment_.data.end(), data, data + size);
        add(Step::Kind::write, size);
    }

    void showMessage(const std::string& text) override {
        segment_.messages.push_back(text);
        add(Step::Kind::message, 0);
    }

    // Hands over what is left, also after a failure.
    void finish() { owner_.publish(index_, segment_, true); }

    uint32_t crc = 0;
    uint64_t bytesRead = 0;

  private:
    // The steps keep the order of the calls, while the bytes of all writes lie end to end in data
    // and are split again by the step sizes. A write is never divided, so a segment may exceed
    // kSegmentBytes.
    void add(Step::Kind kind, size_t size) {
        segment_.steps.push_back({kind, static_cast<uint32_t>(size)});
        if (segment_.data.size() >= kSegmentBytes || segment_.steps.size() >= kSegmentSteps) {
            owner_.publish(index_, segment_, false);
        }
    }

    ParallelCompression& owner_;
    const size_t index_;
    TLFNFileStream& input_;
    Segment segment_;
};

ParallelCompression::ParallelCompression(const std::vector<std::string>& names,
                                         const std::vector<uint64_t>& sizes, int jobs,
                                         int packLevel, uint64_t maxFileSize,
                                         std::function<void()> whileWaiting,
                                         std::string spillFolder)
    : names_(names),
      packLevel_(packLevel),
      maxFileSize_(maxFileSize),
      whileWaiting_(std::move(whileWaiting)),
      spillFolder_(std::move(spillFolder)),
      entries_(names.size()),
      taskOf_(names.size()) {
    uint64_t listedBytes = 0;
    for (size_t i = 0; i < names.size();) {
        Task task{i, i + 1};
        uint64_t bytes = sizes[i];
        while (task.end < names.size() && task.end - task.first < kTaskFiles &&
               bytes + sizes[task.end] <= kTaskBytes) {
            bytes += sizes[task.end];
            ++task.end;
        }
        for (size_t k = task.first; k < task.end; ++k) {
            taskOf_[k] = tasks_.size();
        }
        taskStart_.push_back(listedBytes);
        listedBytes += bytes;
        tasks_.push_back(task);
        i = task.end;
    }
    taskStart_.push_back(listedBytes);
    const size_t wanted = std::min(static_cast<size_t>(std::max(jobs, 1)), tasks_.size());
    try {
        // As many as can start, and the bounds ahead are those of the ones that did; the
        // workers look at workers_ only once it is set.
        const std::lock_guard lock(mutex_);
        workers_ = threads_.start(wanted, [this](size_t, const std::stop_token&) { work(); });
    } catch (...) {
        stop();
        throw;
    }
}

ParallelCompression::~ParallelCompression() {
    stop();
}

void ParallelCompression::stop() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        stopRequested_ = true;
    }
    workersWake_.notify_all();
    drained_.notify_all();
    threads_.join();
}

void ParallelCompression::work() {
    // Each worker has its own buffers, made once.
    std::unique_ptr<DeflateCompressor> compressor;
    std::unique_lock lock(mutex_);
    for (;;) {
        workersWake_.wait(
            lock, [this] { return stopping_ || nextTask_ >= tasks_.size() || mayTakeNextTask(); });
        if (stopping_ || nextTask_ >= tasks_.size()) {
            return;
        }
        const Task task = tasks_[nextTask_++];
        lock.unlock();
        try {
            if (!compressor) {
                compressor = std::make_unique<DeflateCompressor>();
            }
            for (size_t i = task.first; i < task.end; ++i) {
                compressEntry(*compressor, i);
            }
        } catch (const Released&) {
            // Stopping: the rest of the task is not wanted.
        } catch (...) {
            // No memory for the compressor: the task's entries fail one by one.
            const std::exception_ptr error = std::current_exception();
            const std::lock_guard relock(mutex_);
            for (size_t i = task.first; i < task.end; ++i) {
                Entry& entry = entries_[i];
                if (entry.opened.opening == Opening::pending) {
                    entry.opened.opening = Opening::failed;
                    entry.opened.error = error;
                }
                if (!entry.finished) {
                    entry.compressed.error = error;
                    entry.finished = true;
                }
            }
            callerWake_.notify_one();
        }
        lock.lock();
    }
}

// The writer's own checks, in its order: a folder is passed over, a file that cannot be
// opened or is no regular file is reported, a file too large for the archive fails the write.
void ParallelCompression::compressEntry(DeflateCompressor& compressor, size_t index) {
    const std::string& name = names_[index];
    Opened opened;
    std::unique_ptr<TLFNFileStream> input;
    if (::stat(name.c_str(), &opened.status) == 0 && S_ISDIR(opened.status.st_mode)) {
        opened.opening = Opening::folder;
    } else {
        try {
            input = std::make_unique<TLFNFileStream>(name, FileOpenMode::ReadShared);
        } catch (const FileOpenError&) {
            opened.errorNumber = errno;
            opened.opening = Opening::cannotOpen;
        } catch (...) {
            opened.error = std::current_exception();
            opened.opening = Opening::failed;
        }
    }
    if (input) {
        const bool regular =
            ::fstat(input->handle(), &opened.status) == 0 && S_ISREG(opened.status.st_mode);
        opened.opening = regular ? Opening::opened : Opening::notRegular;
    }
    const bool compressing = opened.opening == Opening::opened &&
                             static_cast<uint64_t>(opened.status.st_size) <= maxFileSize_;
    {
        const std::lock_guard lock(mutex_);
        Entry& entry = entries_[index];
        entry.opened = std::move(opened);
        // An entry that will not be compressed is finished at once, so nextSegment() returns false
        // for it instead of waiting.
        entry.finished = !compressing;
        if (stopping_) {
            throw Released{true};
        }
        wakeCaller();
    }
    if (!compressing) {
        return;
    }

    WorkerStreams streams(*this, index, *input);
    Compressed result;
    try {
        result.size = compressor.compress(
            streams, packLevel_,
            DeflateEntry{result.flags, result.method, result.internalAttributes, name});
    } catch (const Released& released) {
        if (released.stopping) {
            throw;
        }
        return;  // the writer did not take the entry
    } catch (...) {
        // Kept for the caller rather than thrown: the output made so far is still handed over, and
        // the error is found in compressed() after it.
        result.error = std::current_exception();
    }
    result.crc = streams.crc;
    result.bytesRead = streams.bytesRead;
    // Closes the file before the entry counts as finished. finish() below touches only the
    // segment, not the input.
    input.reset();
    {
        const std::lock_guard lock(mutex_);
        // Stored before finish() sets finished, because compressedIfDone() may read the result
        // from that moment on.
        entries_[index].compressed = result;
    }
    try {
        streams.finish();
    } catch (const Released& released) {
        if (released.stopping) {
            throw;
        }
    }
}

ParallelCompression::SpillFile::~SpillFile() {
    ::close(fd);
}

// On the entry's worker, without the lock: moves held's data to the end of the entry's
// temporary file file (made here on first use); false when the file cannot be made or
// written (the data stay in memory).
bool ParallelCompression::spill(std::shared_ptr<SpillFile>& spillFile, Held& held) {
    if (!spillFile) {
        try {
            const std::string name = createTemporaryFile(spillFolder_, "part");
            const int fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
            ::unlink(name.c_str());
            if (fd < 0) {
                return false;
            }
            spillFile = std::make_shared<SpillFile>(fd);
        } catch (const FileOpenError&) {
            return false;
        }
    }
    SpillFile& file = *spillFile;
    const std::vector<uint8_t>& data = held.segment.data;
    for (size_t done = 0; done < data.size();) {
        const ssize_t count = ::pwrite(file.fd, data.data() + done, data.size() - done,
                                       static_cast<off_t>(file.end + done));
        if (count <= 0) {
            return false;  // what was written past file.end is written over or never read
        }
        done += static_cast<size_t>(count);
    }
    held.file = spillFile;
    held.spillOffset = file.end;
    held.spillSize = data.size();
    file.end += data.size();
    held.segment.data = {};
    return true;
}

void ParallelCompression::publish(size_t index, Segment& segment, bool last) {
    std::unique_lock lock(mutex_);
    Entry& entry = entries_[index];
    if (stopping_ || entry.released) {
        throw Released{stopping_};
    }
    if (!segment.steps.empty()) {
        Held held;
        held.segment = std::move(segment);
        segment = Segment{};
        // Past the bound, an entry the writer is not at yet goes on into its file, rather
        // than keep its worker from the next entries.
        if (!spillFolder_.empty() && !entry.spillFailed && index != callerEntry_ &&
            entry.bufferedBytes + held.segment.data.size() > kEntryBufferLimit) {
            // Only this worker sets the entry's file; the writer may drop it meanwhile.
            std::shared_ptr<SpillFile> file = entry.spill;
            lock.unlock();
            const bool spilled = spill(file, held);
            lock.lock();
            if (stopping_ || entry.released) {
                throw Released{stopping_};
            }
            entry.spill = file;
            if (!spilled) {
                entry.spillFailed = true;
            } else {
                spilledBytes_ += held.spillSize;
            }
        }
        entry.bufferedBytes += held.segment.data.size();
        bufferedBytes_ += held.segment.data.size();
        peakBufferedBytes_ = std::max(peakBufferedBytes_, bufferedBytes_);
        entry.segments.push_back(std::move(held));
    }
    entry.finished = last;
    wakeCaller();
    if (last || entry.bufferedBytes <= kEntryBufferLimit) {
        return;
    }
    entry.workerWaiting = true;
    drained_.wait(lock, [&] {
        return stopping_ || entry.released || entry.bufferedBytes <= kEntryBufferLimit;
    });
    entry.workerWaiting = false;
    if (stopping_ || entry.released) {
        throw Released{stopping_};
    }
}

// Under the lock: whether a worker may take the next task now.
bool ParallelCompression::mayTakeNextTask() const {
    const size_t ahead = nextTask_ - headTask_;
    return ahead < workers_ ||
           (ahead < kTasksAheadPerWorker * workers_ &&
            taskStart_[nextTask_] - taskStart_[headTask_] < kBytesAheadPerWorker * workers_);
}

// Under the lock: wakes the caller when it waits (most of the time it does not).
void ParallelCompression::wakeCaller() {
    if (callerWaiting_) {
        callerWake_.notify_one();
    }
}

// callerWaiting_ is a single flag and wakeCaller() wakes one thread, so only one thread at a time
// may use the waiting methods.
template <typename Ready>
void ParallelCompression::waitForWorker(std::unique_lock<std::mutex>& lock, Ready ready) {
    while (!ready()) {
        callerWaiting_ = true;
        if (!whileWaiting_) {
            callerWake_.wait(lock, ready);
        } else if (!callerWake_.wait_for(lock, kWaitingHookInterval, ready)) {
            callerWaiting_ = false;
            // The hook runs without the lock, so workers can publish meanwhile; the loop then
            // tests ready again before it sleeps.
            lock.unlock();
            whileWaiting_();
            lock.lock();
        }
        callerWaiting_ = false;
    }
}

// Needs the lock held. The head only moves forward, so asking for an earlier entry does not narrow
// the window. With 64 tiny files to a task, entry 130 belongs to task 2.
void ParallelCompression::advanceHead(size_t index) {
    if (taskOf_[index] > headTask_) {
        headTask_ = taskOf_[index];
        workersWake_.notify_all();
    }
}

const ParallelCompression::Opened& ParallelCompression::waitOpened(size_t index) {
    std::unique_lock lock(mutex_);
    callerEntry_ = index;
    advanceHead(index);
    Entry& entry = entries_[index];
    waitForWorker(lock, [&] { return entry.opened.opening != Opening::pending; });
    return entry.opened;
}

bool ParallelCompression::nextSegment(size_t index, Segment& segment) {
    std::unique_lock lock(mutex_);
    Entry& entry = entries_[index];
    waitForWorker(lock,
                  [&] { return entry.firstSegment < entry.segments.size() || entry.finished; });
    if (entry.firstSegment == entry.segments.size()) {
        return false;
    }
    Held held = std::move(entry.segments[entry.firstSegment++]);
    if (entry.firstSegment == entry.segments.size() || entry.firstSegment >= 64) {
        // The taken ones go, also when the worker stays ahead through a long file.
        entry.segments.erase(entry.segments.begin(),
                             entry.segments.begin() + static_cast<ptrdiff_t>(entry.firstSegment));
        entry.firstSegment = 0;
    }
    entry.bufferedBytes -= held.segment.data.size();
    bufferedBytes_ -= held.segment.data.size();
    if (entry.workerWaiting && entry.bufferedBytes <= kEntryBufferLimit) {
        drained_.notify_all();
    }
    lock.unlock();
    if (held.spillSize != 0) {
        std::vector<uint8_t>& data = held.segment.data;
        data.resize(held.spillSize);
        for (size_t done = 0; done < data.size();) {
            const ssize_t count = ::pread(held.file->fd, data.data() + done, data.size() - done,
                                          static_cast<off_t>(held.spillOffset + done));
            if (count <= 0) {
                throw StreamError("Cannot read back the compressed data of \"" + names_[index] +
                                  "\" from its temporary file. " +
                                  (count < 0 ? std::strerror(errno) : "The file is shorter."));
            }
            done += static_cast<size_t>(count);
        }
    }
    segment = std::move(held.segment);
    return true;
}

// The values are final only after nextSegment() has returned false for the entry.
const ParallelCompression::Compressed& ParallelCompression::compressed(size_t index) {
    const std::lock_guard lock(mutex_);
    return entries_[index].compressed;
}

// Does not wait: null means unfinished, not opened or failed.
const ParallelCompression::Compressed* ParallelCompression::compressedIfDone(size_t index) {
    const std::lock_guard lock(mutex_);
    const Entry& entry = entries_[index];
    const bool done =
        entry.finished && entry.opened.opening == Opening::opened && !entry.compressed.error;
    return done ? &entry.compressed : nullptr;
}

size_t ParallelCompression::peakBufferedBytes() {
    const std::lock_guard lock(mutex_);
    return peakBufferedBytes_;
}

uint64_t ParallelCompression::spilledBytes() {
    const std::lock_guard lock(mutex_);
    return spilledBytes_;
}

void ParallelCompression::release(size_t index) {
    std::vector<Held> dropped;
    std::shared_ptr<SpillFile> file;
    {
        const std::lock_guard lock(mutex_);
        Entry& entry = entries_[index];
        entry.released = true;
        dropped.swap(entry.segments);
        file.swap(entry.spill);
        entry.firstSegment = 0;
        bufferedBytes_ -= entry.bufferedBytes;
        entry.bufferedBytes = 0;
        if (entry.workerWaiting) {
            drained_.notify_all();
        }
    }
}

}  // namespace zembra
