/*
 * Puts one handler in front of Qt's messages while the guard lives. A fatal message ends the
 * process with a line built from the environment, qt.qpa messages gather in a buffer that the
 * destructor prints, and others go on to the handler installed before. Qt takes a plain function,
 * so the state is file-wide and guards must not overlap.
 */
#include "platform/qt/no_display.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace zembra {

namespace {

const char* programName = "";
QtMessageHandler previous = nullptr;
std::string heldBack;

std::string displayWords() {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    const QByteArray x11 = qgetenv("DISPLAY");
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    // An unset, xcb or wayland platform depends on the display variables below; another, such as
    // "offscreen", is named itself.
    if (!platform.isEmpty() && !platform.startsWith("xcb") && !platform.startsWith("wayland")) {
        return "the platform \"" + platform.toStdString() + "\" (QT_QPA_PLATFORM) cannot start";
    }
    if (x11.isEmpty() && wayland.isEmpty()) {
        return "no display: neither DISPLAY nor WAYLAND_DISPLAY is set (the window needs a "
               "graphical session)";
    }
    std::string named;
    if (!x11.isEmpty()) {
        named = "DISPLAY=" + x11.toStdString();
    }
    if (!wayland.isEmpty()) {
        named += (named.empty() ? "" : ", ") + ("WAYLAND_DISPLAY=" + wayland.toStdString());
    }
    return "cannot open the display (" + named + ")";
}

void handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s: %s\n", programName, displayWords().c_str());
        std::fflush(stderr);
        // Qt would abort once the handler returned; _Exit also skips destructors, so heldBack is
        // not printed.
        std::_Exit(1);
    }
    const QByteArray text = message.toLocal8Bit();
    if (context.category && QByteArray(context.category).startsWith("qt.qpa")) {
        heldBack += text.toStdString() + "\n";
        return;
    }
    if (previous) {
        previous(type, context, message);
    }
}

}  // namespace

NoDisplayExit::NoDisplayExit(const char* program) {
    // Only the pointer is kept, so the text must outlive the guard.
    programName = program;
    heldBack.clear();
    previous = qInstallMessageHandler(handler);
}

NoDisplayExit::~NoDisplayExit() {
    qInstallMessageHandler(previous);
    // The platform started: what it said on the way is worth seeing.
    if (!heldBack.empty()) {
        std::fputs(heldBack.c_str(), stderr);
    }
}

}  // namespace zembra
