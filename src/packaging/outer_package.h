// The outer package as it runs: one ZIP per disk written and read back, the volumes removed
// once their disks are complete, and what the run made, for the front ends to word.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "packaging/release_plan.h"
#include "release_check/release_check.h"

namespace zembra {

class OuterProgress;
class StatusLine;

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
    bool readBackMatches = false;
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
    // Disks (number, ZIP name) an earlier run zipped, whose volumes are gone: a run that was
    // cancelled before the volumes left.
    std::vector<std::pair<int, std::string>> disksDoneBefore;
    // Volumes that are in their ZIP, complete, but could not be removed (volume, ZIP, cause).
    struct UnremovedVolume {
        std::string volume;
        std::string zipPath;
        std::string cause;
    };
    std::vector<UnremovedVolume> unremovedVolumes;
    // The generated file_id.diz and NFO as checked before packing; with errors the run only
    // went on when the decision was to go on despite them.
    std::vector<release_check::Finding> descriptionFindings;
    bool stoppedByFindings = false;
    // The SFV written into the target directory, when one was asked for.
    std::string sfvFile;
    // The check of the finished release folder, made when the run was complete.
    std::optional<release_check::ReleaseReport> releaseCheck;

    int zippedDisks() const;
    // Every disk written is complete and no volume is left over (unless the user cancelled),
    // and the run was not stopped by the description check. True for a cancelled run too:
    // ask cancelled whether it made the whole release.
    bool nothingFailed() const;
};

// What went wrong, for the user; empty when the run is complete.
std::string describeOuterResult(const OuterResult& result);
// A cancelled run: which disks are done, and where the other volumes are.
std::string describeCancelledRun(const OuterResult& result);

// Disks named for the user by their ZIPs' names (number from 1, name), in disk order: "a01.zip",
// "a01.zip and a02.zip", "a01.zip to a05.zip" for a run without a gap, else the first few
// names and how many more.
std::string diskList(const std::vector<std::pair<int, std::string>>& disks);

// A disk that an earlier run zipped and whose volume is gone, read back for a run that goes
// on with the release: zlib inflates every entry to its size and CRC-32, the entries are the
// disk's members and no others. problem says why it is not sound, else the volume's bytes
// and those of the NFO and file_id.diz it holds are kept.
struct FinishedDisk {
    std::string problem;
    std::string volume;
    std::string nfo;
    std::string fileIdDiz;
};
FinishedDisk readFinishedDisk(const DiskPlan& disk, const std::string& nfoName,
                              const std::string& fileIdDizName);

// Zips the disks, up to jobs at once, showing them through progress and status on the
// calling thread. Volumes go in disk order, each once its ZIP and those of all disks before it
// are complete (and leave innerVolumes), so that a run that fails ends as it would one disk
// after another: the disks before the failing one done, that one's volume and all later ones
// kept (a later disk zipped meanwhile is removed whole). Returns the disks zipped, in disk
// order, up to the first that failed, and the volumes that could not be removed; the error of
// the first disk whose write failed is raised.
std::vector<DiskResult> zipOuterDisks(const std::vector<DiskPlan>& disks, int jobs,
                                      OuterProgress& progress, StatusLine& status,
                                      std::vector<std::string>& innerVolumes,
                                      std::vector<OuterResult::UnremovedVolume>& unremoved);

}  // namespace zembra
