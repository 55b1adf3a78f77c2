#include "zip/zip_writer.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <unordered_set>

#include "zip/archive_lock.h"
#include "zip/crc32.h"
#include "zip/deflate.h"
#include "zip/dos_date.h"
#include "zip/file_search.h"
#include "zip/stored_path.h"
#include "zip/temp_files.h"
#include "zip/wildcard.h"
#include "zip/zip_volumes.h"
#include "zip/zip_writer_operation.h"

namespace zembra {

namespace {

// Sizes and offsets beyond it would need ZIP64 fields.
constexpr uint64_t kMaxOffset = kLargestZipField;
// An empty listed name (the program's unset additional file) names nothing: reported, never an
// error.
const std::string kEmptyNameReason = "is an empty name";

void requireFits(uint64_t value, const std::string& what) {
    if (value > kMaxOffset) {
        throw EZipFormatLimit(what + " would reach 4 GiB - 1 byte (0xFFFFFFFF), beyond what a " +
                              "ZIP archive without ZIP64 can hold");
    }
}

// The compressor adds its level bits, may turn the method to stored and judges text only
// while the attribute is still unknown: a worker's answers, applied to the entry as it stands.
void takeCompressorFields(TZipHeaderInfo& entry, const ParallelCompression::Compressed& done) {
    entry.Flags = static_cast<uint16_t>(entry.Flags | done.flags);
    if (done.method == 0) {
        entry.Method = 0;
    }
    if (entry.InternalAttributes == 2) {
        entry.InternalAttributes = done.internalAttributes;
    }
}

}  // namespace

int percentOf(int64_t whole, int64_t part) {
    if (whole <= 0) {
        return 0;
    }
    const unsigned __int128 scaled =
        static_cast<unsigned __int128>(std::max<int64_t>(part, 0)) * 100;
    const auto w = static_cast<unsigned __int128>(whole);
    auto quotient = static_cast<uint64_t>(scaled / w);
    const unsigned __int128 twice = (scaled % w) * 2;
    if (twice > w || (twice == w && (quotient & 1) != 0)) {
        ++quotient;
    }
    return static_cast<int>(std::min<uint64_t>(quotient, 100));
}

// The compressor's two ends: reads from the file being added (progress, CRC) and writes to the
// output or the file's temporary data file (then lets the user interface run).
class TZipWriter::Streams : public DeflateStreams {
  public:
    Streams(TZipWriter& writer, Operation& op) : writer_(writer), op_(op) {}

    size_t read(uint8_t* data, size_t size) override {
        const size_t count = op_.input->read(data, size);
        if (count == 0) {
            return 0;
        }
        countRead(count);
        op_.crc = crc32(op_.crc, data, count);
        return count;
    }

    // The progress of count bytes read (here, or by a worker).
    void countRead(size_t count) {
        op_.bytesRead += count;
        if (writer_.OnFilePercentDone) {
            op_.fileCount += count;
            writer_.OnFilePercentDone(writer_, percentOf(op_.current->UncompressedSize,
                                                         static_cast<int64_t>(op_.fileCount)));
        }
        if (writer_.OnTotalPercentDone) {
            op_.done += count;
            writer_.OnTotalPercentDone(writer_, percentOf(static_cast<int64_t>(op_.total),
                                                          static_cast<int64_t>(op_.done)));
        }
    }

    void write(const uint8_t* data, size_t size) override {
        op_.dataTarget->write(data, size);
        if (writer_.DoProcessMessages()) {
            writer_.ProcessMessages();
        }
    }

    void showMessage(const std::string& text) override {
        if (writer_.messages_ != nullptr) {
            writer_.messages_->showMessage(text);
        } else {
            writer_.compressorMessages_.push_back(text);
        }
    }

