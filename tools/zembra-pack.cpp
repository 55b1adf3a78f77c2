// zembra-pack: one release job from the command line, through the same release-job model as
// the window's Packaging tab. See packUsage() for the options.
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <new>
#include <optional>
#include <vector>

#include "archivers/archiver_compression.h"
#include "archivers/archiver_messages.h"
#include "archivers/compression.h"
#include "cli/command_line.h"
#include "dupe/dupe_check.h"
#include "dupe/dupe_settings.h"
#include "info/info_generation.h"
#include "info/info_text.h"
#include "info/tag_rows.h"
#include "interrupt_watch.h"
#include "packaging/command_line_names.h"
#include "packaging/info_settings.h"
#include "packaging/release_job.h"
#include "packaging/release_job_values.h"
#include "packaging/release_names.h"
#include "packaging/release_paths.h"
#include "packaging/release_plan.h"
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
            try {
                copy(original);
            } catch (...) {
                // No destructor runs for a half-made object: the folder goes here.
                std::error_code ignored;
                fs::remove_all(folder_, ignored);
                throw;
            }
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
        constexpr int kWaitSeconds = 10;
        int result = sqlite3_open_v2(original.c_str(), &source, SQLITE_OPEN_READONLY, nullptr);
        std::string reason;
        if (result != SQLITE_OK) {
            reason = source ? sqlite3_errmsg(source) : sqlite3_errstr(result);
        } else if ((result = sqlite3_open(path_.c_str(), &copy)) != SQLITE_OK) {
            reason = copy ? sqlite3_errmsg(copy) : sqlite3_errstr(result);
        } else {
            sqlite3_busy_timeout(source, kWaitSeconds * 1000);
            sqlite3_backup* backup = sqlite3_backup_init(copy, "main", source, "main");
            if (!backup) {
                result = sqlite3_errcode(copy);
                reason = sqlite3_errmsg(copy);
            } else {
                const int stepped = sqlite3_backup_step(backup, -1);
                const int finished = sqlite3_backup_finish(backup);
                result = stepped == SQLITE_DONE ? finished : stepped;
                if (result != SQLITE_OK) {
                    reason = sqlite3_errstr(result);
                }
            }
            if (result == SQLITE_BUSY || result == SQLITE_LOCKED) {
                reason +=
                    " (another program holds it; waited " + std::to_string(kWaitSeconds) + " s)";
            }
        }
        sqlite3_close(copy);
        sqlite3_close(source);
        if (result != SQLITE_OK) {
            throw Error("Cannot read the settings file " + original + ": " + reason);
        }
    }

    fs::path folder_;
    std::string path_;
};

// The window's questions answered from the command line: going on into an existing target
// directory and despite the description findings only with --yes, updating nfo & diz always,
// keeping the generated files always.
// Each answer is shown as the question and its answer.
class FlagDecisions : public ReleaseDecisions {
  public:
    FlagDecisions(Terminal& terminal, bool yes, bool wait, bool resume)
        : terminal_(terminal), yes_(yes), wait_(wait), resume_(resume) {}

    bool continueIntoExistingTarget(const std::string& targetDirectory,
                                    const std::vector<std::string>& earlierDisks,
                                    const std::vector<std::string>& replacedDescriptions) override {
        targetDeclined_ = !yes_;
        terminal_.line(
            targetDirectoryQuestion(targetDirectory, earlierDisks, replacedDescriptions) +
            (yes_ ? " yes (--yes)" : " no (--yes goes on)"));
        return yes_;
    }
    bool waitForTarget(const std::string& targetDirectory, const std::string& holder) override {
        terminal_.line(targetInUseText(targetDirectory, holder) +
                       (wait_ ? " Waiting until it is done (--no-wait stops instead)..."
                              : " Stopped (--no-wait)."));
        return wait_;
    }
    bool updateInfoFiles(int volumes) override {
        terminal_.line(releaseGeneratedQuestion(volumes) + " yes");
        return true;
    }
    bool forgetGeneratedFiles() override { return false; }
    bool goOnDespiteFindings(const std::vector<release_check::Finding>& findings) override {
        for (const release_check::Finding& finding : findings) {
            terminal_.line(release_check::formatFinding(finding));
        }
        terminal_.line(std::string("The file_id.diz or the NFO break the release rules. Go on?") +
                       (yes_ ? " yes (--yes)" : " no (--yes goes on)"));
        return yes_;
    }

