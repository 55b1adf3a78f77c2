#pragma once

#include <string>

namespace zembra {

// The one seam for modal questions and messages. The program shows message boxes; tests
// answer from a script. Texts are UTF-8.
class MessageService {
  public:
    virtual ~MessageService() = default;

    // A message box with an OK button.
    virtual void showMessage(const std::string& text) = 0;

    // A question with Yes and No buttons; true for Yes.
    virtual bool askYesNo(const std::string& caption, const std::string& text) = 0;

    // A message with details the user can select and copy (a list of findings). Where there
    // is no room for details apart, one message with both.
    virtual void showDetails(const std::string& text, const std::string& details) {
        showMessage(details.empty() ? text : text + "\n\n" + details);
    }
};

}  // namespace zembra
