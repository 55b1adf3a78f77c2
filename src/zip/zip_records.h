#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "zip/dos_date.h"
#include "zip/lfn_file_stream.h"

namespace zembra {

// The ZIP engine's in-memory records and the exact bytes they write and accept. All
// multi-byte fields on disk are little-endian.

// An index outside a list, a duplicate refused by a list, or a list that is full.
class EListError : public Error {
  public:
    using Error::Error;
};

inline constexpr uint32_t kLocalHeaderSignature = 0x04034B50;    // "PK", 3, 4
inline constexpr uint32_t kCentralHeaderSignature = 0x02014B50;  // "PK", 1, 2
inline constexpr uint32_t kEndCentralSignature = 0x06054B50;     // "PK", 5, 6
inline constexpr uint32_t kLocalHeaderFixedSize = 30;
inline constexpr uint32_t kCentralHeaderFixedSize = 46;
inline constexpr uint32_t kEndCentralFixedSize = 22;
inline constexpr uint16_t kFlagDataDescriptor = 0x0008;  // bit 3
inline constexpr uint16_t kFlagUtf8Name = 0x0800;        // bit 11, the language-encoding flag
// The largest stored name or comment the 16-bit length fields can describe.
inline constexpr size_t kMaxFieldLength = 65535;

inline constexpr uint16_t kHostFat = 0;
inline constexpr uint16_t kHostUnix = 3;
inline constexpr uint16_t kVersionMadeByUnix = (kHostUnix << 8) | 20;
inline constexpr uint16_t kExtraZip64 = 0x0001;
// The largest size or offset a 32-bit field holds; 0xFFFFFFFF itself is the ZIP64 marker
// (readers then look for a ZIP64 field, which this writer does not write).
inline constexpr uint64_t kLargestZipField = 0xFFFFFFFE;
inline constexpr uint16_t kExtraUnicodePath = 0x7075;  // Info-ZIP's Unicode Path field

// How a name is stored. Names in memory are the system's file names (UTF-8, or bytes). Plain
// ASCII is stored as it is; any other valid UTF-8 as UTF-8 with kFlagUtf8Name; anything else
// as its bytes without the flag. Every name but plain ASCII, and every name holding "\", needs
// a Unix host in VersionMadeBy (needsUnixHost): Debian's unzip and 7-Zip read names from a FAT
// host as code page 437, even flagged ones, and take "\" in them for a folder separator.
struct StoredName {
    std::string bytes;
    bool utf8 = false;
};
StoredName storedNameOf(std::string_view name);
bool needsUnixHost(std::string_view name);
// Decodes a stored name: bit 11 means UTF-8; without it a Unix host's name is UTF-8 when it is
// valid UTF-8 (what Info-ZIP on Linux writes) and its bytes otherwise (as unzip extracts it);
// an Info-ZIP Unicode Path field in extra whose CRC matches the stored bytes gives the name;
// anything else is code page 437.
std::string decodeStoredName(std::string_view bytes, uint16_t flags, uint16_t versionMadeBy,
                             std::string_view extra = {});
std::string nameFromStored(std::string_view bytes, bool utf8);

// The data of the first extra-field block with the id, if any (malformed blocks end the search).
std::optional<std::string_view> findExtraBlock(std::string_view extra, uint16_t id);
// The extra field without the blocks of the id (and without a malformed tail).
std::string withoutExtraBlock(std::string_view extra, uint16_t id);

// Up to size bytes from the stream's position; never more than the file holds, so a length
// field cannot make the reader allocate beyond the file's size.
std::string readAtMost(TLFNFileStream& stream, size_t size);

// One file of an archive: produces and reads its local header and its central record.
//
// Directory and FileName hold the two parts of the stored path in UTF-8; Directory uses "/"
// and ends in "/" when not empty. FileNameLength and bit 11 of Flags always describe the name
// as this entry writes it (its StoredName), so they are kept by the name setters; an entry read
// from an archive whose name was stored otherwise (UTF-8 flagged though CP437 would do) gets
// the values it will write. A comment, when held, always has CommentLength bytes.
class TZipHeaderInfo;

// The entry's plain fields with the values of a fresh entry.
struct TZipHeaderFields {
    uint16_t VersionMadeBy = 20;
    uint16_t VersionNeeded = 20;
    uint16_t Flags = 0;           // bit 3: a data descriptor follows the data; bit 11: UTF-8 name
    uint16_t Method = 8;          // 8 deflate, 0 stored
    uint32_t DateTime = 0;        // MS-DOS time in the low word, date in the high word
    uint32_t Crc32 = 0xFFFFFFFF;  // the preset register
    uint32_t CompressedSize = 0;
    uint32_t UncompressedSize = 0;
    uint16_t FileNameLength = 0;  // bytes of the stored name; kept by the name setters
    uint16_t ExtraFieldLength = 0;
    uint16_t CommentLength = 0;
    uint16_t DiskNumberStart = 0;
    uint16_t InternalAttributes = 1;
    uint32_t ExternalAttributes = 0x20;  // the archive attribute
    uint32_t LocalHeaderOffset = 0;
    uint32_t CentralRecordOffset = 0;  // where the central record was read; memory only
};

class TZipHeaderInfo : public TZipHeaderFields {
  public:
    TZipHeaderInfo() = default;
    TZipHeaderInfo(const TZipHeaderInfo& other) { Assign(other); }
    TZipHeaderInfo& operator=(const TZipHeaderInfo& other) {
        Assign(other);
        return *this;
    }

