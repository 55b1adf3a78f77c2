// Child processes without a shell.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/messages.h"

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
};

struct ProcessOutcome {
    bool started = false;
    // The exit status when the program ended normally, else -1 (killed by a signal, or not
    // started).
    int exitCode = -1;
    // The file that received the program's output; empty when it was not started.
    std::string logFile;
};

// Starts a program and waits for it, without a time limit. A program that cannot be started
// (command line too long, program not found, working folder missing) is reported to the user
// by the runner itself; the caller only learns it from the outcome.
class ProcessRunner {
  public:
    virtual ~ProcessRunner() = default;
    virtual ProcessOutcome run(const ProcessRequest& request) = 0;
};

// Runs programs as child processes, with no shell in between: the command line is split by
// splitCommandLine, so nothing in it can start a second command. The child gets the parent's
// environment, no inherited descriptors, standard input from /dev/null, and standard output
// and error in a fresh log file "zembra-process-XXXXXX.log" in the log folder, which is kept
// after the run.
//
// The program named by the first word is looked for as Windows looks for it: a name with a
// "/" is used as it is; otherwise the program folder first, then each folder of PATH. A name
// ending in ".exe" that is found nowhere is looked for again without that ending, so
// "arj.exe" finds arj.
class ChildProcessRunner : public ProcessRunner {
  public:
    explicit ChildProcessRunner(MessageService& messages);

    ProcessOutcome run(const ProcessRequest& request) override;

    // The path a program name resolves to, or nothing.
    std::optional<std::filesystem::path> findProgram(const std::string& name) const;

    // executableFolder() unless set.
    void setProgramFolder(const std::filesystem::path& folder) { programFolder_ = folder; }
    // $TMPDIR (else /tmp) unless set.
    void setLogFolder(const std::filesystem::path& folder) { logFolder_ = folder; }

  private:
    ProcessOutcome refuse(const char* message);

    MessageService& messages_;
    std::filesystem::path programFolder_;
    std::filesystem::path logFolder_;
};

}  // namespace zembra
