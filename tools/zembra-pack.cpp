// zembra-pack: one release job from the command line, through the same release-job model as
// the window's Packaging tab. See packUsage() for the options.
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>

#include "archivers/archiver_compression.h"
#include "archivers/compression.h"
#include "dupe/dupe_check.h"
#include "dupe/dupe_settings.h"
#include "info/info_generation.h"
#include "info/info_text.h"
#include "info/tag_rows.h"
#include "packaging/release_job.h"
#include "packaging/release_job_values.h"
#include "packaging/release_names.h"
#include "packaging/release_paths.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/process_runner.h"
#include "platform/qt/locale.h"
#include "platform/registry.h"
#include "platform/text_case.h"
#include "settings/reg_storage.h"
#include "zembra-pack-options.h"
#include "zembra-pack-terminal.h"

namespace zembra {
namespace {

namespace fs = std::filesystem;

// A private copy of the settings store for the run: the archivers' option subkeys are made
// when they are read, and zembra-pack changes nothing in the user's settings.
class SettingsSnapshot {
  public:
    explicit SettingsSnapshot(const std::string& original) {
        std::string pattern = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                              "/zembra-pack-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw Error("Cannot make a temporary folder: " + std::string(std::strerror(errno)));
        }
        folder_ = pattern;
        path_ = (folder_ / "registry.sqlite").string();
        if (fs::exists(original)) {
            copy(original);
        }
    }
    ~SettingsSnapshot() {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    SettingsSnapshot(const SettingsSnapshot&) = delete;
    SettingsSnapshot& operator=(const SettingsSnapshot&) = delete;

    const std::string& path() const { return path_; }

  private:
    // SQLite's online backup: a consistent copy even while the window writes a setting.
    void copy(const std::string& original) {
        sqlite3* source = nullptr;
        sqlite3* copy = nullptr;
        int result = sqlite3_open_v2(original.c_str(), &source, SQLITE_OPEN_READONLY, nullptr);
        if (result == SQLITE_OK) {
            result = sqlite3_open(path_.c_str(), &copy);
        }
        if (result == SQLITE_OK) {
            sqlite3_busy_timeout(source, 10000);
            sqlite3_backup* backup = sqlite3_backup_init(copy, "main", source, "main");
            if (backup) {
                sqlite3_backup_step(backup, -1);
                sqlite3_backup_finish(backup);
            }
            result = sqlite3_errcode(copy);
        }
        sqlite3_close(copy);
        sqlite3_close(source);
        if (result != SQLITE_OK) {
            throw Error("Cannot read the settings file " + original);
        }
    }

    fs::path folder_;
    std::string path_;
};

// Passes runs on and keeps the outcome of the last one.
class RememberingRunner : public ProcessRunner {
  public:
    explicit RememberingRunner(ProcessRunner* real) : real_(real) {}
    ProcessOutcome run(const ProcessRequest& request) override {
        lastRequest = request;
        lastOutcome = real_ ? real_->run(request) : ProcessOutcome{true, 0, ""};
        return lastOutcome;
    }
    std::optional<ProcessRequest> lastRequest;
    ProcessOutcome lastOutcome;

