// The release-job model: archiver choice, name proposals, the inner package made by the
// archiver and the outer package of one ZIP per volume. The window and zembra-pack both drive
// it; it reaches them only through the seams it is given.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "packaging/inner_progress.h"
#include "packaging/outer_package.h"
#include "packaging/outer_progress.h"
#include "packaging/release_job_fields.h"
#include "packaging/release_plan.h"

namespace zembra {

class Clock;
class MessageService;
class ProcessRunner;
class RegistryStore;
class StatusLine;
class TCompression;
class TargetLock;
class TRegStorage;

// The texts the packaging steps show.
inline constexpr const char* kUpdateCaption = "Update";
inline constexpr const char* kNoCompressorMessage = "you dont have a compressor!";
inline constexpr const char* kCreateInnerFilesFirstMessage =
    "you need to create inner files first.";
inline constexpr const char* kNoTargetDirectoryMessage =
    "There is no target directory: the base folder and the target folder are both empty. "
    "Enter a target folder (or a base folder) first.";
inline constexpr const char* kForgetGeneratedFilesQuestion =
    "By changing archiver the program will forget about generated files. continue?";
inline constexpr const char* kPreparingStatus =
    "internal packager: preparing to zip the files to create the final release...";
inline constexpr const char* kAbortedLabel = "aborted. press OK to continue.";
inline constexpr const char* kDoneLabel = "done.";
inline constexpr const char* kCheckFailedLabel = "the release check found errors.";

// The question when the generated file_id.diz or NFO break the release rules.
std::string goOnDespiteFindingsQuestion(const std::vector<release_check::Finding>& findings);
// The release check's result as the window shows it: the summary, and the findings one a
// line (empty without findings).
std::string releaseCheckSummary(const std::vector<release_check::Finding>& findings);
std::string releaseCheckDetails(const std::vector<release_check::Finding>& findings);

// The question about an existing target directory; every file of an earlier release it holds
// (bare names) is listed after it, as they go once the new volumes are proven whole, and the
// description files of the configured names that are replaced.
std::string targetDirectoryQuestion(const std::string& targetDirectory,
                                    const std::vector<std::string>& earlierDisks = {},
                                    const std::vector<std::string>& replacedDescriptions = {});
// What an earlier release of these names left in folder: the volumes the archiver names for
// the inner name, the ZIPs "<outer>NN.zip", the outer name's SFV, and the job's own leftovers
// (release_check::earlierReleaseFiles); bare and sorted. Nothing else is the job's.
std::vector<std::string> earlierDisks(const std::string& folder, Archiver archiver,
                                      const std::string& innerName, const std::string& outerName);
// The question when another run holds the target directory's lock.
std::string targetInUseText(const std::string& targetDirectory, const std::string& holder);
std::string releaseGeneratedQuestion(int volumes);
// The names at the top of the source folder that ARJ cannot pack (sorted), and the message
// that refuses them.
std::vector<std::string> namesArjCannotPack(const std::string& sourceFolder, bool recurse);
std::string arjUnpackableNamesMessage(const std::vector<std::string>& names);

// The disk number in the disks tag and the outer ZIP names: the two-digit number text.
std::string formatDiskNumber(int n);

// The decisions a release job leaves to its front end, asked at the moments the
// window asks them.
class ReleaseDecisions {
  public:
    virtual ~ReleaseDecisions() = default;
    // The target directory could not be made (it exists, or the folder above is missing).
    // On Yes the earlier disks it holds (bare names) are removed once the new volumes are
    // whole, and the description files named are replaced.
    virtual bool continueIntoExistingTarget(
        const std::string& targetDirectory, const std::vector<std::string>& earlierDisks,
        const std::vector<std::string>& replacedDescriptions) = 0;
    // Another run holds the target directory (holder says which): wait until it is done?
    virtual bool waitForTarget(const std::string& targetDirectory, const std::string& holder) = 0;
    // The archiver has run and left this many volumes: put the count into the disks tag and
    // generate file_id.diz and the NFO again?
    virtual bool updateInfoFiles(int volumes) = 0;
    // Another archiver was chosen after a completed run: forget that run?
    virtual bool forgetGeneratedFiles() = 0;
    // The generated file_id.diz or NFO break the release rules (findings holds at least one
    // error): pack them anyway?
    virtual bool goOnDespiteFindings(const std::vector<release_check::Finding>& findings) = 0;
    // An earlier outer run stopped with these disks done (ZIP names) and these volumes left
    // (bare names): prove the disks and zip the volumes left as the disks they are?
    virtual bool resumeRelease(const std::vector<std::string>& disksDone,
                               const std::vector<std::string>& volumesLeft) {
        (void)disksDone;
        (void)volumesLeft;
        return false;
    }
};

// The question whether to go on with a release an earlier run stopped.
std::string resumeReleaseQuestion(const std::vector<std::string>& disksDone,
                                  const std::vector<std::string>& volumesLeft);

// The window's decisions: the "Update" questions, through the message seam.
class QuestionDecisions : public ReleaseDecisions {
  public:
    explicit QuestionDecisions(MessageService& messages) : messages_(messages) {}
    bool continueIntoExistingTarget(const std::string& targetDirectory,
                                    const std::vector<std::string>& earlierDisks,
                                    const std::vector<std::string>& replacedDescriptions) override;
    bool waitForTarget(const std::string& targetDirectory, const std::string& holder) override;
    bool updateInfoFiles(int volumes) override;
    bool forgetGeneratedFiles() override;
    bool goOnDespiteFindings(const std::vector<release_check::Finding>& findings) override;
    bool resumeRelease(const std::vector<std::string>& disksDone,
                       const std::vector<std::string>& volumesLeft) override;

