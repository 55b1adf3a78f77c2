#include "dupe/synchronous_hand_over.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <stdexcept>
#include <thread>

namespace zembra {
namespace {

// Runs body on a thread of its own while the owning thread runs its event loop, as the
// application does, until body has ended.
void runWorker(const std::function<void()>& body) {
    QEventLoop loop;
    std::atomic<bool> ended{false};
    std::thread worker([&] {
        body();
        ended = true;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    QTimer::singleShot(60'000, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_TRUE(ended) << "the worker did not end";
    worker.join();
}

// Keeps the calling thread on one processor while it lives.
class ProcessorPin {
  public:
    explicit ProcessorPin(int processor) {
        pthread_getaffinity_np(pthread_self(), sizeof previous_, &previous_);
        cpu_set_t only;
        CPU_ZERO(&only);
        CPU_SET(processor, &only);
        pthread_setaffinity_np(pthread_self(), sizeof only, &only);
    }
    ~ProcessorPin() { pthread_setaffinity_np(pthread_self(), sizeof previous_, &previous_); }

  private:
    cpu_set_t previous_;
};

TEST(SynchronousHandOverTest, StepsRunInOrderOnTheOwningThreadWhileTheWorkerWaits) {
    // Both with the threads wherever the system puts them and with both on one processor,
    // where spinning would only keep the other side from running.
    for (const bool shareOneProcessor : {false, true}) {
        SCOPED_TRACE(shareOneProcessor ? "one processor" : "any processors");
        const int processor = sched_getcpu();
        std::optional<ProcessorPin> ownerPin;
        if (shareOneProcessor) {
            ownerPin.emplace(processor);
        }
        SynchronousHandOver handOver;
        constexpr int kSteps = 20'000;
        int shown = 0;  // written by the steps, read by the worker without a lock
        bool allOnOwner = true;
        bool inOrder = true;
        int meanwhileRuns = 0;
        runWorker([&] {
            std::optional<ProcessorPin> workerPin;
            if (shareOneProcessor) {
                workerPin.emplace(processor);
            }
            for (int step = 1; step <= kSteps; ++step) {
                const std::function<void()> show = [&, step] {
                    allOnOwner &= QThread::currentThread() == qApp->thread();
                    inOrder &= shown == step - 1;
                    shown = step;
                };
                const std::function<void()> meanwhile = [&] { ++meanwhileRuns; };
                handOver.run(show, &meanwhile);
                inOrder &= shown == step;
            }
        });
        EXPECT_EQ(shown, kSteps);
        EXPECT_TRUE(allOnOwner);
        EXPECT_TRUE(inOrder);
        EXPECT_EQ(meanwhileRuns, kSteps);
    }
}

TEST(SynchronousHandOverTest, OwnerStaysResponsiveDuringAStreamOfSteps) {
    // An event posted to the owning thread once a long stream of steps is being served is
    // delivered before the stream ends: the serve budget gives the event loop its turns. The
    // stream goes on until the event has come; without those turns it ends only at the
    // safety limit, and the event comes after it.
    SynchronousHandOver handOver;
    std::atomic<bool> streaming{true};
    std::atomic<bool> delivered{false};
    std::atomic<bool> deliveredWhileStreaming{false};
    runWorker([&] {
        const std::function<void()> step = [] {};
        handOver.run(step);
        QMetaObject::invokeMethod(
            qApp,
            [&] {
                deliveredWhileStreaming = streaming.load();
                delivered = true;
            },
            Qt::QueuedConnection);
        const auto safetyLimit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!delivered && std::chrono::steady_clock::now() < safetyLimit) {
            handOver.run(step);
        }
        streaming = false;
    });
    EXPECT_TRUE(deliveredWhileStreaming);
}

TEST(SynchronousHandOverTest, WorkersWithHandOversOfTheirOwnMeetInANestedEventLoop) {
    // The first worker's step runs a local event loop, as a message box does; a second worker
    // started meanwhile has its steps served inside it.
    SynchronousHandOver first;
    SynchronousHandOver second;
    std::atomic<int> secondSteps{0};
    constexpr int kSecondSteps = 1'000;
    runWorker([&] {
        const std::function<void()> modal = [&] {
            std::thread secondWorker([&] {
                const std::function<void()> step = [&] { ++secondSteps; };
                for (int i = 0; i < kSecondSteps; ++i) {
                    second.run(step);
                }
            });
            QEventLoop loop;
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, [&] {
                if (secondSteps == kSecondSteps) {
                    loop.quit();
                }
            });
            poll.start(1);
            loop.exec();
            secondWorker.join();
        };
        first.run(modal);
    });
    EXPECT_EQ(secondSteps, kSecondSteps);
}

TEST(SynchronousHandOverTest, CloseReleasesAWaitingWorkerAndLaterStepsDoNotRun) {
    SynchronousHandOver handOver;
    std::atomic<bool> stepRan{false};
    std::atomic<bool> meanwhileRan{false};
    std::atomic<bool> returned{false};
    std::promise<void> posted;
    std::thread worker([&] {
        const std::function<void()> step = [&] { stepRan = true; };
        // The owner serves no event before closing; it closes once this step is posted.
        const std::function<void()> tellPosted = [&] { posted.set_value(); };
        handOver.run(step, &tellPosted);
        const std::function<void()> meanwhile = [&] { meanwhileRan = true; };
        handOver.run(step, &meanwhile);
        returned = true;
    });
    posted.get_future().wait();
    EXPECT_FALSE(returned);
    handOver.close();
    worker.join();
    QCoreApplication::processEvents();
    EXPECT_FALSE(stepRan);
    EXPECT_TRUE(meanwhileRan);
}

TEST(SynchronousHandOverTest, AStepThatThrowsStillLetsItsWorkerGoOn) {
    SynchronousHandOver handOver;
    int runs = 0;
    int caught = 0;
    std::atomic<bool> ended{false};
    std::thread worker([&] {
        const std::function<void()> failing = [&] {
            ++runs;
            throw std::runtime_error("the view failed");
        };
        handOver.run(failing);
        handOver.run(failing);
        ended = true;
    });
    QDeadlineTimer deadline(60'000);
    while (!ended && !deadline.hasExpired()) {
        try {
            QCoreApplication::sendPostedEvents(&handOver);
        } catch (const std::runtime_error&) {
            ++caught;
        }
    }
    worker.join();
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(caught, 2);
}

}  // namespace
}  // namespace zembra
