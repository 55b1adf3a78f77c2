#pragma once

class QWindow;

namespace zembra {

// Asks the X11 window manager for a fixed dialog frame: a border and a title bar without the
// window menu and the minimise, maximise and close buttons; the window can only be moved.
// Qt's xcb plugin sends only the allowed functions, which leaves openbox showing every button,
// so the whole hint is written here. Call it after the native window exists and before it is
// mapped. On other platforms it does nothing.
void requestFixedDialogFrame(QWindow& window);

}  // namespace zembra
