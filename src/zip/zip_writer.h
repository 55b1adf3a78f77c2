#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/messages.h"
#include "zip/stored_path.h"
#include "zip/zip_reader.h"
#include "zip/zip_records.h"

namespace zembra {

class ParallelCompression;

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

// A listed name that ends with no entry, and why.
struct TSkippedFile {
    std::string name;
    std::string reason;  // "no such file or folder", "matches no file", "cannot be opened: ..."
};

// Listed names that ended with no entry while no OnNoSuchFile handler was there to hear of
// them: nothing was written.
class EMissingFiles : public Error {
  public:
    using Error::Error;
};

// The listed names gave nothing to add (with NothingToDoIsError): nothing was written.
class ENothingToDo : public Error {
  public:
    using Error::Error;
};

class TZipWriter;

// OnNoSuchFile: the name that gave no entry and the reason.
using TNoSuchFileEvent =
    std::function<void(TZipWriter& sender, const std::string& fileName, const std::string& reason)>;

// Writes a new ZIP archive from FilesList, or brings the existing archive named ZipName up to
// date: kept entries are copied, files newer than their entries (or all, with zaReplace)
// replace them, other files are added. An update is written to a temporary file
// ("ZTW-<archive name>-..." in TempPath or the system's temporary folder), a new archive to
// one beside it; either takes the archive's name in one rename once it is complete and on
// disk, so an archive is never lost, half-written or left broken under its name. The whole
// write holds an advisory lock on the archive (ArchiveLock), so two writers take turns.
//
// A listed name that is an existing file is taken literally, wildcard characters and all.
// Every listed name that ends with no entry (nothing found, nothing matched, a file that
// cannot be opened, a path that would climb out of the archive) is reported with its reason
// through OnNoSuchFile and SkippedFiles; without a handler it fails the write with
// EMissingFiles instead, so none is ever dropped silently.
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
    // How long a write waits for another writer of the same archive (default 60 s).
    void SetLockWait(std::chrono::milliseconds wait) { lockWait_ = wait; }
    // With it, listed names that give no file to compress fail with ENothingToDo and nothing
    // is written (zip's "nothing to do"): no new archive, and an existing one is not rewritten;
    // without it an empty archive is written.
    bool NothingToDoIsError() const { return nothingToDoIsError_; }
    void SetNothingToDoIsError(bool on) { nothingToDoIsError_ = on; }
    // Worker threads that compress the listed files ahead of the writer (1, the default: all
    // on the calling thread). The archive and the events, on the calling thread in the same
    // order, are those of a write with one; the files are read ahead of their turn (after
    // OnStartZipInfo; an update's replacements of its entries from the start).
    int Jobs() const { return jobs_; }
    void SetJobs(int jobs) { jobs_ = std::max(jobs, 1); }
    // How many of the last WriteArchive's compressed files a worker thread compressed.
    int FilesCompressedByWorkers() const { return filesCompressedByWorkers_; }
    // Temporary files of this archive left beside it by a killed run, which the last
    // WriteArchive removed.
    const std::vector<std::string>& RemovedLeftovers() const { return removedLeftovers_; }
    // The names of the last WriteArchive that ended with no entry, with their reasons: also
    // a folder, the archive itself, a file whose stored name another file took first, and
    // names a search passed over (FIFOs, dangling links, folders that cannot be searched).
    const std::vector<TSkippedFile>& SkippedFiles() const { return skippedFiles_; }
    // Files of the last WriteArchive whose size or time changed while they were read: their
    // entries hold what was read, which may match neither version.
    const std::vector<std::string>& ChangedFiles() const { return changedFiles_; }

    // A different name (compared exactly, as Linux names are) first writes the changed
    // comments of the current archive (WriteArchive with an empty FilesList), then the reader
    // takes the name.
    void SetZipName(const std::string& name) override;

    // Writes or updates the archive named ZipName from the names in FilesList (files, and
    // wildcard names expanded in their folder or RootDir) and returns the number of files
    // compressed into it; kept entries do not count. Afterwards the reader holds the new
    // archive's directory without reading it again.
    int WriteArchive();

    // Shows the compressor's messages of its internal checks. Without a service they are kept
    // in CompressorMessages (those of the last WriteArchive), never dropped.
    void SetMessages(MessageService* messages) { messages_ = messages; }
    const std::vector<std::string>& CompressorMessages() const { return compressorMessages_; }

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
    // A listed name that ended with no entry, with the reason; an empty name (no file given)
    // is reported too but is never an error.
    TNoSuchFileEvent OnNoSuchFile;
    std::function<void(TZipWriter& sender, const std::string& fileName, bool& skip)> OnDisposeFile;
    // Declared for the component's users; no operation raises it.
    std::function<void(TZipWriter& sender, const std::string& fileName, bool& skip)> OnDeleteEntry;
    // An existing entry whose replacement file could not be added was carried over unchanged.
    std::function<void(TZipWriter& sender, const std::string& fileName)> OnEntryKept;

  protected:
    // The reader's VolumeMode is what it learned of the archive it read; it never changes
    // MultiZipInfo, which is what the writer was told to write.
    bool GetCheckDiskLabels() const override { return multiZipInfo_.CheckDiskLabels; }
    void SetCheckDiskLabels(bool check) override;

  private:
    struct Operation;
    class Streams;

    void run(Operation& op);
    void expandFileList(Operation& op);
    void collectExistingNames(Operation& op);
    bool hasExistingEntry(const Operation& op, const std::string& fileName) const;
    void addFiles(Operation& op, const std::vector<std::string>& names);
    std::unique_ptr<ParallelCompression> startWorkers(Operation& op,
                                                      const std::vector<std::string>& names);
    bool addFileOf(Operation& op, ParallelCompression* workers, size_t index,
                   const std::string& fileName);
    bool addFile(Operation& op, const std::string& fileName);
    uint64_t replayCompressed(Operation& op, Streams& streams);
    bool writeFinalLocalHeader(Operation& op, const TZipHeaderInfo& entry, TLFNFileStream& out);
    void startUpdate(Operation& op);
    void mergeExistingArchive(Operation& op);
    void keepEntry(Operation& op, std::unique_ptr<TZipHeaderInfo> entry);
    void writeCentralDirectory(Operation& op);
    void writeEndRecord(Operation& op);
    void removeLeftovers();
    void putInPlace(Operation& op);
    void disposeFiles(Operation& op);
    void adopt(Operation& op, TZipSortMode savedSortMode);
    template <typename Handler>
    void showDirectoryWhile(Operation& op, Handler handler);
    StoredPathOptions storedPathOptions() const;
    void reportSkipped(const std::string& name, const std::string& reason);
    void noteSkipped(const std::string& name, const std::string& reason);
    void checkExistingArchive(Operation& op);
    void checkVolumeSizes(const Operation& op) const;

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
    std::chrono::milliseconds lockWait_{60000};
    bool nothingToDoIsError_ = false;
    int jobs_ = 1;
    int filesCompressedByWorkers_ = 0;
    std::vector<TSkippedFile> skippedFiles_;
    std::vector<std::string> changedFiles_;
    std::vector<std::string> removedLeftovers_;
    std::vector<std::string> compressorMessages_;
};

}  // namespace zembra
