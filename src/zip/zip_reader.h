#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "zip/lfn_file_stream.h"
#include "zip/zip_records.h"

namespace zembra {

// The archive has no end record (and is read as one volume of a multi-volume set).
class EIncompleteZip : public Error {
  public:
    using Error::Error;
};

// The user, or an event handler, asked to stop.
class EUserCanceled : public Error {
  public:
    using Error::Error;
};

enum class TUZOverwriteMode { Prompt, Always, Never };
enum class TIncompleteZipMode { izAssumeMulti, izAssumeBad };
enum class TMultiMode { mmNone, mmSpan, mmBlocks };

// What the reader asks of its owner: the dialogs behind names ending in "?", and the hooks
// that keep the user interface alive during long loops. The defaults cancel and do nothing.
class ZipReaderHost {
  public:
    virtual ~ZipReaderHost() = default;
    // A file-open dialog; nothing when the user cancels. filter is in the form
    // "Zip Files (*.ZIP)|*.zip|...".
    virtual std::optional<std::string> chooseZipFile(const std::string& title,
                                                     const std::string& filter,
                                                     const std::string& startFolder) {
        (void)title, (void)filter, (void)startFolder;
        return std::nullopt;
    }
    // A folder selection that can also create a new folder; nothing when the user cancels.
    virtual std::optional<std::string> chooseFolder(const std::string& startFolder) {
        (void)startFolder;
        return std::nullopt;
    }
    // Lets the user interface process its pending events (DoProcessMessages).
    virtual void processPendingEvents() {}
    // The busy mouse cursor on or off.
    virtual void setBusyCursor(bool busy) { (void)busy; }
};

class TZipReader;

// Events: the sender first; by-reference parameters are the handler's answers.
using TFilePercentDone = std::function<void(TZipReader& sender, int percent)>;
using TTotalPercentDone = std::function<void(TZipReader& sender, int percent)>;
using TInCompleteZipEvent = std::function<void(TZipReader& sender, TIncompleteZipMode& mode)>;
using TGetNextDisk = std::function<void(TZipReader& sender, int nextDisk, std::string& fileName)>;
// Declared for extraction, which this system never does: never raised.
using TUnZipInfoEvent =
    std::function<void(TZipReader& sender, int numFiles, int64_t totalBytes, bool& stopNow)>;
using TUnZipFileEvent =
    std::function<void(TZipReader& sender, int index, std::string& fileName, bool& skip)>;
using TEndUnZipEvent =
    std::function<void(TZipReader& sender, int index, const std::string& fileName)>;
using TPromptForOverwrite =
    std::function<void(TZipReader& sender, std::string& fileName, bool& overwrite)>;
using TSkippingFile = std::function<void(TZipReader& sender, int reason, int fileIndex)>;
using TBadPassword = std::function<void(TZipReader& sender, int index, std::string& password)>;
using TBadCRC =
    std::function<void(TZipReader& sender, uint32_t calculated, uint32_t stored, int index)>;

// Knows an archive by its file name and holds the list of its entries. The directory is read
// when an operation first needs it (OpenArchive) and kept until the name changes or the
// file's modification time does. Reading never trusts a size or offset field beyond the file:
// a record that does not fit ends the reading, and nothing is allocated for it.
//
// TZipWriter derives from it and may rely on:
// - the protected state below, with these invariants between calls: EntryList is null or an
//   owning ByNone list (duplicates an error) of the directory; SortedView is null, EntryList
//   itself, or separateView_ (a non-owning list in SortMode order); EndRecord describes the
//   archive read; ArchiveStream is open only while an operation runs or with KeepZipOpen;
// - the virtual ZipName setter (call TZipReader::SetZipName to take a name) and the virtual
//   accessors of CheckDiskLabels and VolumeMode, which it may route to its own settings;
// - AdoptDirectory to take over a directory it has written, DiscardDirectory to forget the
//   loaded one, LoadEntryComment / LoadArchiveComment to fetch comments known only by their
//   length, ProcessMessages for the "process pending events" hook, UpdateCrc for CrcRegister.
class TZipReader {
  public:
    TZipReader();
    virtual ~TZipReader();
    TZipReader(const TZipReader&) = delete;
    TZipReader& operator=(const TZipReader&) = delete;

    // --- published properties ------------------------------------------------------------
    int ThisVersion() const { return 212; }
    void SetThisVersion(int) {}

    const std::string& ZipName() const { return zipName_; }
    // The same name changes nothing (file names are compared exactly: Linux tells "A.zip"
    // from "a.zip"). A name ending in "?" asks the host for a file, starting in the name's
    // folder when it exists, else in "/"; cancelling raises EUserCanceled "User canceled
    // setting zip file name." and changes nothing. Any other name is taken as it is. Then the
    // loaded directory and end record are forgotten and the stream is closed; nothing is read.
    virtual void SetZipName(const std::string& name);

