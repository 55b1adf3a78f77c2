// The entry of the program's GUI tests: the program's application object, with its error
// boundary.
#include "app/zembra_application.h"
#include "support/gui_test_main.h"

int main(int argc, char* argv[]) {
    return zembra::test::runGuiTests<zembra::ZembraApplication>(argc, argv);
}
