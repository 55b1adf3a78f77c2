/*
 * Runs another program in a process group of its own, with its output in a log file, and reports
 * how it ended. A run splits the command line, finds the program, opens the log, starts the child
 * through posix_spawn, and waits with a regular tick for the caller's callback. A stop from the
 * caller and an interrupt signal each set an atomic flag and signal the child's group; the wait
 * loop sees the flags and gets harder after a grace. describeOutcome turns the result into text
 * and adds error lines from the log, so it must be called while the log still exists.
 */
#include "platform/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/process_log.h"

extern char** environ;

namespace zembra {

namespace {

// Nothing here sets it back: after one caught interrupt each later run is ended as well and
// reported as interrupted.
std::atomic<bool> interruptFlag{false};
// The process group of the child being waited for, 0 when none runs; read by the handler.
std::atomic<pid_t> runningChildGroup{0};
// A signal handler may touch only lock-free atomics; one with a lock inside could hang on the
// thread it interrupted.
static_assert(std::atomic<pid_t>::is_always_lock_free);

void onInterruptSignal(int) {
    interruptFlag = true;
    const pid_t group = runningChildGroup.load();
    // A negative number signals the whole group, so programs the child started are reached too.
    // The test matters, as kill with 0 would signal our own group.
    if (group > 0) {
        ::kill(-group, SIGTERM);
    }
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// One argument after the program name, starting at line[pos] (not a blank).
std::string takeArgument(const std::string& line, std::size_t& pos) {
    std::string argument;
    bool quoted = false;
    while (pos < line.size()) {
        char c = line[pos];
        // Backslashes are special only right before a quote, where each pair stands for one. Three
        // and a quote give one backslash and a literal quote; two and a quote give one backslash,
        // and the quote, left at pos, then opens or closes quoting. Anywhere else they stay as
        // they are, so a\b is kept whole.
        if (c == '\\') {
            std::size_t backslashes = 0;
            while (pos < line.size() && line[pos] == '\\') {
                ++backslashes;
                ++pos;
            }
            if (pos < line.size() && line[pos] == '"') {
                argument.append(backslashes / 2, '\\');
                if (backslashes % 2 == 1) {
                    argument += '"';
                    ++pos;
                }
            } else {
                argument.append(backslashes, '\\');
            }
        } else if (c == '"') {
            // Inside quotes a doubled quote is one literal quote and the quoting goes on.
            if (quoted && pos + 1 < line.size() && line[pos + 1] == '"') {
                argument += '"';
                pos += 2;
            } else {
                quoted = !quoted;
                ++pos;
            }
        } else if (!quoted && isBlank(c)) {
            break;
        } else {
            argument += c;
            ++pos;
        }
    }
    return argument;
}

bool isExecutableFile(const std::filesystem::path& path) {
    std::error_code error;
    // The file type is tested as well, because a folder usually passes the X_OK test too.
    return std::filesystem::is_regular_file(path, error) && access(path.c_str(), X_OK) == 0;
}

bool hasExeEnding(const std::string& name) {
    // The name must have something before the ending, as removing it from ".exe" would leave
    // nothing to look for.
    if (name.size() <= 4) {
        return false;
    }
    std::string ending = name.substr(name.size() - 4);
    for (char& c : ending) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return ending == ".exe";
}

std::filesystem::path defaultLogFolder() {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    return (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
}

// The log file, opened close-on-exec so only the child's dup2 copies reach the child.
int createLogFile(const std::filesystem::path& folder, std::string& path) {
    std::string pattern = (folder / "zembra-process-XXXXXX.log").string();
    // The 4 is the length of ".log", which mkostemps leaves alone while it fills in the X's before
    // it. The path is handed out only on success, so an empty one means there is no log.
    int fd = mkostemps(pattern.data(), 4, O_CLOEXEC);
    if (fd >= 0) {
        path = pattern;
    }
    return fd;
}

void writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        // One write may take only part of the text, so the loop goes on with the rest. Any error
        // but an interrupted call ends it silently, and the text is then incomplete.
        ssize_t written = write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Ties the spawn actions and attributes to a scope, so each way out of a run destroys them. It
// cannot be copied, as two objects would then destroy the same contents.
class SpawnSetup {
  public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions_);
        posix_spawnattr_init(&attributes_);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attributes_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    bool prepare(const std::string& workingFolder, int logFd) {
        // A Qt program may block or ignore signals; the archiver starts with the defaults.
        sigset_t none;
        sigemptyset(&none);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int signal : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGXFSZ}) {
            sigaddset(&defaults, signal);
        }
        // Process group 0 makes the child leader of a new group whose number is its pid, which the
        // kill calls with a negative pid rely on. The file actions run in the child in the order
        // they are added: descriptors above standard error are closed last, because logFd is
        // usually one of them and must first be copied to both outputs. Input from /dev/null gives
        // a program that asks a question the end of file, so it does not wait for an answer.
        return posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK |
                                                          POSIX_SPAWN_SETSIGDEF |
                                                          POSIX_SPAWN_SETPGROUP) == 0 &&
               posix_spawnattr_setpgroup(&attributes_, 0) == 0 &&
               posix_spawnattr_setsigmask(&attributes_, &none) == 0 &&
               posix_spawnattr_setsigdefault(&attributes_, &defaults) == 0 &&
               posix_spawn_file_actions_addchdir_np(&actions_, workingFolder.c_str()) == 0 &&
               posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY,
                                                0) == 0 &&
               posix_spawn_file_actions_adddup2(&actions_, logFd, STDOUT_FILENO) == 0 &&
               posix_spawn_file_actions_adddup2(&actions_, logFd, STDERR_FILENO) == 0 &&
               posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1) == 0;
    }

    const posix_spawn_file_actions_t* actions() const { return &actions_; }
    const posix_spawnattr_t* attributes() const { return &attributes_; }

  private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
};