    const std::string& DestDir() const { return destDir_; }
    // "?" asks the host for a folder (starting at the current value when that folder exists,
    // else at the current folder); cancelling raises EUserCanceled "User canceled Set
    // Desination Directory". One trailing "/" is removed (not from "/" itself).
    void SetDestDir(const std::string& folder);

    const std::string& RootDir() const { return rootDir_; }
    // Kept with a trailing "/" unless empty.
    void SetRootDir(const std::string& folder);

    TZipSortMode SortMode() const { return sortMode_; }
    // Re-indexes the loaded directory (SortEntries); without one only the mode is kept.
    void SetSortMode(TZipSortMode mode);

    // The names and wildcards the writer works on; the component's own list.
    std::vector<std::string>& FilesList() { return filesList_; }
    const std::vector<std::string>& FilesList() const { return filesList_; }
    void SetFilesList(const std::vector<std::string>& lines) { filesList_ = lines; }

    TIncompleteZipMode IncompleteZipMode() const { return incompleteZipMode_; }
    void SetIncompleteZipMode(TIncompleteZipMode mode) { incompleteZipMode_ = mode; }
    bool KeepZipOpen() const { return keepZipOpen_; }
    void SetKeepZipOpen(bool keep) { keepZipOpen_ = keep; }
    bool DoProcessMessages() const { return doProcessMessages_; }
    void SetDoProcessMessages(bool process) { doProcessMessages_ = process; }

    // Extraction only; kept, never acted upon here.
    bool RecreateDirs() const { return recreateDirs_; }
    void SetRecreateDirs(bool value) { recreateDirs_ = value; }
    TUZOverwriteMode OverwriteMode() const { return overwriteMode_; }
    void SetOverwriteMode(TUZOverwriteMode mode) { overwriteMode_ = mode; }
    bool DoAll() const { return doAll_; }
    void SetDoAll(bool value) { doAll_ = value; }
    bool RetainAttributes() const { return retainAttributes_; }
    void SetRetainAttributes(bool value) { retainAttributes_ = value; }

    TFilePercentDone OnFilePercentDone;    // raised by the writer
    TTotalPercentDone OnTotalPercentDone;  // raised by the writer
    TInCompleteZipEvent OnInCompleteZip;   // a file without end record; may change the mode
    TGetNextDisk OnGetNextDisk;            // the file of another volume; empty to cancel
    TUnZipInfoEvent OnStartUnZipInfo;
    TUnZipFileEvent OnStartUnZip;
    TEndUnZipEvent OnEndUnZip;
    TPromptForOverwrite OnPromptForOverwrite;
    TSkippingFile OnSkippingFile;  // raised by the writer
    TBadPassword OnBadPassword;
    TBadCRC OnBadCRC;

    // The owner's dialogs and hooks; none means every dialog is cancelled. Not owned.
    void SetHost(ZipReaderHost* host) { host_ = host; }

    // --- operations ------------------------------------------------------------------------
    // Opens ZipName when no stream is open (writing by others denied; the file stream's open
    // error reaches the caller) and reads the directory when none is loaded or the file's
    // modification time changed. When reading fails the stream is closed again and no
    // directory is loaded.
    void OpenArchive();
    // Closes the stream unless KeepZipOpen.
    void CloseArchive();
    // Closes the stream even with KeepZipOpen, forgets directory and end record, and takes
    // the state of a new component: NumberOfVolumes 1, VolumeMode mmNone, ZipName empty.
    void ResetArchive();
    // Reads the directory of the open stream: from the central directory, or by scanning the
    // local headers when the end record's offset holds no central record (and, under
    // izAssumeBad, when there is no end record). No end record under izAssumeMulti raises
    // EIncompleteZip "Incomplete Zip File".
    void ReadDirectory();
    // Switches to volume (numbered from 1): asks OnGetNextDisk until it names an existing
    // file; an empty name, or no handler, raises EUserCanceled "User canceled loading new
    // disk.".
    void LoadVolume(int volume);
    // Indexes the directory in mode; SortMode becomes mode.
    void SortEntries(TZipSortMode mode);

    // Entries of the loaded directory, through the sorted view.
    int Count() const { return EntryList ? EntryList->Count() : 0; }
    // These raise EListError "Index n is out of range" outside 0..Count-1.
    const TZipHeaderInfo& Entry(int index) const;
    // The entry's date; the current date and time when it names no real moment.
    TDateTime EntryDate(int index) const;
    // Empty without a comment; otherwise the held text, fetched from the archive on first use
    // (which does not count as a change).
    std::string EntryComment(int index);
    // A different text replaces the comment and marks the end record Modified.
    void SetEntryComment(int index, const std::optional<std::string>& text);
    std::string ArchiveComment();
    void SetArchiveComment(const std::optional<std::string>& text);