  private:
    TZipWriter& writer_;
    Operation& op_;
};

TZipWriter::TZipWriter() = default;
TZipWriter::~TZipWriter() = default;

void TZipWriter::SetPackLevel(int level) {
    packLevel_ = std::clamp(level, 0, 9);
}

void TZipWriter::SetRecurse(bool on) {
    recurse_ = on;
}

void TZipWriter::SetDispose(bool on) {
    dispose_ = on;
}

void TZipWriter::SetStorePaths(bool on) {
    if (on == storePaths_) {
        return;
    }
    storePaths_ = on;
    if (!on) {
        storeVolumes_ = false;
        relativePaths_ = false;
    }
}

void TZipWriter::SetRelativePaths(bool on) {
    if (on == relativePaths_) {
        return;
    }
    relativePaths_ = on;
    if (on) {
        storePaths_ = true;
        recurse_ = true;
    }
}

void TZipWriter::SetStoreVolumes(bool on) {
    if (on == storeVolumes_) {
        return;
    }
    storeVolumes_ = on;
    if (on) {
        storePaths_ = true;
    }
}

void TZipWriter::SetMultiZipInfo(const TMultiZipInfo& info) {
    multiZipInfo_.Assign(info);
    TZipReader::SetCheckDiskLabels(info.CheckDiskLabels);
}

void TZipWriter::SetCheckDiskLabels(bool check) {
    multiZipInfo_.CheckDiskLabels = check;
    TZipReader::SetCheckDiskLabels(check);
}

void TZipWriter::reportSkipped(const std::string& name, const std::string& reason) {
    noteSkipped(name, reason);
    if (OnNoSuchFile) {
        OnNoSuchFile(*this, name, reason);
    } else if (reason != kEmptyNameReason) {
        throw EMissingFiles("\"" + name + "\" " + reason + "; nothing was written");
    }
}

// A name left out for a reason that has an event of its own (OnSkippingFile) or none (a
// folder): only counted.
void TZipWriter::noteSkipped(const std::string& name, const std::string& reason) {
    skippedFiles_.push_back({name, reason});
}

namespace {

bool sameFile(const std::string& one, const std::string& other) {
    struct stat a {
    }, b{};
    return one == other || (::stat(one.c_str(), &a) == 0 && ::stat(other.c_str(), &b) == 0 &&
                            a.st_dev == b.st_dev && a.st_ino == b.st_ino);
}

}  // namespace

void TZipWriter::SetZipName(const std::string& name) {
    if (name == ZipName()) {
        return;
    }
    if (EndRecord.Modified) {
        // Changed comments are written into the current archive before it is let go.
        FilesList().clear();
        WriteArchive();
        EndRecord.Modified = false;
    }
    TZipReader::SetZipName(name);
}

StoredPathOptions TZipWriter::storedPathOptions() const {
    return {storePaths_, relativePaths_, storeVolumes_, RootDir()};
}

int TZipWriter::WriteArchive() {
    skippedFiles_.clear();
    changedFiles_.clear();
    removedLeftovers_.clear();
    compressorMessages_.clear();
    filesCompressedByWorkers_ = 0;
    Operation op;
    const TZipSortMode savedSortMode = SortMode();
    const bool savedKeepZipOpen = KeepZipOpen();
    SetKeepZipOpen(true);
    try {
        run(op);
    } catch (...) {
        // Not complete: the new archive's file, the temporary file of an update, or the
        // volume being written goes; an existing archive stays as it was.
        op.entries.reset();
        if (op.output) {
            op.output->discardCurrent();
        }
        if (!op.temporaryFile.empty()) {
            ::unlink(op.temporaryFile.c_str());
        }
        SetKeepZipOpen(savedKeepZipOpen);
        SetSortMode(savedSortMode);
        CloseArchive();
        throw;
    }
    SetKeepZipOpen(savedKeepZipOpen);
    adopt(op, savedSortMode);
    CloseArchive();
    return op.compressedCount;
}

void TZipWriter::run(Operation& op) {
    if (EntryList) {
        SortEntries(TZipSortMode::ByNone);
    }
    const TMultiMode mode = multiZipInfo_.MultiMode;
    struct stat existing {};
    // A FIFO or device in the archive's place would block the lock's open or never hold a ZIP.
    auto refuseIfNoFile = [&] {
        if (::stat(ZipName().c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
            throw Error("The archive \"" + ZipName() +
                        "\" is not a regular file; only a file can be an archive");
        }
    };
    refuseIfNoFile();
    // Held until the archive is in place; taken before looking whether it exists.
    const ArchiveLock lock(ZipName(), lockWait_);
    refuseIfNoFile();
    op.updating = ::stat(ZipName().c_str(), &existing) == 0;
    // Neither has a sound outcome, so both are refused before anything is written.
    if (mode == TMultiMode::mmSpan && !OnGetNextDisk) {
        throw Error("Spanning disks needs an OnGetNextDisk handler to name each next disk");
    }
    if (op.updating && mode != TMultiMode::mmNone) {
        throw Error("The existing archive \"" + ZipName() +
                    "\" cannot be updated in a multi-volume mode");
    }
    removeLeftovers();
    if (op.updating) {
        checkExistingArchive(op);
    }
    const bool namesListed = !FilesList().empty();
    if (namesListed) {
        expandFileList(op);
    }
    if (nothingToDoIsError_ && namesListed && FilesList().empty()) {
        throw ENothingToDo("Nothing to do: no listed name gives a file to add to \"" + ZipName() +
                           "\"");
    }
    checkVolumeSizes(op);
    if (op.updating) {
        op.temporaryFile = createTemporaryFile(temporaryFolder(tempPath_), fileNamePart(ZipName()));
    } else if (mode == TMultiMode::mmNone) {
        // Beside the archive, so that it takes the name by a rename; with the mode of any new
        // file, which it keeps.
        const std::string folder = folderPart(ZipName());
        op.temporaryFile =
            createTemporaryFile(folder.empty() ? "." : folder, fileNamePart(ZipName()), 0666);
    }

    op.compressor = std::make_unique<DeflateCompressor>();
    VolumeOutput::Settings settings;
    settings.mode = mode;
    settings.firstBlockSize = multiZipInfo_.FirstBlockSize;
    settings.blockSize = multiZipInfo_.BlockSize;
    settings.nextDisk = [this](int nextDisk, const std::string& current) {
        std::string fileName = current;
        OnGetNextDisk(*this, nextDisk, fileName);
        return fileName;
    };
    op.output = std::make_unique<VolumeOutput>(
        op.temporaryFile.empty() ? ZipName() : op.temporaryFile, std::move(settings));
    if (op.updating) {
        startUpdate(op);
        mergeExistingArchive(op);
    }

    if (!FilesList().empty() && OnStartZipInfo) {
        bool stopNow = false;
        OnStartZipInfo(*this, static_cast<int>(FilesList().size()), static_cast<int64_t>(op.total),
                       op.endRecord, stopNow);
        if (stopNow) {
            throw EUserCanceled("User canceled Zip operation.");
        }
    }
    addFiles(op, FilesList());
    if (nothingToDoIsError_ && namesListed && op.compressedCount == 0) {
        throw ENothingToDo("Nothing to do: no listed file was added to \"" + ZipName() + "\"" +
                           (op.updating ? ", which stays as it was" : ""));
    }
    writeCentralDirectory(op);
    writeEndRecord(op);
    op.output->finish();
    putInPlace(op);
    disposeFiles(op);
}

void TZipWriter::expandFileList(Operation& op) {
    op.total = 0;
    op.done = 0;
    const bool freshen = zipAction_ == TZipAction::zaFreshen;
    if (freshen) {
        collectExistingNames(op);
    }
    std::vector<std::string> found;
    std::vector<std::string> wildcards;
    const StoredPathOptions pathOptions = storedPathOptions();
    struct stat archive {};
    const bool archiveExists = ::stat(ZipName().c_str(), &archive) == 0;
    struct stat lockFile {};
    const bool lockFileExists = ::stat(ArchiveLock::lockFileOf(ZipName()).c_str(), &lockFile) == 0;
    auto isFile = [](const SearchRecord& record, const struct stat& file) {
        return record.device == file.st_dev && record.inode == file.st_ino;
    };
    // The archive (and its lock file) is never one of its own inputs.
    auto isArchive = [&](const std::string& name, const SearchRecord& record) {
        return name == ZipName() || (archiveExists && isFile(record, archive)) ||
               (lockFileExists && isFile(record, lockFile));
    };
    for (const std::string& listed : FilesList()) {
        const std::string name =
            listed.find('/') == std::string::npos ? RootDir() + listed : listed;
        std::string missing;
        std::optional<SearchRecord> record = findFile(name, &missing);
        // A name that names a file is that file, whatever characters it holds.
        if (isWildcardName(listed) && !(record && !record->isDirectory)) {
            wildcards.push_back(listed);
            continue;
        }
        if (!record) {
            reportSkipped(name, listed.empty() ? kEmptyNameReason : missing);
            continue;
        }
        if (!record->isDirectory && isArchive(name, *record)) {
            reportSkipped(name, "is the archive being written, which cannot hold itself");
            continue;
        }
        if (!record->isDirectory && climbsOutOfRoot(name, pathOptions)) {
            reportSkipped(name,
                          "lies outside the root folder: its stored path would climb out "
                          "of the archive's folder");
            continue;
        }
        if (freshen && !hasExistingEntry(op, name)) {
            continue;
        }
        op.total += record->size;
        op.listedSizes[name] = record->size;
        found.push_back(name);
    }
    for (const std::string& wildcard : wildcards) {
        std::string folder = folderPart(wildcard);
        if (folder.empty()) {
            folder = RootDir();
        }
        TDirSearch search(folder, recurse_, fileNamePart(wildcard));
        SearchRecord record;
        bool matched = false;
        for (std::string match; !(match = search.next(&record)).empty();) {
            if (isArchive(match, record)) {
                continue;
            }
            matched = true;
            if (climbsOutOfRoot(match, pathOptions)) {
                reportSkipped(match,
                              "lies outside the root folder: its stored path would climb "
                              "out of the archive's folder");
                continue;
            }
            if (freshen && !hasExistingEntry(op, match)) {
                continue;
            }
            op.total += record.size;
            op.listedSizes[match] = record.size;
            found.push_back(match);
        }
        for (const SearchPassedOver& passed : search.passedOver()) {
            reportSkipped(passed.path, passed.reason);
        }
        if (!matched && search.passedOver().empty()) {
            reportSkipped(wildcard, "matches no file");
        }
    }
    FilesList() = std::move(found);
}

void TZipWriter::addFiles(Operation& op, const std::vector<std::string>& listed) {
    const std::vector<std::string> names =
        listed;  // the workers read them while FilesList may change
    const std::unique_ptr<ParallelCompression> workers = startWorkers(op, names);
    for (size_t i = 0; i < names.size(); ++i) {
        addFileOf(op, workers.get(), i, names[i]);
    }
}

// Workers that compress names in their order ahead of the writer; none for one job or one
// name. names must outlive them.
std::unique_ptr<ParallelCompression> TZipWriter::startWorkers(
    Operation& op, const std::vector<std::string>& names) {
    if (jobs_ <= 1 || names.size() < 2) {
        return nullptr;
    }
    std::vector<uint64_t> sizes;
    sizes.reserve(names.size());
    for (const std::string& name : names) {
        const auto found = op.listedSizes.find(name);
        sizes.push_back(found == op.listedSizes.end() ? 0 : found->second);
    }
    std::function<void()> whileWaiting;
    if (DoProcessMessages()) {
        whileWaiting = [this] { ProcessMessages(); };
    }
    // Data that wait past the workers' memory bound go beside the archive's temporary file.
    std::string spillFolder = temporaryFolder(tempPath_);
    if (!op.temporaryFile.empty()) {
        const std::string folder = folderPart(op.temporaryFile);
        spillFolder = folder.empty() ? "." : folder;
    }
    auto workers =
        std::make_unique<ParallelCompression>(names, sizes, jobs_, packLevel_, kMaxOffset,
                                              std::move(whileWaiting), std::move(spillFolder));
    if (workers->threads() == 0) {
        return nullptr;  // no thread could start: this one compresses
    }
    return workers;
}

// addFile for the file that is names[index] of the workers (compressed here without them);
// the writer takes the files in the workers' order, passing over none.
bool TZipWriter::addFileOf(Operation& op, ParallelCompression* workers, size_t index,
                           const std::string& fileName) {
    if (workers == nullptr) {
        return addFile(op, fileName);
    }
    struct Detach {
        Operation& op;
        ~Detach() { op.parallel = nullptr; }
    } detach{op};
    op.parallel = workers;
    op.parallelIndex = index;
    const bool added = addFile(op, fileName);
    workers->release(index);
    if (added) {
        ++filesCompressedByWorkers_;
    }
    return added;
}

bool TZipWriter::addFile(Operation& op, const std::string& fileName) {
    op.fileCount = 0;
    auto entry = std::make_unique<TZipHeaderInfo>();
    std::unique_ptr<TLFNFileStream> input;
    struct stat st {};
    if (op.parallel != nullptr) {
        // A worker has made the same checks.
        const ParallelCompression::Opened& opened = op.parallel->waitOpened(op.parallelIndex);
        switch (opened.opening) {
            case ParallelCompression::Opening::folder:
                noteSkipped(fileName, kFolderReason);
                return false;
            case ParallelCompression::Opening::cannotOpen:
                reportSkipped(fileName, std::string("cannot be opened: ") +
                                            std::strerror(opened.errorNumber));
                return false;
            case ParallelCompression::Opening::notRegular:
                reportSkipped(fileName, "is not a regular file");
                return false;
            case ParallelCompression::Opening::failed:
                std::rethrow_exception(opened.error);
            case ParallelCompression::Opening::pending:
            case ParallelCompression::Opening::opened:
                break;
        }
        st = opened.status;
    } else {
        if (::stat(fileName.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            noteSkipped(fileName, kFolderReason);  // a listed folder is found, never added
            return false;
        }
        try {
            input = std::make_unique<TLFNFileStream>(fileName, FileOpenMode::ReadShared);
        } catch (const FileOpenError&) {
            const int error = errno;
            reportSkipped(fileName, std::string("cannot be opened: ") + std::strerror(error));
            return false;
        }
        if (::fstat(input->handle(), &st) != 0 || !S_ISREG(st.st_mode)) {
            reportSkipped(fileName, "is not a regular file");
            return false;
        }
    }
    const auto size = static_cast<uint64_t>(st.st_size);
    if (size > kMaxOffset) {
        throw EZipFormatLimit("The file \"" + fileName +
                              "\" is 4 GiB - 1 byte (0xFFFFFFFF) or larger, beyond what a ZIP " +
                              "archive without ZIP64 can hold");
    }
    entry->ExternalAttributes = dosAttributes(fileNamePart(fileName), st.st_mode);
    entry->DateTime = RepairDosDateTime(DosDateTimeFromFileTime(st.st_mtime));
    entry->UncompressedSize = static_cast<uint32_t>(size);
    // Store83Names: Linux has no short names, so the names stay as they are.
    entry->SetFileName(fileNamePart(fileName));
    entry->InternalAttributes = 2;  // unknown until the compressor has seen the data
    entry->DiskNumberStart = op.output->volume();
    entry->LocalHeaderOffset = static_cast<uint32_t>(
        std::min<uint64_t>(static_cast<uint64_t>(op.output->stream().position()), kMaxOffset));
    if (storePaths_) {
        entry->SetDirectory(storedFolder(fileName, storedPathOptions()));
    }
    if (needsUnixHost(entry->Path())) {
        // Readers take names from a FAT host as code page 437; this one also keeps the mode.
        entry->VersionMadeBy = kVersionMadeByUnix;
        entry->ExternalAttributes |= static_cast<uint32_t>(st.st_mode & 0xFFFF) << 16;
    }

    int index = 0;
    if (op.byName->Find(*entry, index)) {
        if (OnSkippingFile) {
            showDirectoryWhile(op, [&] { OnSkippingFile(*this, 1, index); });
        }
        op.total -= std::min(op.total, size);
        // The same file met twice is in the archive; another file of that name is not.
        const auto first = op.sourceOf.find(entry->Path());
        if (first == op.sourceOf.end() || !sameFile(first->second, fileName)) {
            noteSkipped(fileName, "has the stored name \"" + entry->Path() + "\" of " +
                                      (first == op.sourceOf.end()
                                           ? std::string("an entry already in the archive")
                                           : "\"" + first->second + "\", taken before it"));
        }
        return false;
    }
    if (op.entries->Count() >= TSortedZip::kMaxCapacity) {
        throw EZipFormatLimit("An archive holds at most " +
                              std::to_string(TSortedZip::kMaxCapacity) + " entries");
    }

    VolumeOutput& output = *op.output;
    std::unique_ptr<TLFNFileStream> dataFile;
    std::string dataFileName;
    struct DataFileRemover {
        std::string& name;
        ~DataFileRemover() {
            if (!name.empty()) {
                ::unlink(name.c_str());
            }
        }
    } removeDataFile{dataFileName};
    if (output.multiVolume()) {
        output.makeRoom(entry->LocalHeaderSize(), true);
        // Named for the archive, as the help describes the temporary files.
        dataFileName = createTemporaryFile(temporaryFolder(tempPath_), fileNamePart(ZipName()));
        dataFile = std::make_unique<TLFNFileStream>(dataFileName, FileOpenMode::Create);
    }

    if (OnStartZip) {
        bool skip = false;
        OnStartZip(*this, fileName, *entry, skip);
        if (skip) {
            op.total -= std::min(op.total, size);
            return false;
        }
    }

    TLFNFileStream& out = output.stream();
    entry->DiskNumberStart = output.volume();
    requireFits(static_cast<uint64_t>(out.position()) + entry->LocalHeaderSize(), "The archive");
    entry->Crc32 = 0xFFFFFFFF;  // placeholders until the data are written
    entry->CompressedSize = 0;
    const bool headerFinal =
        !dataFile && entry->ExtraFieldLength == 0 && writeFinalLocalHeader(op, *entry, out);
    if (!headerFinal) {
        entry->WriteLocalHeader(out);
    }
    if (entry->ExtraFieldLength != 0) {
        // An OnStartZip handler asked for an extra field; it is not kept, so none is written.
        entry->ExtraFieldLength = 0;
        out.seek(entry->LocalHeaderOffset, SeekOrigin::Beginning);
        entry->WriteLocalHeader(out);
    }

    op.current = entry.get();
    op.input = input.get();
    op.dataTarget = dataFile ? dataFile.get() : &out;
    op.bytesRead = 0;
    op.crc = 0;
    Streams streams(*this, op);
    const uint64_t compressedSize =
        op.parallel != nullptr
            ? replayCompressed(op, streams)
            : op.compressor->compress(
                  streams, packLevel_,
                  DeflateEntry{entry->Flags, entry->Method, entry->InternalAttributes, fileName});
    requireFits(compressedSize, "The compressed data of \"" + fileName + "\"");
    requireFits(op.bytesRead, "The file \"" + fileName + "\"");
    entry->CompressedSize = static_cast<uint32_t>(compressedSize);
    // The file may have changed since it was opened: the header tells what was read, and the
    // change is reported, as the entry may then match neither version.
    entry->UncompressedSize = static_cast<uint32_t>(op.bytesRead);
    entry->Crc32 = op.crc;
    struct stat after {};
    if (op.bytesRead != size || ::stat(fileName.c_str(), &after) != 0 ||
        after.st_size != st.st_size || after.st_ino != st.st_ino ||
        after.st_mtim.tv_sec != st.st_mtim.tv_sec || after.st_mtim.tv_nsec != st.st_mtim.tv_nsec) {
        changedFiles_.push_back(fileName);
    }

    const int64_t end = out.position();
    if (!headerFinal) {
        // Written out first: a seek would report a failed write only as "Seek error", without
        // its cause (a full disk, a file-size limit).
        out.flush();
        out.seek(entry->LocalHeaderOffset, SeekOrigin::Beginning);
        entry->WriteLocalHeader(out);
    }
    if (dataFile) {
        dataFile->flush();
        output.copyData(*dataFile, compressedSize);
    } else if (!headerFinal) {
        out.seek(end, SeekOrigin::Beginning);
    }
    requireFits(static_cast<uint64_t>(output.stream().position()), "The archive");
    dataFile.reset();
    input.reset();
    op.current = nullptr;
    op.input = nullptr;
    if (OnEndZip) {
        OnEndZip(*this, fileName, entry->UncompressedSize, entry->CompressedSize,
                 output.stream().size());
    }
    TZipHeaderInfo* added = entry.get();
    op.entries->Add(added);  // owned by the list from here on
    entry.release();
    op.byName->Add(added);
    op.sourceOf[added->Path()] = fileName;
    ++op.compressedCount;
    ++op.endRecord.TotalEntries;
    ++op.endRecord.EntriesThisDisk;
    if (dispose_) {
        op.disposeList.push_back(fileName);
    }
    return true;
}

// What a worker's compressor did, step by step as it did it: the progress of its reads, its
// writes (with the user interface's turn after each) and its messages; then the fields it set.
uint64_t TZipWriter::replayCompressed(Operation& op, Streams& streams) {
    ParallelCompression& workers = *op.parallel;
    ParallelCompression::Segment segment;
    while (workers.nextSegment(op.parallelIndex, segment)) {
        size_t written = 0;
        size_t message = 0;
        for (const ParallelCompression::Step& step : segment.steps) {
            switch (step.kind) {
                case ParallelCompression::Step::Kind::read:
                    streams.countRead(step.size);
                    break;
                case ParallelCompression::Step::Kind::write:
                    streams.write(segment.data.data() + written, step.size);
                    written += step.size;
                    break;
                case ParallelCompression::Step::Kind::message:
                    streams.showMessage(segment.messages[message++]);
                    break;
            }
        }
    }
    const ParallelCompression::Compressed& compressed = workers.compressed(op.parallelIndex);
    if (compressed.error) {
        std::rethrow_exception(compressed.error);
    }
    op.crc = compressed.crc;
    takeCompressorFields(*op.current, compressed);
    return compressed.size;
}

// With the file compressed already, the local header goes out once, as the rewrite after the
// data would leave it (which then is not needed): fewer seeks on the writer's thread.
bool TZipWriter::writeFinalLocalHeader(Operation& op, const TZipHeaderInfo& entry,
                                       TLFNFileStream& out) {
    const ParallelCompression::Compressed* compressed =
        op.parallel != nullptr ? op.parallel->compressedIfDone(op.parallelIndex) : nullptr;
    if (compressed == nullptr || compressed->size > kMaxOffset ||
        compressed->bytesRead > kMaxOffset) {
        return false;
    }
    TZipHeaderInfo header(entry);
    takeCompressorFields(header, *compressed);
    header.Crc32 = compressed->crc;
    header.CompressedSize = static_cast<uint32_t>(compressed->size);
    header.UncompressedSize = static_cast<uint32_t>(compressed->bytesRead);
    header.WriteLocalHeader(out);
    return true;
}

void TZipWriter::writeCentralDirectory(Operation& op) {
    VolumeOutput& output = *op.output;
    op.endRecord.CentralDirOffset = static_cast<uint32_t>(output.stream().position());
    op.endRecord.CentralStartDisk = output.volume();
    uint64_t size = 0;
    uint16_t recordsThisVolume = 0;
    for (int i = 0; i < op.entries->Count(); ++i) {
        TZipHeaderInfo& entry = op.entries->Item(i);
        const uint16_t volumeBefore = output.volume();
        // The last record goes with the end record: a last volume holding only the end record
        // is refused by other readers.
        const bool last = i + 1 == op.entries->Count();
        output.makeRoom(entry.CentralHeaderSize() + (last ? op.endRecord.RecordSize() : 0), false);
        if (output.volume() != volumeBefore) {
            recordsThisVolume = 0;
            if (i == 0) {
                op.endRecord.CentralDirOffset = 0;
                op.endRecord.CentralStartDisk = output.volume();
            }
        }
        requireFits(static_cast<uint64_t>(output.stream().position()), "The archive");
        entry.WriteCentralHeader(output.stream());
        size += entry.CentralHeaderSize();
        ++recordsThisVolume;
    }
    requireFits(size, "The central directory");
    requireFits(static_cast<uint64_t>(output.stream().position()), "The archive");
    op.endRecord.CentralDirSize = static_cast<uint32_t>(size);
    op.endRecord.EntriesThisDisk = recordsThisVolume;
}

void TZipWriter::writeEndRecord(Operation& op) {
    VolumeOutput& output = *op.output;
    const uint16_t volumeBefore = output.volume();
    output.makeRoom(op.endRecord.RecordSize(), false);
    if (output.volume() != volumeBefore) {
        op.endRecord.EntriesThisDisk = 0;
    }
    op.endRecord.ThisDisk = output.volume();
    op.endRecord.Write(output.stream());
    // Linux has no volume labels: the last disk of a spanned archive is not labelled.
}

}  // namespace zembra

namespace zembra {

template <typename Handler>
void TZipWriter::showDirectoryWhile(Operation& op, Handler handler) {
    // The handler sees the new archive's entries by name, so that FileIndex can be looked up.
    struct Swap {
        TZipWriter& writer;
        Operation& op;
        TSortedZip* savedView;
        Swap(TZipWriter& w, Operation& o) : writer(w), op(o), savedView(w.SortedView) {
            std::swap(writer.EntryList, op.entries);
            writer.SortedView = op.byName.get();
        }
        ~Swap() {
            std::swap(writer.EntryList, op.entries);
            writer.SortedView = savedView;
        }
    } swap(*this, op);
    handler();
}

void TZipWriter::checkVolumeSizes(const Operation& op) const {
    (void)op;
    if (multiZipInfo_.MultiMode != TMultiMode::mmBlocks) {
        return;
    }
    // The smallest volume must hold a local header with the longest listed name and a byte of
    // data, and the end record; refused before an empty first volume is made.
    size_t longestName = 0;
    for (const std::string& name : FilesList()) {
        longestName = std::max(longestName, storedName(name, storedPathOptions()).size());
    }
    const int64_t needed =
        std::max<int64_t>(kLocalHeaderFixedSize + static_cast<int64_t>(longestName) + 1,
                          kEndCentralFixedSize + int64_t{EndRecord.CommentLength});
    const int64_t smallest =
        std::min<int64_t>(multiZipInfo_.FirstBlockSize, multiZipInfo_.BlockSize);
    if (smallest < needed) {
        throw Error("A block size of " + std::to_string(smallest) +
                    " bytes cannot hold a header; blocks need at least " + std::to_string(needed) +
                    " bytes here");
    }
}

// The archive's temporary files beside it ("ZTW-<name>-XXXXXX") are made only while its lock
// is held, so with the lock taken any that are there were left by a run that was killed.
void TZipWriter::removeLeftovers() {
    const std::string folder = folderPart(ZipName()).empty() ? "." : folderPart(ZipName());
    const std::string name = fileNamePart(ZipName());
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return;
    }
    std::vector<std::string> found;
    while (const dirent* item = ::readdir(dir)) {
        if (isTemporaryFileOf(item->d_name, name)) {
            found.push_back((folder == "/" ? "" : folder) + "/" + item->d_name);
        }
    }
    ::closedir(dir);
    std::sort(found.begin(), found.end());
    for (const std::string& path : found) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            ::unlink(path.c_str()) == 0) {
            removedLeftovers_.push_back(path);
        }
    }
}

