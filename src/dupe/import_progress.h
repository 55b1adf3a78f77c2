#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

namespace zembra {

// What the import is doing, for a person watching: on a terminal one line rewritten in
// place, with a figure of how far it has come and the seconds it has taken; elsewhere (a
// log, a test) one plain line per step once it is done.
class ImportProgress {
  public:
    ImportProgress(std::ostream& out, bool terminal) : out_(out), terminal_(terminal) {}
    // A step still under way is one that failed.
    ~ImportProgress() { finish(false); }
    ImportProgress(const ImportProgress&) = delete;
    ImportProgress& operator=(const ImportProgress&) = delete;

    void begin(const std::string& step);
    void detail(std::string text) {
        std::lock_guard lock(mutex_);
        detail_ = std::move(text);
    }
    // Ends the step under way, if any.
    void finish(bool completed = true);

  private:
    void tick();
    // With the mutex held.
    void draw();
    std::string seconds() const;

    std::ostream& out_;
    const bool terminal_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread ticker_;
    std::string step_;
    std::string detail_;
    std::chrono::steady_clock::time_point started_;
    bool running_ = false;
};

}  // namespace zembra
