// The release-job model: archiver choice, name proposals, the inner package made by the
// archiver and the outer package of one ZIP per volume. The window and zembra-pack both drive
// it; it reaches them only through the seams it is given.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "packaging/release_job_fields.h"

namespace zembra {

class Clock;
class MessageService;
class ProcessRunner;
class RegistryStore;
class StatusLine;
class TCompression;
class TRegStorage;
class TZipWriter;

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

std::string targetDirectoryQuestion(const std::string& targetDirectory);
std::string releaseGeneratedQuestion(int volumes);
// The names at the top of the source folder that ARJ cannot pack, or empty.
std::string arjUnpackableNamesMessage(const std::vector<std::string>& names);

// The disk number in the disks tag and the outer ZIP names: the two-digit number text.
std::string formatDiskNumber(int n);

// The settings naming the files of the outer package.
inline constexpr const char* kOtherFileSetting = "otherFile";

// What the model uses of the world outside it.
struct ReleaseJobServices {
    RegistryStore& registry;  // the archivers' stored options
    TRegStorage& settings;
    MessageService& messages;
    StatusLine& statusLine;
    ProcessRunner& runner;
    const Clock& clock;
    // The folder of the program: the working folder of every run, where relative settings
    // and the data files resolve.
    std::filesystem::path programFolder;
};

class ReleaseJob {
  public:
    ReleaseJob(const ReleaseJobServices& services, ReleaseJobFields& fields);
    ~ReleaseJob();
    ReleaseJob(const ReleaseJob&) = delete;
    ReleaseJob& operator=(const ReleaseJob&) = delete;

    // Whether choices are written to the settings as they change (the archiver and its
    // options, recursion, the NFO copy). On for the window; zembra-pack only reads them.
    void setRemembersChoices(bool remember) { remembersChoices_ = remember; }

    // --- archiver choice ------------------------------------------------------------------

    // CompressionTypeChange: the archiver selected by the user or from code. The same
    // archiver again does nothing. The current driver's options are stored first; a driver
    // whose run has completed is only replaced after a Yes to the "Update" question (on No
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

    // The packaging tab came to the front: the empty name fields get the names proposed from
    // the release name.
    void proposeNames();

    // --- folders --------------------------------------------------------------------------

    // Both empty when the base folder and the target folder are.
    std::string targetDirectory() const;
    std::string baseDirectory() const;

    // --- inner package --------------------------------------------------------------------

    enum class InnerResult { NoCompressor, NoTargetDirectory, SourceNotPackable, Declined, Made };
    struct InnerOutcome {
        InnerResult result = InnerResult::NoCompressor;
        int volumes = 0;
        bool infoFilesUpdated = false;
    };
    // createInnerPackageButtonClick: makes the target directory (its last level), runs the
    // archiver through the driver, reports the volume count and, on Yes, puts it into the
    // disks tag and regenerates file_id.diz and the NFO. Errors (a template that cannot be
    // read) are raised.
    InnerOutcome createInnerPackage();
    // The archiver run of the inner package into targetDirectory, with the fields as they
    // stand; a dry run gives the driver a runner that only records the command line.
    void runArchiver(const std::string& targetDirectory);

    // --- outer package --------------------------------------------------------------------

    // createOuterPackageButtonClick's check: a driver with a completed run and a target
    // directory; otherwise the message and false.
    bool mayCreateOuterPackage();

    struct OuterOutcome {
        int zippedDisks = 0;
        bool cancelled = false;
    };
    // createZips: saves the two description texts into the target directory (and the dated
    // NFO copy into the base folder when asked), writes one ZIP per volume (volume, NFO,
    // file_id.diz, additional file), deletes each volume once zipped and the description
    // files at the end. Stops between disks when the progress says cancelled. A failing step
    // raises its error and ends the run there: later volumes and the description files stay.
    OuterOutcome createZips(OuterProgress& progress);

    // The writer of the outer ZIPs; its properties keep their defaults.
    TZipWriter& zipWriter() { return *zip_; }

  private:
    void enterProgramFolder() const;
    void updateInfoFiles(int volumes);

    ReleaseJobServices services_;
    ReleaseJobFields& fields_;
    bool remembersChoices_ = true;
    std::unique_ptr<TCompression> driver_;
    std::optional<Archiver> driverKind_;
    std::optional<Archiver> lastArchiver_;
    std::unique_ptr<TZipWriter> zip_;
};

}  // namespace zembra
