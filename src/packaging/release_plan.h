// A release job as values: what a run will do, worked out once from the fields and the
// settings, and what each step made. The window and zembra-pack run the same plan.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "archivers/archiver_compression.h"
#include "platform/process_runner.h"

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

}  // namespace zembra
