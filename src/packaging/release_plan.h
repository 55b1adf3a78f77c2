// A release job as values: what a run will do, worked out once from the fields and the
// settings, and what each step made. The window and zembra-pack run the same plan.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "archivers/archiver_compression.h"
#include "platform/process_runner.h"
#include "release_check/release_check.h"

namespace zembra {

class ReleaseJobFields;
class TRegStorage;
struct CalendarDate;

// One disk of the outer package: its ZIP and what goes into it, in this order: the volume,
// the NFO, the file_id.diz, the additional file (when one is set). Absolute paths.
struct DiskPlan {
    int number = 0;  // from 1
    std::string zipPath;
    std::string volume;
    std::vector<std::string> members;
    // Left out without a message when the file does not exist.
    std::string additionalFile;
};

struct ReleasePlan {
    // None when no archiver is selected.
    std::optional<Archiver> archiver;
    // The folder fields as typed.
    std::string sourceFolderText;
    std::string baseFolderText;
    std::string targetFolderText;
    // Relative folders and files resolve here, never through the working folder.
    std::string programFolder;
    // Absolute, ending in "/"; the archiver's working folder.
    std::string sourceFolder;
    // Absolute, ending in "/"; empty when the base and the target folder are both empty.
    std::string targetDirectory;
    std::string baseDirectory;
    // The job's own hidden folder inside the target directory, ending in "/".
    std::string workFolder;
    std::string innerName;
    std::string outerName;
    // The archiver's options as the packaging tab holds them (indexes -1 for none).
    std::string otherOptions;
    int volumeSizeIndex = -1;
    int compressionIndex = -1;
    bool recurse = true;
    // The archiver's run: command line, the words it gets and the working folder (empty
    // without an archiver). It writes its volumes into the work folder inside the target
    // directory; they go into the target directory once they are proven whole.
    ProcessRequest archiverRun;
    // The description files saved into the target directory for the outer package.
    std::string nfoFile;
    std::string fileIdDizFile;
    // Absolute; empty when the setting names none.
    std::string additionalFile;
    // The dated NFO copy in the base folder; empty when none is wanted.
    std::string datedNfoCopy;
};

// Works the plan out from the fields as they stand (only read) and the settings; today names
// the dated NFO copy. The driver, when there is one, gives the archiver's command line.
ReleasePlan planRelease(ReleaseJobFields& fields, TRegStorage& settings,
                        const std::string& programFolder, const CalendarDate& today,
                        std::optional<Archiver> archiver, const TCompression* driver);

// Disk number (from 1) holding the volume (a full path).
DiskPlan planDisk(const ReleasePlan& plan, int number, const std::string& volume);
// The disks for the given volumes (full paths, volume 0 first).
std::vector<DiskPlan> planDisks(const ReleasePlan& plan, const std::vector<std::string>& volumes);

// A member that did not go into its ZIP, and why.
struct SkippedMember {
    std::string path;
    std::string cause;
    // False for the additional file, which may be missing.
    bool required = true;
};

struct DiskResult {
    int number = 0;
    std::string zipPath;
    std::string volume;
    // Members compressed into the ZIP by this run.
    std::vector<std::string> added;
    std::vector<SkippedMember> skipped;
    // The ZIP was read back by zlib and every member that exists on disk is in it with its
    // size and CRC-32; readBackProblem says what did not match otherwise.
    bool readBack = false;
    std::string readBackProblem;
    // That read-back, for the release check to use rather than read the ZIP again.
    std::shared_ptr<const release_check::CheckedZip> zipCheck;

    // Every member that must be there is in the ZIP and the ZIP reads back: the volume may
    // go.
    bool complete() const;
};

// While a disk is written: the percent of its ZIP, and the pauses in which the front end
// handles its events.
struct DiskProgress {
    std::function<void(int percent)> percentDone;
    std::function<void()> processEvents;
    // The ZIP is written and closed, and is about to be read back.
    std::function<void(const std::string& zipPath)> written;
};

// Writes one disk's ZIP new (an earlier file of its name is replaced) with a writer of its own and
// reads it back. A write that fails raises its error after the writer's clean-up; the result is
// then not returned.
DiskResult zipDisk(const DiskPlan& disk, const DiskProgress& progress = {});

struct OuterResult {
    std::vector<DiskResult> disks;
    bool cancelled = false;
    // Volumes of the inner package still in the target directory after the run.
    std::vector<std::string> volumesLeft;
    // The generated file_id.diz and NFO as checked before packing; with errors the run only
    // went on when the decision was to go on despite them.
    std::vector<release_check::Finding> descriptionFindings;
    bool stoppedByFindings = false;
    // The SFV written into the target directory, when one was asked for.
    std::string sfvFile;
    // The check of the finished release folder, made when the run was complete.
    std::optional<release_check::ReleaseReport> releaseCheck;

    int zippedDisks() const;
    // Every disk complete and no volume left over (unless the user cancelled), and the run
    // not stopped by the description check.
    bool complete() const;
};

// What went wrong, for the user; empty when the run is complete.
std::string describeOuterResult(const OuterResult& result);
// A cancelled run: which disks are done, and where the other volumes are.
std::string describeCancelledRun(const OuterResult& result);

// Disks named for the user by their ZIPs' names (number from 1, name), in disk order: "a01.zip",
// "a01.zip and a02.zip", "a01.zip to a05.zip" for a run without a gap, else the first few
// names and how many more.
std::string diskList(const std::vector<std::pair<int, std::string>>& disks);

}  // namespace zembra
