#include "packaging/release_job.h"

#include <sys/stat.h>

#include <filesystem>

#include <algorithm>

#include <system_error>

#include "archivers/compression.h"
#include "archivers/two_digit_number.h"
#include "info/info_generation.h"
#include "info/tag_rows.h"
#include "packaging/description_files.h"
#include "packaging/release_names.h"
#include "packaging/release_paths.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/messages.h"
#include "platform/status_line.h"
#include "settings/reg_storage.h"
#include "zip/zip_writer.h"

namespace zembra {

namespace {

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

constexpr const char* kShortNameSetting = "ShortName";
constexpr const char* kDefaultShortName = "VLT";
constexpr const char* kDefaultNfoName = "tolvane98.nfo";
constexpr const char* kDefaultFileIdDizName = "file_id.diz";

// While a ZIP is written, the writer's pauses let the front end handle its events.
class ProgressEventsHost : public ZipReaderHost {
  public:
    explicit ProgressEventsHost(OuterProgress& progress) : progress_(progress) {}
    void processPendingEvents() override { progress_.processEvents(); }

  private:
    OuterProgress& progress_;
};

// Connects the writer to one run's progress and disconnects it afterwards, also when the
// run ends with an error.
class WriterProgressBinding {
  public:
    WriterProgressBinding(TZipWriter& zip, OuterProgress& progress) : zip_(zip), host_(progress) {
        zip_.SetHost(&host_);
        // ZipTotalPercentDone: the finished disks and the share of the one being written.
        zip_.OnTotalPercentDone = [&progress](TZipReader&, int percent) {
            progress.setPosition(progress.zippedDisks() * 100 + percent);
        };
    }
    ~WriterProgressBinding() {
        zip_.OnTotalPercentDone = nullptr;
        zip_.SetHost(nullptr);
    }
    WriterProgressBinding(const WriterProgressBinding&) = delete;
    WriterProgressBinding& operator=(const WriterProgressBinding&) = delete;

  private:
    TZipWriter& zip_;
    ProgressEventsHost host_;
};

void deleteFileIfPresent(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

}  // namespace

std::string targetDirectoryQuestion(const std::string& targetDirectory) {
    return "Target directory \"" + targetDirectory +
           "\" already exists (or cannot be created). Continue?";
}

std::string releaseGeneratedQuestion(int volumes) {
    return "Release generated " + std::to_string(volumes) + " files. Update nfo & diz?";
}

std::string formatDiskNumber(int n) {
    return twoDigitNumber(n);
}

ReleaseJob::ReleaseJob(const ReleaseJobServices& services, ReleaseJobFields& fields)
    : services_(services), fields_(fields), zip_(std::make_unique<TZipWriter>()) {}

ReleaseJob::~ReleaseJob() = default;

void ReleaseJob::enterProgramFolder() const {
    std::filesystem::current_path(services_.programFolder);
}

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
        if (driver_->isCreated() &&
            !services_.messages.askYesNo(kUpdateCaption, kForgetGeneratedFilesQuestion)) {
            // Selecting the current driver's button raises the selection for it, which the
            // check above ends.
            fields_.selectArchiverButton(*driverKind_);
            return;
        }
        driver_.reset();
        driverKind_.reset();
    }
    driver_ = makeCompression(archiver, services_.statusLine, services_.runner, services_.registry);
    driverKind_ = archiver;
    if (remembersChoices_) {
        services_.settings.writeInteger("LastArchiver", static_cast<int>(archiver));
    }
    driver_->fillOptionLists(fields_.volumeSizeList(), fields_.compressionList(),
                             fields_.otherOptionsField());
    lastArchiver_ = archiver;
}

void ReleaseJob::recurseChanged(bool recurse) {
    if (remembersChoices_) {
        services_.settings.writeBool("recurseFolders", recurse);
    }
}

void ReleaseJob::copyNfoChanged(bool copy) {
    if (remembersChoices_) {
        services_.settings.writeBool("SaveNFOInBaseFolder", copy);
    }
}

void ReleaseJob::proposeNames() {
    const std::string releaseName = fields_.tags().getTag("release-name", "");
    const bool targetEmpty = fields_.targetFolder().empty();
    const std::string shortName =
        targetEmpty ? services_.settings.readString(kShortNameSetting, kDefaultShortName) : "";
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

std::string ReleaseJob::targetDirectory() const {
    return zembra::targetDirectory(services_.programFolder.string(), fields_.baseFolder(),
                                   fields_.targetFolder());
}

std::string ReleaseJob::baseDirectory() const {
    return zembra::baseDirectory(services_.programFolder.string(), fields_.baseFolder());
}

std::string arjUnpackableNamesMessage(const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& name : names) {
        list += (list.empty() ? "\"" : ", \"") + name + "\"";
    }
    return "ARJ cannot pack names that begin with \".\" at the top of the source folder (it "
           "stops responding on them): " +
           list + ". Move them into a subfolder, or pack with RAR or ACE.";
}

