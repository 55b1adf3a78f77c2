/*
 * Answers shell requests and modal dialogs from what a test set up beforehand, and records both,
 * so the test runs without a modal loop and can check afterwards what was asked.
 */
#include "app/app_test_support.h"

#include <gtest/gtest.h>

#include <QAbstractButton>

namespace zembra::test {

bool RecordingShell::execute(const ShellRequest& request) {
    requests_.push_back(request);
    return !failing_.contains(request.file);
}

int ScriptedDialogs::run(QDialog& dialog) {
    // Noted before the lookup, so count also includes windows that had no handler.
    shown_.push_back(dialog.objectName());
    auto handler = handlers_.find(dialog.objectName());
    if (handler == handlers_.end()) {
        ADD_FAILURE() << "unexpected modal window: " << dialog.objectName().toStdString();
        return QDialog::Rejected;
    }
    // A reused dialog may still hold Accepted, which pressButton would return after a click that
    // sets no result.
    dialog.setResult(QDialog::Rejected);
    // Modal, as exec() shows it: the window in front while it is shown.
    const bool wasModal = dialog.testAttribute(Qt::WA_ShowModal);
    dialog.setAttribute(Qt::WA_ShowModal, true);
    dialog.show();
    int result = handler->second(dialog);
    dialog.hide();
    // Restored after hide, because Qt ignores a change of modality on a visible window.
    dialog.setAttribute(Qt::WA_ShowModal, wasModal);
    return result;
}

int ScriptedDialogs::count(const QString& objectName) const {
    return static_cast<int>(std::count(shown_.begin(), shown_.end(), objectName));
}

int pressButton(QDialog& dialog, const char* objectName) {
    auto* button = dialog.findChild<QAbstractButton*>(objectName);
    if (!button) {
        ADD_FAILURE() << "no button " << objectName << " in " << dialog.objectName().toStdString();
        return QDialog::Rejected;
    }
    button->click();
    return dialog.result();
}

}  // namespace zembra::test

namespace zembra::test {

ScriptedDialogs::Handler pressing(const char* objectName) {
    // Only the pointer is captured, so the name must outlive the handler, as a string literal
    // does.
    return [objectName](QDialog& dialog) { return pressButton(dialog, objectName); };
}

}  // namespace zembra::test
