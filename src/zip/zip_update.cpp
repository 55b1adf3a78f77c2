// Bringing an existing archive up to date: its entries are kept, or replaced by newer files,
// in the new archive that the writer builds in a temporary file.

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "zip/dos_date.h"
#include "zip/stored_path.h"
#include "zip/wildcard.h"
#include "zip/zip_writer.h"
#include "zip/zip_writer_operation.h"

namespace zembra {

namespace {

// Assembles the bytes least significant first, so 50 4B 03 04 gives 0x04034B50 on a machine of
// either byte order. The top byte is cast before its shift because a value of 0x80 or more would
// otherwise reach the sign bit of an int.
uint32_t u32At(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint16_t u16At(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// The file's modification time as the entry would record it, as a date-time value.
TDateTime fileDateTime(const std::string& fileName) {
    struct stat st {};
    if (::stat(fileName.c_str(), &st) != 0) {
        return CurrentDateTime();
    }
    const uint32_t dos = RepairDosDateTime(DosDateTimeFromFileTime(st.st_mtime));
    return DosDateTimeToDateTime(dos).value_or(CurrentDateTime());
}

}  // namespace

// Fills the set that hasExistingEntry searches, so it has to run first. Without an update the set
// is left as it is and the archive is not opened.
void TZipWriter::collectExistingNames(Operation& op) {
    if (!op.updating) {
        return;
    }
    OpenArchive();
    for (int i = 0; EntryList && i < EntryList->Count(); ++i) {
        op.existingNames.insert(EntryList->Item(i).Path());
    }
}

// The file name is first turned into the name it would be stored under, with the same options as
// in mergeExistingArchive, because the set holds archive paths and not names on disk.
bool TZipWriter::hasExistingEntry(const Operation& op, const std::string& fileName) const {
    return op.existingNames.count(storedName(fileName, storedPathOptions())) != 0;
}

void TZipWriter::checkExistingArchive(Operation& op) {
    (void)op;
    OpenArchive();
    const std::string cannot = "The archive \"" + ZipName() + "\" cannot be updated: ";
    // Rewriting a directory read in part would drop every entry after the damage.
    if (const std::string problem = DirectoryProblem(); !problem.empty()) {
        throw Error(cannot + problem);
    }
    const int count = EntryList ? EntryList->Count() : 0;
    TSortedZip byName(false, TDuplicates::dupError);
    byName.SortMode = TZipSortMode::ByName;
    byName.ExactNames = true;
    // Physical order (ByNone): each entry's data must end before the next one begins.
    const int64_t archiveSize = ArchiveStream->size();
    int64_t previousEnd = 0;
    std::string previousName;
    for (int i = 0; i < count; ++i) {
        TZipHeaderInfo& entry = EntryList->Item(i);
        int index = 0;
        if (byName.Find(entry, index)) {
            throw Error(cannot + "it holds the name \"" + entry.Path() + "\" twice");
        }
        byName.Add(&entry);
        if (entry.NeedsZip64()) {
            throw EZipFormatLimit(cannot + "the entry \"" + entry.Path() +
                                  "\" needs ZIP64 sizes, which this writer does not write");
        }
        const int64_t start = entry.LocalHeaderOffset;
        const int64_t end = start + kLocalHeaderFixedSize + entry.CompressedSize;
        if (i > 0 && start < previousEnd) {
            throw Error(cannot + "the data of \"" + entry.Path() + "\" overlap those of \"" +
                        previousName + "\"");
        }
        if (end > archiveSize) {
            throw Error(cannot + "the data of \"" + entry.Path() +
                        "\" run past the end of the file");
        }
        previousEnd = end;
        previousName = entry.Path();
    }
}

void TZipWriter::startUpdate(Operation& op) {
    OpenArchive();
    if (NumberOfVolumes > 1) {
        throw Error("The multi-volume archive \"" + ZipName() + "\" cannot be updated");
    }
    // The text must be fetched before the copy: Assign takes a comment only when its text is held,
    // and TEndCentral::Write raises an error for a length without text.
    if (EndRecord.HasComment() && !EndRecord.Comment()) {
        LoadArchiveComment();
    }
    op.endRecord.Assign(EndRecord);
    // The counts restart at zero because keepEntry adds one for each entry it carries over.
    op.endRecord.TotalEntries = 0;
    op.endRecord.EntriesThisDisk = 0;
}

void TZipWriter::mergeExistingArchive(Operation& op) {
    // The listed files by stored name, so that each entry finds the first one of its name.
    std::vector<std::string> names = FilesList();
    std::vector<bool> taken(names.size(), false);
    std::unordered_map<std::string, std::vector<size_t>> byStoredName;
    const StoredPathOptions options = storedPathOptions();
    for (size_t i = 0; i < names.size(); ++i) {
        byStoredName[storedName(names[i], options)].push_back(i);
    }
    auto firstListed = [&](const std::string& path) -> std::optional<size_t> {
        const auto found = byStoredName.find(path);
        if (found != byStoredName.end()) {
            for (size_t i : found->second) {
                if (!taken[i]) {
                    return i;
                }
            }
        }
        return std::nullopt;
    };

    // Which entries a file replaces is settled first, so that workers can compress the
    // replacements ahead of the writer.
    const int count = EntryList ? EntryList->Count() : 0;
    std::vector<std::optional<size_t>> replacementOf(static_cast<size_t>(count));
    std::vector<std::string> replacements;
    for (int i = 0; i < count; ++i) {
        const TZipHeaderInfo& entry = EntryList->Item(i);
        const std::optional<size_t> listed = firstListed(entry.Path());
        if (!listed) {
            continue;
        }
        taken[*listed] = true;
        const std::string& fileName = names[*listed];
        op.sourceOf[entry.Path()] = fileName;
        struct stat st {};
        if (::stat(fileName.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            // Newer or not, a folder replaces no entry: the old one stays, the name is counted.
            noteSkipped(fileName, kFolderReason);
            continue;
        }
        if (zipAction_ == TZipAction::zaReplace ||
            DosDateTimeToDateTime(entry.DateTime).value_or(CurrentDateTime()) <
                fileDateTime(fileName)) {
            replacementOf[static_cast<size_t>(i)] = replacements.size();
            replacements.push_back(fileName);
        }
    }

    const std::unique_ptr<ParallelCompression> workers = startWorkers(op, replacements);
    for (int i = 0; i < count; ++i) {
        auto entry = std::make_unique<TZipHeaderInfo>(EntryList->Item(i));
        if (entry->HasComment() && !entry->Comment()) {
            LoadEntryComment(*entry);
        }
        const std::optional<size_t> replacement = replacementOf[static_cast<size_t>(i)];
        if (replacement) {
            const std::string& fileName = replacements[*replacement];
            if (addFileOf(op, workers.get(), *replacement, fileName)) {
                continue;
            }
            if (OnEntryKept) {
                // The replacement could not be added: the old entry stays rather than be lost.
                OnEntryKept(*this, fileName);
            }
        }
        keepEntry(op, std::move(entry));
    }

    std::vector<std::string> rest;
    for (size_t i = 0; i < names.size(); ++i) {
        if (!taken[i]) {
            rest.push_back(std::move(names[i]));
        }
    }
    FilesList() = std::move(rest);
}

void TZipWriter::keepEntry(Operation& op, std::unique_ptr<TZipHeaderInfo> entry) {
    if (op.entries->Count() >= TSortedZip::kMaxCapacity) {
        throw EZipFormatLimit("An archive holds at most " +
                              std::to_string(TSortedZip::kMaxCapacity) + " entries");
    }
    const std::string refused = "The entry \"" + entry->Path() + "\" of \"" + ZipName() +
                                "\" cannot be carried over safely: ";
    if (entry->DiskNumberStart != 0) {
        throw Error(refused + "it lies on another volume");
    }
    if (entry->NeedsZip64()) {
        throw EZipFormatLimit(refused + "it needs ZIP64 sizes");
    }

    // The old local header: its own name and extra field lengths place the data.
    TLFNFileStream& in = *ArchiveStream;
    const int64_t archiveSize = in.size();
    uint8_t header[kLocalHeaderFixedSize];
    in.seek(entry->LocalHeaderOffset, SeekOrigin::Beginning);
    if (in.read(header, sizeof header) != sizeof header || u32At(header) != kLocalHeaderSignature) {
        throw Error(refused + "its local header is missing");
    }
    const uint16_t nameLength = u16At(header + 26);
    const uint16_t extraLength = u16At(header + 28);
    const int64_t extraStart =
        int64_t{entry->LocalHeaderOffset} + kLocalHeaderFixedSize + nameLength;
    const int64_t dataStart = extraStart + extraLength;
    const int64_t dataEnd = dataStart + entry->CompressedSize;
    if (dataEnd > archiveSize) {
        throw Error(refused + "its data run past the end of the archive");
    }
    in.seek(extraStart, SeekOrigin::Beginning);
    // The sizes now go into the headers, so ZIP64 fields are not needed and a data descriptor
    // (of either size) is left behind; unless the data are encrypted, whose check byte depends
    // on bit 3.
    std::string localExtra = withoutExtraBlock(readAtMost(in, extraLength), kExtraZip64);
    entry->SetCentralExtraField(withoutExtraBlock(entry->CentralExtraField(), kExtraZip64));
    if (entry->HasDataDescriptor()) {
        // With or without its signature, with 32-bit or (ZIP64, Info-ZIP to a pipe) 64-bit
        // sizes; it must agree with the central record.
        uint8_t d[24] = {};
        in.seek(dataEnd, SeekOrigin::Beginning);
        const size_t got = in.read(d, sizeof d);
        auto u64At = [](const uint8_t* p) { return u32At(p) | uint64_t{u32At(p + 4)} << 32; };
        auto matches = [&](const uint8_t* p, bool wide) {
            return u32At(p) == entry->Crc32 && (wide ? u64At(p + 4) == entry->CompressedSize &&
                                                           u64At(p + 12) == entry->UncompressedSize
                                                     : u32At(p + 4) == entry->CompressedSize &&
                                                           u32At(p + 8) == entry->UncompressedSize);
        };
        const bool signed_ = got >= 4 && u32At(d) == 0x08074B50;
        const bool ok = (signed_ && ((got >= 16 && matches(d + 4, false)) ||
                                     (got >= 24 && matches(d + 4, true)))) ||
                        (got >= 12 && matches(d, false)) || (got >= 20 && matches(d, true));
        if (!ok) {
            throw Error(refused + "its data descriptor does not match its central record");
        }
    }
    const bool encrypted = (entry->Flags & 1) != 0;
    if (entry->HasDataDescriptor() && encrypted) {
        throw Error(refused + "it is encrypted and followed by a data descriptor");
    }
    entry->Flags = static_cast<uint16_t>(entry->Flags & ~kFlagDataDescriptor);

    TLFNFileStream& out = op.output->stream();
    const uint64_t copied = entry->CompressedSize;
    if (static_cast<uint64_t>(out.position()) + kLocalHeaderFixedSize + entry->FileNameLength +
            localExtra.size() + copied >
        kLargestZipField) {
        throw EZipFormatLimit("The archive would reach 4 GiB, beyond what a ZIP archive can hold");
    }
    entry->DiskNumberStart = op.output->volume();
    const uint16_t centralExtraLength = entry->ExtraFieldLength;
    entry->ExtraFieldLength = static_cast<uint16_t>(localExtra.size());
    entry->WriteLocalHeader(out);
    out.write(localExtra.data(), localExtra.size());
    in.seek(dataStart, SeekOrigin::Beginning);
    copyStreamBytes(in, out, copied);
    entry->ExtraFieldLength = centralExtraLength;  // the central record keeps its own

    TZipHeaderInfo* kept = entry.get();
    op.entries->Add(kept);  // owned by the list from here on
    entry.release();
    op.byName->Add(kept);
    ++op.endRecord.TotalEntries;
    ++op.endRecord.EntriesThisDisk;
}

}  // namespace zembra
