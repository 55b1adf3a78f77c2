/*
 * Wraps Qt's event delivery in a catch-all, so an exception from a handler becomes a message and
 * the event counts as unhandled, instead of unwinding through Qt's event loop.
 */
#include "app/zembra_application.h"

#include <exception>

#include "platform/messages.h"

namespace zembra {

ZembraApplication::ZembraApplication(int& argc, char** argv) : QApplication(argc, argv) {}

ZembraApplication* ZembraApplication::instance() {
    // Null when the running application object is of another class, such as a plain
    // QCoreApplication.
    return qobject_cast<ZembraApplication*>(QCoreApplication::instance());
}

bool ZembraApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        showError(error.what());
    } catch (...) {
        showError("Unknown error");
    }
    return false;
}

void ZembraApplication::showError(const std::string& text) {
    if (!errorMessages_) {
        qWarning("%s", text.c_str());
        return;
    }
    // A failing message box must not take the program down with it.
    try {
        errorMessages_->showMessage(text);
    } catch (...) {
    }
}

}  // namespace zembra
