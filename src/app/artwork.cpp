/*
 * Paints the splash picture, the progress background and the generate buttons' picture with
 * QPainter, and collects the application icon from PNG resources. The three painted pictures share
 * one outline, zembraMark, which is scaled to the place it gets in each. What is painted later
 * covers what was painted before, so the order of the drawing calls matters. Pixmaps need a
 * running QGuiApplication, so call these functions only once it exists.
 */
#include "app/artwork.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace zembra {

namespace {

// A stylised Z of three strokes inside the square at (x, y) with the given side.
QPainterPath zembraMark(qreal x, qreal y, qreal side) {
    // The outline runs clockwise from the top left corner. The bars are 18 % of the side thick,
    // about 17 pixels for a side of 96. Both edges of the diagonal go 0.7 of the side across while
    // they cross the same height, so they stay parallel.
    QPainterPath path;
    path.moveTo(x, y);
    path.lineTo(x + side, y);
    path.lineTo(x + side, y + side * 0.18);
    path.lineTo(x + side * 0.3, y + side * 0.82);
    path.lineTo(x + side, y + side * 0.82);
    path.lineTo(x + side, y + side);
    path.lineTo(x, y + side);
    path.lineTo(x, y + side * 0.82);
    path.lineTo(x + side * 0.7, y + side * 0.18);
    path.lineTo(x, y + side * 0.18);
    path.closeSubpath();
    return path;
}

}  // namespace

QPixmap splashPicture() {
    QPixmap picture(500, 208);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);

    QLinearGradient sky(0, 0, 0, 208);
    sky.setColorAt(0.0, QColor(12, 20, 48));
    sky.setColorAt(1.0, QColor(34, 62, 120));
    painter.fillRect(picture.rect(), sky);

    // Thin diagonal stripes, like the zebra the name comes from.
    painter.setPen(QPen(QColor(255, 255, 255, 18), 6));
    // Starts one picture height to the left of the edge, so that the slanted stripes also fill the
    // top left: the first one runs from (-208, 208) to (0, 0).
    for (int x = -208; x < 500; x += 22) {
        painter.drawLine(x, 208, x + 208, 0);
    }

    QLinearGradient gold(0, 30, 0, 130);
    gold.setColorAt(0.0, QColor(255, 214, 102));
    gold.setColorAt(1.0, QColor(214, 132, 24));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gold);
    painter.drawPath(zembraMark(36, 36, 96));

    QFont title("DejaVu Sans", 1, QFont::Bold);
    title.setPixelSize(54);
    title.setLetterSpacing(QFont::AbsoluteSpacing, 4);
    painter.setFont(title);
    // The shadow is drawn first, 3 pixels to the right and down, so that the white title lies over
    // it.
    painter.setPen(QColor(0, 0, 0, 120));
    painter.drawText(QPoint(155, 103), "ZEMBRA");
    painter.setPen(Qt::white);
    painter.drawText(QPoint(152, 100), "ZEMBRA");

    QFont subtitle("DejaVu Sans");
    subtitle.setPixelSize(15);
    painter.setFont(subtitle);
    painter.setPen(QColor(200, 214, 240));
    painter.drawText(QPoint(156, 128), "release packager  \u00b7  version 1.00");

    painter.setPen(QPen(QColor(255, 214, 102, 160), 1));
    painter.drawLine(36, 150, 464, 150);
    return picture;
}

QPixmap progressBackground() {
    QPixmap picture(300, 150);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);

    QLinearGradient light(0, 0, 300, 150);
    light.setColorAt(0.0, QColor(238, 242, 250));
    light.setColorAt(1.0, QColor(204, 214, 234));
    painter.fillRect(picture.rect(), light);

    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(34, 62, 120, 28));
    painter.drawPath(zembraMark(190, 20, 90));
    return picture;
}

QPixmap generatePicture() {
    QPixmap picture(24, 24);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(60, 60, 60), 1));
    painter.setBrush(Qt::white);
    painter.drawRect(QRectF(4.5, 2.5, 13, 18));
    painter.setPen(QPen(QColor(120, 120, 120), 1));
    // Gives four text lines, at y = 7, 10, 13 and 16.
    for (int y = 7; y <= 16; y += 3) {
        painter.drawLine(7, y, 15, y);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(214, 132, 24));
    painter.drawPath(zembraMark(12, 12, 10));
    return picture;
}

}  // namespace zembra

namespace zembra {

QIcon zembraIcon() {
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        // One arg call fills both %1 places, so 16 gives the folder 16x16.
        icon.addFile(QString(":/zembra/hicolor/%1x%1/apps/zembra.png").arg(size),
                     QSize(size, size));
    }
    return icon;
}

}  // namespace zembra
