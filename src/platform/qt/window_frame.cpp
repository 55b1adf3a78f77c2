/*
 * Writes the Motif window manager hint onto a window's X11 property, so that the frame can show a
 * border and a title but offers moving as its one function. The function leaves early unless Qt
 * runs on xcb with a live connection; it then interns the property's name, builds the five-word
 * hint and sends it.
 */
#include "platform/qt/window_frame.h"

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include <QtGui/qguiapplication_platform.h>
#include <QGuiApplication>
#include <QWindow>

namespace zembra {

void requestFixedDialogFrame(QWindow& window) {
#if QT_CONFIG(xcb)
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        return;
    }
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->connection() == nullptr) {
        return;
    }
    xcb_connection_t* connection = x11->connection();
    static constexpr char kHintsName[] = "_MOTIF_WM_HINTS";
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, sizeof kHintsName - 1, kHintsName), nullptr),
        &std::free);
    if (!atom) {
        return;  // no frame wish is no failure: the window works with any frame
    }
    // The Motif hint: which fields count, the allowed functions, the decorations, input mode
    // and status.
    constexpr uint32_t kFunctionsGiven = 1;
    constexpr uint32_t kDecorationsGiven = 2;
    constexpr uint32_t kFunctionMove = 4;
    constexpr uint32_t kDecorationBorder = 2;
    constexpr uint32_t kDecorationTitle = 8;
    // Flags 1 | 2 make 3 and decorations 2 | 8 make 10, so the words sent are 3, 4, 10, 0, 0.
    const uint32_t hints[5] = {kFunctionsGiven | kDecorationsGiven, kFunctionMove,
                               kDecorationBorder | kDecorationTitle, 0, 0};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE,
                        static_cast<xcb_window_t>(window.winId()), atom->atom, atom->atom, 32, 5,
                        hints);
    // xcb queues requests; without the flush the property could still sit in the buffer when the
    // window is mapped.
    xcb_flush(connection);
#else
    (void)window;
#endif
}

}  // namespace zembra
