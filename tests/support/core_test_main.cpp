// The entry of the test executables that need an event loop but no windows.
#include <QCoreApplication>

#include "support/gui_test_main.h"

int main(int argc, char* argv[]) {
    return zembra::test::runGuiTests<QCoreApplication>(argc, argv);
}