    bool resumeRelease(const std::vector<std::string>& disksDone,
                       const std::vector<std::string>& volumesLeft) override {
        terminal_.line(resumeReleaseQuestion(disksDone, volumesLeft) +
                       (resume_ ? " yes (--resume)" : " no (--resume goes on)"));
        return resume_;
    }

    // The question about the target directory was answered No.
    bool targetDeclined() const { return targetDeclined_; }

  private:
    Terminal& terminal_;
    // --yes: go on into an existing target directory, and despite the findings of the check.
    bool yes_;
    bool wait_;
    bool resume_;
    bool targetDeclined_ = false;
};

// --archiver wins over the archiver stored in the settings. An unknown name is a UsageError and a
// missing stored choice a plain Error, so main ends with status 2 for the first and 1 for the
// second.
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
    const int stored = settings.read(setting::kLastArchiver);
    // The cast below checks nothing, so a stored number other than 0, 1 or 2 is turned away first.
    if (stored < 0 || stored > 2) {
        throw Error(std::string(kNoCompressorMessage) + " (no archiver is chosen; use --archiver)");
    }
    return static_cast<Archiver>(stored);
}

// Returns the index that goes into volumeSizes.selected. The size may be given with or without its
// unit: for a caption 1440kb, both 1440 and 1440KB match, but 1440 kb with a space does not. Only
// the wanted text is lowered, so the first comparison relies on captions in lower case.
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

// A caption's first word is tried on all levels before an index or a whole caption. The index is
// compared as text, so with six captions 5 is taken, while 6 and 05 are refused.
int compressionChoice(const std::string& wanted, const std::vector<std::string>& captions) {
    if (const int level = compressionLevelByWord(wanted, captions); level >= 0) {
        return level;
    }
    for (size_t i = 0; i < captions.size(); ++i) {
        if (wanted == std::to_string(i) || utf8ToLower(wanted) == utf8ToLower(captions[i])) {
            return static_cast<int>(i);
        }
    }
    throw UsageError("--compression \"" + wanted + "\" is none of this archiver's levels (0 to " +
                     std::to_string(captions.size() - 1) + ", see --help)");
}

// A missing name comes back empty, which leaves it to proposeNames later. The limit counts
// characters rather than bytes, and a name that is too long is refused, not cut.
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

TextLines readNotes(const std::string& path, const char* what) {
    // Notes are read like templates, lines ending in CR LF, CR or LF, and only once, so that
    // standard input can be one. A template ends at a zero byte; notes that hold one are
    // refused, so that nothing after it is lost unseen.
    std::ifstream in(path, std::ios::binary);
    std::error_code ignored;
    if (!in || fs::is_directory(path, ignored)) {
        throw Error("Cannot open file " + path);
    }
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        throw Error("Cannot open file " + path);
    }
    if (const size_t zero = bytes.find('\0'); zero != std::string::npos) {
        size_t line = 1;
        for (size_t i = 0; i < zero; ++i) {
            if (bytes[i] == '\n' || (bytes[i] == '\r' && bytes[i + 1] != '\n')) {
                ++line;
            }
        }
        throw Error("The " + std::string(what) + " " + path + " hold a zero byte in line " +
                    std::to_string(line) + ": they are not a text file");
    }
    return splitTextLines(bytes);
}

// Refuses, before anything is made, what would only fail half-way.
void checkFolderCanBeWritten(const fs::path& folder, const std::string& what) {
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        throw Error("Cannot write into the " + what + " " + folder.string() + " (" +
                    std::strerror(errno) + ")");
    }
}

// Adds up file sizes for the dry run's disk count. A link to a file counts with the size of that
// file, but a linked folder is not entered, as links in a circle would never end. A folder that
// cannot be opened adds nothing.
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

