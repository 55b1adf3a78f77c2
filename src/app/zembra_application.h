#pragma once

#include <QApplication>

namespace zembra {

class MessageService;

// The application object. An error that ends a command (any exception leaving an event
// handler) is caught here, where the event was delivered, and its message is shown; the
// program goes on.
class ZembraApplication : public QApplication {
    Q_OBJECT

  public:
    ZembraApplication(int& argc, char** argv);

    // Where the errors' messages go; without one they are only logged.
    void setErrorMessages(MessageService* messages) { errorMessages_ = messages; }

    bool notify(QObject* receiver, QEvent* event) override;

    static ZembraApplication* instance();

  private:
    void showError(const std::string& text);

    MessageService* errorMessages_ = nullptr;
};

}  // namespace zembra