// How long a stopped child's group has to end on SIGTERM before SIGKILL ends it.
constexpr auto kStopGrace = std::chrono::milliseconds(500);
// The longest sleep between two looks at the child and the stop flags, so it also sets how late a
// stop is noticed.
constexpr int kWaitTickMs = 100;

// The wait status of the child; -1 when waiting failed. While it runs, whileWaiting is called
// every tick, and a stop (stopping() true) ends its group: SIGTERM at once (the caller's or
// the interrupt handler's), SIGKILL after the grace. The pidfd lets the wait wake on the
// child's end and on the tick alike.
int waitForChild(pid_t pid, const std::function<void()>& whileWaiting,
                 const std::function<bool()>& stopping) {
    // Gives -1 where the kernel has no pidfd; the loop then sleeps the full tick and notices the
    // child's end up to 100 ms late.
    const int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    std::optional<std::chrono::steady_clock::time_point> stopSeen;
    int status = 0;
    for (;;) {
        // WNOHANG returns at once with 0 while the child runs, which leaves the sleeping to poll
        // below.
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid) {
            break;
        }
        if (ended < 0 && errno != EINTR) {
            status = -1;
            break;
        }
        if (stopping()) {
            const auto now = std::chrono::steady_clock::now();
            // The first look that sees the stop only notes the time; a look at least 500 ms later
            // sends SIGKILL, and so does each one after it until the child has been collected.
            if (!stopSeen) {
                stopSeen = now;
            } else if (now - *stopSeen >= kStopGrace) {
                ::kill(-pid, SIGKILL);
            }
        }
        if (pidFd >= 0) {
            pollfd fd{pidFd, POLLIN, 0};
            ::poll(&fd, 1, kWaitTickMs);
        } else {
            ::poll(nullptr, 0, kWaitTickMs);
        }
        if (whileWaiting) {
            whileWaiting();
        }
    }
    if (pidFd >= 0) {
        ::close(pidFd);
    }
    // What the archiver started in its group goes with it.
    if (stopping()) {
        ::kill(-pid, SIGKILL);
    }
    return status;
}

// Gives " (SIGTERM)" for signal 15, and nothing for a number without a name.
std::string signalName(int signal) {
    const char* name = sigabbrev_np(signal);
    return name ? std::string(" (SIG") + name + ")" : std::string();
}

// An error of 0 means there is no system error to add, and describeOutcome then shows the message
// alone.
ProcessOutcome notStarted(const char* message, int error) {
    ProcessOutcome outcome;
    outcome.notStartedMessage = message;
    outcome.startError = error;
    return outcome;
}

}  // namespace

// Takes the program name by simpler rules than the arguments: a quote only switches quoting on or
// off and is dropped, and a backslash is an ordinary character. So "my tools/zip" -r "a b", quotes
// included, gives my tools/zip, -r and a b. A blank line gives an empty list, and an argument of
// just two quotes stays as an empty string.
std::vector<std::string> splitCommandLine(const std::string& commandLine) {
    std::vector<std::string> arguments;
    std::size_t pos = 0;
    while (pos < commandLine.size() && isBlank(commandLine[pos])) {
        ++pos;
    }
    if (pos == commandLine.size()) {
        return arguments;
    }
    std::string program;
    bool quoted = false;
    for (; pos < commandLine.size(); ++pos) {
        char c = commandLine[pos];
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && isBlank(c)) {
            break;
        } else {
            program += c;
        }
    }
    arguments.push_back(std::move(program));
    for (;;) {
        while (pos < commandLine.size() && isBlank(commandLine[pos])) {
            ++pos;
        }
        if (pos == commandLine.size()) {
            return arguments;
        }
        arguments.push_back(takeArgument(commandLine, pos));
    }
}