    // CrcRegister through the ZIP CRC-32 table, without presetting or complementing.
    void UpdateCrc(const void* buffer, size_t length);
    uint32_t CrcRegisterValue() const { return CrcRegister; }

    // Asks a running recovery scan to stop; it raises EUserCanceled "User Aborted Operation"
    // at its next pause. Nothing in the program calls it.
    void RequestCancel() { CancelRequested = true; }

    const TEndCentral& EndCentral() const { return EndRecord; }
    // Empty when the central directory was read whole; otherwise what ended its reading (the
    // directory then holds the entries before the damage).
    const std::string& DirectoryDamage() const { return DirectoryDamage_; }
    bool EntriesCameFromScan() const { return EntriesFromScan; }
    // Why the directory read is not the whole archive ("its central directory could not be
    // found", "... is damaged (...)", a count that disagrees), or empty: what every reader of
    // an archive that is to be listed or updated refuses alike.
    std::string DirectoryProblem() const;
    int VolumeCount() const { return NumberOfVolumes; }

  protected:
    // Overridable accessors; the writer routes them to its multi-volume settings.
    virtual bool GetCheckDiskLabels() const { return checkDiskLabels_; }
    virtual void SetCheckDiskLabels(bool check) { checkDiskLabels_ = check; }
    virtual TMultiMode GetVolumeMode() const { return volumeMode_; }
    virtual void SetVolumeMode(TMultiMode mode) { volumeMode_ = mode; }

    // Forgets the loaded directory (entries and view); the end record stays.
    void DiscardDirectory();
    // Takes over a directory made elsewhere (the writer's new archive): entries must be an
    // owning ByNone list; view, when given, a non-owning list over the same entries in mode's
    // order, which becomes the sorted view (otherwise the entries are sorted by mode).
    void AdoptDirectory(std::unique_ptr<TSortedZip> entries, std::unique_ptr<TSortedZip> view,
                        TZipSortMode mode);
    // Fetches the comment of an entry of the loaded directory (or a copy of one) known only by
    // its length, through its CentralRecordOffset; the stream's position is kept when it is
    // open, and it is closed again (CloseArchive) when this opened it. Raises Error when the
    // record there is not the entry's.
    void LoadEntryComment(TZipHeaderInfo& entry);
    // The same for the archive comment, at EndRecord.CommentOffset.
    void LoadArchiveComment();
    // The host's processPendingEvents, when DoProcessMessages.
    void ProcessMessages();
    // The archive file's modification time in nanoseconds, 0 when it has none.
    static int64_t FileDate(const std::string& fileName);

    // Traditional PKWARE encryption keys (used only with a password, which this system never
    // sets).
    void InitEncryptionKeys(const std::string& password);
    void UpdateEncryptionKeys(uint8_t plainByte);
    uint8_t EncryptionByte() const;

    int NumberOfVolumes = 1;                // ThisDisk + 1 of the last end record read
    std::unique_ptr<TSortedZip> EntryList;  // the directory, in ByNone order; owning
    TSortedZip* SortedView = nullptr;       // EntryList or separateView_
    std::unique_ptr<TSortedZip> separateView_;
    int64_t ArchiveDate = 0;  // modification time of the file whose directory was read
    bool EntriesFromScan = false;
    int CurrentVolume = 0;  // from 0
    std::unique_ptr<TLFNFileStream> ArchiveStream;
    uint32_t CrcRegister = 0;
    TEndCentral EndRecord;
    uint32_t EncryptionKeys[3] = {0, 0, 0};
    bool CancelRequested = false;
    ZipReaderHost* host_ = nullptr;
    std::string DirectoryDamage_;
    int64_t archiveStart_ = 0;  // bytes of a stub before the archive's own start
    int64_t directoryEnd_ = 0;  // where the central directory should end

  private:
    void ScanLocalHeaders();
    void ReadZip64EndRecord();
    void checkDirectoryExtent();
    bool CentralRecordAt(int64_t offset);
    void FetchCommentBefore(TZipHeaderInfo& entry);
    TZipHeaderInfo& EntryAt(int index) const;

    std::string zipName_;
    std::string destDir_;
    std::string rootDir_;
    TZipSortMode sortMode_ = TZipSortMode::ByNone;
    std::vector<std::string> filesList_;
    TIncompleteZipMode incompleteZipMode_ = TIncompleteZipMode::izAssumeMulti;
    bool keepZipOpen_ = false;
    bool doProcessMessages_ = true;
    bool recreateDirs_ = false;
    TUZOverwriteMode overwriteMode_ = TUZOverwriteMode::Prompt;
    bool doAll_ = false;
    bool retainAttributes_ = true;
    bool checkDiskLabels_ = true;
    TMultiMode volumeMode_ = TMultiMode::mmNone;
};

}  // namespace zembra