  private:
    MessageService& messages_;
};

// Hears how the archiver gets on, on the thread that waits for it.
class InnerRunListener {
  public:
    virtual ~InnerRunListener() = default;
    // The archiver is about to start, and it has ended (before its volumes are proven).
    virtual void archiverStarting() {}
    virtual void archiverEnded() {}
    // About ten times a second while the archiver runs, and once when it has ended well.
    virtual void progressed(const InnerProgress& progress) = 0;
    // A volume is whole: the archiver has begun the next one, or ended well.
    virtual void volumeFinished(const FinishedVolume& volume) = 0;
};

// The result of an inner run the user stopped.
std::string innerCancelledMessage(const std::string& program);

// What the model uses of the world outside it.
struct ReleaseJobServices {
    RegistryStore& registry;  // the archivers' stored options
    TRegStorage& settings;
    MessageService& messages;
    StatusLine& statusLine;
    ProcessRunner& runner;
    const Clock& clock;
    // The folder of the program, where relative settings and the data files resolve.
    std::filesystem::path programFolder;
};

class ReleaseJob {
  public:
    // Decisions not given to a step are asked through services.messages.
    ReleaseJob(const ReleaseJobServices& services, ReleaseJobFields& fields);
    ~ReleaseJob();
    ReleaseJob(const ReleaseJob&) = delete;
    ReleaseJob& operator=(const ReleaseJob&) = delete;

    // Whether choices are written to the settings as they change (the archiver and its
    // options, recursion, the NFO copy). On for the window; zembra-pack only reads them.
    void setRemembersChoices(bool remember) { remembersChoices_ = remember; }
    // Where the decisions come from; the window's questions unless set. Not owned.
    void setDecisions(ReleaseDecisions& decisions) { decisions_ = &decisions; }
    // Who hears how the archiver gets on; none unless set. Not owned.
    void setInnerRunListener(InnerRunListener* listener) { innerListener_ = listener; }
    // How many disks the outer package zips at once, over the "jobs" setting; 0 or less: one
    // per processor.
    void setJobs(int jobs) { jobs_ = jobs; }
    // The number of disks zipped at once that the next run uses, at least 1.
    int jobs() const;

    // --- archiver choice ------------------------------------------------------------------

