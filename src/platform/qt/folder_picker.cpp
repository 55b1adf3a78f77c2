/*
 * Asks for a folder or a file through Qt's dialogs and hands back cleaned paths as UTF-8.
 * Cancelling is no error: a folder request then returns the caller's fallback untouched, a file
 * request returns nothing.
 */
#include "platform/qt/folder_picker.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace zembra {

std::string withoutTrailingSlash(std::string folder) {
    // The size test keeps the root: "/" stays "/", while "/a//" becomes "/a".
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    return folder;
}

std::string DialogFolderPicker::selectFolder(const std::string& title,
                                             const std::string& fallback) {
    // The browser starts at the top of the user's files with nothing selected.
    QString folder = QFileDialog::getExistingDirectory(parent_, QString::fromStdString(title),
                                                       QDir::homePath(), QFileDialog::ShowDirsOnly);
    if (folder.isEmpty()) {
        return fallback;
    }
    return withoutTrailingSlash(QDir::cleanPath(folder).toStdString());
}

std::optional<std::string> DialogFolderPicker::selectFile(const FileRequest& request) {
    QFileDialog dialog(parent_, QString::fromStdString(request.title));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // The file itself need not exist, so the dialog must take any name.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QString::fromStdString(request.filterName + " (" + request.pattern + ")"));
    // The same dialog is shown again after a refused choice, so the loop ends with an acceptable
    // path or when the user cancels.
    while (dialog.exec() == QDialog::Accepted) {
        const QStringList chosen = dialog.selectedFiles();
        if (chosen.isEmpty()) {
            continue;
        }
        const QFileInfo file(chosen.front());
        // Just the folder is checked, since the file may be new; without folderMustExist a path in
        // a missing folder is returned too.
        if (!request.folderMustExist || file.absoluteDir().exists()) {
            return QDir::cleanPath(file.absoluteFilePath()).toStdString();
        }
        QMessageBox::warning(&dialog, dialog.windowTitle(),
                             QStringLiteral("The folder \"%1\" does not exist.")
                                 .arg(QDir::toNativeSeparators(file.absolutePath())));
    }
    return std::nullopt;
}

}  // namespace zembra
