#pragma once

#include <atomic>
#include <functional>
#include <thread>

#include <signal.h>

namespace zembra {

// SIGINT and SIGTERM while a program waits on something it can stop itself (a statement on the
// dupe server): the signals are blocked in the thread that makes the watch, and in the threads
// it starts later, and a thread of the watch's own takes them through a signalfd and calls
// onInterrupt once; a second signal ends the program at once (status 128 + its number). A
// handler could not stop a server's statement; this thread may.
class InterruptWatch {
  public:
    explicit InterruptWatch(std::function<void()> onInterrupt);
    // Stops watching and unblocks the signals again; to be destroyed on the thread that made
    // it. A further signal that came meanwhile then takes its usual course.
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    bool interrupted() const { return signal_.load() != 0; }

  private:
    std::function<void()> onInterrupt_;
    sigset_t oldMask_{};
    int signalFd_ = -1;
    int stopFd_ = -1;
    std::atomic<int> signal_{0};
    std::thread thread_;
};

}  // namespace zembra