    // CompressionTypeChange: the archiver selected by the user or from code. The same
    // archiver again does nothing. The current driver's options are stored first; a driver
    // whose run has completed is only replaced when the decision is to forget it (otherwise
    // its button is selected again). The new driver fills the option lists.
    void selectArchiver(Archiver archiver);
    // The archiver selected last becomes none, so the next selection is taken even when it
    // names the same archiver (loading the release job).
    void forgetLastArchiver() { lastArchiver_.reset(); }
    std::optional<Archiver> lastArchiver() const { return lastArchiver_; }
    TCompression* driver() const { return driver_.get(); }
    std::optional<Archiver> driverKind() const { return driverKind_; }

    // recurseCheckBoxClick and saveNFOClick: the new state goes into the settings.
    void recurseChanged(bool recurse);
    void copyNfoChanged(bool copy);
    void writeSfvChanged(bool write);

    // The packaging tab came to the front: the empty name fields get the names proposed from
    // the release name.
    void proposeNames();

    // --- the plan -------------------------------------------------------------------------

    // What a run would do with the fields as they stand now.
    ReleasePlan plan() const;
    std::string targetDirectory() const;
    std::string baseDirectory() const;
    // Why a run cannot start with the fields as they stand (runRefusal of the plan), or empty
    // text; no archiver and no target directory are the steps' own messages.
    std::string refusal() const;
    // Why the inner package cannot start: refusal(), then names ARJ cannot pack and files the
    // archiver's format cannot hold (the source folder is read). Empty text when it can. The
    // inner Create and a dry run stop on it alike.
    std::string innerRefusal() const;

    // --- inner package --------------------------------------------------------------------

    enum class InnerStatus {
        NoCompressor,
        NoTargetDirectory,
        Refused,  // refusal() says why (problem)
        SourceNotPackable,
        Busy,  // another run holds the target directory and the decision was not to wait
        Declined,
        Ran
    };
    struct InnerResult {
        InnerStatus status = InnerStatus::NoCompressor;
        // The archiver's run, when it was asked for (status Ran).
        ProcessOutcome process;
        // The volumes found afterwards, volume 0 first, up to the first missing one.
        std::vector<std::string> volumes;
        bool infoFilesUpdated = false;
        // The user stopped the archiver (ProcessRunner::stop): what it wrote is gone and the
        // target directory is as it was; problem says "cancelled".
        bool cancelled = false;
        // What stopped the run, for the front end to show: no archiver, no target directory,
        // a refusal, another run holding the target, or after the archiver its exit status or
        // signal with its log, no volume, or volumes that are not one complete set or do not
        // hold the source folder. Empty when the run went on (or was declined).
        std::string problem;

        int volumeCount() const { return static_cast<int>(volumes.size()); }
        // The archiver ran, ended with exit status 0 and left one complete set of volumes.
        bool succeeded() const {
            return status == InnerStatus::Ran && process.succeeded() && !volumes.empty() &&
                   problem.empty();
        }
    };
    // createInnerPackageButtonClick: refuses what cannot run (innerRefusal), makes the target
    // directory (its last level) and locks it, runs the archiver into the work folder, and
    // checks what it left: a run that failed (exit status, signal, interrupt), made no volume,
    // or left volumes that are not one complete set holding the source folder ends here with
    // the problem in the result (the front end shows it), the archiver's log kept and named,
    // the earlier release untouched; nothing asks to update the NFO. After a sound run the
    // earlier release's files go, the volumes move in and the log is removed, then the update
    // decision for the volume count, on Yes the disks tag, file_id.diz and the NFO. Errors (a
    // template that cannot be read) are raised.
    InnerResult createInnerPackage();

    // --- outer package --------------------------------------------------------------------

    // createOuterPackageButtonClick's check: a driver with a completed run, a target
    // directory, and every volume of that run still in the target directory (not one the
    // target folder was changed away from); otherwise the message and false. Without a run
    // of its own, a release of the job's names that an earlier run of the outer package left
    // stopped in the target (finished disks, the volumes after them) becomes the run
    // (adoptVolumesInTarget), and createZips asks whether to go on with it; declined, it is
    // forgotten again and nothing is touched.
    bool mayCreateOuterPackage();

