/*
 * Checks parallelFor and WorkerThreads by recording which worker, thread and index the callbacks
 * saw and comparing that once the call or join has returned. Tests that need an exact order pin
 * the calling thread to one processor first; tests that need a second thread skip themselves when
 * there is none. Callbacks that must overlap block on a condition variable until another thread
 * throws or a stop is requested. The address space case runs itself again in a child process and
 * reports through the exit status.
 */
#include "platform/parallel.h"

#include "platform/processors.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace zembra {
namespace {

// Runs the test body pinned to one processor, as taskset -c would, and restores the set.
class OneProcessor {
  public:
    // Picks the lowest processor in the current set instead of assuming processor 0, which a
    // container or taskset may have excluded. With a set of {4, 5} the thread is pinned to 4.
    OneProcessor() {
        CPU_ZERO(&saved_);
        EXPECT_EQ(::sched_getaffinity(0, sizeof saved_, &saved_), 0);
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &saved_)) {
                CPU_SET(cpu, &one);
                break;
            }
        }
        EXPECT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    }
    // The mask belongs to the thread, so without this the tests that follow on it would stay
    // pinned and those needing two processors would skip. It also runs when an ASSERT leaves the
    // test early.
    ~OneProcessor() { ::sched_setaffinity(0, sizeof saved_, &saved_); }
    // A copy's destructor would lift the pinning while the original is still in scope.
    OneProcessor(const OneProcessor&) = delete;
    OneProcessor& operator=(const OneProcessor&) = delete;

  private:
    cpu_set_t saved_;
};

// Written under the lock while parallelFor runs; the test reads the fields without it only after
// the call has returned.
struct Runs {
    std::mutex lock;
    std::vector<int> timesRun;
    std::set<std::thread::id> threads;
    std::set<std::size_t> workers;

    explicit Runs(std::size_t count) : timesRun(count, 0) {}
    void note(std::size_t worker, std::size_t index) {
        const std::lock_guard guard(lock);
        // at() throws for an index beyond count, so a bad index fails the test instead of writing
        // outside the vector.
        ++timesRun.at(index);
        threads.insert(std::this_thread::get_id());
        workers.insert(worker);
    }
};

TEST(ParallelFor, RunsEveryIndexOnceOnAtMostTheProcessorsAndTheLimit) {
    struct Case {
        std::size_t count;
        std::size_t limit;
    };
    const std::size_t processors = static_cast<std::size_t>(processorCount());
    for (const Case c : {Case{0, 4}, Case{1, 4}, Case{5, 1}, Case{7, 3}, Case{1000, 64},
                         Case{3, processors + 5}}) {
        SCOPED_TRACE("count " + std::to_string(c.count) + ", limit " + std::to_string(c.limit));
        Runs runs(c.count);
        const std::size_t used =
            parallelFor(c.count, c.limit, [&](std::size_t w, std::size_t i) { runs.note(w, i); });
        // A skipped index would show as 0 and a repeated one as 2.
        EXPECT_EQ(runs.timesRun, std::vector<int>(c.count, 1));
        // With 8 processors, {7, 3} allows 3 workers, {1000, 64} allows 8 and {3, 13} allows 3.
        EXPECT_LE(used, std::min({c.count, c.limit, processors}));
        EXPECT_EQ(used == 0, c.count == 0);
        // Not an equality, as a worker may end without having run an index.
        EXPECT_LE(runs.threads.size(), used);
        for (const std::size_t worker : runs.workers) {
            EXPECT_LT(worker, used);
        }
    }
}

TEST(ParallelFor, PinnedToOneProcessorRunsInOrderOnTheCallingThread) {
    const OneProcessor pinned;
    // Ends the test here if the pinning had no effect: the callback below fills its containers
    // without a lock.
    ASSERT_EQ(processorCount(), 1);
    std::vector<std::size_t> order;
    std::set<std::thread::id> threads;
    EXPECT_EQ(parallelFor(20, 8,
                          [&](std::size_t worker, std::size_t index) {
                              EXPECT_EQ(worker, 0u);
                              order.push_back(index);
                              threads.insert(std::this_thread::get_id());
                          }),
              1u);
    EXPECT_EQ(order.size(), 20u);
    for (std::size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(order[i], i);
    }
    EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
}

TEST(ParallelFor, PinnedToOneProcessorStopsAtTheFirstExceptionAndRethrowsIt) {
    const OneProcessor pinned;
    std::vector<std::size_t> ran;
    try {
        parallelFor(10, 4, [&](std::size_t, std::size_t index) {
            ran.push_back(index);
            if (index == 3) {
                throw std::range_error("disk 04 failed");
            }
            // Reached only if the loop goes on after index 3; the handler below does not catch
            // this type, so the test would fail.
            if (index == 5) {
                throw std::logic_error("not the first");
            }
        });
        FAIL() << "the exception was lost";
    } catch (const std::range_error& error) {
        EXPECT_STREQ(error.what(), "disk 04 failed");
    }
    EXPECT_EQ(ran, (std::vector<std::size_t>{0, 1, 2, 3}));
}

TEST(ParallelFor, PinnedToOneProcessorHandsOutNoIndexAfterAStop) {
    const OneProcessor pinned;
    std::stop_source stop;
    std::vector<std::size_t> ran;
    parallelFor(
        10, 4,
        [&](std::size_t, std::size_t index) {
            // Recorded before the stop is requested, so index 2 itself belongs to the expected
            // list.
            ran.push_back(index);
            if (index == 2) {
                stop.request_stop();
            }
        },
        stop.get_token());
    EXPECT_EQ(ran, (std::vector<std::size_t>{0, 1, 2}));

    // A stop request cannot be withdrawn, so the same source now gives a token that is stopped
    // from the start.
    ran.clear();
    parallelFor(
        10, 4, [&](std::size_t, std::size_t index) { ran.push_back(index); }, stop.get_token());
    EXPECT_TRUE(ran.empty()) << "a stop requested before the start ran " << ran.size();
}

