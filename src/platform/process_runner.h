// Child processes without a shell.
#pragma once

#include <sys/types.h>
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zembra {

// Longest command line a run accepts, in bytes.
inline constexpr std::size_t kMaxCommandLineLength = 1000;

inline constexpr const char* kProcessNotStartedMessage = "Fatal: Process could not be started.";
inline constexpr const char* kCommandLineTooLongMessage =
    "Fatal: The command line is longer than 1000 characters. Process was not started.";

// Splits a command line into arguments the way Windows programs do, so a command line built
// as one text reaches the program as the same words it would get there:
// - blanks and tabs separate arguments, except inside double quotes;
// - a double quote starts or ends a quoted part; "" inside a quoted part is one literal quote;
// - 2n backslashes before a quote give n backslashes and the quote acts as above;
//   2n+1 backslashes before a quote give n backslashes and a literal quote;
//   backslashes before anything else are literal;
// - the first word (the program) ends at the first blank outside quotes; quotes in it only
//   group, backslashes in it are always literal.
// "" on its own is an empty argument; blanks at either end give no argument.
std::vector<std::string> splitCommandLine(const std::string& commandLine);

// The folder of the running executable.
std::filesystem::path executableFolder();

struct ProcessRequest {
    std::string commandLine;    // the program's name first; at most kMaxCommandLineLength
    std::string workingFolder;  // relative folders resolve against the current folder
    std::string title;          // the console title on Windows; heads the log here
    // The words the program gets, its name first, exactly as they are passed; when empty they
    // are split from the command line.
    std::vector<std::string> arguments{};
    // Called on the waiting thread about ten times a second while the program runs (progress).
    std::function<void()> whileWaiting{};
};

struct ProcessOutcome {
    bool started = false;
    // The exit status when the program ended on its own, else -1.
    int exitCode = -1;
    // The file that received the program's output; empty when it was not started.
    std::string logFile;
    // The signal that ended the program; 0 when it exited or never started.
    int terminatingSignal = 0;
    // Why it did not start: the errno of the step that failed (ENOENT: no such program),
    // 0 when it started or when the command line was refused.
    int startError = 0;
    // The message for a run that did not start (kProcessNotStartedMessage or
    // kCommandLineTooLongMessage); empty when it started.
    std::string notStartedMessage;
    // The working folder when it was missing (or not a folder), which kept the program from
    // starting.
    std::string missingWorkingFolder;
    // The run was stopped on an interrupt of ours (interruptRequested()) or by stop().
    bool interrupted = false;
    // The run was stopped by stop(): the user cancelled it.
    bool cancelled = false;

    bool exited() const { return started && terminatingSignal == 0 && exitCode >= 0; }
    bool succeeded() const { return exited() && exitCode == 0 && !interrupted; }
};

// What went wrong, for the user: the message of a start that did not happen with its cause
// ("Fatal: Process could not be started. (arj.exe: No such file or directory)"), or how
// program ended and where its output is. Empty for a run that succeeded.
std::string describeOutcome(const ProcessOutcome& outcome, const std::string& program);

// Starts a program and waits for it, without a time limit. A program that cannot be started
// (command line too long, program not found, working folder missing) is only reported in the
// outcome; the caller tells the user.
class ProcessRunner {
  public:
    virtual ~ProcessRunner() = default;
    virtual ProcessOutcome run(const ProcessRequest& request) = 0;
    // Stops the program running now, from any thread; its run then ends with cancelled set.
    // Runners that cannot stop one ignore it.
    virtual void stop() {}
    // The process id of the program running now, 0 when none runs or it is not known.
    virtual pid_t runningProcess() const { return 0; }
};

// SIGINT and SIGTERM caught with sigaction, for a program that installs this first thing
// (zembra-pack): the first one sets interruptRequested() and stops the child running at
// that moment (its whole process group, SIGTERM); a second one ends the program as the
// default action does.
void catchInterruptSignals();
bool interruptRequested();

// For a program that writes archives, first thing in main: a file-size limit (ulimit -f) then
// fails the write with EFBIG, which the writer reports and cleans up after, instead of killing
// the process with a broken file left behind. Children started by ChildProcessRunner get the
// default action back.
void ignoreFileSizeSignal();

// Runs programs as child processes, with no shell in between: the command line is split by
// splitCommandLine, so nothing in it can start a second command. The child gets the parent's
// environment, no inherited descriptors, standard input from /dev/null, standard output and
// error in a fresh log file "zembra-process-XXXXXX.log" in the log folder (kept after the
// run), and a process group of its own, so a Ctrl-C at the terminal reaches only us and we
// stop the child ourselves.
//
// The program named by the first word is looked for as Windows looks for it: a name with a
// "/" is used as it is; otherwise the program folder first, then each folder of PATH. A name
// ending in ".exe" that is found nowhere is looked for again without that ending, so
// "arj.exe" finds arj.
class ChildProcessRunner : public ProcessRunner {
  public:
    ChildProcessRunner();

    ProcessOutcome run(const ProcessRequest& request) override;
    // Ends the running child's whole process group: SIGTERM, then SIGKILL for whatever is
    // left of it after half a second. Safe from any thread; a stop that comes while a run is
    // starting stops its child at once. Each run clears the request when it ends.
    void stop() override;
    pid_t runningProcess() const override { return group_.load(); }

    // The path a program name resolves to, or nothing.
    std::optional<std::filesystem::path> findProgram(const std::string& name) const;

    // executableFolder() unless set.
    void setProgramFolder(const std::filesystem::path& folder) { programFolder_ = folder; }
    // $TMPDIR (else /tmp) unless set.
    void setLogFolder(const std::filesystem::path& folder) { logFolder_ = folder; }

  private:
    std::filesystem::path programFolder_;
    std::filesystem::path logFolder_;
    std::atomic<bool> stopRequested_{false};
    // The process group of the running child, 0 when none runs.
    std::atomic<pid_t> group_{0};
};

}  // namespace zembra
