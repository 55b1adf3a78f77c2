/*
 * Shows the step under way and its seconds, on a terminal through a ticker thread. begin ends the
 * step before and starts the thread, which redraws until finish clears running_, wakes it and
 * joins it. The texts, the flag and the start time are shared under the mutex.
 */
#include "dupe/import_progress.h"

#include <cstdio>

namespace zembra {

void ImportProgress::begin(const std::string& step) {
    finish();
    std::lock_guard lock(mutex_);
    step_ = step;
    detail_.clear();
    started_ = std::chrono::steady_clock::now();
    running_ = true;
    if (terminal_) {
        ticker_ = std::thread([this] { tick(); });
    }
}

void ImportProgress::finish(bool completed) {
    {
        std::lock_guard lock(mutex_);
        if (!running_) {
            return;
        }
        // The lock is let go before the join: the ticker needs it to see the flag and leave its
        // loop.
        running_ = false;
    }
    wake_.notify_all();
    if (ticker_.joinable()) {
        ticker_.join();
    }
    std::lock_guard lock(mutex_);
    if (!completed) {
        step_ += ": stopped";
        detail_.clear();
    }
    if (terminal_) {
        draw();
        out_ << "\n";
    } else {
        out_ << "zembra-dupe-import: " << step_ << " (" << seconds() << " s)\n";
    }
    out_.flush();
}

void ImportProgress::tick() {
    std::unique_lock lock(mutex_);
    while (running_) {
        draw();
        out_.flush();
        wake_.wait_for(lock, std::chrono::milliseconds(250));
    }
}

void ImportProgress::draw() {
    out_ << "\r\033[K" << step_ << (detail_.empty() ? "" : ": " + detail_) << " (" << seconds()
         << " s)";
}

std::string ImportProgress::seconds() const {
    const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - started_;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", taken.count());
    return text;
}

}  // namespace zembra
