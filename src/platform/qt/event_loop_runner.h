// A program run that leaves the caller's event loop running.
#pragma once

#include "platform/process_runner.h"

namespace zembra {

// Runs another runner's programs on a thread of their own and serves the calling thread's
// events until the program ends, so a window keeps painting and answering meanwhile. The
// request's whileWaiting is called on the calling thread, from its event loop. Whatever can
// reach the caller's code through those events (the window's controls) must be held off by
// the caller while a run lasts.
class EventLoopRunner : public ProcessRunner {
  public:
    explicit EventLoopRunner(ProcessRunner& runner) : runner_(runner) {}

    ProcessOutcome run(const ProcessRequest& request) override;
    void stop() override { runner_.stop(); }
    pid_t runningProcess() const override { return runner_.runningProcess(); }

    bool running() const { return running_; }

  private:
    ProcessRunner& runner_;
    bool running_ = false;
};

}  // namespace zembra