void TZipWriter::putInPlace(Operation& op) {
    if (!op.updating && !op.temporaryFile.empty()) {
        replaceFileDurably(op.temporaryFile, ZipName());
        op.temporaryFile.clear();
    } else if (op.updating) {
        // The reader lets the old archive go before the new one takes its name.
        ArchiveStream.reset();
        DiscardDirectory();
        EndRecord.Clear();
        replaceFileDurably(op.temporaryFile, ZipName());
        op.temporaryFile.clear();
    } else if (multiZipInfo_.MultiMode == TMultiMode::mmBlocks) {
        const uint16_t last = op.output->volume();
        if (last > 0) {
            TZipReader::SetZipName(VolumeOutput::blockName(ZipName(), last));
        } else if (::rename(VolumeOutput::blockName(ZipName(), 0).c_str(), ZipName().c_str()) !=
                   0) {
            throw StreamError("Cannot rename \"" + VolumeOutput::blockName(ZipName(), 0) +
                              "\" to \"" + ZipName() + "\"");
        }
    }
}

void TZipWriter::disposeFiles(Operation& op) {
    for (const std::string& name : op.disposeList) {
        bool skip = false;
        if (OnDisposeFile) {
            OnDisposeFile(*this, name, skip);
        }
        if (!skip) {
            ::unlink(name.c_str());
        }
    }
}

void TZipWriter::adopt(Operation& op, TZipSortMode savedSortMode) {
    // The reader takes the new archive as if it had read it.
    ArchiveStream.reset();
    EndRecord.Assign(op.endRecord);
    EndRecord.Modified = false;
    NumberOfVolumes = op.output->volume() + 1;
    CurrentVolume = op.output->volume();
    EntriesFromScan = false;
    ArchiveDate = FileDate(ZipName());
    if (savedSortMode == TZipSortMode::ByName) {
        AdoptDirectory(std::move(op.entries), std::move(op.byName), savedSortMode);
    } else {
        op.byName.reset();
        AdoptDirectory(std::move(op.entries), nullptr, savedSortMode);
    }
}

}  // namespace zembra
