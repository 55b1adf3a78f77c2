#pragma once

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace zembra {

// Moves the window so that its current size sits in the middle of the primary screen.
inline void centreOnScreen(QWidget& window) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect area = screen->availableGeometry();
        window.move(area.x() + (area.width() - window.width()) / 2,
                    area.y() + (area.height() - window.height()) / 2);
    }
}

}  // namespace zembra
