// Shows the progress window as over a run that goes on outside it, owned by a window titled
// "Owner" as the main window owns it, for the window manager test. Commands on standard input,
// one a line:
//   shot FILE   saves the screen as the PNG picture FILE and prints "saved"
// A cancel (the button, Escape or the window manager's close) prints "cancelled" and ends.
#include <unistd.h>

#include <cstdio>
#include <string>

#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include "app/progress_form.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget owner;
    owner.setWindowTitle("Owner");
    owner.resize(600, 400);
    owner.show();
    zembra::TprogressForm form;
    form.setOwner(&owner);
    form.showWatching([&form] {
        std::puts("cancelled");
        std::fflush(stdout);
        // Not inside the cancel call, which the window is still making.
        QTimer::singleShot(0, &form, [&form] {
            form.endWatching();
            QCoreApplication::quit();
        });
    });
    std::string line;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char byte = 0;
        const ssize_t got = ::read(STDIN_FILENO, &byte, 1);
        if (got <= 0) {
            input.setEnabled(false);
            return;
        }
        if (byte != '\n') {
            line += byte;
            return;
        }
        if (line.starts_with("shot ")) {
            const QString file = QString::fromStdString(line.substr(5));
            const bool saved = QGuiApplication::primaryScreen()->grabWindow(0).save(file, "PNG");
            std::puts(saved ? "saved" : "not saved");
            std::fflush(stdout);
        }
        line.clear();
    });
    return QApplication::exec();
}