void printDryRun(const ReleasePlan& plan, const ReleaseJobValues& fields, Archiver archiver,
                 const ChildProcessRunner& runner, Terminal& terminal) {
    const ArchiverDescription& description = descriptionOf(archiver);
    auto caption = [](const ValueOptionList& list) {
        return list.selected >= 0 ? list.captions[static_cast<size_t>(list.selected)]
                                  : std::string("(none)");
    };
    terminal.line("target directory: " + plan.targetDirectory);
    terminal.line("inner name: " + plan.innerName + "   outer name: " + plan.outerName);
    terminal.line("archiver: " + description.archiverName + "   volume size: " +
                  caption(fields.volumeSizes) + "   compression: " + caption(fields.compressions));
    // The words exactly as the archiver gets them, with the program that really runs.
    const std::vector<std::string>& words = plan.archiverRun.arguments;
    const std::optional<fs::path> found =
        words.empty() ? std::nullopt : runner.findProgram(words.front());
    terminal.line("program: " + (found ? found->string() : description.program + " (not found)"));
    for (size_t i = 1; i < words.size(); ++i) {
        terminal.line("  argument " + std::to_string(i) + ": " + words[i]);
    }
    terminal.line("working folder: " + plan.archiverRun.workingFolder);
    // Volumes hold the source's bytes before compression; the count can only be smaller.
    const int kilobytes = std::atoi(caption(fields.volumeSizes).c_str());
    const std::uintmax_t volumeBytes =
        static_cast<std::uintmax_t>(kilobytes > 0 ? kilobytes : 1440) * 1024;
    const std::uintmax_t sourceBytes = bytesIn(plan.sourceFolder, plan.recurse);
    const int disks = static_cast<int>(
        std::max<std::uintmax_t>(1, (sourceBytes + volumeBytes - 1) / volumeBytes));
    terminal.line("disks: at most " + std::to_string(disks) + " (" + std::to_string(sourceBytes) +
                  " bytes before compression)");
    std::vector<std::string> volumes;
    for (int i = 0; i < disks; ++i) {
        volumes.push_back(plan.targetDirectory + plan.innerName + volumeExtension(description, i));
    }
    for (const DiskPlan& disk : planDisks(plan, volumes)) {
        terminal.line("  " + disk.zipPath);
    }
    terminal.line(
        "each with: the volume, " + fileNamePart(plan.nfoFile) + ", " +
        fileNamePart(plan.fileIdDizFile) +
        (plan.additionalFile.empty() ? std::string() : ", " + fileNamePart(plan.additionalFile)));
    if (!plan.datedNfoCopy.empty()) {
        terminal.line("dated NFO copy: " + plan.datedNfoCopy);
    }
}

// What the inner Create would stop at, said as the real run says it: the model's refusals
// (names ARJ cannot pack, files too large for the archiver's format), and an existing target
// with the files of an earlier release (gone on with only by --yes).
bool dryRunStopsAtTheInnerPackage(const ReleaseJob& job, const ReleasePlan& plan, Archiver archiver,
                                  FlagDecisions& decisions) {
    if (const std::string refusal = job.innerRefusal(); !refusal.empty()) {
        std::fprintf(stderr, "zembra-pack: %s\n", refusal.c_str());
        return true;
    }
    const std::string& target = plan.targetDirectory;
    std::error_code error;
    if (!fs::is_directory(target, error)) {
        return false;
    }
    std::vector<std::string> replaced;
    for (const std::string& file : {plan.nfoFile, plan.fileIdDizFile}) {
        if (fs::is_regular_file(file, error)) {
            replaced.push_back(fileNamePart(file));
        }
    }
    if (decisions.continueIntoExistingTarget(
            target, earlierDisks(target, archiver, plan.innerName, plan.outerName), replaced)) {
        return false;
    }
    std::fprintf(stderr, "zembra-pack: the run would stop; --yes goes on into %s\n",
                 target.c_str());
    return true;
}

// The check of the finished release: every finding, then the verdict. Errors end the run
// with status 1, the ZIPs left for the user to look at.
int reportReleaseCheck(const OuterResult& outer, const std::string& target, Terminal& terminal) {
    if (!outer.releaseCheck) {
        throw Error("the release in " + target + " was not checked");
    }
    const release_check::ReleaseReport& report = *outer.releaseCheck;
    for (const release_check::Finding& finding : report.findings) {
        terminal.line(release_check::formatFinding(finding));
    }
    if (report.errors() > 0) {
        std::fprintf(stderr, "zembra-pack: %s; the release in %s breaks the rules\n",
                     release_check::summaryText(report.findings).c_str(), target.c_str());
        return kExitCheckErrors;
    }
    terminal.line("release made and checked: " + std::to_string(outer.zippedDisks()) + " ZIPs in " +
                  target + " (" + release_check::summaryText(report.findings) + ")");
    return 0;
}

