/*
 * Shows modal message boxes and finds a window to put them in front of. Each box lives on the
 * stack, and exec() runs a nested event loop until it is answered: the caller waits, but timers
 * and other events are still delivered meanwhile.
 */
#include "platform/qt/message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>

namespace zembra {

QWidget* windowInFront() {
    // A modal window blocks input to the windows behind it, so it is preferred to the active one.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        return modal;
    }
    if (QWidget* active = QApplication::activeWindow()) {
        return active;
    }
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        if ((*it)->isVisible() && (*it)->isWindow()) {
            return *it;
        }
    }
    return nullptr;
}

void MessageBoxService::showMessage(const std::string& text) {
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(),
                    QString::fromStdString(text), QMessageBox::Ok, windowInFront());
    box.exec();
}

bool MessageBoxService::askYesNo(const std::string& caption, const std::string& text) {
    QMessageBox box(QMessageBox::Question, QString::fromStdString(caption),
                    QString::fromStdString(text), QMessageBox::Yes | QMessageBox::No,
                    windowInFront());
    // Closing the box without choosing counts as No.
    return box.exec() == QMessageBox::Yes;
}

void MessageBoxService::showDetails(const std::string& text, const std::string& details) {
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(),
                    QString::fromStdString(text), QMessageBox::Ok, QApplication::activeWindow());
    // Detailed text adds a button that unfolds it; without details the box stays a plain message.
    if (!details.empty()) {
        box.setDetailedText(QString::fromStdString(details));
    }
    box.exec();
}

}  // namespace zembra
