// A program run that leaves the caller's event loop serving.
#include "platform/qt/event_loop_runner.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include "support/test_support.h"

namespace zembra {
namespace {

namespace fs = std::filesystem;

// The real runner under it, a shell script that writes slowly: while it runs the caller's
// timers fire and whileWaiting comes on the caller's thread; a stop from one of those events
// ends the run as cancelled.
TEST(EventLoopRunner, TheCallersEventsAreServedWhileTheProgramRunsAndAStopEndsIt) {
    int argc = 1;
    char name[] = "event_loop_runner_test";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    test::TempDir dir;
    fs::create_directories(dir / "program");
    test::writeFile(dir / "program" / "slow",
                    "#!/bin/sh\nwhile :; do printf x >> out; sleep 0.02; done\n");
    fs::permissions(dir / "program" / "slow", fs::perms::owner_all);
    ChildProcessRunner child;
    child.setProgramFolder(dir / "program");
    child.setLogFolder(dir.path());
    EventLoopRunner runner(child);

    int timerShots = 0;
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++timerShots;
        EXPECT_TRUE(runner.running());
        EXPECT_GT(runner.runningProcess(), 0);
        // Enough served: stop it from here, as a Cancel button would.
        std::error_code error;
        if (timerShots >= 5 && ticks > 0 && fs::file_size(dir / "out", error) > 2) {
            runner.stop();
        }
    });
    timer.start(20);
    bool ticksOnCaller = true;
    ProcessRequest request{"slow", dir.path().string(), ""};
    request.whileWaiting = [&] {
        ++ticks;
        ticksOnCaller = ticksOnCaller && QThread::currentThread() == application.thread();
    };
    const ProcessOutcome outcome = runner.run(request);

    EXPECT_GE(timerShots, 5);
    EXPECT_GT(ticks, 0);
    EXPECT_TRUE(ticksOnCaller);
    EXPECT_TRUE(outcome.started);
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_FALSE(runner.running());
    EXPECT_EQ(runner.runningProcess(), 0);
}

}  // namespace
}  // namespace zembra