int runPack(const PackOptions& options) {
    Terminal terminal(stdout);
    if (!options.source) {
        throw UsageError("--source is required");
    }
    // Paths on the command line are the user's, relative to where the command was started;
    // relative settings resolve against the program's folder, as in the window.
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
            registry.deleteValue(setting::kDupePassword.name);
        }
    }
    TRegStorage settings(store);

    ReleaseJobValues fields;
    fields.source = userPath(*options.source);
    if (!fs::is_directory(fields.source)) {
        throw Error("The source folder " + fields.source +
                    (fs::exists(fields.source) ? " is not a folder" : " does not exist"));
    }
    // "-" reads the notes from standard input, which only one of them can be.
    if (options.releaseNotesFile && options.installNotesFile && *options.releaseNotesFile == "-" &&
        *options.installNotesFile == "-") {
        throw UsageError("--release-notes and --install-notes cannot both read standard input");
    }
    auto notesPath = [&](const std::string& given) {
        return given == "-" ? std::string("/dev/stdin") : userPath(given);
    };
    if (options.releaseNotesFile) {
        fields.releaseNotesLines = readNotes(notesPath(*options.releaseNotesFile), "release notes");
    }
    if (options.installNotesFile) {
        fields.installNotesLines =
            readNotes(notesPath(*options.installNotesFile), "installation notes");
    }
    fields.base = options.base
                      ? userPath(*options.base)
                      : settings.readString(setting::kPackagedFolder.name, defaultBaseFolder());
    fields.target = options.target.value_or("");
    fields.inner = checkedName(options.inner, "--inner", 8);
    fields.outer = checkedName(options.outer, "--outer", 6);
    fields.recurseFolders = options.recurse.value_or(settings.read(setting::kRecurseFolders));
    fields.copyNfo = options.copyNfo.value_or(settings.read(setting::kSaveNfoInBaseFolder));
    fields.sfv = options.sfv.value_or(settings.read(setting::kWriteSfv));

    // The release job as loading it in the window makes it: the tag rows with today's date,
    // the clean templates.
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
    fields.nfo = loadCleanNfo(settings, programFolder);
    fields.fileIdDiz = loadCleanFileIdDiz(settings, programFolder);
    const Archiver archiver = chooseArchiver(options, settings);

    TerminalMessages messages(terminal);
    TerminalStatus status(terminal, options.dryRun);
    FlagDecisions decisions(terminal, options.yes, !options.noWait, options.resume);
    ChildProcessRunner runner;
    ReleaseJob job({store, settings, messages, status, runner, Clock::system(), programFolder},
                   fields);
    job.setRemembersChoices(false);
    job.setDecisions(decisions);
    if (options.jobs) {
        job.setJobs(*options.jobs);
    }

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

    const ReleasePlan plan = job.plan();
    const std::string& target = plan.targetDirectory;
    if (target.empty()) {
        throw Error(kNoTargetDirectoryMessage);
    }
    const std::string program = descriptionOf(archiver).program;
    // What would only fail half-way is refused before anything is made; a dry run shows the
    // plan first and then the same refusal.
    auto refuseWhatWouldFail = [&] {
        if (const std::string refusal = job.refusal(); !refusal.empty()) {
            throw Error(refusal);
        }
        if (!options.dryRun) {
            if (const std::string failure =
                    createDefaultBaseFolder(fields.base, job.baseDirectory());
                !failure.empty()) {
                throw Error(failure);
            }
        }
        if (!runner.findProgram(program)) {
            throw Error(archiverNotFoundMessage(program, programFolder.string()));
        }
        const fs::path targetFolder = fs::path(target).parent_path();
        std::error_code error;
        if (fs::exists(targetFolder)) {
            if (!fs::is_directory(targetFolder)) {
                throw Error("The target directory " + target + " is a file");
            }
            checkFolderCanBeWritten(targetFolder, "target directory");
        } else if (options.dryRun && isDefaultBaseFolder(fields.base) &&
                   !fs::exists(job.baseDirectory(), error)) {
            // The real run would make the default base folder first.
            fs::path existing = fs::path(job.baseDirectory()).parent_path();
            while (existing.has_parent_path() && !fs::exists(existing, error)) {
                existing = existing.parent_path();
            }
            checkFolderCanBeWritten(existing, "folder above the base folder");
        } else {
            checkFolderCanBeWritten(targetFolder.parent_path(), "base folder");
        }
        if (fields.copyNfo) {
            checkFolderCanBeWritten(plan.baseDirectory, "base folder");
        }
    };
    // Before anything is made: is the target folder's name known already? The exit status
    // when the check stops the run (a dupe, or a search that failed), else none.
    auto dupeCheckStops = [&]() -> std::optional<int> {
        if (!options.dupeCheck) {
            return std::nullopt;
        }
        // An interrupt stops the search on the server too (KILL QUERY), then the run.
        StatementCanceller canceller;
        bool interrupted = false;
        DupeCheckReport check;
        {
            InterruptWatch interrupts([&canceller] { canceller.cancel(); });
            check = checkBeforePacking(
                dupeAccount, fs::path(target).parent_path().filename().string(),
                parseDupeCheckMode(*options.dupeCheck).value_or(DupeCheckMode::Stop), &canceller);
            interrupted = interrupts.interrupted();
        }
        if (interrupted || check.cancelled) {
            throw Error("interrupted during the dupe check; nothing was made");
        }
        for (const std::string& line : check.lines) {
            if (check.stop || check.failed) {
                std::fprintf(stderr, "zembra-pack: %s\n", line.c_str());
            } else {
                terminal.line(line);
            }
        }
        if (!check.stop) {
            return std::nullopt;
        }
        return check.failed ? kExitNotMade : kExitDupe;
    };
    if (options.dryRun) {
        printDryRun(plan, fields, archiver, runner, terminal);
        if (const std::optional<int> stopped = dupeCheckStops()) {
            return *stopped;
        }
        refuseWhatWouldFail();
        return dryRunStopsAtTheInnerPackage(job, plan, archiver, decisions) ? 1 : 0;
    }
    if (const std::optional<int> stopped = dupeCheckStops()) {
        return *stopped;
    }
    refuseWhatWouldFail();
    if (interruptRequested()) {
        throw Error("interrupted; nothing was made");
    }

    // The release's disks, for the message of a run that stops.
    int volumeCount = 0;
    if (options.resume) {
        // The volumes left in the target are the inner package; nothing is packed again.
        if (const std::string problem = job.adoptVolumesInTarget(); !problem.empty()) {
            messages.showMessage(problem);
            return 1;
        }
        volumeCount = static_cast<int>(job.driver()->volumeNames().size());
    } else {
        TerminalInnerProgress innerProgress(terminal);
        job.setInnerRunListener(&innerProgress);
        const ReleaseJob::InnerResult inner = job.createInnerPackage();
        job.setInnerRunListener(nullptr);
        terminal.endBar();
        if (!inner.problem.empty()) {
            messages.showMessage(inner.problem);
        }
        // An interrupt first: the archiver it stopped ended by a signal, not by its own failure.
        if (interruptRequested()) {
            throw Error("interrupted while " + program + " ran; " + target +
                        " is as it was before the run");
        }
        if (inner.status != ReleaseJob::InnerStatus::Ran) {
            if (decisions.targetDeclined()) {
                std::fprintf(stderr, "zembra-pack: stopped; --yes goes on into %s\n",
                             target.c_str());
            }
            return 1;
        }
        if (!inner.succeeded()) {
            // What went wrong is shown above, with its cause and the archiver's log.
            return 1;
        }
        volumeCount = inner.volumeCount();
        terminal.line(std::to_string(inner.volumeCount()) + " volumes; disks tag " +
                      fields.tagRows.getTag("disks", "") + ", file_id.diz and NFO generated");
    }

    if (!job.mayCreateOuterPackage()) {
        return 1;
    }
    TerminalProgress progress(terminal);
    const OuterResult outer = job.createZips(progress);
    if (outer.stoppedByFindings) {
        std::fprintf(stderr,
                     "zembra-pack: stopped before packing: the file_id.diz or the NFO break the "
                     "release rules; --yes packs them anyway\n");
        return 1;
    }
    if (outer.cancelled || interruptRequested()) {
        std::fprintf(stderr,
                     "zembra-pack: interrupted after %d of %d disks; the volumes not zipped are "
                     "in %s\nzembra-pack: %s\n",
                     outer.zippedDisks(), volumeCount, target.c_str(),
                     describeCancelledRun(outer).c_str());
        return 1;
    }
    if (!outer.nothingFailed()) {
        throw Error(describeOuterResult(outer));
    }
    if (!outer.sfvFile.empty()) {
        terminal.line("SFV written: " + outer.sfvFile);
    }
    return reportReleaseCheck(outer, target, terminal);
}

}  // namespace
}  // namespace zembra

int main(int argc, char** argv) {
    // From the start: an interrupt stops the archiver (in a process group of its own) and the
    // run, and the settings copy is still removed on the way out.
    zembra::catchInterruptSignals();
    zembra::ignoreFileSizeSignal();
    try {
        zembra::PackOptions options;
        if (std::optional<int> status = zembra::parsePackOptions(argc, argv, options)) {
            return *status;
        }
        return zembra::runPack(options);
    } catch (const zembra::UsageError& error) {
        zembra::cli::usageError("zembra-pack", error.what());
        return zembra::kExitUsage;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "zembra-pack: not enough memory (%s), the run stopped\n",
                     std::strerror(ENOMEM));
        return 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "zembra-pack: %s\n", error.what());
        return 1;
    }
}
