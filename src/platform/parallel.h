#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace zembra {

// The one way this program runs work on several threads.
//
// Our own, not oneTBB: the work is a few long tasks (a disk, a task of files, a ZIP to check,
// a table to fill) that wait on each other and need a thread each, not a work-stealing
// scheduler. Measured against these classes run on tbb::task_group (15 processors, load
// average 6 to 31; ratios to the peer in the same run, lower is better): zip_bench
// text_tree_parallel 0.16-0.21 against 0.27-0.32, big_files_parallel 0.34 against 0.47-0.55;
// packaging_bench outer40 0.037-0.044 against 0.042-0.126. The library was nowhere better.
// Where a thread cannot start (a memory or process limit), fewer run, down to the calling one.

// Threads that each run work(worker, stop) and are joined together. A worker that lets an
// exception out requests stop of the others; join() rethrows the first such exception.
class WorkerThreads {
  public:
    using Work = std::function<void(std::size_t worker, std::stop_token stop)>;

    WorkerThreads() = default;
    // Requests stop and waits for the workers; an exception of theirs is dropped here.
    ~WorkerThreads();
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;

    // Starts up to count threads running work with workers numbered from firstWorker on, and
    // returns how many started: a thread that cannot start ends the starting, the error is
    // not thrown, so that the caller goes on with fewer (it may run a worker itself).
    std::size_t start(std::size_t count, Work work, std::size_t firstWorker = 0);

    // Tells the workers to stop at their next look at the stop token.
    void requestStop() { stop_.request_stop(); }
    std::stop_token stopToken() const { return stop_.get_token(); }

    // Waits for the workers; rethrows the first exception one of them let out.
    void join();

    // Runs work as the worker given on the calling thread, with the same stop and exception
    // handling as the started ones; join() rethrows what it let out.
    void runHere(std::size_t worker, const Work& work);

  private:
    void fail(std::exception_ptr error);

    std::stop_source stop_;
    std::vector<std::thread> threads_;
    std::mutex failureLock_;
    std::exception_ptr failure_;
};

// Runs task(worker, index) for every index below count on up to min(count, limit,
// processorCount()) threads, the calling one among them as worker 0, and returns the number
// of threads it used. Indices are handed out in order; after a request on stop or the first
// exception no more are handed out, and that exception is rethrown once all are back.
std::size_t parallelFor(std::size_t count, std::size_t limit,
                        const std::function<void(std::size_t worker, std::size_t index)>& task,
                        std::stop_token stop = {});

}  // namespace zembra
