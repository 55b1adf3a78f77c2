#pragma once

#include "platform/messages.h"

namespace zembra {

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