  private:
    ProcessRunner* real_;
};

const ArchiverDescription& descriptionOf(Archiver archiver) {
    switch (archiver) {
        case Archiver::Rar:
            return rarDescription();
        case Archiver::Ace:
            return aceDescription();
        case Archiver::Arj:
            break;
    }
    return arjDescription();
}

Archiver chooseArchiver(const PackOptions& options, TRegStorage& settings) {
    if (options.archiver) {
        const std::string name = utf8ToLower(*options.archiver);
        for (Archiver archiver : {Archiver::Arj, Archiver::Rar, Archiver::Ace}) {
            if (descriptionOf(archiver).archiverName == name) {
                return archiver;
            }
        }
        throw UsageError("--archiver is arj, rar or ace, not \"" + *options.archiver + "\"");
    }
    const int stored = settings.readInteger("LastArchiver", 0);
    if (stored < 0 || stored > 2) {
        throw Error(std::string(kNoCompressorMessage) + " (no archiver is chosen; use --archiver)");
    }
    return static_cast<Archiver>(stored);
}

int volumeSizeChoice(const std::string& wanted, const std::vector<std::string>& captions) {
    for (size_t i = 0; i < captions.size(); ++i) {
        if (utf8ToLower(wanted) == captions[i] || wanted + "kb" == captions[i]) {
            return static_cast<int>(i);
        }
    }
    std::string choices;
    for (const std::string& caption : captions) {
        choices += (choices.empty() ? "" : ", ") + caption;
    }
    throw UsageError("--volume-size \"" + wanted +
                     "\" is none of this archiver's sizes: " + choices);
}

int compressionChoice(const std::string& wanted, const std::vector<std::string>& captions) {
    for (size_t i = 0; i < captions.size(); ++i) {
        if (wanted == std::to_string(i) || utf8ToLower(wanted) == utf8ToLower(captions[i])) {
            return static_cast<int>(i);
        }
    }
    throw UsageError("--compression \"" + wanted + "\" is none of this archiver's levels (0 to " +
                     std::to_string(captions.size() - 1) + ", see --help)");
}

std::string checkedName(const std::optional<std::string>& name, const char* option,
                        size_t maxLength) {
    if (!name) {
        return "";
    }
    if (utf8Length(*name) > maxLength) {
        throw UsageError(std::string(option) + " is at most " + std::to_string(maxLength) +
                         " characters: \"" + *name + "\"");
    }
    // The window's name fields turn typed letters into lower case.
    return utf8ToLower(*name);
}

TextLines readNotes(const std::string& path) {
    // Notes are read like templates, up to a zero byte, lines ending in CR LF, CR or LF.
    return loadTemplate(path);
}

// Refuses, before anything is made, what would only fail half-way.
void checkFolderCanBeWritten(const fs::path& folder, const std::string& what) {
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        throw Error("Cannot write into the " + what + " " + folder.string() + " (" +
                    std::strerror(errno) + ")");
    }
}

std::uintmax_t bytesIn(const fs::path& folder, bool recurse) {
    std::uintmax_t total = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        if (entry.is_regular_file(error)) {
            total += entry.file_size(error);
        } else if (recurse && entry.is_directory(error) && !entry.is_symlink(error)) {
            total += bytesIn(entry.path(), true);
        }
    }
    return total;
}

void printPlan(ReleaseJob& job, const ReleaseJobValues& fields, Archiver archiver,
               RememberingRunner& recorder, TRegStorage& settings, Terminal& terminal) {
    const std::string target = job.targetDirectory();
    job.runArchiver(target);
    const ArchiverDescription& description = descriptionOf(archiver);
    auto caption = [](const ValueOptionList& list) {
        return list.selected >= 0 ? list.captions[static_cast<size_t>(list.selected)]
                                  : std::string("(none)");
    };
    terminal.line("target directory: " + target);
    terminal.line("inner name: " + fields.inner + "   outer name: " + fields.outer);
    terminal.line("archiver: " + description.archiverName + "   volume size: " +
                  caption(fields.volumeSizes) + "   compression: " + caption(fields.compressions));
    if (recorder.lastRequest) {
        terminal.line("command line: " + recorder.lastRequest->commandLine);
        terminal.line("working folder: " + recorder.lastRequest->workingFolder);
    }
    // Volumes hold the source's bytes before compression; the count can only be smaller.
    const std::uintmax_t volumeBytes =
        static_cast<std::uintmax_t>(std::atoi(caption(fields.volumeSizes).c_str()) > 0
                                        ? std::atoi(caption(fields.volumeSizes).c_str())
                                        : 1440) *
        1024;
    const std::uintmax_t sourceBytes = bytesIn(fields.source, fields.recurseFolders);
    const int disks = static_cast<int>(
        std::max<std::uintmax_t>(1, (sourceBytes + volumeBytes - 1) / volumeBytes));
    const std::string nfoName =
        fileNamePart(settings.readString(kCleanNfoSetting, "tolvane98.nfo"));
    const std::string dizName =
        fileNamePart(settings.readString(kCleanFileIdDizSetting, "file_id.diz"));
    const std::string otherFile = settings.readString(kOtherFileSetting, "");
    terminal.line("disks: at most " + std::to_string(disks) + " (" + std::to_string(sourceBytes) +
                  " bytes before compression)");
    for (int disk = 1; disk <= disks; ++disk) {
        terminal.line("  " + target + fields.outer + formatDiskNumber(disk) + ".zip");
    }
    terminal.line("each with: the volume, " + nfoName + ", " + dizName +
                  (otherFile.empty() ? std::string() : ", " + fileNamePart(otherFile)));
    if (fields.copyNfo) {
        const CalendarDate today = Clock::system().today();
        terminal.line("dated NFO copy: " + job.baseDirectory() +
                      datedNfoFileName(today.year, today.month, today.day,
                                       fields.tagRows.getTag("release-name", "")));
    }
}