    // Back to the values of a fresh entry: versions 20, Method 8, Crc32 0xFFFFFFFF (the preset
    // register), InternalAttributes 1, ExternalAttributes 0x20, everything else 0 or empty.
    void Clear();
    // Copies every field; the comment text only when other has CommentLength and a text.
    void Assign(const TZipHeaderInfo& other);

    const std::string& FileName() const { return fileName_; }
    const std::string& Directory() const { return directory_; }
    // Raise Error when the stored name would exceed 65,535 bytes (the entry stays as it was).
    void SetFileName(std::string_view text);
    // Appends "/" to a non-empty text that lacks it.
    void SetDirectory(std::string_view text);
    // Directory followed by FileName.
    std::string Path() const { return directory_ + fileName_; }
    // The name as it was read when it has not been changed since, otherwise storedNameOf.
    StoredName GetStoredName() const { return rawName_ ? *rawName_ : storedNameOf(Path()); }

    // The central record's extra field as it was read (written back with the record when
    // ExtraFieldLength matches it).
    const std::string& CentralExtraField() const { return centralExtra_; }
    void SetCentralExtraField(std::string extra);

    // The real sizes and offset, from a ZIP64 extra field where the 32-bit field holds its
    // 0xFFFFFFFF marker; NeedsZip64 when any of them is beyond 32 bits.
    uint64_t UncompressedSize64() const {
        return UncompressedSize == 0xFFFFFFFF ? size64_[0] : UncompressedSize;
    }
    uint64_t CompressedSize64() const {
        return CompressedSize == 0xFFFFFFFF ? size64_[1] : CompressedSize;
    }
    uint64_t LocalHeaderOffset64() const {
        return LocalHeaderOffset == 0xFFFFFFFF ? size64_[2] : LocalHeaderOffset;
    }
    bool NeedsZip64() const {
        return UncompressedSize == 0xFFFFFFFF || CompressedSize == 0xFFFFFFFF ||
               LocalHeaderOffset == 0xFFFFFFFF;
    }
    // The ZIP64 field of the central extra could not be read (too short for its markers).
    bool BadZip64Field() const { return badZip64_; }

    const std::optional<std::string>& Comment() const { return comment_; }
    // A copy of text with CommentLength its length, or none with CommentLength 0. Raises Error
    // for a text over 65,535 bytes.
    void SetComment(std::optional<std::string> text);

    bool HasComment() const { return CommentLength != 0; }
    bool HasDataDescriptor() const { return (Flags & kFlagDataDescriptor) != 0; }
    uint32_t LocalHeaderSize() const {
        return kLocalHeaderFixedSize + FileNameLength + ExtraFieldLength;
    }
    uint32_t CentralHeaderSize() const {
        return kCentralHeaderFixedSize + FileNameLength + ExtraFieldLength + CommentLength;
    }

    // LocalHeaderOffset becomes the stream position; then the 30 bytes and the stored name.
    // The caller writes the ExtraFieldLength local extra bytes and the data.
    void WriteLocalHeader(TLFNFileStream& stream);
    // The 46 bytes, the stored name, the held central extra field and the held comment. It
    // raises Error instead of writing a record whose lengths promise bytes it does not hold:
    // ExtraFieldLength must be the held extra field's size (0 for a new entry), and a
    // CommentLength must come with its text (fetch it first).
    void WriteCentralHeader(TLFNFileStream& stream) const;

    // Read the record at the stream's position. Malformed input gives false with the stream
    // where it was; only the stream's own errors raise. Dates are repaired on the way in.
    // After ReadLocalHeader the stream stands at the extra field; VersionMadeBy,
    // CommentLength, DiskNumberStart, both attributes and CentralRecordOffset are 0.
    bool ReadLocalHeader(TLFNFileStream& stream);
    // Replaces the stream by that of the next volume and returns it.
    using NextVolumeProvider = std::function<TLFNFileStream&()>;
    // When the stream ends inside the 46 fixed bytes (or right before them) and a provider is
    // given, the rest comes from the next volume; the stream that then holds the record is
    // the provider's, and a failure leaves that one at its start. Afterwards the stream stands
    // at the next record; the comment is not read (it is fetched on demand).
    bool ReadCentralHeader(TLFNFileStream& stream, const NextVolumeProvider& nextVolume = {});

  private:
    void updateStoredName(std::string_view fileName, std::string_view directory);
    void takeZip64Values();

