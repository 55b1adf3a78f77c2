#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "zip/stored_path.h"
#include "zip/zip_reader.h"
#include "zip/zip_records.h"

namespace zembra {

// What happens when a listed file meets an existing entry of the same stored name.
enum class TZipAction {
    zaUpdate,   // the entry is replaced when the file is newer
    zaReplace,  // the entry is always replaced
    zaFreshen,  // as zaUpdate, and files without an entry are not added
};

// The multi-volume settings of the writer.
class TMultiZipInfo {
  public:
    int BlockSize = 1457600;       // capacity of every volume after the first (mmBlocks)
    int FirstBlockSize = 1457600;  // capacity of the first volume (mmBlocks)
    TMultiMode MultiMode = TMultiMode::mmNone;
    bool CheckDiskLabels = true;  // read by the reader for spanned archives
    bool WriteDiskLabels = true;  // Linux has no volume labels: nothing is written

    void Assign(const TMultiZipInfo& other) { *this = other; }
};

// A write refused because the archive would break the format's limits (no ZIP64 here).
class EZipFormatLimit : public Error {
  public:
    using Error::Error;
};

// Writes a new ZIP archive from FilesList, or brings the existing archive named ZipName up to
// date: kept entries are copied, files newer than their entries (or all, with zaReplace)
// replace them, other files are added. An update is written to a temporary file ("ZTW..." in
// TempPath or the system's temporary folder) that takes the archive's place in one rename
// once it is complete and on disk, so the existing archive is never lost or half-written.
// mmBlocks cuts the archive into numbered block files; mmSpan writes one file per disk.
//
// Failures raise (EUserCanceled for a cancel, EZipFormatLimit for the format's limits,
// StreamError for a file that cannot be read or written, Error for the rest) after the
// clean-up: a new archive's file is deleted, an existing archive stays as it was, in a
// multi-volume mode only the volume being written is deleted. Listed files are never touched
// unless Dispose is set and the write succeeded.
class TZipWriter : public TZipReader {
  public:
    TZipWriter();
    ~TZipWriter() override;

    // Compression level 0 to 9 (values outside are limited to that range).
    int PackLevel() const { return packLevel_; }
    void SetPackLevel(int level);
    bool Recurse() const { return recurse_; }
    void SetRecurse(bool on);
    bool Dispose() const { return dispose_; }
    void SetDispose(bool on);
    // Setting StorePaths false also clears StoreVolumes and RelativePaths.
    bool StorePaths() const { return storePaths_; }
    void SetStorePaths(bool on);
    // Setting RelativePaths true also sets StorePaths and Recurse.
    bool RelativePaths() const { return relativePaths_; }
    void SetRelativePaths(bool on);
    // Setting StoreVolumes true also sets StorePaths. Linux paths have no drive to keep.
    bool StoreVolumes() const { return storeVolumes_; }
    void SetStoreVolumes(bool on);
    TZipAction ZipAction() const { return zipAction_; }
    void SetZipAction(TZipAction action) { zipAction_ = action; }
    const TMultiZipInfo& MultiZipInfo() const { return multiZipInfo_; }
    void SetMultiZipInfo(const TMultiZipInfo& info);
    // Linux has no short 8.3 names: names are stored as they are.
    bool Store83Names() const { return store83Names_; }
    void SetStore83Names(bool on) { store83Names_ = on; }
    const std::string& TempPath() const { return tempPath_; }
    void SetTempPath(const std::string& path) { tempPath_ = path; }

    // A different name (compared exactly, as Linux names are) first writes the changed
    // comments of the current archive (WriteArchive with an empty FilesList), then the reader
    // takes the name.
    void SetZipName(const std::string& name) override;

    // Writes or updates the archive named ZipName from the names in FilesList (files, and
    // wildcard names expanded in their folder or RootDir) and returns the number of files
    // compressed into it; kept entries do not count. Afterwards the reader holds the new
    // archive's directory without reading it again.
    int WriteArchive();

    // Shows the compressor's messages of its internal checks; none: they are dropped.
    void SetMessages(MessageService* messages) { messages_ = messages; }

    // Events; each is optional.
    std::function<void(TZipWriter& sender, int numFiles, int64_t totalBytes,
                       TEndCentral& endCentralRecord, bool& stopNow)>
        OnStartZipInfo;
    std::function<void(TZipWriter& sender, const std::string& fileName, TZipHeaderInfo& zipHeader,
                       bool& skip)>
        OnStartZip;
    std::function<void(TZipWriter& sender, const std::string& fileName, int64_t uncompressedSize,
                       int64_t compressedSize, int64_t currentZipSize)>
        OnEndZip;
    std::function<void(TZipWriter& sender, const std::string& fileName)> OnNoSuchFile;
    std::function<void(TZipWriter& sender, const std::string& fileName, bool& skip)> OnDisposeFile;
    // Declared for the component's users; no operation raises it.
    std::function<void(TZipWriter& sender, const std::string& fileName, bool& skip)> OnDeleteEntry;
    // An existing entry whose replacement file could not be added was carried over unchanged.
    std::function<void(TZipWriter& sender, const std::string& fileName)> OnEntryKept;

  protected:
    bool GetCheckDiskLabels() const override { return multiZipInfo_.CheckDiskLabels; }
    void SetCheckDiskLabels(bool check) override;
    TMultiMode GetVolumeMode() const override { return multiZipInfo_.MultiMode; }
    void SetVolumeMode(TMultiMode mode) override;

  private:
    struct Operation;
    class Streams;

    void run(Operation& op);
    void expandFileList(Operation& op);
    void collectExistingNames(Operation& op);
    bool hasExistingEntry(const Operation& op, const std::string& fileName) const;
    bool addFile(Operation& op, const std::string& fileName);
    void startUpdate(Operation& op);
    void mergeExistingArchive(Operation& op);
    void keepEntry(Operation& op, std::unique_ptr<TZipHeaderInfo> entry);
    void writeCentralDirectory(Operation& op);
    void writeEndRecord(Operation& op);
    void putInPlace(Operation& op);
    void disposeFiles(Operation& op);
    void adopt(Operation& op, TZipSortMode savedSortMode);
    template <typename Handler>
    void showDirectoryWhile(Operation& op, Handler handler);
    StoredPathOptions storedPathOptions() const;

    int packLevel_ = 6;
    bool recurse_ = false;
    bool dispose_ = false;
    bool storePaths_ = false;
    bool relativePaths_ = false;
    bool storeVolumes_ = false;
    TZipAction zipAction_ = TZipAction::zaUpdate;
    TMultiZipInfo multiZipInfo_;
    bool store83Names_ = false;
    std::string tempPath_;
    MessageService* messages_ = nullptr;
};

}  // namespace zembra