ReleaseJob::InnerOutcome ReleaseJob::createInnerPackage() {
    InnerOutcome outcome;
    if (!driver_) {
        services_.messages.showMessage(kNoCompressorMessage);
        return outcome;
    }
    enterProgramFolder();
    const std::string target = targetDirectory();
    if (target.empty()) {
        services_.messages.showMessage(kNoTargetDirectoryMessage);
        outcome.result = InnerResult::NoTargetDirectory;
        return outcome;
    }
    if (driverKind_ == Archiver::Arj) {
        std::vector<std::string> names =
            namesArjCannotPack(fields_.sourceFolder(), fields_.recurse());
        if (!names.empty()) {
            services_.messages.showMessage(arjUnpackableNamesMessage(names));
            outcome.result = InnerResult::SourceNotPackable;
            return outcome;
        }
    }
    // Only the last level is made; the folders above it must exist.
    if (::mkdir(target.c_str(), 0777) != 0 &&
        !services_.messages.askYesNo(kUpdateCaption, targetDirectoryQuestion(target))) {
        outcome.result = InnerResult::Declined;
        return outcome;
    }
    runArchiver(target);
    outcome.result = InnerResult::Made;
    outcome.volumes = driver_->volumeCount();
    if (services_.messages.askYesNo(kUpdateCaption, releaseGeneratedQuestion(outcome.volumes))) {
        updateInfoFiles(outcome.volumes);
        outcome.infoFilesUpdated = true;
    }
    return outcome;
}

void ReleaseJob::runArchiver(const std::string& targetDirectory) {
    driver_->createInnerPackage(targetDirectory, fields_.innerName(), fields_.sourceFolder(),
                                fields_.otherOptions(), fields_.volumeSizeIndex(),
                                fields_.compressionIndex(), fields_.recurse());
}

void ReleaseJob::updateInfoFiles(int volumes) {
    TagRows& tags = fields_.tags();
    tags.changeTag("disks", formatDiskNumber(volumes));
    // As the two generate buttons do, file_id.diz first.
    fields_.setFileIdDizText(createFileIdDiz(services_.settings, tags));
    fields_.setNfoText(
        createNfo(services_.settings, tags, fields_.releaseNotes(), fields_.installNotes()));
}

bool ReleaseJob::mayCreateOuterPackage() {
    if (!driver_ || !driver_->isCreated()) {
        services_.messages.showMessage(kCreateInnerFilesFirstMessage);
        return false;
    }
    if (targetDirectory().empty()) {
        services_.messages.showMessage(kNoTargetDirectoryMessage);
        return false;
    }
    return true;
}

ReleaseJob::OuterOutcome ReleaseJob::createZips(OuterProgress& progress) {
    OuterOutcome outcome;
    StatusLine& status = services_.statusLine;
    status.setStatusText(kPreparingStatus);
    enterProgramFolder();
    const std::string target = targetDirectory();
    const std::string base = baseDirectory();
    if (target.empty() || !driver_) {
        throw Error(kNoTargetDirectoryMessage);
    }
    zip_->SetRootDir(target);
    zip_->SetDestDir(target);

    TRegStorage& settings = services_.settings;
    const std::string otherFile = settings.readString(kOtherFileSetting, "");
    const std::string additionalFile =
        otherFile.empty() ? "" : absolutePath(services_.programFolder.string(), otherFile);
    const std::string nfoName =
        fileNamePart(settings.readString(kCleanNfoSetting, kDefaultNfoName));

    const TextLines nfo = fields_.nfoText();
    saveEditorText(target + nfoName, nfo);
    if (fields_.copyNfoToBaseFolder()) {
        const CalendarDate today = services_.clock.today();
        saveEditorText(base + datedNfoFileName(today.year, today.month, today.day,
                                               fields_.tags().getTag("release-name", "")),
                       nfo);
    }
    const std::string fileIdDizName =
        fileNamePart(settings.readString(kCleanFileIdDizSetting, kDefaultFileIdDizName));
    saveEditorText(target + fileIdDizName, fields_.fileIdDizText());

    progress.setPosition(0);
    progress.setRange(100 * driver_->volumeCount());
    progress.setZippedDisks(0);

    WriterProgressBinding binding(*zip_, progress);
    for (int i = 0;; ++i) {
        // Asked afresh each time: the volumes zipped so far are gone, the later keep their
        // index.
        const std::string volume = fileNamePart(driver_->volumeName(i));
        if (volume.empty()) {
            break;
        }
        const std::string zipFileName = fields_.outerName() + formatDiskNumber(i + 1) + ".zip";
        progress.setLabel("currently zipping disk " + zipFileName);
        zip_->FilesList().clear();
        zip_->SetZipName(target + zipFileName);
        zip_->FilesList() = {volume, nfoName, fileIdDizName, additionalFile};
        status.setStatusText("internal packager: currently zipping disk " + zipFileName);
        zip_->WriteArchive();
        deleteFileIfPresent(target + volume);
        progress.setZippedDisks(progress.zippedDisks() + 1);
        ++outcome.zippedDisks;
        if (progress.cancelled()) {
            break;
        }
    }
    outcome.cancelled = progress.cancelled();
    progress.setLabel(outcome.cancelled ? kAbortedLabel : kDoneLabel);
    deleteFileIfPresent(target + nfoName);
    deleteFileIfPresent(target + fileIdDizName);
    status.setStatusText(kReadyStatus);
    return outcome;
}

}  // namespace zembra
