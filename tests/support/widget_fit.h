#pragma once

#include <QStringList>

class QWidget;

namespace zembra::test {

// The visible controls under root whose caption or text does not fit the room the layout
// gave them (a squeezed label or button, a field or list that cuts its current text, a tab
// bar that has to scroll), each as "objectName (class): what is cut". Empty when all fit.
QStringList cutOffControls(const QWidget& root);

}  // namespace zembra::test
