#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/messages.h"

namespace zembra::test {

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

}  // namespace zembra::test
