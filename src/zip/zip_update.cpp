// Bringing an existing archive up to date: its entries are kept, or replaced by newer files,
// in the new archive that the writer builds in a temporary file.

#include <sys/stat.h>

#include <unordered_map>

#include "zip/dos_date.h"
#include "zip/stored_path.h"
#include "zip/wildcard.h"
#include "zip/zip_writer.h"
#include "zip/zip_writer_operation.h"

namespace zembra {

namespace {

constexpr uint32_t kDataDescriptorSignature = 0x08074B50;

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

void TZipWriter::collectExistingNames(Operation& op) {
    if (!op.updating) {
        return;
    }
    OpenArchive();
    for (int i = 0; EntryList && i < EntryList->Count(); ++i) {
        op.existingNames.insert(lowerAscii(EntryList->Item(i).Path()));
    }
}

bool TZipWriter::hasExistingEntry(const Operation& op, const std::string& fileName) const {
    return op.existingNames.count(lowerAscii(storedName(fileName, storedPathOptions()))) != 0;
}

void TZipWriter::startUpdate(Operation& op) {
    OpenArchive();
    if (NumberOfVolumes > 1) {
        throw Error("The multi-volume archive \"" + ZipName() + "\" cannot be updated");
    }
    if (EndRecord.HasComment() && !EndRecord.Comment()) {
        LoadArchiveComment();
    }
    op.endRecord.Assign(EndRecord);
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
        byStoredName[lowerAscii(storedName(names[i], options))].push_back(i);
    }
    auto firstListed = [&](const std::string& path) -> std::optional<size_t> {
        const auto found = byStoredName.find(lowerAscii(path));
        if (found != byStoredName.end()) {
            for (size_t i : found->second) {
                if (!taken[i]) {
                    return i;
                }
            }
        }
        return std::nullopt;
    };

    const int count = EntryList ? EntryList->Count() : 0;
    for (int i = 0; i < count; ++i) {
        auto entry = std::make_unique<TZipHeaderInfo>(EntryList->Item(i));
        if (entry->HasComment() && !entry->Comment()) {
            LoadEntryComment(*entry);
        }
        const std::optional<size_t> listed = firstListed(entry->Path());
        if (!listed) {
            keepEntry(op, std::move(entry));
            continue;
        }
        taken[*listed] = true;
        const std::string& fileName = names[*listed];
        const bool replace = zipAction_ == TZipAction::zaReplace ||
                             DosDateTimeToDateTime(entry->DateTime).value_or(CurrentDateTime()) <
                                 fileDateTime(fileName);
        if (replace && addFile(op, fileName)) {
            continue;
        }
        if (replace && OnEntryKept) {
            // The replacement could not be added: the old entry stays rather than be lost.
            OnEntryKept(*this, fileName);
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
    if (entry->CompressedSize == 0xFFFFFFFF || entry->UncompressedSize == 0xFFFFFFFF ||
        entry->LocalHeaderOffset == 0xFFFFFFFF) {
        throw Error(refused + "it needs ZIP64 sizes");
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
    const int64_t dataStart =
        int64_t{entry->LocalHeaderOffset} + kLocalHeaderFixedSize + nameLength + extraLength;
    const int64_t dataEnd = dataStart + entry->CompressedSize;
    if (dataEnd > archiveSize) {
        throw Error(refused + "its data run past the end of the archive");
    }
    uint32_t descriptorLength = 0;
    if (entry->HasDataDescriptor()) {
        uint8_t descriptor[16] = {};
        in.seek(dataEnd, SeekOrigin::Beginning);
        const size_t got = in.read(descriptor, sizeof descriptor);
        auto matches = [&](const uint8_t* p) {
            return u32At(p) == entry->Crc32 && u32At(p + 4) == entry->CompressedSize &&
                   u32At(p + 8) == entry->UncompressedSize;
        };
        if (got >= 16 && u32At(descriptor) == kDataDescriptorSignature && matches(descriptor + 4)) {
            descriptorLength = 16;
        } else if (got >= 12 && matches(descriptor)) {
            descriptorLength = 12;
        } else {
            throw Error(refused + "its data descriptor does not match its central record");
        }
    }

    TLFNFileStream& out = op.output->stream();
    const uint64_t copied = uint64_t{extraLength} + entry->CompressedSize + descriptorLength;
    if (static_cast<uint64_t>(out.position()) + kLocalHeaderFixedSize + entry->FileNameLength +
            copied >
        0xFFFFFFFFu) {
        throw EZipFormatLimit("The archive would reach 4 GiB, beyond what a ZIP archive can hold");
    }
    entry->DiskNumberStart = op.output->volume();
    entry->ExtraFieldLength = extraLength;  // the local extra field travels with the data
    entry->WriteLocalHeader(out);
    in.seek(dataStart - extraLength, SeekOrigin::Beginning);
    copyStreamBytes(in, out, copied);
    entry->ExtraFieldLength = 0;  // the central record is written without one

    TZipHeaderInfo* kept = entry.get();
    op.entries->Add(kept);  // owned by the list from here on
    entry.release();
    op.byName->Add(kept);
    ++op.endRecord.TotalEntries;
    ++op.endRecord.EntriesThisDisk;
}

}  // namespace zembra
