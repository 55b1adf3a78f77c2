/*
 * Hands a blocking run to a worker thread while a nested event loop keeps the caller's events
 * served, then returns the worker's outcome.
 */
#include "platform/qt/event_loop_runner.h"

#include <memory>

#include <QEventLoop>
#include <QThread>
#include <QTimer>

namespace zembra {

namespace {

constexpr int kProgressIntervalMs = 100;

}  // namespace

ProcessOutcome EventLoopRunner::run(const ProcessRequest& request) {
    ProcessRequest onThread = request;
    onThread.whileWaiting = nullptr;
    ProcessOutcome outcome;
    std::unique_ptr<QThread> thread(
        QThread::create([this, &onThread, &outcome] { outcome = runner_.run(onThread); }));
    QEventLoop loop;
    // Delivered as a queued call across threads, so a run that ends before exec() still quits the
    // loop.
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit);
    QTimer progress;
    if (request.whileWaiting) {
        QObject::connect(&progress, &QTimer::timeout, &loop, request.whileWaiting);
        progress.start(kProgressIntervalMs);
    }
    running_ = true;
    thread->start();
    loop.exec();
    // finished is emitted just before the thread ends, and destroying a running QThread is fatal.
    thread->wait();
    running_ = false;
    return outcome;
}

}  // namespace zembra
