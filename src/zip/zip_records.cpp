/*
 * Turns the records of a ZIP archive (local headers, central headers, the end record) into objects
 * and back, and keeps entries in a list ordered by binary search. The read methods take a
 * fixed-size block, check its signature, fill a temporary entry and hand it over through Assign,
 * which keeps both the decoded name and the bytes it was stored as. Comments are known only by
 * their length after reading; the write methods refuse a record whose comment text, or whose
 * central extra field, is not held. WriteLocalHeader notes the offset that WriteCentralHeader
 * later stores, so it has to run first. TSortedZip and CompareEntries share one sign convention,
 * on which both searching and insertion depend.
 */
#include "zip/zip_records.h"

#include <algorithm>
#include <cstring>

#include "platform/cp437.h"
#include "zip/crc32.h"

namespace zembra {

namespace {

// Little-endian field access on a record buffer.
class RecordWriter {
  public:
    // Neither this class nor RecordReader checks bounds: the buffer must cover the fields that are
    // passed through it, which the callers ensure with arrays of the fixed record size.
    explicit RecordWriter(uint8_t* data) : data_(data) {}
    // Takes 32 bits and stores the low 16, so flag expressions that were promoted to int can be
    // passed without a cast.
    void u16(uint32_t value) {
        data_[pos_++] = static_cast<uint8_t>(value);
        data_[pos_++] = static_cast<uint8_t>(value >> 8);
    }
    void u32(uint32_t value) {
        u16(value & 0xFFFF);
        u16(value >> 16);
    }

  private:
    uint8_t* data_;
    size_t pos_ = 0;
};

class RecordReader {
  public:
    explicit RecordReader(const uint8_t* data) : data_(data) {}
    uint16_t u16() {
        const auto value = static_cast<uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
        pos_ += 2;
        return value;
    }
    uint32_t u32() {
        // The low half is read in a statement of its own because C++ does not fix the order in
        // which the operands of "|" are evaluated, and both calls move pos_.
        const uint32_t low = u16();
        return low | (static_cast<uint32_t>(u16()) << 16);
    }

