#pragma once

#include <algorithm>
#include <climits>

#include <QGuiApplication>
#include <QList>
#include <QMargins>
#include <QRect>
#include <QScreen>
#include <QWidget>

namespace zembra {

// Window placement is kept as the client area's rectangle (QWidget::geometry), both when it is
// stored and when it is restored. A window manager adds its frame around that area; mixing the
// frame's position with the client's made the window creep by the frame's size on every start.

// How much of a window's title bar must lie on a screen for the user to reach it.
inline constexpr int kReachableTitleWidth = 48;

// The client rectangle, frame included, shrunk to fit into area and moved inside it.
inline QRect fittedInto(QRect client, QMargins frame, const QRect& area) {
    const QRect outer = client.marginsAdded(frame);
    QRect placed = client;
    placed.setWidth(std::min(client.width(), area.width() - frame.left() - frame.right()));
    placed.setHeight(std::min(client.height(), area.height() - frame.top() - frame.bottom()));
    const int left = std::clamp(outer.left(), area.left(),
                                area.right() + 1 - placed.width() - frame.left() - frame.right());
    const int top = std::clamp(outer.top(), area.top(),
                               area.bottom() + 1 - placed.height() - frame.top() - frame.bottom());
    placed.moveTopLeft(QPoint(left + frame.left(), top + frame.top()));
    return placed;
}

// The client rectangle, moved onto the nearest of the screens (their available areas) when its
// title bar would lie off every one of them, and shrunk to the screen it is on when it is
// larger (a size stored at another scale); otherwise unchanged. frame is the window frame's
// extent around the client area (zero where there is none).
inline QRect onNearestScreen(QRect client, QMargins frame, const QList<QRect>& screens) {
    if (screens.isEmpty()) {
        return client;
    }
    const QRect outer = client.marginsAdded(frame);
    auto reachable = [&](const QRect& area) {
        const int overlap =
            std::min(outer.right(), area.right()) - std::max(outer.left(), area.left()) + 1;
        return outer.top() >= area.top() && outer.top() + frame.top() <= area.bottom() &&
               overlap >= std::min(kReachableTitleWidth, outer.width());
    };
    if (auto on = std::find_if(screens.begin(), screens.end(), reachable); on != screens.end()) {
        const bool fits = outer.width() <= on->width() && outer.height() <= on->height();
        return fits ? client : fittedInto(client, frame, *on);
    }
    auto distance = [&](const QRect& area) {
        const int dx = std::max({area.left() - outer.right(), outer.left() - area.right(), 0});
        const int dy = std::max({area.top() - outer.top(), outer.top() - area.bottom(), 0});
        return static_cast<long long>(dx) * dx + static_cast<long long>(dy) * dy;
    };
    const QRect area = *std::min_element(
        screens.begin(), screens.end(),
        [&](const QRect& a, const QRect& b) { return distance(a) < distance(b); });
    return fittedInto(client, frame, area);
}

// The available areas of every screen.
inline QList<QRect> availableScreenAreas() {
    QList<QRect> areas;
    for (QScreen* screen : QGuiApplication::screens()) {
        areas.append(screen->availableGeometry());
    }
    return areas;
}

// The frame's extent around the window's client area (zero until the window manager has
// framed the window).
inline QMargins frameExtent(const QWidget& window) {
    const QRect frame = window.frameGeometry();
    const QRect client = window.geometry();
    return QMargins(client.left() - frame.left(), client.top() - frame.top(),
                    frame.right() - client.right(), frame.bottom() - client.bottom());
}

// Puts the window's client area at the stored rectangle, brought onto a screen when needed.
inline void placeClientArea(QWidget& window, const QRect& client) {
    const QMargins frame = frameExtent(window);
    QRect placed = onNearestScreen(client, frame, availableScreenAreas());
    if (placed != client && frame.isNull() &&
        QGuiApplication::platformName() == QLatin1String("xcb")) {
        // Not framed yet: leave room for a title bar, so the moved window can be grabbed, and
        // for the borders, so that a window fitted to the screen stays on it whole.
        placed = onNearestScreen(client, QMargins(8, 32, 8, 8), availableScreenAreas());
    }
    window.setGeometry(placed);
}

// Puts the client area, at its current size, in the middle of the primary screen.
inline void centreClientArea(QWidget& window) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        placeClientArea(window, QRect(area.x() + (area.width() - window.width()) / 2,
                                      area.y() + (area.height() - window.height()) / 2,
                                      window.width(), window.height()));
    }
}

}  // namespace zembra
