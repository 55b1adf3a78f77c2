#pragma once

#include "platform/messages.h"

class QWidget;

namespace zembra {

// The window a message box belongs in front of: the modal window running (the always-on-top
// progress window during the outer package), else the active window, else the top visible
// window; none when no window is shown.
QWidget* windowInFront();

// MessageService with QMessageBox: messages with an OK button under the application's title,
// questions with Yes and No under the caption given. Owned by the active window.
class MessageBoxService : public MessageService {
  public:
    void showMessage(const std::string& text) override;
    bool askYesNo(const std::string& caption, const std::string& text) override;
    // The details in the box's detailed text, which the user can select and copy.
    void showDetails(const std::string& text, const std::string& details) override;
};

}  // namespace zembra
