/*
 * Draws one line of text, shortened with an ellipsis when too wide, and merges quick changes into
 * one paint: the first starts a timer, and the text current at the paint is drawn.
 */
#include "platform/qt/status_text.h"

#include <QPainter>

namespace zembra {

namespace {
constexpr int kMargin = 2;
}

StatusText::StatusText(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    paintTimer_.setSingleShot(true);
    paintTimer_.setInterval(kPaintDelay);
    connect(&paintTimer_, &QTimer::timeout, this, [this] { update(); });
}

void StatusText::setText(const QString& text) {
    if (text != text_) {
        text_ = text;
        // A running timer is left alone; restarting it would let a steady stream of texts put the
        // paint off indefinitely.
        if (!paintTimer_.isActive()) {
            paintTimer_.start();
        }
    }
}

QSize StatusText::sizeHint() const {
    return {fontMetrics().averageCharWidth() * 40, fontMetrics().height() + 2 * kMargin};
}

QSize StatusText::minimumSizeHint() const {
    // Zero width lets the layout squeeze the text instead of widening the window.
    return {0, fontMetrics().height() + 2 * kMargin};
}

void StatusText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = contentsRect().adjusted(kMargin, 0, -kMargin, 0);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(text_, Qt::ElideRight, area.width()));
}

}  // namespace zembra