    std::string fileName_;
    std::string directory_;
    std::optional<std::string> comment_;
    std::optional<StoredName> rawName_;
    std::string centralExtra_;
    uint64_t size64_[3] = {0, 0, 0};
    bool badZip64_ = false;
};

// The end record's plain fields with their cleared values.
struct TEndCentralFields {
    uint32_t Signature = kEndCentralSignature;
    uint16_t ThisDisk = 0;
    uint16_t CentralStartDisk = 0;
    uint16_t EntriesThisDisk = 0;
    uint16_t TotalEntries = 0;
    uint32_t CentralDirSize = 0;
    uint32_t CentralDirOffset = 0;
    uint16_t CommentLength = 0;
    uint32_t CommentOffset = 0;  // where the comment lies in the file read; memory only
    int64_t RecordOffset = 0;    // where the record lies in the file read; memory only
    bool Modified = false;       // a comment changed since the archive was read or written
};

// The end-of-central-directory record with the archive comment.
class TEndCentral : public TEndCentralFields {
  public:
    TEndCentral() = default;
    TEndCentral(const TEndCentral& other) { Assign(other); }
    TEndCentral& operator=(const TEndCentral& other) {
        Assign(other);
        return *this;
    }

    void Clear();
    // Copies the on-disk fields, the comment text (when other has CommentLength and a text)
    // and CommentOffset; Modified stays as it is.
    void Assign(const TEndCentral& other);

    const std::optional<std::string>& Comment() const { return comment_; }
    // A copy of text with CommentLength its length, or none with CommentLength 0; Modified is
    // the caller's. Raises Error for a text over 65,535 bytes.
    void SetComment(std::optional<std::string> text);

    bool HasComment() const { return CommentLength != 0; }
    uint32_t RecordSize() const { return kEndCentralFixedSize + CommentLength; }

    // The 22 bytes and the held comment. Raises Error when CommentLength is not matched by a
    // held text (fetch the comment first), rather than write a record that promises bytes.
    void Write(TLFNFileStream& stream) const;
    // Finds the signature nearest to the end, within the last 65,557 bytes (the record and the
    // longest comment), whose record and comment fit in the file, and takes its fields; the
    // comment lies right after the record (bytes after it are not the comment) and is not
    // read. False when there is no signature; Error when every one found claims a comment
    // running past the end of the file (a damaged archive).
    bool Locate(TLFNFileStream& stream);

  private:
    std::optional<std::string> comment_;
};

// The eight orders of an entry list.
enum class TZipSortMode {
    ByName,              // ascending full path, letter case ignored
    ByFileName,          // ascending name
    ByDirectoryName,     // ascending folder
    ByDate,              // newest first; never equal
    ByCompressedSize,    // largest first; never equal
    ByUnCompressedSize,  // largest first; never equal
    ByRate,              // highest compression rate first
    ByNone,              // physical order: volume, then local header position
};

enum class TDuplicates {
    dupIgnore,  // an entry equal to one present is not added
    dupAccept,  // it is added before the equal ones
    dupError,   // adding it raises EListError "Duplicate Object index"
};

// Compares item with key under mode (negative: key belongs after item).
int CompareEntries(TZipSortMode mode, const TZipHeaderInfo& item, const TZipHeaderInfo& key);

// Entries kept in the order of SortMode. An owning list deletes its entries when cleared or
// destroyed; a view leaves them alone. It holds at most 65,520 entries (its capacity grows by
// 4, 8 and then 16 entries and may not reach 65,535).
class TSortedZip {
  public:
    static constexpr int kMaxCapacity = 65520;

    TSortedZip(bool ownsEntries, TDuplicates duplicates)
        : ownsEntries_(ownsEntries), duplicates_(duplicates) {}
    ~TSortedZip() { Clear(); }
    TSortedZip(const TSortedZip&) = delete;
    TSortedZip& operator=(const TSortedZip&) = delete;

    // The order used by Add and Find; changing it does not reorder what is in the list.
    TZipSortMode SortMode = TZipSortMode::ByNone;
    // ByName compares names exactly, as Linux file names are compared (an index by stored
    // name); otherwise letter case is ignored (an order to show).
    bool ExactNames = false;

    // Inserts entry where the order puts it and returns its index; -1 when it was ignored as a
    // duplicate. An owning list owns the entry only once it is added: an ignored entry, or one
    // refused with EListError (duplicate or list full), stays the caller's.
    int Add(TZipHeaderInfo* entry);
    // Binary search; index is where key is or would be inserted.
    bool Find(const TZipHeaderInfo& key, int& index) const;
    int Count() const { return static_cast<int>(items_.size()); }
    int Capacity() const { return capacity_; }
    bool OwnsEntries() const { return ownsEntries_; }
    // Raises EListError "List index out of bounds (n)" outside 0..Count-1.
    TZipHeaderInfo& Item(int index) const;
    TZipHeaderInfo& operator[](int index) const { return Item(index); }
    void Clear();

  private:
    bool ownsEntries_;
    TDuplicates duplicates_;
    int capacity_ = 0;
    std::vector<TZipHeaderInfo*> items_;
};

}  // namespace zembra
