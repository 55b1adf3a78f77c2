#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/folder_picker.h"
#include "platform/messages.h"

namespace zembra::test {

// Whether this test runs under a sanitizer, which reserves far more address space than a
// memory limit (ulimit -v) leaves.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kUnderSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kUnderSanitizer = true;
#else
inline constexpr bool kUnderSanitizer = false;
#endif
#else
inline constexpr bool kUnderSanitizer = false;
#endif

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it when destroyed.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

void writeFile(const std::filesystem::path& path, const std::string& bytes);
std::string readFile(const std::filesystem::path& path);

// Sets an environment variable for the life of the object and then restores the old state.
class ScopedEnvironmentVariable {
  public:
    ScopedEnvironmentVariable(const std::string& name, const std::string& value);
    ~ScopedEnvironmentVariable();
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

  private:
    std::string name_;
    std::optional<std::string> saved_;
};

// The message of the exception that action raises, or "(no error)".
std::string errorMessage(const std::function<void()>& action);

// Runs a shell command line and gives its exit status (-1 when it did not exit normally) and
// everything it wrote to standard output and error.
struct CommandResult {
    int status = -1;
    std::string output;
};
CommandResult runCommand(const std::string& commandLine);

// The folder of the test executable, where the build puts the program's data files.
std::filesystem::path programDir();

// Answers questions from a script and records everything it was shown. A question that finds
// the script empty fails the test (and answers No).
class ScriptedMessages : public MessageService {
  public:
    struct Entry {
        std::string caption;  // empty for a message
        std::string text;
        bool question = false;
    };

    void answer(bool yes) { answers_.push_back(yes); }
    void showMessage(const std::string& text) override;
    bool askYesNo(const std::string& caption, const std::string& text) override;

    const std::vector<Entry>& shown() const { return shown_; }
    std::vector<std::string> messages() const;   // texts of plain messages, in order
    std::vector<std::string> questions() const;  // texts of questions, in order
    bool scriptUsedUp() const { return answers_.empty(); }

  private:
    std::deque<bool> answers_;
    std::vector<Entry> shown_;
};

// Answers the folder browser and the file-open dialog from a script and records every request.
// A request that finds its script empty fails the test and is answered as cancelled.
class ScriptedFolderPicker : public FolderPicker {
  public:
    struct FolderRequest {
        std::string title;
        std::string fallback;
    };

    // A folder or file to choose; nothing for the user's cancel.
    void answerFolder(std::optional<std::string> folder) { folders_.push_back(std::move(folder)); }
    void answerFile(std::optional<std::string> file) { files_.push_back(std::move(file)); }

    std::string selectFolder(const std::string& title, const std::string& fallback) override;
    std::optional<std::string> selectFile(const FileRequest& request) override;

    const std::vector<FolderRequest>& folderRequests() const { return folderRequests_; }
    const std::vector<FileRequest>& fileRequests() const { return fileRequests_; }
    bool scriptUsedUp() const { return folders_.empty() && files_.empty(); }

  private:
    std::deque<std::optional<std::string>> folders_;
    std::deque<std::optional<std::string>> files_;
    std::vector<FolderRequest> folderRequests_;
    std::vector<FileRequest> fileRequests_;
};

}  // namespace zembra::test
