/*
 * Checks how a command line is split, how failure causes are picked out of an archiver's log, and
 * how a ChildProcessRunner finds, starts, watches and stops a child. The fixture gives each test
 * its own program and log folders, and the tests link a probe program into them that prints its
 * folder, descriptors, ids and arguments. The runner sends that output to a log file named in the
 * ProcessOutcome, and logLines, valueOf and argumentsOf take it apart again. The log can therefore
 * be read only after run() has returned a started outcome.
 */
#include "platform/process_runner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "platform/process_log.h"
#include "support/test_support.h"

namespace zembra {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnvironmentVariable;
using test::TempDir;

struct SplitCase {
    std::string commandLine;
    std::vector<std::string> arguments;
};

// Blanks separate arguments, and quotes group them. A backslash is special only in front of a
// quote: each pair there becomes one backslash, and an odd one left over makes the quote a plain
// character. Three backslashes and a quote in a\\\"b thus give one backslash and a quote. Shell
// signs such as ; and && are ordinary text.
TEST(SplitCommandLine, FollowsTheWindowsRules) {
    const SplitCase cases[] = {
        {"", {}},
        {"   \t ", {}},
        {"arj.exe a -r -y -v1440 -m1  \"/REL/OUT/myrel.arj\" *",
         {"arj.exe", "a", "-r", "-y", "-v1440", "-m1", "/REL/OUT/myrel.arj", "*"}},
        {"  prog \t a  b\t", {"prog", "a", "b"}},
        {"prog \"with blank\" next", {"prog", "with blank", "next"}},
        {"prog \"/my rel/out dir/x.arj\"", {"prog", "/my rel/out dir/x.arj"}},
        {"prog \"\"", {"prog", ""}},
        {"prog \"\" \"\" x", {"prog", "", "", "x"}},
        {"prog a\"b c\"d", {"prog", "ab cd"}},
        {"prog \"a\"\"b\"", {"prog", "a\"b"}},
        {"prog \\\"a\\\"", {"prog", "\"a\""}},
        {"prog a\\b\\\\c", {"prog", "a\\b\\\\c"}},
        {"prog a\\\\\"b c\"", {"prog", "a\\b c"}},
        {"prog a\\\\\\\"b", {"prog", "a\\\"b"}},
        // One backslash before the closing quote escapes it: the rest stays in the argument.
        {"prog \"C:\\REL\\\" next", {"prog", "C:\\REL\" next"}},
        {"prog \"unterminated quote", {"prog", "unterminated quote"}},
        {"prog \"&& touch x", {"prog", "&& touch x"}},
        {"prog ; touch x", {"prog", ";", "touch", "x"}},
        {"\"/opt/my tools/arj\" a", {"/opt/my tools/arj", "a"}},
        // The program name keeps its backslashes; quotes in it only group.
        {"c:\\dir\\\"my prog\" a", {"c:\\dir\\my prog", "a"}},
        {"\"\" a", {"", "a"}},
    };
    for (const SplitCase& c : cases) {
        // The brackets in the message make blanks at either end of a failing command line visible.
        EXPECT_EQ(splitCommandLine(c.commandLine), c.arguments) << "[" << c.commandLine << "]";
    }
}

// A newline at the end of the log adds no empty last element, while an empty line inside the log
// is kept as an empty string.
std::vector<std::string> logLines(const std::string& logFile) {
    std::vector<std::string> lines;
    std::istringstream in(test::readFile(logFile));
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Takes the first line that begins with the key, a colon and a blank. A key that is not there
// yields the text "(missing)", so a failed comparison shows the reason without a separate check.
std::string valueOf(const std::vector<std::string>& lines, const std::string& key) {
    for (const std::string& line : lines) {
        if (line.starts_with(key + ": ")) {
            return line.substr(key.size() + 2);
        }
    }
    return "(missing)";
}

// Keeps the order of argv, with the program name first. An empty argument is printed as "arg: "
// with nothing behind it, and cutting those five characters gives an empty string, so it still
// counts as an argument.
std::vector<std::string> argumentsOf(const std::vector<std::string>& lines) {
    std::vector<std::string> arguments;
    for (const std::string& line : lines) {
        if (line.starts_with("arg: ")) {
            arguments.push_back(line.substr(5));
        }
    }
    return arguments;
}

// GoogleTest makes a new fixture object for each test, so programs and logs of one test cannot be
// found by another.
class ChildProcessRunnerTest : public ::testing::Test {
  protected:
    // The log folder has to exist even when a test starts nothing, because logFiles() iterates
    // over it and a missing folder would throw.
    ChildProcessRunnerTest() {
        fs::create_directories(programFolder());
        fs::create_directories(logFolder());
        runner_.setProgramFolder(programFolder());
        runner_.setLogFolder(logFolder());
    }

    fs::path programFolder() const { return dir_ / "program"; }
    fs::path logFolder() const { return dir_ / "logs"; }

    // A copy of the probe under another name (a symbolic link).
    void installProbe(const fs::path& path) {
        fs::create_directories(path.parent_path());
        // Throws when the name is already taken, so a test installs each name once.
        fs::create_symlink(PROCESS_PROBE, path);
    }

    // The order of the entries is unspecified. The tests compare the result only with an empty
    // list or with a single file; a test with several logs would have to sort it first.
    std::vector<fs::path> logFiles() const {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(logFolder())) {
            files.push_back(entry.path());
        }
        return files;
    }

    // Declared before the runner and so destroyed after it: the folders outlast the runner that
    // uses them.
    TempDir dir_;
    ChildProcessRunner runner_;
};

// The archiver's own words for a failure, out of its log as arj writes it: progress redrawn
// with backspaces, counts and file names left out.
TEST(ErrorLinesInLog, TakeTheCausesOutOfTheChatter) {
    struct Case {
        std::string log;
        std::vector<std::string> lines;
    };
    // The backspaces redraw the percentage in place, so on disk the three counts form one long run
    // without a line break, glued to the "Adding" line.
    const std::string progress = "\b\b\b\b\b   0%\b\b\b\b\b   1%\b\b\b\b\b   2%";
    // The closing "Found 1 error(s)!" is left out although it speaks of errors, since it only
    // counts them. The second log has no "Error" line at all, so the "Can't" line has to be
    // recognised by itself. The third ends in CR LF and holds no cause.
    const Case cases[] = {
        {"creating inner archives...\nARJ32 v 3.10, Copyright (c) 1998-2004, ARJ Software "
         "Russia.\n\nCreating archive  : /out/errors.arj\nAdding    error-log.txt      " +
             progress +
             "\nError (28): No space left on device\n\nCan't write file. Disk "
             "full?\n\nFound     1 error(s)!\n",
         {"Error (28): No space left on device", "Can't write file. Disk full?"}},
        {"Creating archive  : /out/t.arj\n     0 file(s)\nCan't find *\n\nFound     1 "
         "error(s)!\n",
         {"Can't find *"}},
        {"all went well\r\n", {}},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        test::writeFile(dir / "log", c.log);
        EXPECT_EQ(errorLinesInLog((dir / "log").string()), c.lines);
    }
    // A missing file and an empty path both give an empty list. An outcome that never started has
    // an empty logFile, so its path can be passed on without a check.
    EXPECT_TRUE(errorLinesInLog((dir / "missing").string()).empty());
    EXPECT_TRUE(errorLinesInLog("").empty());
}

// The command line names probe.exe while only probe is installed, so the lookup has to drop the
// ending; the child still sees probe.exe as its first argument.
TEST_F(ChildProcessRunnerTest, ChildGetsArgumentsFolderNullInputAndNoDescriptors) {
    installProbe(programFolder() / "probe");
    fs::create_directories(dir_ / "work dir");
    // A descriptor without close-on-exec that the child must not see.
    int leaked = open(PROCESS_PROBE, O_RDONLY);
    // 0 to 2 are the standard streams. A descriptor in that range would be hidden among the "0 1
    // 2" expected below and the test would prove nothing.
    ASSERT_GE(leaked, 3);

    ProcessOutcome outcome =
        runner_.run({"probe.exe a  \"two words\" \"\" ; $(touch x) --exit=3",
                     (dir_ / "work dir").string() + "/", "creating inner archives..."});
    // Closed only after the run, as it must be open at the moment the child is started.
    close(leaked);

    ASSERT_TRUE(outcome.started);
    EXPECT_EQ(outcome.exitCode, 3);
    EXPECT_EQ(outcome.terminatingSignal, 0);
    EXPECT_FALSE(outcome.succeeded());
    // Exactly one log file, and it is the one the outcome names.
    ASSERT_EQ(logFiles(), std::vector<fs::path>{outcome.logFile});
    std::vector<std::string> lines = logLines(outcome.logFile);
    ASSERT_FALSE(lines.empty());
    // The title stands before the first output of the child.
    EXPECT_EQ(lines.front(), "creating inner archives...");
    EXPECT_EQ(valueOf(lines, "cwd"), (dir_ / "work dir").string());
    EXPECT_EQ(valueOf(lines, "stdin"), "/dev/null");
    // The probe leaves out the descriptor it lists the folder with, so only the three standard
    // streams remain.
    EXPECT_EQ(valueOf(lines, "fds"), "0 1 2");
    EXPECT_EQ(valueOf(lines, "stderr"), "here");
    EXPECT_EQ(argumentsOf(lines), (std::vector<std::string>{"probe.exe", "a", "two words", "", ";",
                                                            "$(touch", "x)", "--exit=3"}));
    // A shell would have run the touch in the child's working folder and left a file x there.
    EXPECT_FALSE(fs::exists(dir_ / "work dir" / "x"));
    // A process group of its own, so a Ctrl-C at the terminal does not reach it.
    EXPECT_EQ(valueOf(lines, "pgid"), valueOf(lines, "pid"));
    EXPECT_EQ(describeOutcome(outcome, "probe.exe"),
              "probe.exe ended with exit status 3; its output is in " + outcome.logFile);
}

// A child ended by a signal has no exit status, so exitCode stays at -1 and the signal number is
// kept in a field of its own. The second run uses the same runner and shows that nothing of the
// first outcome sticks; a success is described by an empty text.
TEST_F(ChildProcessRunnerTest, AnEndBySignalIsToldFromAnExitStatus) {
    installProbe(programFolder() / "probe");
    ProcessOutcome outcome = runner_.run({"probe --signal=9", dir_.path().string(), ""});
    ASSERT_TRUE(outcome.started);
    EXPECT_EQ(outcome.terminatingSignal, SIGKILL);
    EXPECT_EQ(outcome.exitCode, -1);
    EXPECT_FALSE(outcome.exited());
    EXPECT_EQ(describeOutcome(outcome, "probe"),
              "probe was ended by signal 9 (SIGKILL); its output is in " + outcome.logFile);

    outcome = runner_.run({"probe --exit=0", dir_.path().string(), ""});
    EXPECT_TRUE(outcome.succeeded());
    EXPECT_EQ(describeOutcome(outcome, "probe"), "");
}

// In a child of the test (the interrupt flag stays set for the rest of a process): SIGINT
// while the archiver runs stops it, and the outcome says interrupted, not "exit status -1".
TEST_F(ChildProcessRunnerTest, AnInterruptStopsTheChildAndIsReportedAsSuch) {
    installProbe(programFolder() / "probe");
    // The statement runs in a process of its own, which is then the probe's parent and so the one
    // that gets the SIGINT. Its variables cannot be seen from here, so the verdict comes back as
    // exit status 0 or 1. The probe would pause forever, which is why SIGTERM has to be what ended
    // it.
    EXPECT_EXIT(
        {
            catchInterruptSignals();
            ProcessOutcome outcome =
                runner_.run({"probe --interrupt-parent", dir_.path().string(), ""});
            const bool right =
                interruptRequested() && outcome.started && outcome.interrupted &&
                outcome.terminatingSignal == SIGTERM && !outcome.succeeded() &&
                describeOutcome(outcome, "probe").starts_with("probe was stopped: interrupted");
            std::_Exit(right ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Waits for a condition with a generous bound; false when it never came.
bool eventually(const std::function<bool()>& condition) {
    // 3000 tries with 10 ms between them bound the wait to about 30 seconds.
    for (int i = 0; i < 3000; ++i) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One more look, so a change during the last sleep still counts.
    return condition();
}

// An archiver that writes slowly, shrugs off SIGTERM and keeps a child of its own: stop()
// must end the whole group, and the waiting thread hears of the run while it lasts.
TEST_F(ChildProcessRunnerTest, StopEndsTheWholeGroupOfAChildThatIgnoresTerm) {
    const fs::path script = programFolder() / "slowarc";
    // The ignored TERM is inherited by each sleep the shell starts, so only SIGKILL ends the
    // group. $$ is the shell's process id, which is also the group id because the runner starts
    // the child as leader of its own group.
    test::writeFile(script,
                    "#!/bin/sh\ntrap '' TERM\necho $$ > group\n"
                    "while :; do printf x >> volume; sleep 0.05; done\n");
    // Without the execute bit the runner would not find the script as a program.
    fs::permissions(script, fs::perms::owner_all);
    // Atomic because the callback counts while this thread reads. The outcome needs no such care:
    // it is read only after join().
    std::atomic<int> ticks{0};
    ProcessOutcome outcome;
    std::thread running([&] {
        ProcessRequest request{"slowarc", dir_.path().string(), ""};
        request.whileWaiting = [&] { ++ticks; };
        outcome = runner_.run(request);
    });
    // Three bytes in the volume show that the loop is running. The script writes the group file
    // before its first byte, so that file can be read from here on.
    ASSERT_TRUE(eventually([&] {
        return ticks >= 3 && fs::exists(dir_ / "volume") && fs::file_size(dir_ / "volume") > 2;
    }));
    const pid_t group = std::stoi(test::readFile(dir_ / "group"));
    runner_.stop();
    running.join();

    EXPECT_TRUE(outcome.started);
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_TRUE(outcome.interrupted);
    EXPECT_FALSE(outcome.succeeded());
    EXPECT_EQ(outcome.terminatingSignal, SIGKILL);
    // Both flags are set here, and the text names the cancelling rather than the interruption.
    EXPECT_EQ(describeOutcome(outcome, "slowarc"),
              "slowarc was stopped: cancelled; its output is in " + outcome.logFile);
    // Nothing of the group is left to write on (its orphans are reaped by init soon after).
    EXPECT_TRUE(eventually([&] { return ::kill(-group, 0) == -1 && errno == ESRCH; }));
    const auto size = fs::file_size(dir_ / "volume");
    // The script writes about every 50 ms, so a surviving writer would add some four bytes in this
    // time.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(fs::file_size(dir_ / "volume"), size);

    // The stop was for that run only.
    installProbe(programFolder() / "probe");
    EXPECT_TRUE(runner_.run({"probe", dir_.path().string(), ""}).succeeded());
}

TEST_F(ChildProcessRunnerTest, RelativeWorkingFolderResolvesAgainstTheCurrentFolder) {
    installProbe(programFolder() / "probe");
    fs::create_directories(dir_ / "src");
    fs::path saved = fs::current_path();
    fs::current_path(dir_.path());
    ProcessOutcome outcome = runner_.run({"probe", "src/", ""});
    // The current folder belongs to the whole process. It is put back before the assertions,
    // because a failing ASSERT leaves the test at once.
    fs::current_path(saved);
    ASSERT_TRUE(outcome.started);
    EXPECT_EQ(valueOf(logLines(outcome.logFile), "cwd"), (dir_ / "src").string());
}

// The program folder wins over PATH. The exact name is tried before the one without ".exe", so
// withexe.exe is found as itself although withexe lies beside it. A file without the execute bit
// and a folder of the right name are passed over.
TEST_F(ChildProcessRunnerTest, LooksInTheProgramFolderThenPath) {
    fs::path onPath = dir_ / "path";
    fs::create_directories(onPath);
    installProbe(programFolder() / "both");
    installProbe(onPath / "both");
    installProbe(onPath / "onlyonpath");
    installProbe(onPath / "plain");
    installProbe(onPath / "withexe.exe");
    installProbe(onPath / "withexe");
    test::writeFile(onPath / "notexecutable", "#!/bin/sh\n");
    fs::create_directories(onPath / "folder");
    // Two empty entries and a folder that does not exist come first, so the search has to get past
    // them to the last entry.
    ScopedEnvironmentVariable path("PATH",
                                   "::" + (dir_ / "nowhere").string() + ":" + onPath.string());

    struct LookupCase {
        std::string name;
        std::optional<fs::path> found;
    };
    // A name with a folder in it is looked for only there: elsewhere/plain stays unfound although
    // plain is on PATH. Dropping ".exe" works for such full paths too.
    const LookupCase cases[] = {
        {"both", programFolder() / "both"},
        {"onlyonpath", onPath / "onlyonpath"},
        {"plain.exe", onPath / "plain"},
        {"PLAIN.EXE", std::nullopt},  // names are case-sensitive here; only ".exe" is not
        {"plain.EXE", onPath / "plain"},
        {"withexe.exe", onPath / "withexe.exe"},
        {"notexecutable", std::nullopt},
        {"folder", std::nullopt},
        {"missing.exe", std::nullopt},
        {"", std::nullopt},
        {(onPath / "plain").string(), onPath / "plain"},
        {(onPath / "plain.exe").string(), onPath / "plain"},
        {(dir_ / "elsewhere" / "plain").string(), std::nullopt},
    };
    for (const LookupCase& c : cases) {
        EXPECT_EQ(runner_.findProgram(c.name), c.found) << c.name;
    }
}

TEST_F(ChildProcessRunnerTest, StartFailuresAreReportedAndLeaveNoLog) {
    installProbe(programFolder() / "probe");
    test::writeFile(dir_ / "a file", "not a folder");
    struct FailureCase {
        std::string commandLine;
        std::string workingFolder;
        std::string message;
    };
    // "probe " takes 6 characters, so the whole line is exactly kMaxCommandLineLength long and one
    // more x puts it over the limit.
    std::string longest = "probe " + std::string(kMaxCommandLineLength - 6, 'x');
    const FailureCase cases[] = {
        {"missing-archiver.exe a", dir_.path().string(),
         std::string(kProcessNotStartedMessage) + " (x: No such file or directory)"},
        {"", dir_.path().string(),
         std::string(kProcessNotStartedMessage) + " (x: No such file or directory)"},
        // The missing working folder is named as such, not as the program's error.
        {"probe a", (dir_ / "no such folder/").string(),
         std::string(kProcessNotStartedMessage) + " (the working folder " +
             (dir_ / "no such folder/").string() + " does not exist)"},
        {"probe a", (dir_ / "a file").string(),
         std::string(kProcessNotStartedMessage) + " (the working folder " +
             (dir_ / "a file").string() + " is not a folder)"},
        {longest + "x", dir_.path().string(), kCommandLineTooLongMessage},
    };
    for (const FailureCase& c : cases) {
        ProcessOutcome outcome = runner_.run({c.commandLine, c.workingFolder, "title"});
        EXPECT_FALSE(outcome.started) << c.commandLine;
        EXPECT_EQ(outcome.logFile, "");
        EXPECT_EQ(outcome.exitCode, -1);
        // The name in the message is the one the caller hands to describeOutcome, which is why it
        // reads "x" and not the program asked for.
        EXPECT_EQ(describeOutcome(outcome, "x"), c.message) << c.commandLine;
        EXPECT_TRUE(logFiles().empty()) << c.commandLine;
    }

    // Exactly the longest allowed command line still runs.
    ProcessOutcome outcome = runner_.run({longest, dir_.path().string(), ""});
    EXPECT_TRUE(outcome.started);
}

}  // namespace
}  // namespace zembra