    // createZips: saves the two description texts into the target directory (and the dated
    // NFO copy into the base folder when asked), writes one ZIP per volume (volume, NFO,
    // file_id.diz, additional file), reads it back, deletes its volume once it holds it, and
    // the description files at the end. Up to jobs() disks are zipped at once, each by a
    // writer of its own; every ZIP is the same as when they are zipped one after another.
    // The progress hears of it on the calling thread only. Once the progress says cancelled,
    // no further disk starts, and those started finish. A disk that is not complete, or
    // volumes left that could not be zipped, end the run without "done."
    // (describeOuterResult says why); a failing step raises its error and ends the run there
    // (disks started before it finish). The volumes not zipped and the description files
    // stay.
    //
    // Before packing, the two description texts are checked against the release rules; an
    // error stops the run unless the decision is to go on. After a complete run the SFV is
    // written when asked for, and the target directory is checked as a site would check it
    // (the result's releaseCheck).
    //
    // Volumes missing at the front whose disks are all there, and volumes left after them:
    // an earlier run stopped (cancelled or killed). On the decision to go on, the finished
    // disks are proven (proveFinishedDisk, with the NFO and file_id.diz that run left in the
    // target directory, which the disks left get too) and the volumes left are zipped as the
    // disks they are, the release ending as one run would have made it; a disk that cannot be
    // proven is named in the error raised, and nothing is zipped.
    OuterResult createZips(OuterProgress& progress);

    // The volumes in the target directory become the inner run's, as if it had just made
    // them: for going on with a release another process stopped (zembra-pack --resume). The
    // disks are zipped with the NFO and file_id.diz that process saved there. The problem, or
    // empty text.
    std::string adoptVolumesInTarget();

  private:
    void updateInfoFiles(int volumes);
    // Adopts a stopped release of the job's names found in the target directory; false when
    // there is none.
    bool adoptStoppedRelease();
    std::pair<InnerStatus, std::string> innerRefusal(const ReleasePlan& planned) const;
    // Holds the target directory's lock (waiting when the decision is to wait); false with the
    // problem when another run keeps it.
    bool lockTarget(const std::string& target, std::string& problem);
    // Removes the earlier release's files from the target directory and moves the volumes
    // (full paths, updated) in from the work folder; the problem, or empty text.
    std::string moveVolumesIn(const ReleasePlan& planned, std::vector<std::string>& volumes);
    // Why the outer package cannot be made from the inner run, or empty.
    std::string outerPackageRefusal() const;
    std::vector<release_check::Finding> checkDescriptions(const ReleasePlan& planned,
                                                          const TextLines& nfo,
                                                          const TextLines& fileIdDiz,
                                                          int disks) const;
    std::optional<release_check::TagInput> tagInput() const;
    // Proves the disks an earlier run finished (done: number and ZIP name) with the volumes
    // left (full paths), for a release of disks disks, and puts their NFO and file_id.diz into
    // the target directory; raises the error naming every disk that cannot be proven.
    void proveFinishedDisks(const ReleasePlan& planned,
                            const std::vector<std::pair<int, std::string>>& done,
                            const std::vector<std::string>& left, int disks);
    void finishRelease(const ReleasePlan& planned, int disks, OuterResult& result);
    ReleaseDecisions& decisions() const { return *decisions_; }

    ReleaseJobServices services_;
    ReleaseJobFields& fields_;
    bool remembersChoices_ = true;
    QuestionDecisions questions_;
    ReleaseDecisions* decisions_ = &questions_;
    std::unique_ptr<TCompression> driver_;
    std::optional<Archiver> driverKind_;
    std::optional<Archiver> lastArchiver_;
    // The volumes of the last sound inner run, full paths.
    std::vector<std::string> innerVolumes_;
    // Held from the inner package through the release check.
    std::unique_ptr<TargetLock> lock_;
    std::optional<int> jobs_;
    InnerRunListener* innerListener_ = nullptr;
    // The volumes are another process's (adoptVolumesInTarget), with the NFO and file_id.diz
    // it saved in the target directory.
    bool adoptedRun_ = false;
};

}  // namespace zembra
