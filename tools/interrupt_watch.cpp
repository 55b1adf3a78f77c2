/*
 * Turns SIGINT and SIGTERM into a callback made on a separate thread. The constructor blocks both
 * signals, opens a signalfd for them and an eventfd for stopping, and starts a thread that polls
 * the two. The destructor writes to the eventfd and joins the thread before it closes the
 * descriptors and restores the old mask.
 */
#include "interrupt_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace zembra {

InterruptWatch::InterruptWatch(std::function<void()> onInterrupt)
    : onInterrupt_(std::move(onInterrupt)) {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Must come before the thread starts, because a new thread inherits its creator's mask.
    pthread_sigmask(SIG_BLOCK, &signals, &oldMask_);
    signalFd_ = ::signalfd(-1, &signals, SFD_CLOEXEC);
    stopFd_ = ::eventfd(0, EFD_CLOEXEC);
    if (signalFd_ < 0 || stopFd_ < 0) {
        // Taken before the close calls, which may change errno.
        const std::string reason = std::strerror(errno);
        if (signalFd_ >= 0) {
            ::close(signalFd_);
        }
        if (stopFd_ >= 0) {
            ::close(stopFd_);
        }
        pthread_sigmask(SIG_SETMASK, &oldMask_, nullptr);
        throw std::runtime_error("cannot watch for interrupts: " + reason);
    }
    thread_ = std::thread([this] {
        pollfd fds[2] = {{signalFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        while (true) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return;
            }
            // Tested first, so a signal that arrives together with the stop is left pending.
            if ((fds[1].revents & POLLIN) != 0) {
                return;
            }
            signalfd_siginfo info{};
            if ((fds[0].revents & POLLIN) != 0 &&
                ::read(signalFd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
                if (signal_.load() != 0) {
                    // A second one while the first is still being dealt with (a server that
                    // does not answer): the user wants out now.
                    ::_exit(128 + static_cast<int>(info.ssi_signo));
                }
                signal_ = static_cast<int>(info.ssi_signo);
                // Runs on this loop, so a second signal is read only after the callback returns.
                onInterrupt_();
            }
        }
    });
}

InterruptWatch::~InterruptWatch() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(stopFd_, &one, sizeof one);
    thread_.join();
    ::close(signalFd_);
    ::close(stopFd_);
    pthread_sigmask(SIG_SETMASK, &oldMask_, nullptr);
}

}  // namespace zembra