TEST(ParallelFor, AnExceptionOnAnotherThreadReachesTheCaller) {
    if (processorCount() < 2) {
        GTEST_SKIP() << "needs two processors";
    }
    // The task on the calling thread waits until the other thread has thrown, so the
    // exception is never the caller's own.
    const std::thread::id caller = std::this_thread::get_id();
    std::mutex lock;
    std::condition_variable thrown;
    bool hasThrown = false;
    std::thread::id thrower;
    EXPECT_THROW(parallelFor(2, 2,
                             [&](std::size_t, std::size_t) {
                                 std::unique_lock guard(lock);
                                 if (std::this_thread::get_id() == caller) {
                                     // The caller blocks inside its first index, which leaves the
                                     // other one to the second thread. The flag covers a
                                     // notification sent before this wait began.
                                     thrown.wait(guard, [&] { return hasThrown; });
                                     return;
                                 }
                                 hasThrown = true;
                                 thrower = std::this_thread::get_id();
                                 thrown.notify_all();
                                 // Unwinding releases the guard, which lets the waiting caller
                                 // take the lock again and return.
                                 throw std::runtime_error("worker failed");
                             }),
                 std::runtime_error);
    EXPECT_NE(thrower, caller);
}

// A thread that cannot start (here: no address space for its stack) leaves the work to fewer
// threads, down to the calling one.
TEST(ParallelFor, WithoutRoomForAThreadRunsEverythingOnTheCallingThread) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve address space of their own";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    GTEST_SKIP() << "the sanitizers reserve address space of their own";
#endif
#endif
    if (processorCount() < 2) {
        GTEST_SKIP() << "needs two processors";
    }
    // In a process of its own, started afresh: one that ran threads before keeps their
    // stacks for the next ones.
    if (std::getenv("ZEMBRA_PARALLEL_TEST_NO_ROOM") != nullptr) {
        // VmSize is given in kB. If it is not found, kilobytes stays 0 and the child exits with 3.
        std::ifstream status("/proc/self/status");
        long kilobytes = 0;
        for (std::string word; status >> word;) {
            if (word == "VmSize:") {
                status >> kilobytes;
                break;
            }
        }
        // Room for the work, none for an 8 MiB thread stack.
        const rlim_t bytes = static_cast<rlim_t>(kilobytes + 2048) * 1024;
        // For a VmSize of 10000 kB the limit is (10000 + 2048) * 1024 = 12337152 bytes, 2 MiB
        // above current use.
        const rlimit limit{bytes, bytes};
        if (kilobytes == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) {
            ::_exit(3);
        }
        std::size_t ran = 0;
        bool elsewhere = false;
        const std::thread::id caller = std::this_thread::get_id();
        const std::size_t used = parallelFor(50, 8, [&](std::size_t, std::size_t) {
            ++ran;
            elsewhere = elsewhere || std::this_thread::get_id() != caller;
        });
        ::_exit(used == 1 && ran == 50 && !elsewhere ? 0 : 1);
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setenv("ZEMBRA_PARALLEL_TEST_NO_ROOM", "1", 1);
        char name[] = "parallel_test";
        // Limits the new process to this test, where the environment variable sends it into the
        // branch above.
        char filter[] =
            "--gtest_filter=ParallelFor.WithoutRoomForAThreadRunsEverythingOnTheCallingThread";
        char* const arguments[] = {name, filter, nullptr};
        ::execv("/proc/self/exe", arguments);
        ::_exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    // 0 means all 50 indexes ran on the calling thread, 1 that they did not, 3 that the limit
    // could not be set and 4 that execv failed.
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(WorkerThreads, AStopReachesWorkersThatWaitForIt) {
    WorkerThreads workers;
    std::atomic<int> stopped{0};
    std::mutex lock;
    // The plain std::condition_variable has no wait that takes a stop token.
    std::condition_variable_any wake;
    const std::size_t started = workers.start(3, [&](std::size_t, std::stop_token stop) {
        std::unique_lock guard(lock);
        // The predicate is always false, so only a stop request ends this wait; joining without
        // one would hang.
        wake.wait(guard, stop, [] { return false; });
        ++stopped;
    });
    ASSERT_GE(started, 1u);
    workers.requestStop();
    workers.join();
    EXPECT_EQ(stopped, static_cast<int>(started));
}

TEST(WorkerThreads, AnExceptionStopsTheOthersAndJoinRethrowsIt) {
    WorkerThreads workers;
    std::mutex lock;
    std::condition_variable_any wake;
    std::atomic<int> stopped{0};
    const auto work = [&](std::size_t worker, std::stop_token stop) {
        if (worker == 0) {
            throw std::runtime_error("the first worker failed");
        }
        std::unique_lock guard(lock);
        wake.wait(guard, stop, [] { return false; });
        ++stopped;
    };
    // Number 0 throws before it is counted, so stopped can equal started only if no worker started
    // here has it. The last argument leaves 0 to runHere.
    const std::size_t started = workers.start(2, work, 1);
    // Called outside the try block, so the exception has to be kept until join. Nothing here
    // requests a stop either: the waiting workers end only if the failure does so.
    workers.runHere(0, work);
    try {
        workers.join();
        FAIL() << "the exception was lost";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "the first worker failed");
    }
    EXPECT_EQ(stopped, static_cast<int>(started));
    EXPECT_NO_THROW(workers.join()) << "an exception is rethrown once";
}

}  // namespace
}  // namespace zembra
