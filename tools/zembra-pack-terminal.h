// zembra-pack's front end on the terminal: messages, the status line and the progress.
#pragma once

#include <cstdio>
#include <string>

#include "packaging/outer_progress.h"
#include "packaging/release_job.h"
#include "packaging/release_job_fields.h"
#include "platform/messages.h"
#include "platform/status_line.h"

namespace zembra {

// Lines on standard output; on a terminal, a progress bar that the next line ends.
class Terminal {
  public:
    explicit Terminal(std::FILE* out);

    bool interactive() const { return interactive_; }
    void line(const std::string& text);
    // Redraws the bar (a terminal only) when the percent changed.
    void bar(int percent);
    // Ends an open bar line.
    void endBar();

  private:
    std::FILE* out_;
    bool interactive_;
    int barPercent_ = -1;
};

// Messages go to standard error. The release job's questions come as decisions
// (FlagDecisions); any other question is answered No.
class TerminalMessages : public MessageService {
  public:
    explicit TerminalMessages(Terminal& terminal) : terminal_(terminal) {}

    void showMessage(const std::string& text) override;
    bool askYesNo(const std::string& caption, const std::string& text) override;

  private:
    Terminal& terminal_;
};

// Each new status text is a line, except the idle "Ready..."; a quiet one (a dry run's)
// prints none.
class TerminalStatus : public StatusLine {
  public:
    TerminalStatus(Terminal& terminal, bool quiet) : terminal_(terminal), quiet_(quiet) {}
    void setStatusText(const std::string& text) override;
    std::string statusText() const override { return text_; }

  private:
    Terminal& terminal_;
    bool quiet_;
    std::string text_ = "Ready...";
};

// The archiver's progress: a bar on a terminal; otherwise one line per finished volume
// ("volume 3: vlt-sgtp.a02 (1,456,400 bytes)"), for a script or a log to follow.
class TerminalInnerProgress : public InnerRunListener {
  public:
    explicit TerminalInnerProgress(Terminal& terminal) : terminal_(terminal) {}
    void progressed(const InnerProgress& progress) override;
    void volumeFinished(const FinishedVolume& volume) override;

  private:
    Terminal& terminal_;
};

// The progress window on the terminal: one bar over all disks, and the run's end. Ctrl-C is
// its Cancel button.
class TerminalProgress : public OuterProgress {
  public:
    explicit TerminalProgress(Terminal& terminal);
    ~TerminalProgress() override;

    void setLabel(const std::string& text) override;
    void setRange(int maximum) override { maximum_ = maximum; }
    void setPosition(int position) override;
    bool cancelled() const override;
    int zippedDisks() const override { return zippedDisks_; }
    void setZippedDisks(int disks) override { zippedDisks_ = disks; }
    void processEvents() override {}

  private:
    Terminal& terminal_;
    int zippedDisks_ = 0;
    int maximum_ = 0;
    bool zipping_ = false;  // a disk is being zipped
};

}  // namespace zembra
