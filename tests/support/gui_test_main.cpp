// The entry of the GUI test executables that need a plain application object.
#include "support/gui_test_main.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    return zembra::test::runGuiTests<QApplication>(argc, argv);
}
