#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QtGlobal>

namespace zembra::test {

// Runs the tests of a GUI test executable with one application object of that kind for all
// of them, on the offscreen platform also when the test list is asked for outside CTest.
template <class Application>
int runGuiTests(int& argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    Application app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

}  // namespace zembra::test
