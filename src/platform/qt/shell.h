#pragma once

#include <string>

namespace zembra {

// What the program asks of the desktop shell: open a file with its default program (or run
// it, when it is a program), open an address in the web browser, or show a folder in the
// file manager.
struct ShellRequest {
    enum class Verb { Open, Explore };

    Verb verb = Verb::Open;
    // A path, relative ones resolving against the working directory, or an address
    // ("https://...").
    std::string file;
    // Handed to a program as one argument; empty for none.
    std::string parameters;

    bool operator==(const ShellRequest&) const = default;
};

// The seam in front of the desktop; tests record the requests instead.
class Shell {
  public:
    virtual ~Shell() = default;

    // False when the request could not be carried out (no such file, nothing could be
    // started). A program that was started is not waited for.
    virtual bool execute(const ShellRequest& request) = 0;
};

// Shell through QDesktopServices (xdg-open). An executable file is started directly with the
// parameters, without a shell in between.
class DesktopShell : public Shell {
  public:
    bool execute(const ShellRequest& request) override;
};

}  // namespace zembra
