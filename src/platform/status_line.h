#pragma once

#include <string>

namespace zembra {

// The main window's one-line status text ("Ready..." when idle).
class StatusLine {
  public:
    virtual ~StatusLine() = default;
    virtual void setStatusText(const std::string& text) = 0;
    virtual std::string statusText() const = 0;
};

}  // namespace zembra
