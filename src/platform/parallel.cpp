/*
 * Runs work on a set of threads and brings the first exception back to the thread that joins them.
 * Started workers and the calling thread go through runHere alike, which hands an exception to
 * fail; that keeps the first one and asks the others to stop. parallelFor builds on this with a
 * shared counter from which the workers draw their indices.
 */
#include "platform/parallel.h"

#include "platform/processors.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <system_error>
#include <utility>

namespace zembra {

WorkerThreads::~WorkerThreads() {
    requestStop();
    for (std::thread& thread : threads_) {
        thread.join();
    }
}

std::size_t WorkerThreads::start(std::size_t count, Work work, std::size_t firstWorker) {
    std::size_t started = 0;
    for (; started < count; ++started) {
        try {
            // Every thread holds its own copy of work, so the caller's may go once start returns.
            threads_.emplace_back(
                [this, work, worker = firstWorker + started] { runHere(worker, work); });
        } catch (const std::system_error&) {
            break;
        } catch (const std::bad_alloc&) {
            break;
        }
    }
    return started;
}

void WorkerThreads::runHere(std::size_t worker, const Work& work) {
    try {
        work(worker, stop_.get_token());
    } catch (...) {
        fail(std::current_exception());
    }
}

void WorkerThreads::fail(std::exception_ptr error) {
    {
        const std::lock_guard lock(failureLock_);
        if (!failure_) {
            failure_ = std::move(error);
        }
    }
    requestStop();
}

void WorkerThreads::join() {
    for (std::thread& thread : threads_) {
        thread.join();
    }
    // Emptied so that neither the destructor nor another join waits for them again.
    threads_.clear();
    const std::lock_guard lock(failureLock_);
    if (failure_) {
        // Taken out as it is thrown, so a second join does not raise it again.
        std::rethrow_exception(std::exchange(failure_, nullptr));
    }
}

std::size_t parallelFor(std::size_t count, std::size_t limit,
                        const std::function<void(std::size_t worker, std::size_t index)>& task,
                        std::stop_token stop) {
    const std::size_t wanted = std::min({count, limit, static_cast<std::size_t>(processorCount())});
    if (wanted == 0) {
        return 0;
    }
    std::atomic<std::size_t> next{0};
    WorkerThreads workers;
    // A stop from outside reaches the workers' own stop.
    const std::stop_callback forward(stop, [&workers] { workers.requestStop(); });
    const auto work = [&](std::size_t worker, std::stop_token own) {
        // The stop is looked at before an index is drawn, and next++ gives each index to one
        // worker only.
        for (std::size_t index; !own.stop_requested() && (index = next++) < count;) {
            task(worker, index);
        }
    };
    const std::size_t started = workers.start(wanted - 1, work, 1);
    workers.runHere(0, work);
    workers.join();
    return started + 1;
}

}  // namespace zembra
