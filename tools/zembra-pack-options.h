// The command line of zembra-pack.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace zembra {

// A command line that cannot be used; the message says why.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// What the user asked for. Nothing given means: as the window would have it (the settings,
// the name proposals).
struct PackOptions {
    std::optional<std::string> source;
    std::optional<std::string> base;
    std::optional<std::string> target;
    std::optional<std::string> inner;
    std::optional<std::string> outer;
    std::optional<std::string> archiver;
    std::optional<std::string> volumeSize;
    std::optional<std::string> compression;
    std::optional<std::string> otherOptions;
    std::optional<bool> recurse;
    std::optional<bool> copyNfo;
    std::optional<bool> sfv;
    std::vector<std::pair<std::string, std::string>> tags;  // name, value; in order given
    std::optional<std::string> releaseNotesFile;
    std::optional<std::string> installNotesFile;
    std::optional<std::string> settingsFile;
    // --dupe-check: "" or "stop" (a failed check stops the run too), or "warn".
    std::optional<std::string> dupeCheck;
    // --jobs: disks zipped at once (0: one per processor).
    std::optional<int> jobs;
    bool yes = false;
    // --no-wait: refuse rather than wait when another run holds the target directory.
    bool noWait = false;
    // --resume: go on with a release an earlier run stopped (its disks done, volumes left).
    bool resume = false;
    bool dryRun = false;
};

// The exit statuses, as the help text explains them.
inline constexpr int kExitDone = 0;
inline constexpr int kExitNotMade = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitDupe = 3;
inline constexpr int kExitCheckErrors = 4;

// Parses the command line into options. Help, version and a wrong command line are printed
// and the status to end with is returned; nullopt: go on. Raises UsageError for a malformed
// --tag, --jobs or --dupe-check value.
std::optional<int> parsePackOptions(int argc, const char* const* argv, PackOptions& options);

// The level whose caption starts with the word wanted ("store", "good", "fastest": the
// caption's first word, any letter case, without its "!"), or -1.
int compressionLevelByWord(const std::string& wanted, const std::vector<std::string>& captions);

// The --help text.
std::string packUsage();

}  // namespace zembra
