#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <QString>

#include "app/dialog_runner.h"
#include "platform/qt/shell.h"

namespace zembra::test {

// Records every shell request; answers true unless the file was named as failing.
class RecordingShell : public Shell {
  public:
    bool execute(const ShellRequest& request) override;
    void failFor(const std::string& file) { failing_.insert(file); }

    const std::vector<ShellRequest>& requests() const { return requests_; }

  private:
    std::set<std::string> failing_;
    std::vector<ShellRequest> requests_;
};

// Drives modal windows without a modal loop: the handler registered for the window's
// objectName gets the window shown (not modally) and gives the result; the window is
// hidden afterwards, as a modal showing ends. A window without a handler fails the test.
class ScriptedDialogs : public DialogRunner {
  public:
    using Handler = std::function<int(QDialog&)>;

    void on(const QString& objectName, Handler handler) { handlers_[objectName] = handler; }
    int run(QDialog& dialog) override;

    // objectNames of the windows run, in order.
    const std::vector<QString>& shown() const { return shown_; }
    int count(const QString& objectName) const;

  private:
    std::map<QString, Handler> handlers_;
    std::vector<QString> shown_;
};

// Presses the button with this objectName inside the window and gives the window's result.
int pressButton(QDialog& dialog, const char* objectName);
// A handler for ScriptedDialogs that presses that button.
ScriptedDialogs::Handler pressing(const char* objectName);

}  // namespace zembra::test
