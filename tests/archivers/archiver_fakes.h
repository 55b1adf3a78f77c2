// Fakes of what the archiver drivers talk to: status line, process runner, option lists.
#pragma once

#include <string>
#include <vector>

#include "archivers/option_list.h"
#include "platform/process_runner.h"
#include "platform/status_line.h"

namespace zembra::test {

// Starts at the resting text "Ready...", which the tests also expect back after a run.
class RecordingStatusLine : public StatusLine {
  public:
    void setStatusText(const std::string& text) override { text_ = text; }
    std::string statusText() const override { return text_; }

  private:
    std::string text_ = "Ready...";
};

// Records each request with the status text shown while it ran, and starts nothing unless a
// real runner is given to pass the request on to.
class RecordingRunner : public ProcessRunner {
  public:
    struct Run {
        ProcessRequest request;
        std::string statusWhileRunning;
        ProcessOutcome outcome;
    };

    explicit RecordingRunner(const StatusLine& status, ProcessRunner* real = nullptr)
        : status_(status), real_(real) {}

    // The status text is read after the real runner returns but before control goes back to the
    // driver, so it is still the text the driver set for this run. Without a real runner the
    // outcome claims a start and exit code 0, which a driver takes for a completed run.
    ProcessOutcome run(const ProcessRequest& request) override {
        ProcessOutcome outcome;
        if (real_ != nullptr) {
            outcome = real_->run(request);
        } else {
            outcome.started = true;
            outcome.exitCode = 0;
        }
        runs_.push_back({request, status_.statusText(), outcome});
        return outcome;
    }

    const std::vector<Run>& runs() const { return runs_; }

  private:
    // Neither the status line nor the real runner is owned; both must outlive this object.
    const StatusLine& status_;
    ProcessRunner* real_;
    std::vector<Run> runs_;
};

class FakeOptionList : public OptionList {
  public:
    // Counts nesting, so 0 at the end of a test means that each begin was matched by an end.
    void beginUpdate() override { ++updateDepth_; }
    void endUpdate() override { --updateDepth_; }
    void clear() override {
        captions_.clear();
        selected_ = -1;
    }
    void addCaption(const std::string& caption) override { captions_.push_back(caption); }
    void selectIndex(int index) override { selected_ = index; }

    const std::vector<std::string>& captions() const { return captions_; }
    int selected() const { return selected_; }
    int updateDepth() const { return updateDepth_; }

  private:
    // The lists start filled and with a selection, so a fill that forgets to clear them shows up
    // as an extra caption.
    std::vector<std::string> captions_{"left over"};
    int selected_ = 0;
    int updateDepth_ = 0;
};

class FakeOptionText : public OptionText {
  public:
    void setText(const std::string& text) override { text_ = text; }
    const std::string& text() const { return text_; }

  private:
    // Starts non-empty, so a test can tell an empty text that was set from one never set.
    std::string text_ = "left over";
};

}  // namespace zembra::test
