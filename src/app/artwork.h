#pragma once

#include <QPixmap>

namespace zembra {

// The program's pictures, drawn in code so that no picture files have to lie beside it.

// The splash picture, 500 by 208 pixels.
QPixmap splashPicture();

// The progress window's background, 300 by 150 pixels.
QPixmap progressBackground();

// The generate buttons' picture, 24 by 24 pixels.
QPixmap generatePicture();

}  // namespace zembra

#include <QIcon>

namespace zembra {

// The application icon, from the pictures rendered of data/desktop/zembra.svg.
QIcon zembraIcon();

}  // namespace zembra
