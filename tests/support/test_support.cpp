/*
 * Gives the tests scratch folders, whole-file reads and writes, temporary environment changes,
 * shell commands and scripted dialogs. The dialogs take their answers from queues the test fills
 * beforehand and record each request before answering. An unplanned request becomes a test failure
 * plus a harmless answer, so a run does not wait for a user.
 */
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

namespace zembra::test {

TempDir::TempDir() {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. With TMPDIR=/var/tmp the pattern is
    // /var/tmp/zembra-test-XXXXXX.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zembra-test-XXXXXX";
    // mkdtemp replaces the X's in place, so the string must be writable and afterwards holds the
    // real folder name.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    // Errors are collected here and dropped, because an exception leaving a destructor would end
    // the test program.
    std::error_code ignored;
    // Make everything writable again so that tests of read-only folders clean up too.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // A folder is visited before the iterator descends into it, so its permissions are widened
        // in time for its contents to be listed.
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(path_, ignored);
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open also leaves the stream in a failed state, so this one check covers opening and
    // writing.
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    std::ostringstream bytes;
    // An empty file makes this insertion set the fail flag on bytes, which is harmless: str()
    // still returns "".
    bytes << in.rdbuf();
    return bytes.str();
}

ScopedEnvironmentVariable::ScopedEnvironmentVariable(const std::string& name,
                                                     const std::string& value)
    : name_(name) {
    // Copied before setenv, which may invalidate the pointer. A variable set to "" is saved as an
    // empty string, distinct from one that was not set.
    if (const char* old = std::getenv(name.c_str())) {
        saved_ = old;
    }
    setenv(name.c_str(), value.c_str(), 1);
}

ScopedEnvironmentVariable::~ScopedEnvironmentVariable() {
    if (saved_) {
        setenv(name_.c_str(), saved_->c_str(), 1);
    } else {
        unsetenv(name_.c_str());
    }
}

std::string errorMessage(const std::function<void()>& action) {
    try {
        // Exceptions not derived from std::exception pass through to the caller.
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "(no error)";
}

CommandResult runCommand(const std::string& commandLine) {
    CommandResult result;
    FILE* pipe = popen((commandLine + " 2>&1").c_str(), "r");
    if (!pipe) {
        // The status keeps its initial -1, so a command that could not be started does not look
        // like success.
        result.output = "cannot run: " + commandLine;
        return result;
    }
    char buffer[4096];
    // Reads until the pipe closes, so a command with much output is not blocked on a full pipe
    // when pclose waits for it.
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) {
        result.output.append(buffer, n);
    }
    int status = pclose(pipe);
    // An exit code of 3 gives 3; a shell ended by a signal gives -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::filesystem::path programDir() {
    // Resolved through the running process, so the result does not depend on the working directory
    // or argv[0].
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

void ScriptedMessages::showMessage(const std::string& text) {
    shown_.push_back({"", text, false});
}

bool ScriptedMessages::askYesNo(const std::string& caption, const std::string& text) {
    // Recorded ahead of the empty check, so an unplanned question also appears in questions().
    shown_.push_back({caption, text, true});
    if (answers_.empty()) {
        // ADD_FAILURE marks the test failed but carries on, hence the explicit answer after it.
        ADD_FAILURE() << "unexpected question: " << caption << ": " << text;
        return false;
    }
    bool yes = answers_.front();
    answers_.pop_front();
    return yes;
}

std::vector<std::string> ScriptedMessages::messages() const {
    std::vector<std::string> texts;
    for (const Entry& e : shown_) {
        if (!e.question) {
            texts.push_back(e.text);
        }
    }
    return texts;
}

std::vector<std::string> ScriptedMessages::questions() const {
    std::vector<std::string> texts;
    for (const Entry& e : shown_) {
        if (e.question) {
            texts.push_back(e.text);
        }
    }
    return texts;
}

std::string ScriptedFolderPicker::selectFolder(const std::string& title,
                                               const std::string& fallback) {
    folderRequests_.push_back({title, fallback});
    if (folders_.empty()) {
        ADD_FAILURE() << "unexpected folder browser: " << title;
        return fallback;
    }
    std::optional<std::string> folder = folders_.front();
    folders_.pop_front();
    // A scripted cancel returns the fallback, so the caller cannot tell it from choosing that same
    // folder.
    return folder ? *folder : fallback;
}

std::optional<std::string> ScriptedFolderPicker::selectFile(const FileRequest& request) {
    fileRequests_.push_back(request);
    if (files_.empty()) {
        ADD_FAILURE() << "unexpected file-open dialog: " << request.title;
        return std::nullopt;
    }
    // Here a cancel reaches the caller as an empty optional, unlike in selectFolder.
    std::optional<std::string> file = files_.front();
    files_.pop_front();
    return file;
}

}  // namespace zembra::test
