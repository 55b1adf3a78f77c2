#pragma once

#include <string>
#include <vector>

#include "archivers/option_list.h"
#include "platform/process_runner.h"
#include "platform/registry.h"
#include "platform/status_line.h"

namespace zembra {

// The registry key of an archiver's options: the settings key's "archivers" subkey followed by
// the archiver name ("arj", "rar", "ace").
std::string archiverSettingsKey(const std::string& archiverName);

// Status text when no archiver runs.
inline constexpr const char* kReadyStatus = "Ready...";

// One external archiver that makes the inner package: its option lists and stored options,
// the run over the source folder, and the volumes it left. The main window holds at most one.
// Drivers do not raise for a failed run and show nothing but the status line: the run's
// outcome goes back to the caller, who reports it, and the volumes found on disk tell the
// rest.
class TCompression {
  public:
    // The store holds the archivers' subkeys.
    TCompression(StatusLine& statusBar, ProcessRunner& runner, RegistryStore& store);
    virtual ~TCompression() = default;
    TCompression(const TCompression&) = delete;
    TCompression& operator=(const TCompression&) = delete;

    // The number of volumes on disk now, counted from volume 0 up to the first missing one.
    virtual int volumeCount() const;

    // The run of the archiver that createInnerPackage makes with the same arguments: the
    // command line and the working folder.
    virtual ProcessRequest archiverRequest(const std::string& targetFolder,
                                           const std::string& innerName,
                                           const std::string& sourceFolder,
                                           const std::string& otherParams, int volumeSizeIndex,
                                           int compressionIndex, bool recurse) const = 0;

    // Runs the archiver over sourceFolder into targetFolder and waits for it to end. The
    // completion step remembers innerName and shows "Ready..."; the driver counts as created
    // only when the archiver started and ended with exit status 0.
    virtual ProcessOutcome createInnerPackage(const std::string& targetFolder,
                                              const std::string& innerName,
                                              const std::string& sourceFolder,
                                              const std::string& otherParams, int volumeSizeIndex,
                                              int compressionIndex, bool recurse) = 0;

    // createInnerPackage with its run planned already: runs exactly run (the archiveRequest of
    // a plan), the volumes going into targetFolder under innerName.
    virtual ProcessOutcome runArchiver(const ProcessRequest& run, const std::string& targetFolder,
                                       const std::string& innerName) = 0;

    // The volumes, made in a work folder, now lie in folder: the volume queries look there.
    void volumesMovedTo(const std::string& folder) { setTargetFolder(folder); }

    // The full path of volume index (from 0) when that file exists, else empty text.
    virtual std::string volumeName(int index) const = 0;

    // The full paths of the volumes on disk now by index (from 0), up to the last one found
    // (volumes beyond a gap count too): empty text where a volume is missing.
    virtual std::vector<std::string> volumeNames() const;

    // Fills both lists with the archiver's captions and selects the stored (else default)
    // entries; the field gets the stored other options.
    virtual void fillOptionLists(OptionList& volumeSizeList, OptionList& compressionList,
                                 OptionText& otherParamsField) = 0;

    bool isCreated() const { return created_; }
    // The volumes of innerName in folder count as a completed run (one that another process
    // made and stopped after).
    void adoptRun(const std::string& folder, const std::string& innerName) {
        setTargetFolder(folder);
        innerName_ = innerName;
        created_ = true;
    }
    // A run whose volumes turned out unusable (none, or not one complete set) no longer
    // counts as created, so the outer package refuses it.
    void forgetRun() { created_ = false; }

    // Stores the three choices in the archiver's subkey.
    virtual void saveOptions(const std::string& otherParams, int volumeSizeIndex,
                             int compressionIndex) = 0;

    // The path with the path separator "/" appended unless it already ends in one.
    static std::string addTrailingBackslash(const std::string& path);
    static std::string twoDigitNumber(int n);

    const std::string& targetFolder() const { return targetFolder_; }
    const std::string& innerName() const { return innerName_; }

  protected:
    // Opens (creating) the archiver's subkey and writes "otherParams", "volumeSize" and
    // "compressionType" in that order. Registry failures are raised.
    void writeArchiverSettings(const std::string& archiverName, const std::string& otherParams,
                               int volumeSize, int compressionType);
    // Opens (creating) the archiver's subkey and gives the stored "otherParams" (empty when
    // missing). volumeSize and compressionType hold the defaults on entry; each is replaced
    // only by a stored integer. Other registry failures (otherParams stored as a number) are
    // raised.
    std::string readArchiverSettings(const std::string& archiverName, int& volumeSize,
                                     int& compressionType);

    // Sets targetFolder to the absolute form of the argument, ending in "/".
    void setTargetFolder(const std::string& folder);
    // The absolute form of a target folder, ending in "/".
    static std::string absoluteTargetFolder(const std::string& folder);
    // The completion step of a run.
    void completeRun(const std::string& innerName, const ProcessOutcome& outcome);

    StatusLine& statusBar() { return statusBar_; }
    ProcessRunner& runner() { return runner_; }

  private:
    std::string targetFolder_;
    bool created_ = false;
    StatusLine& statusBar_;
    std::string innerName_;
    ProcessRunner& runner_;
    RegistryStore& store_;
};

}  // namespace zembra
