#include "packaging/release_plan.h"

#include "info/tag_rows.h"
#include "packaging/release_job_fields.h"
#include "packaging/release_names.h"
#include "packaging/release_paths.h"
#include "platform/clock.h"
#include "platform/two_digit_number.h"
#include "release_check/job_files.h"
#include "settings/defaults.h"
#include "settings/reg_storage.h"

namespace zembra {

ReleasePlan planRelease(ReleaseJobFields& fields, TRegStorage& settings,
                        const std::string& programFolder, const CalendarDate& today,
                        std::optional<Archiver> archiver, const TCompression* driver) {
    ReleasePlan plan;
    plan.archiver = archiver;
    plan.sourceFolderText = fields.sourceFolder();
    plan.baseFolderText = fields.baseFolder();
    plan.targetFolderText = fields.targetFolder();
    plan.programFolder = withTrailingSlash(programFolder);
    plan.sourceFolder = withTrailingSlash(absolutePath(programFolder, fields.sourceFolder()));
    plan.targetDirectory =
        targetDirectory(programFolder, fields.baseFolder(), fields.targetFolder());
    plan.baseDirectory = baseDirectory(programFolder, fields.baseFolder());
    plan.innerName = fields.innerName();
    plan.outerName = fields.outerName();
    plan.otherOptions = fields.otherOptions();
    plan.volumeSizeIndex = fields.volumeSizeIndex();
    plan.compressionIndex = fields.compressionIndex();
    plan.recurse = fields.recurse();
    if (!plan.targetDirectory.empty()) {
        plan.workFolder = plan.targetDirectory + release_check::kWorkFolderName + "/";
    }
    if (driver && !plan.targetDirectory.empty()) {
        plan.archiverRun = driver->archiverRequest(
            plan.workFolder, plan.innerName, plan.sourceFolder, plan.otherOptions,
            plan.volumeSizeIndex, plan.compressionIndex, plan.recurse);
    }
    if (!plan.targetDirectory.empty()) {
        plan.nfoFile = plan.targetDirectory + fileNamePart(settings.read(setting::kCleanNfo));
        plan.fileIdDizFile =
            plan.targetDirectory + fileNamePart(settings.read(setting::kCleanFileIdDiz));
    }
    const std::string otherFile = settings.read(setting::kOtherFile);
    plan.additionalFile = otherFile.empty() ? "" : absolutePath(programFolder, otherFile);
    if (fields.copyNfoToBaseFolder()) {
        plan.datedNfoCopy =
            plan.baseDirectory + datedNfoFileName(today.year, today.month, today.day,
                                                  fields.tags().getTag("release-name", ""));
    }
    return plan;
}

DiskPlan planDisk(const ReleasePlan& plan, int number, const std::string& volume) {
    DiskPlan disk;
    disk.number = number;
    disk.zipPath = plan.targetDirectory + plan.outerName + twoDigitNumber(number) + ".zip";
    disk.volume = volume;
    // Full paths; zipDisk looks for their last parts among the entries of the ZIP.
    disk.members = {volume, plan.nfoFile, plan.fileIdDizFile};
    if (!plan.additionalFile.empty()) {
        disk.members.push_back(plan.additionalFile);
        // Kept apart from members as well, so zipDisk can tell the one file that may be missing
        // from those that may not.
        disk.additionalFile = plan.additionalFile;
    }
    return disk;
}

std::vector<DiskPlan> planDisks(const ReleasePlan& plan, const std::vector<std::string>& volumes) {
    std::vector<DiskPlan> disks;
    for (size_t i = 0; i < volumes.size(); ++i) {
        // The position decides the disk number: volumes[0] becomes disk 1. The volumes have to
        // come in order and without gaps.
        disks.push_back(planDisk(plan, static_cast<int>(i) + 1, volumes[i]));
    }
    return disks;
}

}  // namespace zembra