  private:
    const uint8_t* data_;
    size_t pos_ = 0;
};

uint32_t readU32(const uint8_t* data) {
    return RecordReader(data).u32();
}

// Lengths are stored in 16-bit fields. Running this first is what makes the later casts to
// uint16_t lossless.
void checkFieldLength(size_t length, const char* what) {
    if (length > kMaxFieldLength) {
        throw Error(std::string(what) + " of " + std::to_string(length) +
                    " bytes is too long for a ZIP archive (at most 65535)");
    }
}

// Splits a decoded stored name at its last "/".
void setNameParts(TZipHeaderInfo& entry, const std::string& name) {
    // "a/b/c.txt" gives "a/b/" and "c.txt"; "a/b/" gives an empty file name; a name without "/" is
    // all file name. Both setters rewrite FileNameLength and Flags and drop the raw name, so
    // callers restore those afterwards.
    const size_t slash = name.rfind('/');
    const size_t split = slash == std::string::npos ? 0 : slash + 1;
    entry.SetDirectory(std::string_view(name).substr(0, split));
    entry.SetFileName(std::string_view(name).substr(split));
}

// Folds only the ASCII letters; bytes from 0x80 on compare by their unsigned value, so the order
// does not depend on the locale or on the signedness of char. When one text begins the other, the
// shorter goes first.
int compareTextIgnoringCase(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        auto fold = [](char c) {
            const auto u = static_cast<unsigned char>(c);
            return u >= 'A' && u <= 'Z' ? u + ('a' - 'A') : u;
        };
        const int diff = static_cast<int>(fold(a[i])) - static_cast<int>(fold(b[i]));
        if (diff != 0) {
            return diff;
        }
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// CompressedSize * 100 / UncompressedSize, rounded half to even, at most 100.
int compressionRate(const TZipHeaderInfo& entry) {
    if (entry.UncompressedSize == 0) {
        return 0;
    }
    // Widened to 64 bits first, as a size above about 42 MB times 100 would overflow 32 bits.
    const uint64_t scaled = static_cast<uint64_t>(entry.CompressedSize) * 100;
    uint64_t rate = scaled / entry.UncompressedSize;
    const uint64_t twiceRest = 2 * (scaled % entry.UncompressedSize);
    // Doubling the remainder compares it with one half without fractions. 1 of 8 bytes is 12.5:
    // rate 12, rest 4, a tie, and 12 is even, so it stays 12. 3 of 8 is 37.5: 37 is odd, so it
    // becomes 38.
    if (twiceRest > entry.UncompressedSize || (twiceRest == entry.UncompressedSize && rate % 2)) {
        ++rate;
    }
    return static_cast<int>(std::min<uint64_t>(rate, 100));
}

// The run of fields that both headers hold, from VersionNeeded to ExtraFieldLength. Bit 11 of
// Flags always follows the name as it is written.
void writeSharedFields(RecordWriter& out, const TZipHeaderFields& entry, const StoredName& name,
                       uint16_t extraFieldLength) {
    out.u16(entry.VersionNeeded);
    out.u16(name.utf8 ? entry.Flags | kFlagUtf8Name : entry.Flags & ~kFlagUtf8Name);
    out.u16(entry.Method);
    out.u32(entry.DateTime);
    out.u32(entry.Crc32);
    out.u32(entry.CompressedSize);
    out.u32(entry.UncompressedSize);
    out.u16(static_cast<uint32_t>(name.bytes.size()));
    out.u16(extraFieldLength);
}

// Reads that run; returns the name length. Dates are repaired on the way in.
uint16_t readSharedFields(RecordReader& in, TZipHeaderFields& entry) {
    entry.VersionNeeded = in.u16();
    entry.Flags = in.u16();
    entry.Method = in.u16();
    entry.DateTime = RepairDosDateTime(in.u32());
    entry.Crc32 = in.u32();
    entry.CompressedSize = in.u32();
    entry.UncompressedSize = in.u32();
    // Returned instead of stored, because FileNameLength is set along with the name once its bytes
    // have been read.
    const uint16_t nameLength = in.u16();
    entry.ExtraFieldLength = in.u16();
    return nameLength;
}

}  // namespace

std::string readAtMost(TLFNFileStream& stream, size_t size) {
    // The request is cut to what the file still holds before the string is allocated, so a false
    // length cannot cause a large allocation. Callers detect truncation by comparing the returned
    // size with the one they asked for.
    const int64_t left = std::max<int64_t>(stream.size() - stream.position(), 0);
    std::string bytes(std::min(size, static_cast<size_t>(left)), '\0');
    bytes.resize(stream.read(bytes.data(), bytes.size()));
    return bytes;
}

namespace {

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

uint16_t u16Of(std::string_view data, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(data[at]) | static_cast<uint8_t>(data[at + 1])
                                                                      << 8);
}

uint64_t u64Of(std::string_view data, size_t at) {
    uint64_t value = 0;
    // Runs from byte 7 down to byte 0, so the last byte read lands in the lowest position:
    // little-endian. The caller must have checked that eight bytes are there.
    for (size_t i = 8; i-- > 0;) {
        value = value << 8 | static_cast<uint8_t>(data[at + i]);
    }
    return value;
}

}  // namespace

StoredName storedNameOf(std::string_view name) {
    // A Linux name in some other encoding: bit 11 would promise UTF-8 that readers reject, so
    // its bytes go as they are (from a Unix host, which readers take as raw bytes).
    return {std::string(name), !isAscii(name) && isValidUtf8(name)};
}

bool needsUnixHost(std::string_view name) {
    // From a FAT host, extractors take "\\" for a folder separator: "..\\x" would climb.
    return !isAscii(name) || name.find('\\') != std::string_view::npos;
}

// Walks blocks made of a 2-byte id, a 2-byte size and the data; the first match wins. A block that
// claims more than what is left ends the walk as if nothing followed. The result is a view into
// extra and is valid only as long as that memory is.
std::optional<std::string_view> findExtraBlock(std::string_view extra, uint16_t id) {
    size_t at = 0;
    while (at + 4 <= extra.size()) {
        const uint16_t blockId = u16Of(extra, at);
        const size_t size = u16Of(extra, at + 2);
        if (at + 4 + size > extra.size()) {
            break;
        }
        if (blockId == id) {
            return extra.substr(at + 4, size);
        }
        at += 4 + size;
    }
    return std::nullopt;
}

// Removes every block with this id, not just the first. Trailing bytes that do not form a whole
// block are dropped as well, so the result can be shorter even when the id does not occur.
std::string withoutExtraBlock(std::string_view extra, uint16_t id) {
    std::string kept;
    size_t at = 0;
    while (at + 4 <= extra.size()) {
        const uint16_t blockId = u16Of(extra, at);
        const size_t size = u16Of(extra, at + 2);
        if (at + 4 + size > extra.size()) {
            break;
        }
        if (blockId != id) {
            kept.append(extra.substr(at, 4 + size));
        }
        at += 4 + size;
    }
    return kept;
}

// The sources are tried from the most to the least explicit: the UTF-8 flag, a Unicode path block,
// a Unix host, and finally code page 437. Pure ASCII needs no choice, since it reads the same in
// all of them.
std::string decodeStoredName(std::string_view bytes, uint16_t flags, uint16_t versionMadeBy,
                             std::string_view extra) {
    if ((flags & kFlagUtf8Name) != 0 || isAscii(bytes)) {
        return std::string(bytes);
    }
    // The block holds a version byte, the CRC-32 of the header's name and then the UTF-8 name,
    // hence at least five bytes. The CRC ties it to that name: if a tool renamed the entry and
    // left the block behind, the sums differ and the old name is ignored.
    if (const auto field = findExtraBlock(extra, kExtraUnicodePath);
        field && field->size() >= 5 && static_cast<uint8_t>((*field)[0]) == 1) {
        uint32_t storedCrc = 0;
        // Bytes 4 down to 1 assemble the little-endian CRC; byte 0 is the version.
        for (size_t i = 4; i >= 1; --i) {
            storedCrc = storedCrc << 8 | static_cast<uint8_t>((*field)[i]);
        }
        const std::string_view name = field->substr(5);
        if (storedCrc == crc32(0, bytes.data(), bytes.size()) && isValidUtf8(name)) {
            return std::string(name);
        }
    }
    // The high byte of versionMadeBy is the host system, the low byte the version.
    if ((versionMadeBy >> 8) == kHostUnix) {
        return std::string(bytes);
    }
    return cp437ToUtf8(bytes);
}

std::string nameFromStored(std::string_view bytes, bool utf8) {
    return utf8 ? std::string(bytes) : cp437ToUtf8(bytes);
}

// --- TZipHeaderInfo ------------------------------------------------------------------------

void TZipHeaderInfo::Clear() {
    static_cast<TZipHeaderFields&>(*this) = TZipHeaderFields{};
    fileName_.clear();
    directory_.clear();
    comment_.reset();
}

void TZipHeaderInfo::Assign(const TZipHeaderInfo& other) {
    if (&other == this) {
        return;
    }
    static_cast<TZipHeaderFields&>(*this) = other;
    // This drops the raw name and recomputes the length and the UTF-8 flag from the decoded text,
    // so the raw name must be copied after it.
    updateStoredName(other.fileName_, other.directory_);
    rawName_ = other.rawName_;
    if (rawName_) {
        // The length has to describe the stored bytes, not the decoded text. An "é" stored as the
        // single code page 437 byte 0x82 decodes to two UTF-8 bytes: updateStoredName set 2, and
        // this puts back 1.
        FileNameLength = static_cast<uint16_t>(rawName_->bytes.size());
        Flags =
            static_cast<uint16_t>(rawName_->utf8 ? Flags | kFlagUtf8Name : Flags & ~kFlagUtf8Name);
    }
    centralExtra_ = other.centralExtra_;
    std::copy(std::begin(other.size64_), std::end(other.size64_), std::begin(size64_));
    badZip64_ = other.badZip64_;
    comment_.reset();
    // When the other entry knows its comment only by length, the copy is in the same state:
    // CommentLength is set and no text is held.
    if (other.CommentLength != 0 && other.comment_) {
        comment_ = other.comment_;
    }
}

// Keeps ExtraFieldLength in step with the held bytes, which WriteCentralHeader insists on.
void TZipHeaderInfo::SetCentralExtraField(std::string extra) {
    checkFieldLength(extra.size(), "An extra field");
    centralExtra_ = std::move(extra);
    ExtraFieldLength = static_cast<uint16_t>(centralExtra_.size());
}

// Replaces the 0xFFFFFFFF markers by the 64-bit values of the ZIP64 block. It needs the 32-bit
// fields and centralExtra_ to be filled already.
void TZipHeaderInfo::takeZip64Values() {
    const auto field = findExtraBlock(centralExtra_, kExtraZip64);
    size_t at = 0;
    const uint32_t values[3] = {UncompressedSize, CompressedSize, LocalHeaderOffset};
    for (int i = 0; i < 3; ++i) {
        if (values[i] != 0xFFFFFFFF) {
            continue;
        }
        // The block packs values only for marked fields, in the order of the array above, so the
        // position advances only when one is taken. If just the offset is marked, its value is at
        // 0, not at 16. A missing or short block sets badZip64_ and leaves the 32-bit fields as
        // they were.
        if (!field || at + 8 > field->size()) {
            badZip64_ = true;
            return;
        }
        size64_[i] = u64Of(*field, at);
        at += 8;
    }
    // Values that fit take their 32-bit fields: such an entry needs no ZIP64 to be written.
    uint32_t* fields[3] = {&UncompressedSize, &CompressedSize, &LocalHeaderOffset};
    for (int i = 0; i < 3; ++i) {
        // A value of exactly 0xFFFFFFFF stays out, because in the 32-bit field it would read as
        // the marker again.
        if (*fields[i] == 0xFFFFFFFF && size64_[i] < 0xFFFFFFFF) {
            *fields[i] = static_cast<uint32_t>(size64_[i]);
        }
    }
}

void TZipHeaderInfo::updateStoredName(std::string_view fileName, std::string_view directory) {
    rawName_.reset();
    // SetFileName and SetDirectory pass views of this entry's own strings, so copies are made
    // before the members are overwritten.
    std::string newDirectory(directory);
    if (!newDirectory.empty() && newDirectory.back() != '/') {
        newDirectory += '/';
    }
    const StoredName stored = storedNameOf(newDirectory + std::string(fileName));
    // Checked before the two names change, so a name that is too long throws with directory_ and
    // fileName_ still as they were.
    checkFieldLength(stored.bytes.size(), "A stored name");
    directory_ = std::move(newDirectory);
    fileName_ = std::string(fileName);
    FileNameLength = static_cast<uint16_t>(stored.bytes.size());
    Flags = static_cast<uint16_t>(stored.utf8 ? Flags | kFlagUtf8Name : Flags & ~kFlagUtf8Name);
}

void TZipHeaderInfo::SetFileName(std::string_view text) {
    // Setting the same text again must not reach updateStoredName, which would discard the bytes
    // the name was stored as.
    if (text != fileName_) {
        updateStoredName(text, directory_);
    }
}

void TZipHeaderInfo::SetDirectory(std::string_view text) {
    // directory_ ends in "/" unless empty, so "a" counts as different from a held "a/" and the raw
    // name is dropped although the directory stays the same.
    if (text != directory_) {
        updateStoredName(fileName_, text);
    }
}

// No text and an empty text both give length 0. The length is checked first, so a refused comment
// changes nothing.
void TZipHeaderInfo::SetComment(std::optional<std::string> text) {
    if (text) {
        checkFieldLength(text->size(), "A comment");
    }
    CommentLength = text ? static_cast<uint16_t>(text->size()) : 0;
    comment_ = std::move(text);
}

void TZipHeaderInfo::WriteLocalHeader(TLFNFileStream& stream) {
    const StoredName name = GetStoredName();
    // Taken before anything is written, as the central record must point to the signature.
    LocalHeaderOffset = static_cast<uint32_t>(stream.position());
    uint8_t header[kLocalHeaderFixedSize];
    RecordWriter out(header);
    out.u32(kLocalHeaderSignature);
    // Announces ExtraFieldLength bytes of extra field, but this method stops after the name: the
    // bytes themselves are left to the caller.
    writeSharedFields(out, *this, name, ExtraFieldLength);
    stream.write(header, sizeof header);
    stream.write(name.bytes.data(), name.bytes.size());
}

void TZipHeaderInfo::WriteCentralHeader(TLFNFileStream& stream) const {
    // ReadLocalHeader takes over the length of the extra field without its bytes, so an entry read
    // that way with a nonzero length is refused here. Both checks come before the first write, so
    // a refusal leaves no partial record in the stream.
    if (ExtraFieldLength != centralExtra_.size()) {
        throw Error("The central record of \"" + Path() +
                    "\" cannot be written: its extra field is not kept");
    }
    // This is the state ReadCentralHeader leaves for an entry that has a comment: the text must be
    // fetched before the record can be written again.
    if (CommentLength != 0 && (!comment_ || comment_->size() != CommentLength)) {
        throw Error("The central record of \"" + Path() +
                    "\" cannot be written: its comment is not loaded");
    }
    const StoredName name = GetStoredName();
    uint8_t header[kCentralHeaderFixedSize];
    RecordWriter out(header);
    out.u32(kCentralHeaderSignature);
    out.u16(VersionMadeBy);
    writeSharedFields(out, *this, name, ExtraFieldLength);
    out.u16(CommentLength);
    out.u16(DiskNumberStart);
    out.u16(InternalAttributes);
    out.u32(ExternalAttributes);
    out.u32(LocalHeaderOffset);
    stream.write(header, sizeof header);
    stream.write(name.bytes.data(), name.bytes.size());
    stream.write(centralExtra_.data(), centralExtra_.size());
    if (CommentLength != 0) {
        stream.write(comment_->data(), comment_->size());
    }
}

// On success the stream stands behind the name, at the extra field. When it returns false, for a
// wrong signature or a record cut short by the end of the file, the stream is back at the start
// and the entry is unchanged.
bool TZipHeaderInfo::ReadLocalHeader(TLFNFileStream& stream) {
    const int64_t start = stream.position();
    uint8_t header[kLocalHeaderFixedSize];
    if (stream.read(header, sizeof header) != sizeof header ||
        readU32(header) != kLocalHeaderSignature) {
        stream.seek(start, SeekOrigin::Beginning);
        return false;
    }
    // Filled aside, so that a failure leaves this entry as it was.
    TZipHeaderInfo read;
    RecordReader in(header + 4);
    read.VersionMadeBy = 0;
    const uint16_t nameLength = readSharedFields(in, read);
    read.InternalAttributes = 0;
    read.ExternalAttributes = 0;
    const std::string name = readAtMost(stream, nameLength);
    if (name.size() != nameLength) {
        stream.seek(start, SeekOrigin::Beginning);
        return false;
    }
    const uint16_t flags = read.Flags;  // the name setters below follow the decoded name
    // A local header has no field for the host, so FAT is passed in its place.
    setNameParts(read, decodeStoredName(name, flags, kHostFat));
    // Must follow setNameParts, whose setters drop the raw name.
    read.rawName_ = StoredName{name, (flags & kFlagUtf8Name) != 0};
    read.Flags = flags;
    // The record does not contain its own position, so the place where it was found is used.
    read.LocalHeaderOffset = static_cast<uint32_t>(start);
    Assign(read);
    return true;
}

// Reads one record and leaves the stream at the next. A false return ends a run of records; the
// position then goes back to the start of the record, or to the start of the new volume if one was
// opened.
bool TZipHeaderInfo::ReadCentralHeader(TLFNFileStream& stream,
                                       const NextVolumeProvider& nextVolume) {
    TLFNFileStream* in = &stream;
    const int64_t start = in->position();
    int64_t failPosition = start;
    uint8_t header[kCentralHeaderFixedSize];
    size_t got = in->read(header, sizeof header);
    static constexpr uint8_t kSignatureBytes[4] = {'P', 'K', 1, 2};
    // A short read counts as a split when the bytes that were read agree with the signature as far
    // as they go. That includes zero bytes, where the whole record lies in the next volume.
    const bool splitRecord =
        got < sizeof header && std::memcmp(header, kSignatureBytes, std::min<size_t>(got, 4)) == 0;
    if (splitRecord && nextVolume) {
        in = &nextVolume();
        failPosition = 0;
        // Continues behind the part already held: with 20 of the 46 bytes read, the other 26 come
        // from the new volume. The name and the extra field are then read from that volume too.
        got += in->read(header + got, sizeof header - got);
    }
    auto fail = [&] {
        in->seek(failPosition, SeekOrigin::Beginning);
        return false;
    };
    if (got != sizeof header || readU32(header) != kCentralHeaderSignature) {
        return fail();
    }
    TZipHeaderInfo read;
    RecordReader fields(header + 4);
    read.VersionMadeBy = fields.u16();
    const uint16_t nameLength = readSharedFields(fields, read);
    read.CommentLength = fields.u16();
    read.DiskNumberStart = fields.u16();
    read.InternalAttributes = fields.u16();
    read.ExternalAttributes = fields.u32();
    read.LocalHeaderOffset = fields.u32();
    const std::string name = readAtMost(*in, nameLength);
    if (name.size() != nameLength) {
        return fail();
    }
    std::string extra = readAtMost(*in, read.ExtraFieldLength);
    if (extra.size() != read.ExtraFieldLength) {
        return fail();
    }
    // The comment is skipped, and only its length is kept; CentralRecordOffset below is what
    // allows it to be found later.
    in->seek(read.CommentLength, SeekOrigin::Current);
    const uint16_t flags = read.Flags;  // the name setters below follow the decoded name
    setNameParts(read, decodeStoredName(name, flags, read.VersionMadeBy, extra));
    read.rawName_ = StoredName{name, (flags & kFlagUtf8Name) != 0};
    read.Flags = flags;
    // Moved only after decoding, which still looks for a Unicode path block in it.
    read.centralExtra_ = std::move(extra);
    read.takeZip64Values();
    read.CentralRecordOffset = static_cast<uint32_t>(start);
    // The temporary holds no comment text, so a text this entry held before is dropped along with
    // its other values.
    Assign(read);
    return true;
}

// --- TEndCentral ---------------------------------------------------------------------------

void TEndCentral::Clear() {
    static_cast<TEndCentralFields&>(*this) = TEndCentralFields{};
    comment_.reset();
}

void TEndCentral::Assign(const TEndCentral& other) {
    if (&other == this) {
        return;
    }
    // Modified describes this object and not the record, so it is saved around the copy of the
    // fields.
    const bool modified = Modified;
    static_cast<TEndCentralFields&>(*this) = other;
    Modified = modified;
    comment_.reset();
    if (other.CommentLength != 0 && other.comment_) {
        comment_ = other.comment_;
    }
}

void TEndCentral::SetComment(std::optional<std::string> text) {
    if (text) {
        checkFieldLength(text->size(), "An archive comment");
    }
    CommentLength = text ? static_cast<uint16_t>(text->size()) : 0;
    comment_ = std::move(text);
}

// The fields go out as they stand: the counts, size and offset must already describe the directory
// that was written.
void TEndCentral::Write(TLFNFileStream& stream) const {
    if (CommentLength != 0 && (!comment_ || comment_->size() != CommentLength)) {
        throw Error("The end record cannot be written: the archive comment is not loaded");
    }
    uint8_t record[kEndCentralFixedSize];
    RecordWriter out(record);
    out.u32(Signature);
    out.u16(ThisDisk);
    out.u16(CentralStartDisk);
    out.u16(EntriesThisDisk);
    out.u16(TotalEntries);
    out.u32(CentralDirSize);
    out.u32(CentralDirOffset);
    out.u16(CommentLength);
    stream.write(record, sizeof record);
    if (CommentLength != 0) {
        stream.write(comment_->data(), comment_->size());
    }
}

// Searches backwards from the end, since the record has a comment of unknown length behind it.
// Returns false when no signature turns up; the fields change only when a record is accepted.
bool TEndCentral::Locate(TLFNFileStream& stream) {
    // The record and the longest comment it can describe.
    static constexpr int64_t kSearchSize = kEndCentralFixedSize + kMaxFieldLength;
    const int64_t size = stream.size();
    if (size < kEndCentralFixedSize) {
        return false;
    }
    const int64_t n = std::min(size, kSearchSize);
    std::vector<uint8_t> tail(static_cast<size_t>(n));
    stream.seek(size - n, SeekOrigin::Beginning);
    if (stream.read(tail.data(), tail.size()) != tail.size()) {
        return false;
    }
    bool damaged = false;
    // Starts where a record without comment would lie. In a file of 1000 bytes with a 100-byte
    // comment, pos goes from 978 down to 878, and 878 + 22 + 100 = 1000 fits. The start also
    // guarantees that a whole fixed record follows pos, so the reads below stay inside the buffer.
    for (int64_t pos = n - kEndCentralFixedSize; pos >= 0; --pos) {
        if (tail[pos] != 'P' || readU32(&tail[pos]) != kEndCentralSignature) {
            continue;
        }
        const int64_t recordOffset = size - n + pos;
        const uint16_t commentLength = RecordReader(&tail[pos + 20]).u16();
        // Only a comment that runs past the end is rejected; extra bytes behind the comment are
        // accepted.
        if (recordOffset + kEndCentralFixedSize + commentLength > size) {
            damaged = true;  // perhaps bytes of a comment; a real record may lie before
            continue;
        }
        RecordReader in(&tail[pos + 4]);
        ThisDisk = in.u16();
        CentralStartDisk = in.u16();
        EntriesThisDisk = in.u16();
        TotalEntries = in.u16();
        CentralDirSize = in.u32();
        CentralDirOffset = in.u32();
        CommentLength = in.u16();
        comment_.reset();
        RecordOffset = recordOffset;
        // Capped rather than wrapped when the position does not fit 32 bits, while RecordOffset
        // keeps the full value.
        CommentOffset = static_cast<uint32_t>(
            std::min<int64_t>(recordOffset + kEndCentralFixedSize, 0xFFFFFFFF));
        return true;
    }
    // Reached only when no candidate fitted. Throwing tells a damaged end record apart from none
    // at all, for which the result is false.
    if (damaged) {
        throw Error(
            "The archive is damaged: its end record claims a comment that runs past the "
            "end of the file");
    }
    return false;
}

// --- TSortedZip ----------------------------------------------------------------------------

namespace {

int compareExactly(const std::string& a, const std::string& b) {
    const int result = a.compare(b);
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

}  // namespace

// Negative means that item goes before key, positive that it goes after. Names sort upwards;
// dates, sizes and rates sort downwards, with the newest or largest first.
int CompareEntries(TZipSortMode mode, const TZipHeaderInfo& item, const TZipHeaderInfo& key) {
    switch (mode) {
        case TZipSortMode::ByName:
            return compareTextIgnoringCase(item.Path(), key.Path());
        case TZipSortMode::ByFileName:
            return compareTextIgnoringCase(item.FileName(), key.FileName());
        case TZipSortMode::ByDirectoryName:
            return compareTextIgnoringCase(item.Directory(), key.Directory());
        case TZipSortMode::ByDate:
            // Equal dates give -1, not 0: the existing item stays in front, so ties keep their
            // order of insertion and Find reports no match in this mode. A date that names no real
            // moment counts as 0. The two size modes treat ties alike.
            return DosDateTimeToDateTime(key.DateTime).value_or(0) >
                           DosDateTimeToDateTime(item.DateTime).value_or(0)
                       ? 1
                       : -1;
        case TZipSortMode::ByCompressedSize:
            return key.CompressedSize > item.CompressedSize ? 1 : -1;
        case TZipSortMode::ByUnCompressedSize:
            return key.UncompressedSize > item.UncompressedSize ? 1 : -1;
        case TZipSortMode::ByRate:
            return compressionRate(key) - compressionRate(item);
        case TZipSortMode::ByNone:
            if (item.DiskNumberStart != key.DiskNumberStart) {
                // Both numbers are 16 bits wide, so the difference fits an int. The 32-bit offsets
                // below are compared instead, because subtracting them could wrap.
                return item.DiskNumberStart - key.DiskNumberStart;
            }
            if (key.LocalHeaderOffset < item.LocalHeaderOffset) {
                return 1;
            }
            return key.LocalHeaderOffset == item.LocalHeaderOffset ? 0 : -1;
    }
    return 0;
}

// Returns whether an equal entry exists, and in index its position or the place to insert the key.
// With offsets 10, 20, 30 and key 25 the middle 1 sends low to 2, the middle 2 sends high to 1,
// and index is 2.
bool TSortedZip::Find(const TZipHeaderInfo& key, int& index) const {
    bool found = false;
    int low = 0;
    int high = Count() - 1;
    while (low <= high) {
        const int middle = (low + high) / 2;
        // The list must have been built with the same SortMode and ExactNames; changing either on
        // a filled list breaks the order that the search relies on.
        const int result = ExactNames && SortMode == TZipSortMode::ByName
                               ? compareExactly(items_[middle]->Path(), key.Path())
                               : CompareEntries(SortMode, *items_[middle], key);
        if (result < 0) {
            low = middle + 1;
        } else {
            high = middle - 1;
            if (result == 0) {
                found = true;
                // Accepted duplicates go before the equal entries: keep searching left.
                if (duplicates_ != TDuplicates::dupAccept) {
                    // With high already at middle - 1 this ends the loop, and index is the match
                    // itself.
                    low = middle;
                }
            }
        }
    }
    index = low;
    return found;
}

// Returns the position, or -1 for an ignored duplicate. After -1 or an exception the list does not
// hold the pointer, so the entry remains the caller's even if the list is an owning one. The entry
// must not be null.
int TSortedZip::Add(TZipHeaderInfo* entry) {
    int index = 0;
    if (Find(*entry, index)) {
        if (duplicates_ == TDuplicates::dupIgnore) {
            return -1;
        }
        if (duplicates_ == TDuplicates::dupError) {
            throw EListError("Duplicate Object index");
        }
    }
    if (Count() == capacity_) {
        // Capacity grows 0, 4, 8, 16, 32, 48 and so on in steps of 16. The last step allowed is
        // 65520, as the next would be 65536, so adding entry 65521 throws.
        const int grown = capacity_ + (capacity_ <= 4 ? 4 : capacity_ <= 8 ? 8 : 16);
        if (grown >= 65535) {
            throw EListError("List capacity out of bounds (" + std::to_string(grown) + ")");
        }
        items_.reserve(static_cast<size_t>(grown));
        capacity_ = grown;
    }
    items_.insert(items_.begin() + index, entry);
    return index;
}

TZipHeaderInfo& TSortedZip::Item(int index) const {
    if (index < 0 || index >= Count()) {
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    }
    return *items_[static_cast<size_t>(index)];
}

// An owning list deletes its entries, which leaves references obtained from Item, and non-owning
// lists over the same entries, dangling: those must be given up first.
void TSortedZip::Clear() {
    if (ownsEntries_) {
        for (TZipHeaderInfo* entry : items_) {
            delete entry;
        }
    }
    items_.clear();
    capacity_ = 0;
}

}  // namespace zembra
