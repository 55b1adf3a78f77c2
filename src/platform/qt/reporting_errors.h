// The one error path of the window's handlers.
#pragma once

#include <exception>
#include <functional>

#include "platform/messages.h"

namespace zembra {

// Runs a handler's steps. An error that ends them is shown as a message with its text (the
// lower layer's cause included) and goes no further: it never unwinds through Qt's event
// delivery. True when the steps ran to their end.
inline bool reportingErrors(MessageService& messages, const std::function<void()>& steps) {
    try {
        steps();
        return true;
    } catch (const std::exception& error) {
        messages.showMessage(error.what());
    }
    return false;
}

}  // namespace zembra