std::filesystem::path executableFolder() {
    std::error_code error;
    std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    // Without /proc the program folder is unknown; relative names then resolve where we are.
    return error ? std::filesystem::path(".") : executable.parent_path();
}

std::string describeOutcome(const ProcessOutcome& outcome, const std::string& program) {
    if (!outcome.started) {
        std::string text = outcome.notStartedMessage.empty() ? kProcessNotStartedMessage
                                                             : outcome.notStartedMessage;
        if (!outcome.missingWorkingFolder.empty()) {
            text += " (the working folder " + outcome.missingWorkingFolder + " " +
                    (outcome.startError == ENOTDIR ? "is not a folder" : "does not exist") + ")";
        } else if (outcome.startError != 0) {
            text += " (" + program + ": " + std::strerror(outcome.startError) + ")";
        }
        return text;
    }
    std::string output =
        outcome.logFile.empty() ? std::string() : "; its output is in " + outcome.logFile;
    // Asked before interrupted, because a cancelled run has both set. For either one the log's
    // error lines are left out, since the end was asked for.
    if (outcome.cancelled) {
        return program + " was stopped: cancelled" + output;
    }
    if (outcome.interrupted) {
        return program + " was stopped: interrupted" + output;
    }
    // The program's own words for what went wrong come first.
    std::string said;
    for (const std::string& line : errorLinesInLog(outcome.logFile)) {
        said += (said.empty() ? ": \"" : ", \"") + line + "\"";
    }
    // The quoted lines go ahead of the log's name, as in: zip ended with exit status 15: "the
    // error line"; its output is in the log file.
    output = said + output;
    if (outcome.terminatingSignal != 0) {
        return program + " was ended by signal " + std::to_string(outcome.terminatingSignal) +
               signalName(outcome.terminatingSignal) + output;
    }
    if (outcome.exitCode != 0) {
        return program + " ended with exit status " + std::to_string(outcome.exitCode) + output;
    }
    // Empty text means the program ran and ended with status 0.
    return {};
}

