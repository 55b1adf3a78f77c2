#include "dupe/synchronous_hand_over.h"

#include "platform/processors.h"

#include <sched.h>

#include <chrono>
#include <thread>

#include <QCoreApplication>
#include <QEvent>

namespace zembra {

namespace {

using Clock = std::chrono::steady_clock;

// How long the worker waits for its step to have run, and the owning thread for the next
// step, before sleeping. A hit's step takes a few microseconds, the worker's work between two
// hits about one; waking a sleeping thread takes tens.
constexpr auto kWorkerSpin = std::chrono::microseconds(100);
constexpr auto kOwnerSpin = std::chrono::microseconds(50);

const QEvent::Type kWakeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

void relaxProcessor() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// With one processor the other side cannot move while this one spins.
const bool kSpinning = processorCount() > 1;

// Spins until done() holds or the time is up; tells whether done() held. otherProcessor is
// where the other side last ran: when that is this processor, the other side can only move
// when this one gives the processor up, so it yields instead of spinning.
template <class Done>
bool spinUntil(Done done, Clock::duration limit, int otherProcessor) {
    if (!kSpinning) {
        return done();
    }
    const bool sharingProcessor = otherProcessor == sched_getcpu();
    const auto start = Clock::now();
    for (;;) {
        for (int round = 0; round < 32; ++round) {
            if (done()) {
                return true;
            }
            relaxProcessor();
        }
        const auto spun = Clock::now() - start;
        if (spun >= limit) {
            return done();
        }
        if (sharingProcessor) {
            std::this_thread::yield();
        }
    }
}

}  // namespace

SynchronousHandOver::SynchronousHandOver(QObject* parent) : QObject(parent) {}

SynchronousHandOver::~SynchronousHandOver() {
    close();
}

void SynchronousHandOver::run(const std::function<void()>& step,
                              const std::function<void()>* meanwhile) {
    const bool posted = post(step);
    if (meanwhile != nullptr) {
        (*meanwhile)();
    }
    if (posted) {
        waitUntilDone();
    }
}

bool SynchronousHandOver::post(const std::function<void()>& step) {
    if (closed_.load()) {
        return false;
    }
    step_ = &step;
    workerProcessor_.store(sched_getcpu(), std::memory_order_relaxed);
    state_.store(kPending);
    // Either close() sees the pending step, or this sees closed_ (both are sequentially
    // consistent); the same holds for serving_ and serve()'s last look.
    if (closed_.load()) {
        int expected = kPending;
        return !state_.compare_exchange_strong(expected, kIdle);
    }
    if (!serving_.load()) {
        wakeOwner();
    }
    return true;
}

void SynchronousHandOver::waitUntilDone() {
    if (!spinUntil([this] { return state_.load(std::memory_order_acquire) == kDone; }, kWorkerSpin,
                   ownerProcessor_.load(std::memory_order_relaxed))) {
        for (int state = state_.load(); state != kDone; state = state_.load()) {
            state_.wait(state);
        }
    }
    state_.store(kIdle);
}

void SynchronousHandOver::close() {
    closed_.store(true);
    int expected = kPending;
    if (state_.compare_exchange_strong(expected, kDone)) {
        state_.notify_one();
    }
}

bool SynchronousHandOver::event(QEvent* event) {
    if (event->type() == kWakeEvent) {
        serve();
        return true;
    }
    return QObject::event(event);
}

void SynchronousHandOver::serve() {
    serving_.store(true);
    // Also when a step throws: a step posted meanwhile must not wait for a serve that ended.
    struct StopServing {
        SynchronousHandOver* handOver;
        ~StopServing() {
            handOver->serving_.store(false);
            if (handOver->state_.load() == kPending) {
                handOver->wakeOwner();
            }
        }
    } stopServing{this};
    const auto end = Clock::now() + std::chrono::milliseconds(kServeBudgetMs);
    for (;;) {
        int expected = kPending;
        if (state_.compare_exchange_strong(expected, kRunning)) {
            // The worker goes on even when the step throws.
            struct FinishStep {
                SynchronousHandOver* handOver;
                ~FinishStep() { handOver->finishStep(); }
            } finishStep{this};
            if (!closed_.load()) {
                (*step_)();
            }
        }
        if (Clock::now() >= end ||
            !spinUntil([this] { return state_.load(std::memory_order_acquire) == kPending; },
                       kOwnerSpin, workerProcessor_.load(std::memory_order_relaxed))) {
            return;
        }
    }
}

void SynchronousHandOver::finishStep() {
    ownerProcessor_.store(sched_getcpu(), std::memory_order_relaxed);
    state_.store(kDone);
    state_.notify_one();
}

void SynchronousHandOver::wakeOwner() {
    QCoreApplication::postEvent(this, new QEvent(kWakeEvent));
}

}  // namespace zembra
