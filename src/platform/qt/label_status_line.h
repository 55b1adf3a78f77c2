#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "platform/status_line.h"

namespace zembra {

class StatusText;

// StatusLine on the status text in the main window's status bar. A text is painted at once when the
// last such paint is older than paintInterval, so a text set just before the user-interface
// thread blocks (an archiver run) is seen; texts that follow closer than that are left to
// the event loop, so a burst of them does not pay a synchronous repaint each.
class LabelStatusLine : public StatusLine {
  public:
    static constexpr std::chrono::milliseconds kPaintInterval{40};

    explicit LabelStatusLine(StatusText& label,
                             std::chrono::milliseconds paintInterval = kPaintInterval);

    void setStatusText(const std::string& text) override;
    std::string statusText() const override;

  private:
    StatusText& label_;
    std::chrono::milliseconds paintInterval_;
    std::optional<std::chrono::steady_clock::time_point> lastImmediatePaint_;
};

}  // namespace zembra
