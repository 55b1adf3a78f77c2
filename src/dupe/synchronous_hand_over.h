#pragma once

#include <atomic>
#include <functional>

#include <QObject>

namespace zembra {

// Lets a worker thread run steps on the thread that owns this object (the user-interface
// thread), one at a time, waiting until each has run: the step reads what the worker stored
// while the worker stands still.
//
// A blocking queued call does the same, but wakes both threads from sleep for every step,
// some 20 microseconds each, which makes a stream of thousands of steps (a search's hits)
// cost more than the search itself. Here both sides wait a few microseconds by spinning
// before they sleep, and the owning thread, once woken, keeps serving the steps that follow
// each other closely, returning to its event loop at least every kServeBudgetMs so the
// window stays live. One worker at a time uses an instance, and it outlives its workers.
class SynchronousHandOver : public QObject {
  public:
    static constexpr int kServeBudgetMs = 8;

    explicit SynchronousHandOver(QObject* parent = nullptr);
    ~SynchronousHandOver() override;

    // On a worker thread: runs step on the owning thread and returns once it has run. Once
    // closed, returns without running it. The worker runs meanwhile, if given, while it waits;
    // it must not touch what step reads.
    void run(const std::function<void()>& step, const std::function<void()>* meanwhile = nullptr);

    // On the owning thread: no step runs from now on; a worker waiting for one goes on.
    void close();

  protected:
    bool event(QEvent* event) override;

  private:
    enum State : int { kIdle, kPending, kRunning, kDone };

    // Makes step the pending one and wakes the owning thread if needed; false when closed.
    bool post(const std::function<void()>& step);
    void waitUntilDone();
    // Runs the pending step and those that follow closely, within the serve budget.
    void serve();
    void wakeOwner();
    // Marks the taken step done and lets its worker go on.
    void finishStep();

    std::atomic<int> state_{kIdle};
    std::atomic<bool> serving_{false};
    std::atomic<bool> closed_{false};
    // The worker's step, valid from kPending until kDone.
    const std::function<void()>* step_ = nullptr;
    // Where each side last ran; only a hint for how to wait.
    std::atomic<int> workerProcessor_{-1};
    std::atomic<int> ownerProcessor_{-1};
};

}  // namespace zembra