void catchInterruptSignals() {
    struct sigaction action {};
    action.sa_handler = onInterruptSignal;
    sigemptyset(&action.sa_mask);
    // The second signal takes the default action and ends the program.
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void ignoreFileSizeSignal() {
    // With the signal ignored, a write past the file size limit fails with an error instead of
    // ending this program. Ignored signals pass to a child, which is why SpawnSetup puts this one
    // back to its default.
    std::signal(SIGXFSZ, SIG_IGN);
}

bool interruptRequested() {
    return interruptFlag;
}

ChildProcessRunner::ChildProcessRunner()
    : programFolder_(executableFolder()), logFolder_(defaultLogFolder()) {}

std::optional<std::filesystem::path> ChildProcessRunner::findProgram(
    const std::string& name) const {
    if (name.empty()) {
        return std::nullopt;
    }
    std::error_code error;
    auto lookUp = [this](const std::string& candidate) -> std::optional<std::filesystem::path> {
        // A name with a slash is a path already and is not searched for. Other names are tried in
        // the program folder first, so a program lying beside ours wins over one in PATH.
        if (candidate.find('/') != std::string::npos) {
            if (isExecutableFile(candidate)) {
                return std::filesystem::path(candidate);
            }
            return std::nullopt;
        }
        if (isExecutableFile(programFolder_ / candidate)) {
            return programFolder_ / candidate;
        }
        const char* path = std::getenv("PATH");
        std::string_view folders = path != nullptr ? path : "";
        while (!folders.empty()) {
            std::size_t end = folders.find(':');
            // Without another colon end is npos, and substr takes all that is left as the last
            // folder.
            std::string_view folder = folders.substr(0, end);
            folders = end == std::string_view::npos ? "" : folders.substr(end + 1);
            // Empty entries (the current folder) are skipped: only the program folder and
            // PATH are searched.
            if (!folder.empty() && isExecutableFile(std::filesystem::path(folder) / candidate)) {
                return std::filesystem::path(folder) / candidate;
            }
        }
        return std::nullopt;
    };
    // The name as given goes through every folder before the shorter one is tried, so "zip.exe"
    // anywhere in PATH wins over "zip" beside the program.
    std::optional<std::filesystem::path> found = lookUp(name);
    if (!found && hasExeEnding(name)) {
        found = lookUp(name.substr(0, name.size() - 4));
    }
    // The child changes to its working folder before it starts the program.
    if (found) {
        found = std::filesystem::absolute(*found, error);
    }
    return found;
}

void ChildProcessRunner::stop() {
    // The flag is set before the group is read, while run stores the group before it reads the
    // flag. Whichever comes first, at least one of the two sees the other and sends SIGTERM;
    // turning either order round could lose a stop.
    stopRequested_ = true;
    const pid_t group = group_.load();
    if (group > 0) {
        ::kill(-group, SIGTERM);
    }
}

ProcessOutcome ChildProcessRunner::run(const ProcessRequest& request) {
    // A stop asked for before the child started holds for this run; none outlives it.
    struct StopClear {
        std::atomic<bool>& flag;
        ~StopClear() { flag = false; }
    } stopClear{stopRequested_};
    if (request.commandLine.size() > kMaxCommandLineLength) {
        return notStarted(kCommandLineTooLongMessage, 0);
    }
    // Arguments given as a list are used unsplit, but the length limit above still applies to the
    // command line text.
    std::vector<std::string> arguments =
        request.arguments.empty() ? splitCommandLine(request.commandLine) : request.arguments;
    std::optional<std::filesystem::path> program;
    if (!arguments.empty()) {
        program = findProgram(arguments.front());
    }
    if (!program) {
        return notStarted(kProcessNotStartedMessage, ENOENT);
    }
    // Said as such, rather than as the program's "No such file or directory".
    if (std::error_code error; !request.workingFolder.empty() &&
                               !std::filesystem::is_directory(request.workingFolder, error)) {
        // The error number tells a path that exists but is no folder from one that is missing, and
        // describeOutcome picks its words by it.
        ProcessOutcome outcome =
            notStarted(kProcessNotStartedMessage,
                       std::filesystem::exists(request.workingFolder, error) ? ENOTDIR : ENOENT);
        outcome.missingWorkingFolder = request.workingFolder;
        return outcome;
    }

    std::string logFile;
    int logFd = createLogFile(logFolder_, logFile);
    if (logFd < 0) {
        // Losing the archiver's chatter is no reason to refuse the run.
        logFd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    } else if (!request.title.empty()) {
        writeAll(logFd, request.title + "\n");
    }

    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        // These pointers lead into the strings of arguments, which must stay unchanged until the
        // child has been started.
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    SpawnSetup setup;
    pid_t pid = 0;
    int spawnError = logFd < 0 ? errno : 0;
    if (spawnError == 0 && !setup.prepare(request.workingFolder, logFd)) {
        spawnError = errno != 0 ? errno : EINVAL;
    }
    if (spawnError == 0) {
        // The error comes back as the return value. The child starts from the path that was found,
        // but sees the name from the command line as its own first argument.
        spawnError = posix_spawn(&pid, program->c_str(), setup.actions(), setup.attributes(),
                                 argv.data(), environ);
    }
    if (logFd >= 0) {
        // The child has its own copies by now, so ours is closed whether the start worked or not.
        close(logFd);
    }
    if (spawnError != 0) {
        // Nothing ran, so no log is left behind and the outcome names none.
        if (!logFile.empty()) {
            unlink(logFile.c_str());
        }
        return notStarted(kProcessNotStartedMessage, spawnError);
    }

    runningChildGroup = pid;
    group_ = pid;
    // An interrupt or a stop that came before they could know the child.
    if (interruptFlag || stopRequested_) {
        ::kill(-pid, SIGTERM);
    }
    const int status =
        waitForChild(pid, request.whileWaiting, [this] { return interruptFlag || stopRequested_; });
    // Cleared once the child has been collected, because the system may give its number to another
    // process and a late stop would then signal a stranger.
    group_ = 0;
    runningChildGroup = 0;

    ProcessOutcome outcome;
    outcome.started = true;
    outcome.logFile = logFile;
    // Read before the return, when stopClear resets the flag. A child that ended well by itself
    // still counts as cancelled if a stop was asked for by now.
    outcome.cancelled = stopRequested_;
    outcome.interrupted = interruptFlag || outcome.cancelled;
    // A status of -1 means that waiting failed; neither branch runs then, and both fields keep
    // their initial values.
    if (status >= 0 && WIFEXITED(status)) {
        outcome.exitCode = WEXITSTATUS(status);
    } else if (status >= 0 && WIFSIGNALED(status)) {
        outcome.terminatingSignal = WTERMSIG(status);
    }
    return outcome;
}

}  // namespace zembra
