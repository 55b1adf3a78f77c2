/*
 * Turns a run's messages, status texts and progress into terminal output. The classes share one
 * Terminal, so a line or message first closes a bar that another left open. Its barPercent_ tells
 * whether one is open, with -1 for none. Without a terminal no bar is drawn, and finished volumes
 * become lines instead.
 */
#include "zembra-pack-terminal.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "archivers/compression.h"
#include "packaging/release_job.h"
#include "platform/process_runner.h"

namespace zembra {

namespace {

constexpr int kBarWidth = 40;

}  // namespace

Terminal::Terminal(std::FILE* out) : out_(out), interactive_(::isatty(::fileno(out)) != 0) {}

void Terminal::line(const std::string& text) {
    endBar();
    std::fprintf(out_, "%s\n", text.c_str());
    std::fflush(out_);
}

void Terminal::bar(int percent) {
    if (!interactive_ || percent == barPercent_) {
        return;
    }
    barPercent_ = percent;
    // Needs a percent from 0 to 100, or a repeat count below goes negative; 33 gives 13 '#' and 27
    // '.'.
    const int filled = percent * kBarWidth / 100;
    std::fprintf(out_, "\r  [%s%s] %3d%%", std::string(static_cast<size_t>(filled), '#').c_str(),
                 std::string(static_cast<size_t>(kBarWidth - filled), '.').c_str(), percent);
    std::fflush(out_);
}

void Terminal::endBar() {
    if (barPercent_ >= 0) {
        std::fprintf(out_, "\n");
        barPercent_ = -1;
    }
}

void TerminalInnerProgress::progressed(const InnerProgress& progress) {
    // 456 per mille becomes 45 percent, and bar() skips the repeats up to 459.
    terminal_.bar(progress.perMille() / 10);
}

void TerminalInnerProgress::volumeFinished(const FinishedVolume& volume) {
    if (!terminal_.interactive()) {
        terminal_.line(finishedVolumeLine(volume));
    }
}

void TerminalMessages::showMessage(const std::string& text) {
    terminal_.endBar();
    std::fprintf(stderr, "zembra-pack: %s\n", text.c_str());
}

bool TerminalMessages::askYesNo(const std::string&, const std::string& text) {
    terminal_.line(text + " no");
    return false;
}

void TerminalStatus::setStatusText(const std::string& text) {
    if (!quiet_ && text != text_ && text != kReadyStatus) {
        terminal_.line(text);
    }
    // Kept even when quiet, since statusText() returns it.
    text_ = text;
}

TerminalProgress::TerminalProgress(Terminal& terminal) : terminal_(terminal) {}

// Ends the bar also when an exception leaves the run, so the error starts on its own row.
TerminalProgress::~TerminalProgress() {
    terminal_.endBar();
}

void TerminalProgress::setLabel(const std::string& text) {
    // The disk being zipped is on the status line already; the end of the run is not.
    zipping_ = text != kDoneLabel && text != kAbortedLabel;
    if (!zipping_) {
        terminal_.line(text == kAbortedLabel ? "aborted." : text);
    }
}

void TerminalProgress::setPosition(int position) {
    if (zipping_) {
        // A maximum of 0 draws 0 instead of dividing by it; 64 bits keep position * 100 from
        // overflowing. Position 3 of 8 gives 37.
        terminal_.bar(maximum_ > 0
                          ? std::clamp(static_cast<int>(int64_t{position} * 100 / maximum_), 0, 100)
                          : 0);
    }
}

bool TerminalProgress::cancelled() const {
    return interruptRequested();
}

}  // namespace zembra
