/*
 * Carries out a request by trying its cases in a fixed order: address, missing path, folder to
 * show, program to start, and last a file for its default program. Addresses must come before the
 * existence check, which would refuse them as missing files.
 */
#include "platform/qt/shell.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace zembra {

namespace {

// "https://host", "mailto:x": a scheme of two or more letters, so that nothing that is a
// path is taken for an address.
bool isAddress(const QString& text) {
    QUrl url(text, QUrl::StrictMode);
    return url.isValid() && url.scheme().size() > 1;
}

}  // namespace

bool DesktopShell::execute(const ShellRequest& request) {
    const QString file = QString::fromStdString(request.file);
    if (file.isEmpty()) {
        return false;
    }
    if (request.verb == ShellRequest::Verb::Open && isAddress(file)) {
        return QDesktopServices::openUrl(QUrl(file));
    }
    const QFileInfo info(QDir::current(), file);
    if (!info.exists()) {
        return false;
    }
    if (request.verb == ShellRequest::Verb::Explore) {
        return info.isDir() &&
               QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
    }
    // Folders usually carry the execute permission too, so isFile() keeps them out. Parameters
    // force a direct start because openUrl() has no place for them.
    if (info.isFile() && (info.isExecutable() || !request.parameters.empty())) {
        QStringList arguments;
        if (!request.parameters.empty()) {
            arguments << QString::fromStdString(request.parameters);
        }
        return QProcess::startDetached(info.absoluteFilePath(), arguments, QDir::currentPath());
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
}

}  // namespace zembra
