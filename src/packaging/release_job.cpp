#include "packaging/release_job.h"

#include <sys/stat.h>

#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <set>

#include <system_error>

#include "archivers/compression.h"
#include "archivers/inner_package_proof.h"
#include "archivers/volume_set.h"
#include "info/info_generation.h"
#include "info/tag_rows.h"
#include "packaging/description_files.h"
#include "packaging/disk_workers.h"
#include "packaging/info_settings.h"
#include "packaging/release_names.h"
#include "packaging/release_paths.h"
#include "packaging/run_refusals.h"
#include "packaging/target_lock.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/messages.h"
#include "platform/process_log.h"
#include "platform/processors.h"
#include "platform/status_line.h"
#include "platform/two_digit_number.h"
#include "release_check/info_file_rules.h"
#include "release_check/job_files.h"
#include "release_check/sfv.h"
#include "settings/defaults.h"
#include "settings/reg_storage.h"
#include "zip/zip_writer.h"

namespace zembra {

namespace {

void deleteFileIfPresent(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

}  // namespace

int ReleaseJob::jobs() const {
    const int wanted = jobs_.value_or(services_.settings.read(setting::kJobs));
    return wanted > 0 ? wanted : processorCount();
}

std::vector<std::string> earlierDisks(const std::string& folder, Archiver archiver,
                                      const std::string& innerName, const std::string& outerName) {
    return release_check::earlierReleaseFiles(folder,
                                              {volumeNamingOf(archiver), innerName, outerName});
}

std::string formatDiskNumber(int n) {
    return twoDigitNumber(n);
}

bool QuestionDecisions::continueIntoExistingTarget(
    const std::string& targetDirectory, const std::vector<std::string>& earlierDisks,
    const std::vector<std::string>& replacedDescriptions) {
    return messages_.askYesNo(kUpdateCaption, targetDirectoryQuestion(targetDirectory, earlierDisks,
                                                                      replacedDescriptions));
}

bool QuestionDecisions::waitForTarget(const std::string& targetDirectory,
                                      const std::string& holder) {
    return messages_.askYesNo(kUpdateCaption,
                              targetInUseText(targetDirectory, holder) + " Wait until it is done?");
}

bool QuestionDecisions::updateInfoFiles(int volumes) {
    return messages_.askYesNo(kUpdateCaption, releaseGeneratedQuestion(volumes));
}

bool QuestionDecisions::forgetGeneratedFiles() {
    return messages_.askYesNo(kUpdateCaption, kForgetGeneratedFilesQuestion);
}

bool QuestionDecisions::resumeRelease(const std::vector<std::string>& disksDone,
                                      const std::vector<std::string>& volumesLeft) {
    return messages_.askYesNo(kUpdateCaption, resumeReleaseQuestion(disksDone, volumesLeft));
}

bool QuestionDecisions::goOnDespiteFindings(const std::vector<release_check::Finding>& findings) {
    return messages_.askYesNo(kUpdateCaption, goOnDespiteFindingsQuestion(findings));
}

ReleaseJob::ReleaseJob(const ReleaseJobServices& services, ReleaseJobFields& fields)
    : services_(services), fields_(fields), questions_(services.messages) {}

ReleaseJob::~ReleaseJob() = default;

void ReleaseJob::selectArchiver(Archiver archiver) {
    if (lastArchiver_ == archiver) {
        return;
    }
    if (driver_) {
        // The current archiver's choices are kept whatever the user answers next.
        if (remembersChoices_) {
            driver_->saveOptions(fields_.otherOptions(), fields_.volumeSizeIndex(),
                                 fields_.compressionIndex());
        }
        if (driver_->isCreated() && !decisions().forgetGeneratedFiles()) {
            // Selecting the current driver's button raises the selection for it, which the
            // check above ends; the last archiver may have been forgotten since the run
            // (the release job reloaded), so it is the driver's again.
            lastArchiver_ = driverKind_;
            fields_.selectArchiverButton(*driverKind_);
            return;
        }
        driver_.reset();
        driverKind_.reset();
        innerVolumes_.clear();
        // The run it made is forgotten, and with it the hold on its target.
        lock_.reset();
    }
    driver_ = makeCompression(archiver, services_.statusLine, services_.runner, services_.registry);
    driverKind_ = archiver;
    if (remembersChoices_) {
        services_.settings.write(setting::kLastArchiver, static_cast<int>(archiver));
    }
    driver_->fillOptionLists(fields_.volumeSizeList(), fields_.compressionList(),
                             fields_.otherOptionsField());
    lastArchiver_ = archiver;
}

void ReleaseJob::recurseChanged(bool recurse) {
    if (remembersChoices_) {
        services_.settings.write(setting::kRecurseFolders, recurse);
    }
}

void ReleaseJob::copyNfoChanged(bool copy) {
    if (remembersChoices_) {
        services_.settings.write(setting::kSaveNfoInBaseFolder, copy);
    }
}

void ReleaseJob::writeSfvChanged(bool write) {
    if (remembersChoices_) {
        services_.settings.write(setting::kWriteSfv, write);
    }
}

void ReleaseJob::proposeNames() {
    const std::string releaseName = fields_.tags().getTag("release-name", "");
    const bool targetEmpty = fields_.targetFolder().empty();
    const std::string shortName = targetEmpty ? services_.settings.read(setting::kShortName) : "";
    ProposedNames names;
    if (!zembra::proposeNames(releaseName, shortName, names)) {
        return;
    }
    if (fields_.outerName().empty()) {
        fields_.setOuterName(names.outerName);
    }
    if (fields_.innerName().empty()) {
        fields_.setInnerName(names.innerName);
    }
    if (targetEmpty) {
        fields_.setTargetFolder(names.targetFolder);
    }
}

ReleasePlan ReleaseJob::plan() const {
    return planRelease(fields_, services_.settings, services_.programFolder.string(),
                       services_.clock.today(), driverKind_, driver_.get());
}

std::string ReleaseJob::targetDirectory() const {
    return zembra::targetDirectory(services_.programFolder.string(), fields_.baseFolder(),
                                   fields_.targetFolder());
}

std::string ReleaseJob::baseDirectory() const {
    return zembra::baseDirectory(services_.programFolder.string(), fields_.baseFolder());
}

std::string ReleaseJob::refusal() const {
    if (!driver_ || targetDirectory().empty()) {
        return {};
    }
    return runRefusal(plan());
}

std::string ReleaseJob::innerRefusal() const {
    if (!driver_ || targetDirectory().empty()) {
        return {};
    }
    return innerRefusal(plan()).second;
}

std::pair<ReleaseJob::InnerStatus, std::string> ReleaseJob::innerRefusal(
    const ReleasePlan& planned) const {
    if (std::string refusal = runRefusal(planned); !refusal.empty()) {
        return {InnerStatus::Refused, std::move(refusal)};
    }
    if (driverKind_ == Archiver::Arj) {
        std::vector<std::string> names = namesArjCannotPack(planned.sourceFolder, planned.recurse);
        if (!names.empty()) {
            return {InnerStatus::SourceNotPackable, arjUnpackableNamesMessage(names)};
        }
    }
    return {InnerStatus::SourceNotPackable,
            filesTooLargeMessage(*driverKind_,
                                 filesTooLarge(*driverKind_, listSourceFiles(planned.sourceFolder,
                                                                             planned.recurse)))};
}

bool ReleaseJob::lockTarget(const std::string& target, std::string& problem) {
    if (lock_ && lock_->folder() == target) {
        return true;
    }
    lock_.reset();
    std::string holder;
    lock_ = TargetLock::tryLock(target, holder);
    if (!lock_) {
        if (!decisions().waitForTarget(target, holder)) {
            problem = targetInUseText(target, holder) + " Try again once it is done.";
            return false;
        }
        services_.statusLine.setStatusText("waiting for the other run in " + target + "...");
        lock_ = TargetLock::lock(target);
    }
    return true;
}

// ARJ 3.10 for Linux never ends when a name it stores without a folder begins with ".": a
// hidden file at the top of the source folder, or a hidden folder there when it recurses.
// With the archiver's wait having no limit, the window would freeze for good.
std::vector<std::string> namesArjCannotPack(const std::string& sourceFolder, bool recurse) {
    std::vector<std::string> names;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator(sourceFolder, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        std::string name = it->path().filename().string();
        std::error_code typeError;
        if (name.starts_with(".") && (recurse || !it->is_directory(typeError))) {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

ReleaseJob::InnerResult ReleaseJob::createInnerPackage() {
    InnerResult result;
    adoptedRun_ = false;
    if (!driver_) {
        result.problem = kNoCompressorMessage;
        return result;
    }
    const ReleasePlan planned = plan();
    const std::string& target = planned.targetDirectory;
    if (target.empty()) {
        result.status = InnerStatus::NoTargetDirectory;
        result.problem = kNoTargetDirectoryMessage;
        return result;
    }
    auto stop = [&](InnerStatus status, std::string problem) {
        result.status = status;
        result.problem = std::move(problem);
        return result;
    };
    if (auto [status, refusal] = innerRefusal(planned); !refusal.empty()) {
        return stop(status, std::move(refusal));
    }
    if (std::string failure =
            createDefaultBaseFolder(planned.baseFolderText, planned.baseDirectory);
        !failure.empty()) {
        throw Error(failure);
    }
    // Only the last level is made; the folders above it must exist.
    const bool madeTarget = ::mkdir(target.c_str(), 0777) == 0;
    const int mkdirError = errno;
    if (!madeTarget && !std::filesystem::is_directory(target)) {
        // The question of an existing target would not help: there is no folder to go on in.
        throw Error("Cannot create the target directory " + target + " (" +
                    std::strerror(mkdirError) + ")");
    }
    std::string busy;
    if (!lockTarget(target, busy)) {
        return stop(InnerStatus::Busy, busy);
    }
    if (!madeTarget) {
        // Files of an earlier release would be zipped with this run's, or stay beside them.
        // Only the job's own names go, and only once the new volumes are whole.
        const std::vector<std::string> earlier =
            earlierDisks(target, *driverKind_, planned.innerName, planned.outerName);
        std::vector<std::string> replaced;
        for (const std::string& file : {planned.nfoFile, planned.fileIdDizFile}) {
            if (std::filesystem::is_regular_file(file)) {
                replaced.push_back(fileNamePart(file));
            }
        }
        if (!decisions().continueIntoExistingTarget(target, earlier, replaced)) {
            lock_.reset();
            result.status = InnerStatus::Declined;
            return result;
        }
    }
    // A work folder left by a killed run is ours to clear: we hold the lock.
    std::error_code error;
    std::filesystem::remove_all(planned.workFolder, error);
    if (error || ::mkdir(planned.workFolder.c_str(), 0777) != 0) {
        lock_.reset();
        throw Error("Cannot make the work folder " + planned.workFolder + " (" +
                    (error ? error.message() : std::string(std::strerror(errno))) + ")");
    }
    result.status = InnerStatus::Ran;
    ProcessRequest run = planned.archiverRun;
    std::optional<InnerProgressWatch> watch;
    auto report = [this, &watch] {
        const InnerProgress progress =
            watch->sample(bytesReadBy(services_.runner.runningProcess()));
        for (const FinishedVolume& volume : watch->takeFinished()) {
            innerListener_->volumeFinished(volume);
        }
        innerListener_->progressed(progress);
    };
    if (innerListener_) {
        watch.emplace(planned.workFolder, planned.innerName, volumeNamingOf(*driverKind_),
                      sourceSize(planned.sourceFolder, planned.recurse));
        run.whileWaiting = report;
    }
    if (innerListener_) {
        innerListener_->archiverStarting();
    }
    result.process = driver_->runArchiver(run, planned.workFolder, planned.innerName);
    const std::string program = planned.archiverRun.arguments.empty()
                                    ? std::string()
                                    : planned.archiverRun.arguments.front();
    result.cancelled = result.process.cancelled;
    if (watch && result.process.succeeded()) {
        watch->finish();
        report();
    }
    if (innerListener_) {
        innerListener_->archiverEnded();
    }
    for (std::string& volume : driver_->volumeNames()) {
        if (volume.empty()) {
            break;
        }
        result.volumes.push_back(std::move(volume));
    }
    result.problem = result.cancelled ? innerCancelledMessage(program)
                                      : describeOutcome(result.process, program);
    if (result.problem.empty() && result.volumes.empty()) {
        result.problem =
            program + " made no volume" +
            (result.process.logFile.empty() ? std::string()
                                            : "; its output is in " + result.process.logFile);
    }
    const bool archiverSucceeded = result.problem.empty();
    if (archiverSucceeded) {
        // Every volume the archiver made becomes a disk: a gap in the numbering, or files of
        // the inner name outside the set, would leave volumes unzipped.
        const std::string& folder = driver_->targetFolder();
        const VolumeNaming naming = volumeNamingOf(*driverKind_);
        result.problem =
            incompleteVolumeSetMessage(folder, findVolumeSet(folder, driver_->innerName(), naming),
                                       driver_->innerName(), naming);
        // An exit status of 0 proves nothing: the volumes must hold the source folder's files.
        if (result.problem.empty()) {
            result.problem = proveInnerPackage({.archiver = *driverKind_,
                                                .volumeFolder = folder,
                                                .innerName = driver_->innerName(),
                                                .sourceFolder = planned.sourceFolder,
                                                .recurse = planned.recurse,
                                                .volumeSizeIndex = planned.volumeSizeIndex})
                                 .message(folder);
        }
    }
    // The log is the archiver's own chatter, kept only when the message names it.
    // A cancelled run leaves nothing behind, its log neither.
    settleProcessLog(result.process, archiverSucceeded || result.cancelled);
    if (result.problem.empty()) {
        result.problem = moveVolumesIn(planned, result.volumes);
    }
    if (!result.problem.empty()) {
        // The earlier release stays as it was; only the work folder goes.
        std::filesystem::remove_all(planned.workFolder, error);
        driver_->forgetRun();
        driver_->volumesMovedTo(target);
        innerVolumes_.clear();
        lock_.reset();
        if (madeTarget) {
            // A folder this run made and left empty is no release; rmdir keeps one that holds
            // anything.
            ::rmdir(target.c_str());
        }
        return result;
    }
    innerVolumes_ = result.volumes;
    if (decisions().updateInfoFiles(result.volumeCount())) {
        updateInfoFiles(result.volumeCount());
        result.infoFilesUpdated = true;
    }
    return result;
}

std::string ReleaseJob::moveVolumesIn(const ReleasePlan& planned,
                                      std::vector<std::string>& volumes) {
    const std::string& target = planned.targetDirectory;
    for (const std::string& name :
         earlierDisks(target, *driverKind_, planned.innerName, planned.outerName)) {
        const std::string path = target + name;
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            return "Cannot remove " + path + " of the earlier release (" + std::strerror(errno) +
                   "); the new volumes were not moved in.";
        }
    }
    for (std::string& volume : volumes) {
        const std::string moved = target + fileNamePart(volume);
        if (::rename(volume.c_str(), moved.c_str()) != 0) {
            return "Cannot move " + volume + " into " + target + " (" + std::strerror(errno) + ")";
        }
        volume = moved;
    }
    std::error_code error;
    // What the archiver left beside its volumes (temporary files) goes with the folder.
    std::filesystem::remove_all(planned.workFolder, error);
    driver_->volumesMovedTo(target);
    return {};
}

void ReleaseJob::updateInfoFiles(int volumes) {
    TagRows& tags = fields_.tags();
    tags.changeTag("disks", formatDiskNumber(volumes));
    // As the two generate buttons do, file_id.diz first.
    fields_.setFileIdDizText(
        createFileIdDiz(cleanFileIdDizPath(services_.settings, services_.programFolder), tags));
    fields_.setNfoText(createNfo(cleanNfoPath(services_.settings, services_.programFolder), tags,
                                 fields_.releaseNotes(), fields_.installNotes()));
}

bool ReleaseJob::mayCreateOuterPackage() {
    if (const std::string refusal = this->refusal(); !refusal.empty()) {
        services_.messages.showMessage(refusal);
        return false;
    }
    if (!driver_ || (!driver_->isCreated() && !adoptStoppedRelease())) {
        services_.messages.showMessage(kCreateInnerFilesFirstMessage);
        return false;
    }
    if (targetDirectory().empty()) {
        services_.messages.showMessage(kNoTargetDirectoryMessage);
        return false;
    }
    if (const std::string refusal = outerPackageRefusal(); !refusal.empty()) {
        services_.messages.showMessage(refusal);
        return false;
    }
    return true;
}

std::string ReleaseJob::outerPackageRefusal() const {
    const std::string target = targetDirectory();
    const std::string innerFolder = driver_->targetFolder();
    std::error_code error;
    if (innerFolder != target && !std::filesystem::equivalent(innerFolder, target, error)) {
        return "The volumes of the inner package are in " + innerFolder +
               ", not in the target directory " + target +
               ". Set the target folder back, or create the inner package again.";
    }
    for (const std::string& volume : innerVolumes_) {
        struct stat st {};
        if (::stat(volume.c_str(), &st) != 0) {
            return "The volume " + volume +
                   " of the inner package is missing. Create the inner package again.";
        }
    }
    return {};
}

namespace {

// What an earlier run of the outer package left when it stopped: the disks it finished
// (number, ZIP name), whose volumes are missing at the front of volumes (by index), and the
// volumes after them.
struct StoppedRelease {
    std::vector<std::pair<int, std::string>> done;
    std::vector<std::string> left;

    // Disks done and every volume after them still there.
    bool resumable() const {
        return !done.empty() && !left.empty() &&
               std::none_of(left.begin(), left.end(),
                            [](const std::string& v) { return v.empty(); });
    }
};

StoppedRelease stoppedRelease(const ReleasePlan& planned, const std::vector<std::string>& volumes) {
    StoppedRelease stopped;
    for (std::size_t i = 0; i < volumes.size() && volumes[i].empty(); ++i) {
        const std::string zip = planDisk(planned, static_cast<int>(i) + 1, "").zipPath;
        if (!std::filesystem::is_regular_file(zip)) {
            stopped.done.clear();
            break;
        }
        stopped.done.emplace_back(static_cast<int>(i) + 1, fileNamePart(zip));
    }
    stopped.left.assign(volumes.begin() + static_cast<std::ptrdiff_t>(stopped.done.size()),
                        volumes.end());
    return stopped;
}

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        throw Error("Cannot write " + path + " (" + std::strerror(errno) + ")");
    }
}

// An error of the file_id.diz rules that only the disk count brings: the DIZ gives another
// count than the release has.
std::string diskCountProblem(const std::string& zip, const std::string& name,
                             const std::string& fileIdDiz, int disks) {
    const auto counted = release_check::checkFileIdDiz(zip, name, fileIdDiz, disks);
    const auto uncounted = release_check::checkFileIdDiz(zip, name, fileIdDiz, std::nullopt);
    for (const release_check::Finding& finding : counted) {
        const bool withoutCountToo =
            std::any_of(uncounted.begin(), uncounted.end(), [&](const auto& other) {
                return other.rule == finding.rule && other.message == finding.message;
            });
        if (finding.level == release_check::Level::Error && !withoutCountToo) {
            return zip + ": " + finding.message;
        }
    }
    return {};
}

}  // namespace

void ReleaseJob::proveFinishedDisks(const ReleasePlan& planned,
                                    const std::vector<std::pair<int, std::string>>& done,
                                    const std::vector<std::string>& left, int disks) {
    const VolumeNaming naming = volumeNamingOf(*driverKind_);
    const std::string nfoName = fileNamePart(planned.nfoFile);
    const std::string dizName = fileNamePart(planned.fileIdDizFile);
    std::error_code error;
    // Partial ZIPs of a run that was killed while it wrote them are ours: we hold the lock.
    for (const std::string& name : regularFileNames(planned.targetDirectory)) {
        if (name.starts_with("ZTW-")) {
            std::filesystem::remove(planned.targetDirectory + name, error);
        }
    }
    // The volumes of the finished disks join the volumes left in the work folder, where the
    // whole set is proven against the source folder as after the archiver's run.
    std::filesystem::remove_all(planned.workFolder, error);
    if (!std::filesystem::create_directories(planned.workFolder, error)) {
        throw Error("Cannot make the work folder " + planned.workFolder + " (" + error.message() +
                    ")");
    }
    struct RemoveWorkFolder {
        const std::string& folder;
        ~RemoveWorkFolder() {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    } removeWorkFolder{planned.workFolder};

    std::vector<std::string> unproven;
    std::optional<std::pair<std::string, std::string>> texts;
    for (const auto& [number, zip] : done) {
        const std::string volumeName = volumeFileName(planned.innerName, naming, number - 1);
        FinishedDisk disk = readFinishedDisk(
            planDisk(planned, number, planned.targetDirectory + volumeName), nfoName, dizName);
        if (disk.problem.empty() && !texts) {
            texts.emplace(disk.nfo, disk.fileIdDiz);
        } else if (disk.problem.empty() &&
                   (disk.nfo != texts->first || disk.fileIdDiz != texts->second)) {
            disk.problem = zip + " holds another NFO or file_id.diz than " + done.front().second;
        }
        if (disk.problem.empty()) {
            disk.problem = diskCountProblem(zip, dizName, disk.fileIdDiz, disks);
        }
        if (!disk.problem.empty()) {
            unproven.push_back(disk.problem);
            continue;
        }
        writeBytes(planned.workFolder + volumeName, disk.volume);
    }
    if (unproven.empty()) {
        for (const std::string& volume : left) {
            const std::string copy = planned.workFolder + fileNamePart(volume);
            if (::link(volume.c_str(), copy.c_str()) != 0) {
                std::filesystem::copy_file(volume, copy, error);
                if (error) {
                    throw Error("Cannot copy " + volume + " into the work folder (" +
                                error.message() + ")");
                }
            }
        }
        const InnerPackageProof proof =
            proveInnerPackage({.archiver = *driverKind_,
                               .volumeFolder = planned.workFolder,
                               .innerName = planned.innerName,
                               .sourceFolder = planned.sourceFolder,
                               .recurse = planned.recurse,
                               .volumeSizeIndex = planned.volumeSizeIndex});
        if (!proof.proven()) {
            unproven.push_back("the volumes in them and those left are not the inner package of " +
                               planned.sourceFolder + ": " + proof.message(planned.workFolder));
        }
    }
    if (!unproven.empty()) {
        std::string text;
        for (const std::string& problem : unproven) {
            text += (text.empty() ? "" : "; ") + problem;
        }
        throw Error("Cannot go on with the release: the finished disks cannot be proven: " + text +
                    ". Create the inner package again.");
    }
    // The disks left get the texts the finished ones hold.
    writeBytes(planned.nfoFile, texts->first);
    writeBytes(planned.fileIdDizFile, texts->second);
}

bool ReleaseJob::adoptStoppedRelease() {
    const ReleasePlan planned = plan();
    if (planned.targetDirectory.empty()) {
        return false;
    }
    std::vector<std::string> volumes =
        findVolumeSet(planned.targetDirectory, planned.innerName, volumeNamingOf(*driverKind_))
            .byIndex;
    for (std::string& volume : volumes) {
        if (!volume.empty()) {
            volume = planned.targetDirectory + volume;
        }
    }
    return stoppedRelease(planned, volumes).resumable() && adoptVolumesInTarget().empty();
}

std::string ReleaseJob::adoptVolumesInTarget() {
    if (!driver_) {
        return kNoCompressorMessage;
    }
    const ReleasePlan planned = plan();
    if (planned.targetDirectory.empty()) {
        return kNoTargetDirectoryMessage;
    }
    const VolumeSet set =
        findVolumeSet(planned.targetDirectory, planned.innerName, volumeNamingOf(*driverKind_));
    std::vector<std::string> present;
    for (const std::string& name : set.byIndex) {
        if (!name.empty()) {
            present.push_back(planned.targetDirectory + name);
        }
    }
    if (present.empty()) {
        return "There are no volumes of " + planned.innerName + " left in " +
               planned.targetDirectory + " to go on with.";
    }
    driver_->adoptRun(planned.targetDirectory, planned.innerName);
    innerVolumes_ = present;
    adoptedRun_ = true;
    return {};
}

OuterResult ReleaseJob::createZips(OuterProgress& progress) {
    OuterResult result;
    StatusLine& status = services_.statusLine;
    status.setStatusText(kPreparingStatus);
    const ReleasePlan planned = plan();
    if (planned.targetDirectory.empty() || !driver_) {
        throw Error(kNoTargetDirectoryMessage);
    }
    if (const std::string refusal = outerPackageRefusal(); !refusal.empty()) {
        throw Error(refusal);
    }
    std::string busy;
    if (!lockTarget(planned.targetDirectory, busy)) {
        throw Error(busy);
    }
    // The lock goes with the run, whichever way it ends.
    struct Unlock {
        std::unique_ptr<TargetLock>& lock;
        ~Unlock() { lock.reset(); }
    } unlock{lock_};

    // The volumes there are now, by index. The last one gives the release's disk count, also
    // when the first disks were zipped (and their volumes deleted) by a run that stopped.
    const std::vector<std::string> volumes = driver_->volumeNames();
    const int disks = static_cast<int>(volumes.size());
    const StoppedRelease stopped = stoppedRelease(planned, volumes);
    const std::vector<std::pair<int, std::string>>& doneBefore = stopped.done;
    const std::vector<std::string>& left = stopped.left;
    result.disksDoneBefore = doneBefore;
    const bool resumable = stopped.resumable();
    bool resuming = false;
    if (resumable) {
        std::vector<std::string> doneNames;
        for (const auto& [number, zip] : doneBefore) {
            doneNames.push_back(zip);
        }
        std::vector<std::string> leftNames;
        for (const std::string& volume : left) {
            leftNames.push_back(fileNamePart(volume));
        }
        resuming = decisions().resumeRelease(doneNames, leftNames);
    }
    if (resumable && !resuming && adoptedRun_) {
        // Found in the target, not made by this job's own run: declined, the stopped release
        // stays as it is and is not taken as the run.
        driver_->forgetRun();
        innerVolumes_.clear();
        adoptedRun_ = false;
        result.cancelled = true;
        result.volumesLeft = left;
        progress.setLabel(kAbortedLabel);
        status.setStatusText(kReadyStatus);
        return result;
    }
    if (resuming) {
        proveFinishedDisks(planned, doneBefore, left, disks);
    } else if (adoptedRun_) {
        // The volumes of another process's run: the texts are the ones it saved here.
        for (const std::string& file : {planned.nfoFile, planned.fileIdDizFile}) {
            if (!std::filesystem::is_regular_file(file)) {
                throw Error("Cannot go on with the release: " + file +
                            ", which the run that stopped saved for its disks, is missing. "
                            "Create the inner package again.");
            }
        }
    } else {
        const TextLines nfo = fields_.nfoText();
        const TextLines fileIdDiz = fields_.fileIdDizText();
        result.descriptionFindings = checkDescriptions(planned, nfo, fileIdDiz, disks);
        if (release_check::hasErrors(result.descriptionFindings) &&
            !decisions().goOnDespiteFindings(result.descriptionFindings)) {
            result.stoppedByFindings = true;
            status.setStatusText(kReadyStatus);
            return result;
        }
        saveEditorText(planned.nfoFile, nfo);
        if (!planned.datedNfoCopy.empty()) {
            saveEditorText(planned.datedNfoCopy, nfo);
        }
        saveEditorText(planned.fileIdDizFile, fileIdDiz);
    }

    // The disks zipped now: volume 0 first (going on: the first volume left, as the disk it
    // is), up to the first missing one.
    std::vector<DiskPlan> plans;
    for (std::size_t i = resuming ? doneBefore.size() : 0; i < volumes.size(); ++i) {
        if (volumes[i].empty()) {
            break;
        }
        plans.push_back(planDisk(planned, static_cast<int>(i) + 1, volumes[i]));
    }
    progress.setPosition(0);
    progress.setZippedDisks(0);
    result.disks =
        zipOuterDisks(plans, jobs(), progress, status, innerVolumes_, result.unremovedVolumes);
    for (const DiskResult& disk : result.disks) {
        if (!disk.complete()) {
            // As a failing step: the label and the status keep their texts, this volume, the
            // later ones and the description files stay.
            return result;
        }
    }
    result.cancelled = progress.cancelled();
    for (std::string& left : driver_->volumeNames()) {
        if (!left.empty()) {
            result.volumesLeft.push_back(std::move(left));
        }
    }
    // The description files go first: the check sees the release as it leaves.
    deleteFileIfPresent(planned.nfoFile);
    deleteFileIfPresent(planned.fileIdDizFile);
    if (result.nothingFailed() && !result.cancelled) {
        // A run that zipped nothing (the release was finished before) leaves the SFV as it is.
        finishRelease(planned, plans.empty() ? 0 : disks, result);
    }
    // Volumes left that the run could not reach: every disk made is sound, but the release
    // is not complete, so no "done."; nor when the release check found errors.
    if (result.nothingFailed()) {
        const bool checkFailed = result.releaseCheck && result.releaseCheck->errors() > 0;
        progress.setLabel(result.cancelled ? kAbortedLabel
                          : checkFailed    ? kCheckFailedLabel
                                           : kDoneLabel);
    }
    status.setStatusText(kReadyStatus);
    return result;
}

std::optional<release_check::TagInput> ReleaseJob::tagInput() const {
    std::vector<std::pair<std::string, std::string>> rows;
    for (const TagRow& row : fields_.tags().rows()) {
        rows.emplace_back(row.name, row.value);
    }
    try {
        return release_check::tagInputFromUtf8(
            rows, joinTextLines(loadCleanFileIdDiz(services_.settings, services_.programFolder)),
            joinTextLines(loadCleanNfo(services_.settings, services_.programFolder)));
    } catch (const Error&) {
        // Without the clean templates only the cut-value warning is lost; the texts the user
        // edited are checked all the same.
        return std::nullopt;
    }
}

std::vector<release_check::Finding> ReleaseJob::checkDescriptions(const ReleasePlan& planned,
                                                                  const TextLines& nfo,
                                                                  const TextLines& fileIdDiz,
                                                                  int disks) const {
    release_check::DescriptionTexts texts;
    texts.folder = planned.targetDirectory;
    texts.fileIdDizName = fileNamePart(planned.fileIdDizFile);
    texts.fileIdDiz = editorTextBytes(fileIdDiz);
    texts.nfoName = fileNamePart(planned.nfoFile);
    texts.nfo = editorTextBytes(nfo);
    if (disks > 0) {
        texts.diskCount = disks;
    }
    texts.tags = tagInput();
    return release_check::checkDescriptionTexts(texts);
}

void ReleaseJob::finishRelease(const ReleasePlan& planned, int disks, OuterResult& result) {
    StatusLine& status = services_.statusLine;
    if (fields_.writeSfv() && disks > 0) {
        // Every ZIP of the release, also those made by an earlier run that stopped.
        std::vector<std::string> zips;
        for (int n = 1; n <= disks; ++n) {
            zips.push_back(fileNamePart(planDisk(planned, n, "").zipPath));
        }
        // A disk read back by this run gives the CRC-32 of that read while its ZIP is the
        // file read; the others are read now.
        const auto known = [&](const std::string& name) -> std::optional<std::uint32_t> {
            for (const DiskResult& disk : result.disks) {
                if (disk.zipCheck && fileNamePart(disk.zipPath) == name) {
                    return release_check::fileCrc32WhileSame(*disk.zipCheck, disk.zipPath);
                }
            }
            return std::nullopt;
        };
        result.sfvFile = release_check::writeSfv(planned.targetDirectory,
                                                 release_check::sfvFileName(planned.outerName),
                                                 zips, "Zembra", known)
                             .string();
    }
    status.setStatusText("internal packager: checking the release...");
    release_check::ReleaseCheckOptions options;
    std::error_code error;
    if (!planned.additionalFile.empty() &&
        std::filesystem::is_regular_file(planned.additionalFile, error)) {
        options.additionalFileName = fileNamePart(planned.additionalFile);
    }
    options.tags = tagInput();
    // The disks of this run were read back by zlib before their volumes went.
    for (const DiskResult& disk : result.disks) {
        if (disk.zipCheck) {
            options.checkedZips.emplace(fileNamePart(disk.zipPath), *disk.zipCheck);
        }
    }
    result.releaseCheck = release_check::checkReleaseFolder(planned.targetDirectory, options);
}

}  // namespace zembra