int runPack(const PackOptions& options) {
    Terminal terminal(stdout);
    if (options.help) {
        std::cout << packUsage();
        return 0;
    }
    if (!options.source) {
        throw UsageError("--source is required");
    }
    // Paths on the command line are the user's, relative to where the command was started;
    // the run itself works in the program's folder, as the window does.
    const std::string userFolder = fs::current_path().string();
    auto userPath = [&userFolder](const std::string& path) {
        return absolutePath(userFolder, path);
    };
    const fs::path programFolder = executableFolder();

    std::string settingsFile = RegistryStore::defaultPath();
    if (options.settingsFile) {
        settingsFile = userPath(*options.settingsFile);
        if (!fs::is_regular_file(settingsFile)) {
            throw Error("The settings file " + settingsFile + " does not exist");
        }
    }
    SettingsSnapshot snapshot(settingsFile);
    RegistryStore store(snapshot.path());
    // Only a dupe check needs the dupe account; it is read before the copy loses the password.
    DupeAccount dupeAccount;
    if (options.dupeCheck) {
        TRegStorage original(store);
        dupeAccount = dupeAccountFromSettings(original);
    }
    {
        // The run never needs the dupe password; the copy should not hold it either.
        Registry registry(store);
        if (registry.openKey(kSettingsKey, false)) {
            registry.deleteValue("dupePassword");
        }
    }
    TRegStorage settings(store);

    ReleaseJobValues fields;
    fields.source = userPath(*options.source);
    if (!fs::is_directory(fields.source)) {
        throw Error("The source folder " + fields.source +
                    (fs::exists(fields.source) ? " is not a folder" : " does not exist"));
    }
    if (options.releaseNotesFile) {
        fields.releaseNotesLines = readNotes(userPath(*options.releaseNotesFile));
    }
    if (options.installNotesFile) {
        fields.installNotesLines = readNotes(userPath(*options.installNotesFile));
    }
    fields.base =
        options.base ? userPath(*options.base) : settings.readString("packagedFolder", "");
    fields.target = options.target.value_or("");
    fields.inner = checkedName(options.inner, "--inner", 8);
    fields.outer = checkedName(options.outer, "--outer", 6);
    fields.recurseFolders = options.recurse.value_or(settings.readBool("recurseFolders", true));
    fields.copyNfo = options.copyNfo.value_or(settings.readBool("SaveNFOInBaseFolder", false));

    // The release job as loading it in the window makes it: the working folder, the tag rows
    // with today's date, the clean templates.
    fs::current_path(programFolder);
    loadTagRows(fields.tagRows, settings);
    putTodaysDate(fields.tagRows, Clock::system(), localeDateSeparator());
    for (const auto& [name, value] : options.tags) {
        if (!fields.tagRows.changeTag(name, value)) {
            std::string names;
            for (const TagRow& row : fields.tagRows.rows()) {
                names += (names.empty() ? "" : ", ") + row.name;
            }
            throw UsageError("There is no tag named \"" + name + "\"; the tags are " + names);
        }
    }
    fields.nfo = loadCleanNfo(settings);
    fields.fileIdDiz = loadCleanFileIdDiz(settings);
    const Archiver archiver = chooseArchiver(options, settings);

    TerminalMessages messages(terminal, options.yes);
    TerminalStatus status(terminal, options.dryRun);
    ChildProcessRunner childRunner(messages);
    RememberingRunner runner(options.dryRun ? nullptr : &childRunner);
    ReleaseJob job({store, settings, messages, status, runner, Clock::system(), programFolder},
                   fields);
    job.setRemembersChoices(false);

    job.selectArchiver(archiver);
    if (options.volumeSize) {
        fields.volumeSizes.selected =
            volumeSizeChoice(*options.volumeSize, fields.volumeSizes.captions);
    }
    if (options.compression) {
        fields.compressions.selected =
            compressionChoice(*options.compression, fields.compressions.captions);
    }
    if (options.otherOptions) {
        fields.otherOptionsText.text = *options.otherOptions;
    }
    job.proposeNames();
    if (fields.inner.empty()) {
        throw UsageError("No inner file name: give --inner or a release name");
    }

    const std::string target = job.targetDirectory();
    if (target.empty()) {
        throw Error(kNoTargetDirectoryMessage);
    }
    const std::string program = descriptionOf(archiver).program;
    // What would only fail half-way is refused before anything is made; a dry run shows the
    // plan first and then the same refusal.
    auto refuseWhatWouldFail = [&] {
        if (!childRunner.findProgram(program)) {
            throw Error("The archiver " + program + " cannot be found (looked in " +
                        programFolder.string() + " and on PATH)");
        }
        const fs::path targetFolder = fs::path(target).parent_path();
        if (fs::exists(targetFolder)) {
            if (!fs::is_directory(targetFolder)) {
                throw Error("The target directory " + target + " is a file");
            }
            checkFolderCanBeWritten(targetFolder, "target directory");
        } else {
            checkFolderCanBeWritten(targetFolder.parent_path(), "base folder");
        }
        if (fields.copyNfo) {
            checkFolderCanBeWritten(job.baseDirectory(), "base folder");
        }
    };
    // Before anything is made: is the target folder's name known already?
    auto dupeCheckStops = [&] {
        if (!options.dupeCheck) {
            return false;
        }
        const DupeCheckReport check = checkBeforePacking(
            dupeAccount, fs::path(target).parent_path().filename().string(),
            parseDupeCheckMode(*options.dupeCheck).value_or(DupeCheckMode::Stop));
        for (const std::string& line : check.lines) {
            if (check.stop || check.failed) {
                std::fprintf(stderr, "zembra-pack: %s\n", line.c_str());
            } else {
                terminal.line(line);
            }
        }
        return check.stop;
    };
    if (options.dryRun) {
        printPlan(job, fields, archiver, runner, settings, terminal);
        if (dupeCheckStops()) {
            return 1;
        }
        refuseWhatWouldFail();
        return 0;
    }
    if (dupeCheckStops()) {
        return 1;
    }
    refuseWhatWouldFail();

    catchInterrupt();
    const ReleaseJob::InnerOutcome inner = job.createInnerPackage();
    if (inner.result != ReleaseJob::InnerResult::Made) {
        if (messages.targetDeclined()) {
            std::fprintf(stderr, "zembra-pack: stopped; --yes goes on into %s\n", target.c_str());
        }
        return 1;
    }
    const ProcessOutcome& run = runner.lastOutcome;
    if (!run.started) {
        return 1;
    }
    if (run.exitCode != 0 || inner.volumes == 0) {
        throw Error(program +
                    (run.exitCode != 0 ? " ended with exit status " + std::to_string(run.exitCode)
                                       : std::string(" made no volume")) +
                    "; its output is in " + run.logFile);
    }
    if (interruptRequested()) {
        throw Error("Interrupted after the inner package; the volumes are in " + target);
    }
    terminal.line(std::to_string(inner.volumes) + " volumes; disks tag " +
                  fields.tagRows.getTag("disks", "") + ", file_id.diz and NFO generated");

    if (!job.mayCreateOuterPackage()) {
        return 1;
    }
    TerminalProgress progress(terminal);
    const ReleaseJob::OuterOutcome outer = job.createZips(progress);
    if (outer.cancelled) {
        std::fprintf(stderr,
                     "zembra-pack: aborted after %d of %d disks; the volumes not zipped are in "
                     "%s\n",
                     outer.zippedDisks, inner.volumes, target.c_str());
        return 1;
    }
    terminal.line("release made: " + std::to_string(outer.zippedDisks) + " ZIPs in " + target);
    return 0;
}

}  // namespace
}  // namespace zembra

int main(int argc, char** argv) {
    try {
        return zembra::runPack(
            zembra::parsePackOptions(std::vector<std::string>(argv + 1, argv + argc)));
    } catch (const zembra::UsageError& error) {
        std::fprintf(stderr, "zembra-pack: %s\n(zembra-pack --help explains the options)\n",
                     error.what());
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "zembra-pack: %s\n", error.what());
        return 1;
    }
}
