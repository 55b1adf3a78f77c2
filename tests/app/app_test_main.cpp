// The GUI tests' entry: one application object for all tests of the executable, on the
// offscreen platform also when the test list is asked for outside CTest.
#include <gtest/gtest.h>

#include "app/zembra_application.h"

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    zembra::ZembraApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
