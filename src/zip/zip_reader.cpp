/*
 * Reads the directory of a ZIP archive into a list of entries and gives out those entries, their
 * dates and comments. OpenArchive opens the stream and has ReadDirectory take the end record and
 * the central records; when no directory is found, ScanLocalHeaders collects entries from the
 * local headers instead. EntryList owns the entries, while SortedView is either that list or
 * separateView_, which only borrows them, so the view must go before the list. Entry indexes count
 * in SortedView. Comments are read when first asked for, except in multi-volume archives, where
 * they are taken during the directory pass.
 */
#include "zip/zip_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "zip/crc32.h"

namespace zembra {

namespace {

// A scan handles pending events and looks for a cancel request once per this many bytes that
// cannot belong to a signature.
constexpr uint32_t kNonSignatureBytesPerPause = 10240;
// Self-extracting archives: the stub before the first local header is skipped.
constexpr int64_t kSelfExtractorStubSize = 14000;

// The error_code overload makes a failed lookup count as "no" instead of raising an exception.
bool isFolder(const std::string& path) {
    std::error_code ignored;
    return !path.empty() && std::filesystem::is_directory(path, ignored);
}

bool isExistingFile(const std::string& path) {
    std::error_code ignored;
    return !path.empty() && std::filesystem::is_regular_file(path, ignored);
}

constexpr uint32_t kZip64EndLocatorSignature = 0x07064B50;
constexpr uint32_t kZip64EndSignature = 0x06064B50;

// Starts at the last byte, the highest one, and shifts it up as lower ones follow: 50 4B 06 07
// gives 0x07064B50. At most 8 bytes fit.
uint64_t littleEndian(const uint8_t* p, int bytes) {
    uint64_t value = 0;
    for (int i = bytes; i-- > 0;) {
        value = value << 8 | p[i];
    }
    return value;
}

// Inverted before and after crc32, as in UpdateCrc, so that the encryption keys step the CRC
// register itself and not a finished CRC.
uint32_t crcOfByte(uint32_t crc, uint8_t byte) {
    return ~crc32(~crc, &byte, 1);
}

}  // namespace

TZipReader::TZipReader() = default;
TZipReader::~TZipReader() = default;

// --- properties --------------------------------------------------------------------------

void TZipReader::SetZipName(const std::string& name) {
    // Setting the same name again keeps the open stream and the directory already read.
    if (name == zipName_) {
        return;
    }
    std::string chosen = name;
    // A trailing "?" asks the host for a file, starting in the folder before it: "/data/?" starts
    // in "/data/" when that exists, else in "/". Without a host no file is chosen, which counts as
    // canceled.
    if (!name.empty() && name.back() == '?') {
        const size_t slash = name.rfind('/');
        const std::string folder = slash == std::string::npos ? "" : name.substr(0, slash + 1);
        std::optional<std::string> file;
        if (host_) {
            file = host_->chooseZipFile(
                "Open a Zip File",
                "Zip Files (*.ZIP)|*.zip|SFX Files (*.EXE)|*.exe|Jar Files (*.JAR)|*.jar|"
                "All Files (*.*)|*.*",
                isFolder(folder) ? folder : "/");
        }
        if (!file) {
            throw EUserCanceled("User canceled setting zip file name.");
        }
        chosen = *file;
    }
    // Reached only with a final name, so a canceled choice leaves the former archive as it was.
    // From here on nothing read from the former archive may remain, or its entries would be taken
    // for the new one's.
    zipName_ = chosen;
    DiscardDirectory();
    ArchiveDate = 0;
    EndRecord.Clear();
    ArchiveStream.reset();
    EntriesFromScan = false;
}

void TZipReader::SetDestDir(const std::string& folder) {
    std::string value = folder;
    if (folder == "?") {
        std::optional<std::string> chosen;
        if (host_) {
            std::error_code ignored;
            chosen = host_->chooseFolder(
                isFolder(destDir_) ? destDir_ : std::filesystem::current_path(ignored).string());
        }
        if (!chosen) {
            throw EUserCanceled("User canceled Set Desination Directory");
        }
        value = *chosen;
    }
    // "/a/" is kept as "/a", but "/" stays, since removing its only character would leave no
    // folder.
    if (value.size() > 1 && value.back() == '/') {
        value.pop_back();
    }
    destDir_ = value;
}

void TZipReader::SetRootDir(const std::string& folder) {
    // A root that is not empty ends in "/", the form StoredPathOptions asks for; without it
    // "/home/a" would also match the beginning of "/home/ab/".
    rootDir_ = folder;
    if (!rootDir_.empty() && rootDir_.back() != '/') {
        rootDir_ += '/';
    }
}

void TZipReader::SetSortMode(TZipSortMode mode) {
    // Without a directory there is nothing to sort yet; the mode is kept, and ReadDirectory
    // applies it at its end.
    if (EntryList) {
        SortEntries(mode);
    } else {
        sortMode_ = mode;
    }
}

// --- opening and closing -----------------------------------------------------------------

void TZipReader::OpenArchive() {
    if (!ArchiveStream) {
        ArchiveStream = std::make_unique<TLFNFileStream>(zipName_, FileOpenMode::ReadDenyWrite);
    }
    // The directory is reused as long as the file still has the modification time noted when it
    // was read.
    if (EntryList && FileDate(zipName_) == ArchiveDate) {
        return;
    }
    try {
        ReadDirectory();
    } catch (...) {
        // A failed reading leaves neither a partly filled list nor an open stream, so the next
        // call starts afresh.
        DiscardDirectory();
        ArchiveStream.reset();
        throw;
    }
}

void TZipReader::CloseArchive() {
    // Only the stream goes; the directory stays, so entries can still be looked up after closing.
    if (!keepZipOpen_) {
        ArchiveStream.reset();
    }
}

void TZipReader::ResetArchive() {
    ArchiveStream.reset();
    DiscardDirectory();
    EndRecord.Clear();
    EntriesFromScan = false;
    ArchiveDate = 0;
    NumberOfVolumes = 1;
    SetVolumeMode(TMultiMode::mmNone);
    zipName_.clear();
}

int64_t TZipReader::FileDate(const std::string& fileName) {
    // Kept in nanoseconds so that two writes within the same second can be told apart; 0 when the
    // file cannot be looked up.
    struct stat st {};
    if (::stat(fileName.c_str(), &st) != 0) {
        return 0;
    }
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// --- reading the directory ---------------------------------------------------------------

void TZipReader::ReadDirectory() {
    if (!ArchiveStream) {
        ArchiveStream = std::make_unique<TLFNFileStream>(zipName_, FileOpenMode::ReadDenyWrite);
    }
    // Noted before anything is read: if the file changes meanwhile, the dates differ and the next
    // OpenArchive reads it again.
    ArchiveDate = FileDate(zipName_);
    DiscardDirectory();
    EntriesFromScan = false;
    DirectoryDamage_.clear();
    // Nothing of an earlier reading may survive a file that has lost its end record.
    EndRecord.Clear();

    // Puts the cursor back on failure as well as on success. The result tells whether the scan
    // made a list, that is, found at least one signature.
    auto scan = [this] {
        if (host_) {
            host_->setBusyCursor(true);
        }
        try {
            ScanLocalHeaders();
        } catch (...) {
            if (host_) {
                host_->setBusyCursor(false);
            }
            throw;
        }
        if (host_) {
            host_->setBusyCursor(false);
        }
        return EntryList != nullptr;
    };

    if (EndRecord.Locate(*ArchiveStream)) {
        CurrentVolume = EndRecord.ThisDisk;
        // Linux paths have no drive letters, so no volume lies on a removable drive's root.
        SetVolumeMode(EndRecord.ThisDisk == 0 ? TMultiMode::mmNone : TMultiMode::mmBlocks);
        // The directory may begin on an earlier volume than the end record. Disk numbers count
        // from 0 but LoadVolume counts from 1, hence the + 1.
        if (EndRecord.CentralStartDisk != CurrentVolume) {
            LoadVolume(EndRecord.CentralStartDisk + 1);
        }
        // Has to come before the stub is measured: it sets directoryEnd_ and may replace the size
        // and offset in EndRecord.
        ReadZip64EndRecord();
        // An archive behind a stub (a self-extractor, a shell script) whose offsets still count
        // from its own start: the directory ends right before the end record.
        int64_t stubSize = 0;
        // With a directory of 300 bytes that ends at byte 1500 and a stated offset of 1000, the
        // stub is 1500 - 300 - 1000 = 200 bytes, and the directory really begins at 1200. This
        // holds only within a single file, so split archives keep 0.
        if (EndRecord.ThisDisk == 0) {
            stubSize = directoryEnd_ - int64_t{EndRecord.CentralDirSize} -
                       int64_t{EndRecord.CentralDirOffset};
        }
        bool found = CentralRecordAt(EndRecord.CentralDirOffset);
        // The stated offset is tried first, and the shifted one only when no record is there. In
        // every other case the shift goes back to 0, so archiveStart_ is nonzero only if it was
        // needed to find the directory.
        if (!found && stubSize > 0 && CentralRecordAt(EndRecord.CentralDirOffset + stubSize)) {
            found = true;
        } else {
            stubSize = 0;
        }
        archiveStart_ = stubSize;
        if (!found && EndRecord.TotalEntries == 0 && EndRecord.CentralDirSize == 0) {
            // No entries, so no record to find: the directory is empty, and where it lies is
            // checked with the others.
            ArchiveStream->seek(std::min<int64_t>(EndRecord.CentralDirOffset, directoryEnd_),
                                SeekOrigin::Beginning);
            found = true;
        }
        // The stream now stands on the first central record, or at the place of an empty
        // directory, where the pass below begins to read.
        if (found) {
            EntryList = std::make_unique<TSortedZip>(true, TDuplicates::dupError);
            SortedView = EntryList.get();
        } else if (!scan()) {
            // The scan found nothing either, so EntryList is null; SortEntries allows for that and
            // leaves a view without entries.
            SortEntries(sortMode_);
            return;
        }
    } else {
        if (OnInCompleteZip) {
            OnInCompleteZip(*this, incompleteZipMode_);
        }
        // This mode gives up without an end record; any other goes on to look for local headers.
        if (incompleteZipMode_ == TIncompleteZipMode::izAssumeMulti) {
            throw EIncompleteZip("Incomplete Zip File");
        }
        if (!scan()) {
            SortEntries(sortMode_);
            return;
        }
    }

    // The central pass: completes scanned entries, or makes the directory.
    const bool acrossVolumes = !EntriesFromScan && GetVolumeMode() != TMultiMode::mmNone;
    const TZipHeaderInfo::NextVolumeProvider nextVolume = [this]() -> TLFNFileStream& {
        // CurrentVolume counts from 0 and LoadVolume from 1, so the next volume is + 2: while disk
        // 0 is read, LoadVolume(2) opens the second one and sets CurrentVolume to 1.
        LoadVolume(CurrentVolume + 2);
        return *ArchiveStream;
    };
    // After a scan TotalEntries is the number of local headers found, and reading goes on from
    // where the scan stopped.
    for (int i = 0; i < EndRecord.TotalEntries; ++i) {
        auto entry = std::make_unique<TZipHeaderInfo>();
        const int64_t at = ArchiveStream->position();
        // A record that cannot be read ends the pass without an exception: the entries before it
        // stay usable, and DirectoryProblem reports the damage.
        if (!entry->ReadCentralHeader(*ArchiveStream, acrossVolumes
                                                          ? nextVolume
                                                          : TZipHeaderInfo::NextVolumeProvider())) {
            DirectoryDamage_ = "central record " + std::to_string(i + 1) + " of " +
                               std::to_string(EndRecord.TotalEntries) + " (at byte " +
                               std::to_string(at) + ") is damaged";
            break;
        }
        // Moves the offset past the stub: with a stub of 200 bytes an entry stated at 0 lies at
        // 200. The upper limit keeps a sum from overflowing 32 bits or turning into 0xFFFFFFFF,
        // the ZIP64 marker.
        if (archiveStart_ != 0 && !entry->NeedsZip64()) {
            entry->LocalHeaderOffset = static_cast<uint32_t>(
                std::min<int64_t>(int64_t{entry->LocalHeaderOffset} + archiveStart_, 0xFFFFFFFE));
        }
        if (EntriesFromScan) {
            int index = 0;
            if (EntryList->Find(*entry, index)) {
                TZipHeaderInfo& scanned = EntryList->Item(index);
                // The scan saw the local header at this offset, so it outranks the one Assign
                // copies from the central record. A central record without a scanned partner is
                // dropped.
                const uint32_t offset = scanned.LocalHeaderOffset;
                scanned.Assign(*entry);
                scanned.LocalHeaderOffset = offset;
            }
            continue;
        }
        TZipHeaderInfo& added = *entry;
        try {
            // The list takes over the entry only once Add has succeeded. When it refuses a
            // duplicate, the unique_ptr still holds the entry, so added stays valid for the
            // message and nothing leaks.
            EntryList->Add(entry.get());
        } catch (const EListError&) {
            throw Error("The archive is damaged: two entries (\"" + added.Path() +
                        "\" and another) start at byte " + std::to_string(added.LocalHeaderOffset));
        }
        entry.release();
        // Other volumes are not at hand later: take the comment while its volume is open.
        if (EndRecord.ThisDisk != 0 && added.HasComment()) {
            FetchCommentBefore(added);
        }
    }
    // Needs the stream right behind the last record, so nothing may move it between the loop and
    // this call. A scanned, split or already damaged directory has no single extent to compare.
    if (!EntriesFromScan && !acrossVolumes && DirectoryDamage_.empty()) {
        checkDirectoryExtent();
    }
    // The archive comment follows the end record on the last volume, while the pass may have ended
    // on an earlier one.
    if (EndRecord.ThisDisk != 0 && EndRecord.HasComment()) {
        if (CurrentVolume != EndRecord.ThisDisk) {
            LoadVolume(EndRecord.ThisDisk + 1);
        }
        LoadArchiveComment();
    }
    NumberOfVolumes = EndRecord.ThisDisk + 1;
    CurrentVolume = EndRecord.ThisDisk;
    SortEntries(sortMode_);
}

// The records read must fill the directory exactly as the end record gives it, up to the end
// record: a record between them (or a size that counts more) is an entry the count leaves out,
// which a rewrite would drop.
void TZipReader::checkDirectoryExtent() {
    // Taken first, because the signature check below moves the stream.
    const int64_t end = ArchiveStream->position();
    if (archiveStart_ != 0 && EntryList && EntryList->Count() > 0) {
        // Offsets taken to count from a stub's end must find the first entry there.
        const TZipHeaderInfo& first = EntryList->Item(0);
        uint8_t signature[4];
        ArchiveStream->seek(first.LocalHeaderOffset, SeekOrigin::Beginning);
        if (ArchiveStream->read(signature, 4) != 4 ||
            littleEndian(signature, 4) != kLocalHeaderSignature) {
            DirectoryDamage_ = "it does not lie where its end record puts it, and the entry \"" +
                               first.Path() + "\" is not where it would then begin";
            return;
        }
    }
    const int64_t start = int64_t{EndRecord.CentralDirOffset} + archiveStart_;
    const std::string counted = std::to_string(EndRecord.TotalEntries) + " record" +
                                (EndRecord.TotalEntries == 1 ? "" : "s");
    // Say the directory begins at 1000 and its records end at 1300. A stated size of 346 is
    // reported here; a stated size of 300 with directoryEnd_ at 1346 is reported below as 46
    // uncounted bytes.
    if (end - start != int64_t{EndRecord.CentralDirSize}) {
        DirectoryDamage_ = "its end record gives it " + std::to_string(EndRecord.CentralDirSize) +
                           " bytes, but the " + counted + " it counts take " +
                           std::to_string(end - start);
    } else if (end != directoryEnd_) {
        DirectoryDamage_ = "after the " + counted + " its end record counts, " +
                           std::to_string(directoryEnd_ - end) +
                           " bytes lie before the end record" +
                           (CentralRecordAt(end) ? ", beginning with another record" : "");
    }
}

// Returns the first problem in order of weight, worded to follow a mention of the archive, or an
// empty string when none was noted. The scan is asked about before the count, because a scan sets
// TotalEntries from its own findings and the two would agree.
std::string TZipReader::DirectoryProblem() const {
    if (!DirectoryDamage_.empty()) {
        return "its central directory is damaged (" + DirectoryDamage_ + ")";
    }
    if (EntriesFromScan) {
        return "its central directory could not be found";
    }
    const int count = EntryList ? EntryList->Count() : 0;
    if (count != EndRecord.TotalEntries) {
        return "its end record counts " + std::to_string(EndRecord.TotalEntries) +
               " entries, its central directory holds " + std::to_string(count);
    }
    // 0xFFFFFFFF in a size or offset says the value is in a ZIP64 field; without one the
    // entry's size is not known (other readers take the marker for the size).
    for (int i = 0; i < count; ++i) {
        if (EntryList->Item(i).BadZip64Field()) {
            return "the entry \"" + EntryList->Item(i).Path() +
                   "\" has a size or offset of 0xFFFFFFFF, the ZIP64 marker, without the "
                   "ZIP64 field that holds its value";
        }
    }
    return {};
}

// On success the stream is back at the start of the record, ready for ReadCentralHeader. On
// failure its position is of no use, and the caller has to seek again.
bool TZipReader::CentralRecordAt(int64_t offset) {
    ArchiveStream->seek(offset, SeekOrigin::Beginning);
    uint8_t signature[4];
    if (ArchiveStream->read(signature, 4) == 4 &&
        littleEndian(signature, 4) == kCentralHeaderSignature) {
        ArchiveStream->seek(-4, SeekOrigin::Current);
        return true;
    }
    return false;
}

void TZipReader::ReadZip64EndRecord() {
    // Without a ZIP64 locator the directory ends where the end record begins. The locator takes
    // the 20 bytes just before that, so an end record nearer to the start leaves no room for one.
    directoryEnd_ = EndRecord.RecordOffset;
    if (EndRecord.RecordOffset < 20) {
        return;
    }
    TLFNFileStream& stream = *ArchiveStream;
    uint8_t locator[20];
    stream.seek(EndRecord.RecordOffset - 20, SeekOrigin::Beginning);
    if (stream.read(locator, sizeof locator) != sizeof locator ||
        littleEndian(locator, 4) != kZip64EndLocatorSignature) {
        return;
    }
    // The locator's offset counts from the archive's start, which a stub may move.
    const int64_t expected = EndRecord.RecordOffset - 20 - 56;
    uint8_t record[56];
    // The stated value may use all 64 bits; the limit keeps it from turning negative as int64_t,
    // and a place that far out simply fails to read.
    const auto stated =
        static_cast<int64_t>(std::min<uint64_t>(littleEndian(locator + 8, 8), uint64_t{1} << 62));
    int64_t at = stated;
    // The stated offset goes first, then the place directly before the locator: for an end record
    // at 1000 the locator is at 980 and the record at 924. at ends as -1 when neither holds the
    // signature.
    for (const int64_t candidate : {stated, expected}) {
        at = candidate;
        stream.seek(at, SeekOrigin::Beginning);
        if (at >= 0 && stream.read(record, sizeof record) == sizeof record &&
            littleEndian(record, 4) == kZip64EndSignature) {
            break;
        }
        at = -1;
    }
    if (at < 0) {
        // A locator promises the record, so going on with the plain end record could mean using
        // marker values as real numbers.
        throw Error("The archive is damaged: its ZIP64 end record is missing");
    }
    // The directory now ends at the ZIP64 record, not at the end record; the stub size and
    // checkDirectoryExtent both count on this.
    directoryEnd_ = at;
    const uint64_t thisDisk = littleEndian(record + 16, 4);
    const uint64_t startDisk = littleEndian(record + 20, 4);
    const uint64_t entriesThisDisk = littleEndian(record + 24, 8);
    const uint64_t total = littleEndian(record + 32, 8);
    const uint64_t size = littleEndian(record + 40, 8);
    const uint64_t offset = littleEndian(record + 48, 8);
    // Checked before the casts below cut the values to 16 and 32 bits, where a larger one would
    // silently turn into a small one. The limits for disks, size and offset stop short of the
    // all-ones value that serves as ZIP64 marker.
    if (total > TSortedZip::kMaxCapacity || entriesThisDisk > TSortedZip::kMaxCapacity ||
        size >= 0xFFFFFFFF || offset >= 0xFFFFFFFF || thisDisk > 0xFFFE || startDisk > 0xFFFE) {
        throw Error("The archive is too large to be read here (ZIP64 sizes beyond 4 GiB or " +
                    std::to_string(TSortedZip::kMaxCapacity) + " entries)");
    }
    EndRecord.ThisDisk = static_cast<uint16_t>(thisDisk);
    EndRecord.CentralStartDisk = static_cast<uint16_t>(startDisk);
    EndRecord.EntriesThisDisk = static_cast<uint16_t>(entriesThisDisk);
    EndRecord.TotalEntries = static_cast<uint16_t>(total);
    EndRecord.CentralDirSize = static_cast<uint32_t>(size);
    EndRecord.CentralDirOffset = static_cast<uint32_t>(offset);
}

void TZipReader::ScanLocalHeaders() {
    // Set before the search, so that DirectoryProblem names the missing directory even if the scan
    // finds nothing.
    EntriesFromScan = true;
    DiscardDirectory();
    archiveStart_ = 0;
    TLFNFileStream& stream = *ArchiveStream;
    const bool selfExtractor = zipName_.size() >= 4 && zipName_.ends_with(".EXE");
    stream.seek(selfExtractor ? kSelfExtractorStubSize : 0, SeekOrigin::Beginning);

    static constexpr uint8_t kSignature[4] = {'P', 'K', 3, 4};
    // Counts the signature bytes seen in a row. It lives outside the block handling, so a
    // signature split between two blocks is found too.
    size_t matched = 0;
    uint32_t otherBytes = 0;
    // Read in blocks; the stream's buffer makes this the byte-by-byte search it stands for.
    uint8_t block[4096];
    size_t blockUsed = 0;
    size_t blockPos = 0;
    while (matched < 4) {
        if (blockPos == blockUsed) {
            blockUsed = stream.read(block, sizeof block);
            blockPos = 0;
            if (blockUsed == 0) {
                return;  // nothing found
            }
        }
        const uint8_t byte = block[blockPos++];
        // "P" occurs only at the start of the signature, so after a mismatch it is enough to ask
        // whether this byte is a new "P": in "PPK" the second "P" sets matched to 1 again and "K"
        // then makes it 2.
        if (matched > 0 && byte == kSignature[matched]) {
            ++matched;
            continue;
        }
        // A byte that does not go on with the signature may begin it.
        matched = byte == 'P' ? 1 : 0;
        if (matched == 0 && ++otherBytes == kNonSignatureBytesPerPause) {
            otherBytes = 0;
            if (doProcessMessages_) {
                ProcessMessages();
                if (CancelRequested) {
                    // Cleared before raising, or the next operation would be canceled at its first
                    // pause.
                    CancelRequested = false;
                    throw EUserCanceled("User Aborted Operation");
                }
            }
        }
    }
    // Goes back over the unread rest of the block and the signature. If it ends at position 104 of
    // a first block of 4096 bytes, unread is 3992 and the seek of -3996 leads to byte 100, where
    // the local header begins.
    const int64_t unread = static_cast<int64_t>(blockUsed - blockPos);
    stream.seek(-unread - 4, SeekOrigin::Current);

    // Made only now that a signature was found; ReadDirectory takes a null EntryList as a scan
    // without result.
    EntryList = std::make_unique<TSortedZip>(true, TDuplicates::dupError);
    SortedView = EntryList.get();
    for (;;) {
        auto entry = std::make_unique<TZipHeaderInfo>();
        if (!entry->ReadLocalHeader(stream)) {
            break;
        }
        // What lies between this header and the next: 500 bytes of data, an extra field of 28 and
        // a descriptor make 544. The 16 bytes are the descriptor's signature, CRC and two sizes of
        // 4 bytes each.
        const int64_t skip = int64_t{entry->CompressedSize} + entry->ExtraFieldLength +
                             (entry->HasDataDescriptor() ? 16 : 0);
        EntryList->Add(entry.get());
        entry.release();
        stream.seek(skip, SeekOrigin::Current);
    }
    // Fills the end record from the scan, as if the directory began where the local headers stop;
    // ReadDirectory then tries to read that many central records.
    EndRecord.ThisDisk = 0;
    EndRecord.CentralDirOffset = static_cast<uint32_t>(stream.position());
    EndRecord.TotalEntries = static_cast<uint16_t>(EntryList->Count());
    CurrentVolume = 0;
    NumberOfVolumes = 1;
}

void TZipReader::LoadVolume(int volume) {
    // Closed before the handler is asked, so that the old volume is not in use while the next is
    // fetched. volume counts from 1. If the user cancels, no stream is open and zipName_ is
    // unchanged.
    ArchiveStream.reset();
    std::string fileName;
    // Asked again while the named file does not exist. Linux has no volume labels, so the
    // label check of spanned disks has nothing to compare.
    do {
        // Each round proposes the current archive name again. With no handler the name is emptied,
        // which ends the loop as canceled and not as an endless one.
        fileName = zipName_;
        if (OnGetNextDisk) {
            OnGetNextDisk(*this, volume, fileName);
        } else {
            fileName.clear();
        }
        if (fileName.empty()) {
            throw EUserCanceled("User canceled loading new disk.");
        }
    } while (!isExistingFile(fileName));
    ArchiveStream = std::make_unique<TLFNFileStream>(fileName, FileOpenMode::ReadDenyWrite);
    CurrentVolume = volume - 1;
    ArchiveDate = FileDate(fileName);
    // Name and date change together, because OpenArchive compares ArchiveDate with the date of the
    // file zipName_ names.
    zipName_ = fileName;
}

void TZipReader::SortEntries(TZipSortMode mode) {
    // The sorted view does not own its entries and accepts duplicates, since different entries may
    // share a sort key. ByNone needs no second list and shows EntryList itself.
    separateView_.reset();
    if (mode == TZipSortMode::ByNone) {
        SortedView = EntryList.get();
    } else {
        separateView_ = std::make_unique<TSortedZip>(false, TDuplicates::dupAccept);
        separateView_->SortMode = mode;
        for (int i = 0; EntryList && i < EntryList->Count(); ++i) {
            separateView_->Add(&EntryList->Item(i));
        }
        SortedView = separateView_.get();
    }
    sortMode_ = mode;
}

void TZipReader::DiscardDirectory() {
    // The view goes first because it points to entries that EntryList deletes.
    separateView_.reset();
    SortedView = nullptr;
    EntryList.reset();
}

void TZipReader::AdoptDirectory(std::unique_ptr<TSortedZip> entries,
                                std::unique_ptr<TSortedZip> view, TZipSortMode mode) {
    // A given view must refer to the objects in entries and already be sorted by mode, as neither
    // is checked here. Without a view one is made.
    DiscardDirectory();
    EntryList = std::move(entries);
    if (view) {
        separateView_ = std::move(view);
        SortedView = separateView_.get();
        sortMode_ = mode;
    } else {
        SortEntries(mode);
    }
}

// --- entries and comments ----------------------------------------------------------------

TZipHeaderInfo& TZipReader::EntryAt(int index) const {
    // Index refers to the sorted view, so the same number can mean another entry after
    // SortEntries. Without a directory each index raises EListError.
    if (index < 0 || index >= Count() || !SortedView) {
        throw EListError("Index " + std::to_string(index) + " is out of range");
    }
    return SortedView->Item(index);
}

const TZipHeaderInfo& TZipReader::Entry(int index) const {
    return EntryAt(index);
}

TDateTime TZipReader::EntryDate(int index) const {
    // A DOS date that is no real date, such as one with month 0, is replaced by the current time.
    return DosDateTimeToDateTime(EntryAt(index).DateTime).value_or(CurrentDateTime());
}

std::string TZipReader::EntryComment(int index) {
    TZipHeaderInfo& entry = EntryAt(index);
    // HasComment says that the archive has one, Comment() whether it is in memory yet; the text is
    // therefore read only on the first request.
    if (!entry.HasComment()) {
        return {};
    }
    if (!entry.Comment()) {
        LoadEntryComment(entry);
    }
    return entry.Comment().value_or(std::string());
}

void TZipReader::SetEntryComment(int index, const std::optional<std::string>& text) {
    TZipHeaderInfo& entry = EntryAt(index);
    // Only a text that differs from the one in memory marks the archive as modified.
    if (entry.Comment() == text) {
        return;
    }
    entry.SetComment(text);
    EndRecord.Modified = true;
}

std::string TZipReader::ArchiveComment() {
    if (!EndRecord.HasComment()) {
        return {};
    }
    if (!EndRecord.Comment()) {
        LoadArchiveComment();
    }
    return EndRecord.Comment().value_or(std::string());
}

void TZipReader::SetArchiveComment(const std::optional<std::string>& text) {
    if (EndRecord.Comment() == text) {
        return;
    }
    EndRecord.SetComment(text);
    EndRecord.Modified = true;
}

namespace {

// Runs read on the archive's stream: the open one, its position kept, or one opened for the
// purpose and closed again through close.
template <typename Read, typename Close>
void withArchiveStream(std::unique_ptr<TLFNFileStream>& stream, const std::string& fileName,
                       Read read, Close close) {
    if (stream) {
        const int64_t position = stream->position();
        read(*stream);
        stream->seek(position, SeekOrigin::Beginning);
        return;
    }
    // stream is the reader's own member, so the stream opened here stays open afterwards when
    // close decides to keep it, as CloseArchive does with keepZipOpen_. close also runs when
    // reading fails.
    stream = std::make_unique<TLFNFileStream>(fileName, FileOpenMode::ReadDenyWrite);
    try {
        read(*stream);
    } catch (...) {
        close();
        throw;
    }
    close();
}

}  // namespace

void TZipReader::LoadEntryComment(TZipHeaderInfo& entry) {
    withArchiveStream(
        ArchiveStream, zipName_,
        [&](TLFNFileStream& stream) {
            // Reads the record once more and compares its signature and comment length with the
            // entry, since the file may have been rewritten after the directory was read;
            // otherwise foreign bytes would pass for a comment.
            stream.seek(entry.CentralRecordOffset, SeekOrigin::Beginning);
            uint8_t record[kCentralHeaderFixedSize];
            auto u16 = [&](size_t at) {
                return static_cast<uint16_t>(record[at] | record[at + 1] << 8);
            };
            if (stream.read(record, sizeof record) != sizeof record ||
                (u16(0) | static_cast<uint32_t>(u16(2)) << 16) != kCentralHeaderSignature ||
                u16(32) != entry.CommentLength) {
                throw Error("The comment of \"" + entry.Path() +
                            "\" cannot be read: the archive has changed");
            }
            // Name and extra field stand between the fixed part and the comment: a name of 9 bytes
            // and an extra field of 12 make 21 bytes to skip.
            stream.seek(u16(28) + u16(30), SeekOrigin::Current);
            entry.SetComment(readAtMost(stream, entry.CommentLength));
        },
        [this] { CloseArchive(); });
}

void TZipReader::LoadArchiveComment() {
    withArchiveStream(
        ArchiveStream, zipName_,
        [&](TLFNFileStream& stream) {
            // The offset counts in the file now open, which is why ReadDirectory loads the last
            // volume before it calls this.
            stream.seek(EndRecord.CommentOffset, SeekOrigin::Beginning);
            EndRecord.SetComment(readAtMost(stream, EndRecord.CommentLength));
        },
        [this] { CloseArchive(); });
}

void TZipReader::FetchCommentBefore(TZipHeaderInfo& entry) {
    // ReadCentralHeader left the stream right behind the comment.
    TLFNFileStream& stream = *ArchiveStream;
    // Put back at the end, because the directory pass reads the next record from here. The lower
    // limit of 0 below keeps the seek inside the volume.
    const int64_t next = stream.position();
    stream.seek(std::max<int64_t>(next - entry.CommentLength, 0), SeekOrigin::Beginning);
    entry.SetComment(readAtMost(stream, entry.CommentLength));
    stream.seek(next, SeekOrigin::Beginning);
}

// --- CRC, encryption keys, events ----------------------------------------------------------

void TZipReader::UpdateCrc(const void* buffer, size_t length) {
    // CrcRegister holds the value before the final inversion, so blocks of any length can be added
    // one after another.
    CrcRegister = ~crc32(~CrcRegister, buffer, length);
}

void TZipReader::ProcessMessages() {
    if (doProcessMessages_ && host_) {
        host_->processPendingEvents();
    }
}

void TZipReader::InitEncryptionKeys(const std::string& password) {
    // Starts the key state of traditional ZIP encryption anew. Each password byte changes it, and
    // their order counts; an empty password leaves these three start values.
    EncryptionKeys[0] = 0x12345678;
    EncryptionKeys[1] = 0x23456789;
    EncryptionKeys[2] = 0x34567890;
    for (char c : password) {
        UpdateEncryptionKeys(static_cast<uint8_t>(c));
    }
}

void TZipReader::UpdateEncryptionKeys(uint8_t plainByte) {
    // The order is fixed: the second key uses the new first one, and the third the top byte of the
    // new second one. The byte is the plain one, so when decrypting it has to be decrypted before
    // this call.
    EncryptionKeys[0] = crcOfByte(EncryptionKeys[0], plainByte);
    EncryptionKeys[1] = (EncryptionKeys[1] + (EncryptionKeys[0] & 0xFF)) * 134775813 + 1;
    EncryptionKeys[2] = crcOfByte(EncryptionKeys[2], static_cast<uint8_t>(EncryptionKeys[1] >> 24));
}

uint8_t TZipReader::EncryptionByte() const {
    // Does not advance the keys; that takes UpdateEncryptionKeys after each byte. For a third key
    // of 0x34567890 temp is 0x7892, and 0x7892 * 0x7893 shifted right by 8 ends in the byte 0xAB.
    const uint32_t temp = (EncryptionKeys[2] | 2) & 0xFFFF;
    return static_cast<uint8_t>((temp * (temp ^ 1)) >> 8);
}

}  // namespace zembra
