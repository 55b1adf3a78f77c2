/*
 * Checks zip headers, end records, DOS dates and the sorted entry list against byte strings and
 * values worked out by hand. Input records are assembled field by field with the little-endian
 * helpers, put into a fresh file by the fixture and parsed through a real file stream; output goes
 * the other way, written to a fresh file and read back as a string to compare. The fixture's
 * temporary directory and file counter are the state shared inside one test. The list tests need
 * no files and work on entries in memory, where the main concern is who owns an entry after an
 * add.
 */
#include "zip/crc32.h"
#include "zip/zip_records.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/cp437.h"
#include "support/test_support.h"

namespace zembra {
namespace {

using test::TempDir;

// Gives the low byte first and drops anything above 16 bits. The two-character list keeps zero
// bytes, which a C string would end at.
std::string le16(uint32_t v) {
    return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}
// Low half first, so 0x04034B50 becomes 50 4B 03 04, the "PK" signature as it lies in a file.
std::string le32(uint32_t v) {
    return le16(v & 0xFFFF) + le16(v >> 16);
}

// A central record as other writers make it, with extra field and comment.
std::string centralRecord(const std::string& name, uint16_t flags, uint32_t localOffset,
                          const std::string& extra = "", const std::string& comment = "",
                          uint16_t disk = 0) {
    // The fixed part adds up to 46 bytes, with the made-by word at bytes 4 and 5; its high byte 3
    // means a Unix host. The three lengths come from the strings passed in, so the record is
    // consistent unless a test damages it afterwards. The date 0x28B45C2A is 20 May 2000 11:33:20,
    // a valid one, so a read leaves it as it is and a rewritten record can be compared byte for
    // byte.
    return le32(kCentralHeaderSignature) + le16(0x031E) + le16(20) + le16(flags) + le16(8) +
           le32(0x28B45C2A) + le32(0x12345678) + le32(100) + le32(200) + le16(name.size()) +
           le16(extra.size()) + le16(comment.size()) + le16(disk) + le16(1) + le32(0x81A40020) +
           le32(localOffset) + name + extra + comment;
}

// The fixed part is 22 bytes. Both disk numbers are 0 and the entry count fills both count fields,
// as in an archive of one volume. The comment length sits at bytes 20 and 21.
std::string endRecord(uint16_t entries, uint32_t size, uint32_t offset,
                      const std::string& comment = "") {
    return le32(kEndCentralSignature) + le16(0) + le16(0) + le16(entries) + le16(entries) +
           le32(size) + le32(offset) + le16(comment.size()) + comment;
}

class Records : public ::testing::Test {
  protected:
    // A read stream over bytes written to a fresh file.
    std::unique_ptr<TLFNFileStream> streamOver(const std::string& bytes) {
        // The counter gives each stream its own file, so several can be open at once in one test,
        // as the split-volume test needs.
        const std::string name = (dir / ("in" + std::to_string(files++))).string();
        test::writeFile(name, bytes);
        return std::make_unique<TLFNFileStream>(name, FileOpenMode::ReadShared);
    }
    // What write puts into a fresh file.
    template <typename Write>
    std::string written(Write write) {
        const std::string name = (dir / ("out" + std::to_string(files++))).string();
        {
            // The block ends the stream's life before the file is read back. If the callback
            // throws, the exception passes through to the caller, which the tests for refused
            // records depend on.
            TLFNFileStream out(name, FileOpenMode::Create);
            write(out);
            out.close();
        }
        return test::readFile(name);
    }

    TempDir dir;
    // Shared by input and output files, so no number is used twice within a test.
    int files = 0;
};

TEST_F(Records, FreshEntryAndEndRecordHaveTheirDefaults) {
    TZipHeaderInfo entry;
    EXPECT_EQ(entry.VersionMadeBy, 20);
    EXPECT_EQ(entry.VersionNeeded, 20);
    EXPECT_EQ(entry.Flags, 0);
    EXPECT_EQ(entry.Method, 8);
    EXPECT_EQ(entry.DateTime, 0u);
    // A new entry starts with all bits set here, not with zero.
    EXPECT_EQ(entry.Crc32, 0xFFFFFFFFu);
    EXPECT_EQ(entry.InternalAttributes, 1);
    EXPECT_EQ(entry.ExternalAttributes, 0x20u);
    EXPECT_EQ(entry.FileNameLength, 0);
    // No comment text is held. This is a separate matter from CommentLength, which can be set
    // without any text.
    EXPECT_FALSE(entry.Comment());
    EXPECT_EQ(entry.LocalHeaderSize(), 30u);
    EXPECT_EQ(entry.CentralHeaderSize(), 46u);

    // Change a name, a comment and a non-default method first, so that Clear has something to
    // undo.
    entry.SetFileName("x");
    entry.SetComment("c");
    entry.Method = 0;
    entry.Clear();
    EXPECT_EQ(entry.Method, 8);
    EXPECT_EQ(entry.FileName(), "");
    EXPECT_EQ(entry.CommentLength, 0);
    EXPECT_FALSE(entry.Comment());

    TEndCentral end;
    EXPECT_EQ(end.Signature, kEndCentralSignature);
    EXPECT_EQ(end.TotalEntries, 0);
    EXPECT_FALSE(end.Modified);
    EXPECT_EQ(end.RecordSize(), 22u);
}

// Splits a path at its last slash, joins it again on writing, and expects both header kinds to
// give back the same two parts. A directory entry is the case with an empty file name.
TEST_F(Records, NamePartsAndTheirStoredForm) {
    struct Case {
        std::string stored;  // bytes in the archive
        bool utf8Flag;
        std::string directory;
        std::string fileName;
    };
    const Case cases[] = {
        {"dir/sub/file.txt", false, "dir/sub/", "file.txt"},
        {"file.txt", false, "", "file.txt"},
        {"dir/", false, "dir/", ""},
        {"a b/c:d\\e.txt", false, "a b/", "c:d\\e.txt"},  // ":" and "\" are name characters
        // Any name but plain ASCII is UTF-8 with the flag (from a Unix host, see the writer).
        {"caf\xC3\xA9/\xC3\xB6l.txt", true, "caf\xC3\xA9/", "\xC3\xB6l.txt"},
        {"\xE6\x97\xA5\xE6\x9C\xAC/\xE2\x82\xAC.txt", true, "\xE6\x97\xA5\xE6\x9C\xAC/",
         "\xE2\x82\xAC.txt"},  // CJK and the euro sign: not in CP437
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        TZipHeaderInfo entry;
        entry.SetDirectory(c.directory);
        entry.SetFileName(c.fileName);
        // The length counts stored bytes, not characters: the "caf\xC3\xA9/" case takes 6 bytes
        // for the directory and 7 for the file name, 13 in all.
        EXPECT_EQ(entry.FileNameLength, c.stored.size());
        EXPECT_EQ((entry.Flags & kFlagUtf8Name) != 0, c.utf8Flag);
        entry.ExternalAttributes = 0x21;
        const std::string local = written([&](TLFNFileStream& s) { entry.WriteLocalHeader(s); });
        const std::string central =
            written([&](TLFNFileStream& s) { entry.WriteCentralHeader(s); });
        // With no extra field the name starts right behind the fixed part, 30 bytes in a local
        // header and 46 in a central one.
        EXPECT_EQ(local.substr(30), c.stored);
        EXPECT_EQ(central.substr(46), c.stored);
        // Flags are bytes 6 and 7 of a local header, so bit 11, the UTF-8 flag, shows up as 0x08
        // in byte 7.
        EXPECT_EQ(static_cast<uint8_t>(local[7]) & 0x08, c.utf8Flag ? 0x08 : 0);

        for (const std::string& bytes : {local, central}) {
            auto in = streamOver(bytes);
            TZipHeaderInfo back;
            // The loop holds copies, so the kind is told by content; the two strings differ from
            // their signatures on.
            const bool ok =
                bytes == local ? back.ReadLocalHeader(*in) : back.ReadCentralHeader(*in);
            ASSERT_TRUE(ok);
            EXPECT_EQ(back.Directory(), c.directory);
            EXPECT_EQ(back.FileName(), c.fileName);
            EXPECT_EQ(back.FileNameLength, c.stored.size());
            // A local header has no field for attributes, so the 0x21 comes back from the central
            // record alone.
            EXPECT_EQ(back.ExternalAttributes, bytes == local ? 0u : 0x21u);
        }
    }
}

TEST_F(Records, UtfFlaggedNamesFromOtherWritersAndRawBytesRoundTrip) {
    // A name read keeps the bytes and flag it was stored with until it is changed.
    auto in = streamOver(centralRecord("caf\xC3\xA9", kFlagUtf8Name, 0));
    TZipHeaderInfo entry;
    ASSERT_TRUE(entry.ReadCentralHeader(*in));
    EXPECT_EQ(entry.FileName(), "caf\xC3\xA9");
    EXPECT_EQ(entry.FileNameLength, 5);
    EXPECT_EQ(entry.Flags & kFlagUtf8Name, kFlagUtf8Name);
    // The copy must carry the stored bytes along with the decoded name, or writing the copy could
    // change the entry's name in the archive.
    TZipHeaderInfo copy(entry);
    EXPECT_EQ(copy.GetStoredName().bytes, "caf\xC3\xA9");

    // A file name that is not valid UTF-8 is stored as its bytes without the flag (readers
    // reject a flagged name that is not UTF-8) and reads back through code page 437.
    TZipHeaderInfo raw;
    raw.SetFileName("bad\xFF\xFEname");
    const std::string local = written([&](TLFNFileStream& s) { raw.WriteLocalHeader(s); });
    EXPECT_NE(local.find("bad\xFF\xFEname"), std::string::npos);
    auto back = streamOver(local);
    TZipHeaderInfo read;
    ASSERT_TRUE(read.ReadLocalHeader(*back));
    EXPECT_EQ(read.Flags & kFlagUtf8Name, 0);
    // A local header does not say which host made it, so the unflagged bytes are decoded as DOS
    // text. In a central record from a Unix host the same kind of bytes would be kept as they are.
    EXPECT_EQ(read.FileName(), cp437ToUtf8("bad\xFF\xFEname"));
}

// Covers the order in which a stored name is decoded: a Unicode path field with a matching
// checksum wins, then the UTF-8 flag, then the host in the high byte of the made-by word.
TEST_F(Records, UpdatesDuplicateEntries_NamesDecodeByFlagHostAndUnicodePathField) {
    // Info-ZIP on Linux writes UTF-8 without bit 11 from a Unix host; DOS writers CP437.
    auto unicodePath = [](const std::string& stored, const std::string& name, bool goodCrc) {
        // The checksum is over the stored name, not the Unicode one. It ties the field to that
        // name, so a field left behind after a rename by another tool no longer matches.
        uint32_t crc = crc32(0, stored.data(), stored.size());
        if (!goodCrc) {
            // One flipped bit is enough to make the field stale; the reader must then ignore
            // "wrong" and decode the stored name.
            crc ^= 1;
        }
        // The size counts a version byte, four checksum bytes and the name: 5 + 10 = 15 for the
        // matching case, which makes 19 bytes with the field's own four-byte head.
        return le16(kExtraUnicodePath) + le16(5 + name.size()) + std::string(1, '\x01') +
               le32(crc) + name;
    };
    struct Case {
        uint16_t madeBy;
        uint16_t flags;
        std::string stored;
        std::string extra;
        std::string decoded;
    };
    const Case cases[] = {
        {0x031E, 0, "caf\xC3\xA9.txt", "", "caf\xC3\xA9.txt"},  // Unix, UTF-8
        {0x0014, 0, "caf\x82.txt", "", "caf\xC3\xA9.txt"},      // FAT: CP437
        {0x0014, kFlagUtf8Name, "caf\xC3\xA9.txt", "", "caf\xC3\xA9.txt"},
        {0x031E, 0, "bad\xFF.txt", "", "bad\xFF.txt"},  // Unix bytes
        {0x0014, 0, "caf\x82.txt", unicodePath("caf\x82.txt", "caf\xC3\xA9!.txt", true),
         "caf\xC3\xA9!.txt"},
        {0x0014, 0, "caf\x82.txt", unicodePath("caf\x82.txt", "wrong", false), "caf\xC3\xA9.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        std::string record = centralRecord(c.stored, c.flags, 0, c.extra);
        // Overwrites the made-by word that centralRecord fixed at 0x031E, low byte first.
        record[4] = static_cast<char>(c.madeBy & 0xFF);
        record[5] = static_cast<char>(c.madeBy >> 8);
        auto in = streamOver(record);
        TZipHeaderInfo entry;
        ASSERT_TRUE(entry.ReadCentralHeader(*in));
        EXPECT_EQ(entry.Path(), c.decoded);
        EXPECT_EQ(entry.CentralExtraField(), c.extra);
        // Written back unchanged, extra field and all.
        const std::string again = written([&](TLFNFileStream& s) { entry.WriteCentralHeader(s); });
        // Decoding must not leak into the stored form: a CP437 name goes back as CP437, and the
        // host word is kept too.
        EXPECT_EQ(again, record);
    }
}

TEST_F(Records, SetDirectoryAppendsTheSeparator) {
    TZipHeaderInfo entry;
    entry.SetFileName("name.txt");
    entry.SetDirectory("abc");
    EXPECT_EQ(entry.Directory(), "abc/");
    // Four bytes for "abc/" and eight for "name.txt".
    EXPECT_EQ(entry.FileNameLength, 4 + 8);
    // An empty directory gets no separator; a lone slash would turn the entry into an absolute
    // path.
    entry.SetDirectory("");
    EXPECT_EQ(entry.FileNameLength, 8);
    EXPECT_EQ(entry.LocalHeaderSize(), 38u);
}

TEST_F(Records, OverlongNamesAndCommentsAreRefused) {
    TZipHeaderInfo entry;
    entry.SetFileName("f");
    // The added slash and the "f" count too, so this would be 65537 bytes, more than the 16-bit
    // length can hold. The refused call must leave the earlier name and length in place.
    EXPECT_THROW(entry.SetDirectory(std::string(65535, 'd')), Error);
    EXPECT_EQ(entry.Directory(), "");
    EXPECT_EQ(entry.FileNameLength, 1);
    // Exactly the limit, possible because the directory is still empty.
    entry.SetFileName(std::string(65535, 'n'));
    EXPECT_EQ(entry.FileNameLength, 65535);
    EXPECT_THROW(entry.SetComment(std::string(65536, 'c')), Error);
    TEndCentral end;
    EXPECT_THROW(end.SetComment(std::string(65536, 'c')), Error);
    end.SetComment(std::string(65535, 'c'));
    EXPECT_EQ(end.CommentLength, 65535);
}

TEST_F(Records, HeadersAreWrittenFieldByField) {
    TZipHeaderInfo entry;
    entry.SetFileName("a.txt");
    entry.Flags = 2;
    entry.Method = 8;
    entry.DateTime = 0x28B45C2A;
    entry.Crc32 = 0xCAFEBABE;
    entry.CompressedSize = 0x11223344;
    entry.UncompressedSize = 0x55667788;
    entry.DiskNumberStart = 3;
    entry.InternalAttributes = 0;
    entry.ExternalAttributes = 0x20;
    entry.SetComment("hi");
    const std::string local = written([&](TLFNFileStream& s) {
        // Ten bytes ahead of the header make its offset differ from zero.
        s.write("0123456789", 10);
        entry.WriteLocalHeader(s);
    });
    // Writing the local header stores the stream position in the entry. The central record written
    // next contains that offset, so the local header has to be written first.
    EXPECT_EQ(entry.LocalHeaderOffset, 10u);
    EXPECT_EQ(local, "0123456789" + le32(0x04034B50) + le16(20) + le16(2) + le16(8) +
                         le32(0x28B45C2A) + le32(0xCAFEBABE) + le32(0x11223344) + le32(0x55667788) +
                         le16(5) + le16(0) + "a.txt");
    const std::string central = written([&](TLFNFileStream& s) { entry.WriteCentralHeader(s); });
    EXPECT_EQ(central, le32(0x02014B50) + le16(20) + le16(20) + le16(2) + le16(8) +
                           le32(0x28B45C2A) + le32(0xCAFEBABE) + le32(0x11223344) +
                           le32(0x55667788) + le16(5) + le16(0) + le16(2) + le16(3) + le16(0) +
                           le32(0x20) + le32(10) + "a.txt" + "hi");
    // 46 fixed bytes, 5 for the name and 2 for the comment.
    EXPECT_EQ(central.size(), entry.CentralHeaderSize());

    TEndCentral end;
    end.ThisDisk = 1;
    end.CentralStartDisk = 2;
    end.EntriesThisDisk = 3;
    end.TotalEntries = 4;
    end.CentralDirSize = 0x1234;
    end.CentralDirOffset = 0x56789A;
    end.SetComment("zip!");
    EXPECT_EQ(written([&](TLFNFileStream& s) { end.Write(s); }),
              le32(0x06054B50) + le16(1) + le16(2) + le16(3) + le16(4) + le32(0x1234) +
                  le32(0x56789A) + le16(4) + "zip!");
    EXPECT_EQ(end.RecordSize(), 26u);
}

TEST_F(Records, RecordsThatWouldPromiseMissingBytesAreRefused) {
    TZipHeaderInfo entry;
    entry.SetFileName("a");
    // A length without the bytes behind it would make a reader take the following record for extra
    // data, so the write throws.
    entry.ExtraFieldLength = 4;
    EXPECT_THROW(written([&](TLFNFileStream& s) { entry.WriteCentralHeader(s); }), Error);
    // Back to zero, so that the next throw can come from the comment length alone.
    entry.ExtraFieldLength = 0;
    entry.CommentLength = 3;  // known only by its length
    EXPECT_THROW(written([&](TLFNFileStream& s) { entry.WriteCentralHeader(s); }), Error);
    TEndCentral end;
    end.CommentLength = 3;
    EXPECT_THROW(written([&](TLFNFileStream& s) { end.Write(s); }), Error);
}

TEST_F(Records, CentralRecordWithExtraAndCommentLeavesStreamAtNextRecord) {
    const std::string first = centralRecord("dir/x.bin", 0, 0, "EXTRA-FIELD", "a comment");
    const std::string second = centralRecord("y", 0, 77);
    auto in = streamOver(first + second);
    TZipHeaderInfo entry;
    ASSERT_TRUE(entry.ReadCentralHeader(*in));
    // The read has to step over the extra field and the comment: 46 + 9 + 11 + 9 = 75 bytes, where
    // the second record begins.
    EXPECT_EQ(in->position(), static_cast<int64_t>(first.size()));
    EXPECT_EQ(entry.ExtraFieldLength, 11);
    EXPECT_EQ(entry.CommentLength, 9);
    // Reading keeps the comment's length but not its text, so HasComment is true while Comment is
    // still empty.
    EXPECT_TRUE(entry.HasComment());
    EXPECT_FALSE(entry.Comment());
    EXPECT_EQ(entry.VersionMadeBy, 0x031E);
    EXPECT_EQ(entry.ExternalAttributes, 0x81A40020u);
    EXPECT_EQ(entry.CentralRecordOffset, 0u);
    // Reusing the entry shows that a second read replaces the comment length and offsets of the
    // first.
    ASSERT_TRUE(entry.ReadCentralHeader(*in));
    EXPECT_EQ(entry.FileName(), "y");
    EXPECT_EQ(entry.LocalHeaderOffset, 77u);
    EXPECT_EQ(entry.CentralRecordOffset, first.size());
    EXPECT_FALSE(entry.HasComment());
}

TEST_F(Records, MalformedRecordsAnswerFalseWithTheStreamUnmoved) {
    const std::string good = centralRecord("name.txt", 0, 0);
    std::string wrongSignature = good;
    // Changes the last signature byte from 2 to 3 and leaves the rest of the record intact.
    wrongSignature[3] = 3;
    const std::string cases[] = {
        wrongSignature,
        good.substr(0, 45),               // short fixed part
        good.substr(0, good.size() - 1),  // short name
        "",
    };
    for (const std::string& bytes : cases) {
        // The four leading bytes tell a stream put back to where the read began from one rewound
        // to the start of the file.
        auto in = streamOver("junk" + bytes);
        in->seek(4, SeekOrigin::Beginning);
        TZipHeaderInfo entry;
        entry.SetFileName("kept");
        EXPECT_FALSE(entry.ReadCentralHeader(*in));
        EXPECT_EQ(in->position(), 4);
        // A failed read must not touch the entry, so fields are to be taken over once the whole
        // fixed part and name are known to be there.
        EXPECT_EQ(entry.FileName(), "kept");
        // None of these inputs starts with a local signature, so this read fails as well, again
        // without moving the stream.
        EXPECT_FALSE(entry.ReadLocalHeader(*in));
        EXPECT_EQ(in->position(), 4);
    }
    // A local header whose name is cut off.
    TZipHeaderInfo entry;
    entry.SetFileName("abc");
    const std::string local = written([&](TLFNFileStream& s) { entry.WriteLocalHeader(s); });
    auto in = streamOver(local.substr(0, local.size() - 1));
    EXPECT_FALSE(entry.ReadLocalHeader(*in));
    EXPECT_EQ(in->position(), 0);
}

TEST_F(Records, LocalHeaderReadFillsOnlyWhatItHolds) {
    TZipHeaderInfo entry;
    entry.SetFileName("f.txt");
    entry.Flags = kFlagDataDescriptor;
    // WriteLocalHeader accepts a length without bytes, since the caller writes the extra field
    // itself right after the header, as done below. WriteCentralHeader would refuse it.
    entry.ExtraFieldLength = 5;
    entry.DateTime = 0x28B45C2A;
    entry.Crc32 = 7;
    entry.CompressedSize = 3;
    entry.UncompressedSize = 4;
    const std::string bytes = "xx" + written([&](TLFNFileStream& s) {
                                  entry.WriteLocalHeader(s);
                                  s.write("EXTRA", 5);
                              });
    auto in = streamOver(bytes);
    in->seek(2, SeekOrigin::Beginning);
    TZipHeaderInfo back;
    back.SetComment("old");
    ASSERT_TRUE(back.ReadLocalHeader(*in));
    EXPECT_EQ(in->position(), 2 + 30 + 5);  // at the extra field
    // The offset is where the header was found, not the 0 the entry had when it was written.
    EXPECT_EQ(back.LocalHeaderOffset, 2u);
    // Fields known to central records alone are reset, and so is the old comment; otherwise values
    // from an earlier use of the entry would seem to belong to this one.
    EXPECT_EQ(back.VersionMadeBy, 0);
    EXPECT_EQ(back.InternalAttributes, 0);
    EXPECT_EQ(back.ExternalAttributes, 0u);
    EXPECT_EQ(back.CommentLength, 0);
    EXPECT_FALSE(back.Comment());
    EXPECT_TRUE(back.HasDataDescriptor());
    EXPECT_EQ(back.ExtraFieldLength, 5);
    EXPECT_EQ(back.DateTime, 0x28B45C2Au);
    // Checksum and sizes are taken as they stand in the header, even though the data descriptor
    // flag is set.
    EXPECT_EQ(back.Crc32, 7u);
    EXPECT_EQ(back.CompressedSize, 3u);
    EXPECT_EQ(back.UncompressedSize, 4u);
}

TEST_F(Records, CentralRecordSplitOverTwoVolumes) {
    const std::string record = centralRecord("split.txt", 0, 5);
    // The cuts fall before the record, inside its signature after "PK", and inside the fixed part.
    for (size_t cut : {size_t{0}, size_t{2}, size_t{20}}) {
        SCOPED_TRACE(cut);
        auto first = streamOver("data" + record.substr(0, cut));
        auto second = streamOver(record.substr(cut) + "next");
        first->seek(4, SeekOrigin::Beginning);
        int calls = 0;
        TZipHeaderInfo entry;
        // The callback supplies the next volume when the current one runs out. It returns a
        // reference, so the test keeps ownership and can look at the stream afterwards.
        ASSERT_TRUE(entry.ReadCentralHeader(*first, [&]() -> TLFNFileStream& {
            ++calls;
            return *second;
        }));
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(entry.FileName(), "split.txt");
        // Reading goes on in the second volume and stops at the record's end: with a cut of 20, 55
        // - 20 = 35 bytes, just before "next".
        EXPECT_EQ(second->position(), static_cast<int64_t>(record.size() - cut));
    }
    // Without a provider, or when the short bytes are no record, the next volume is not asked.
    auto shortOne = streamOver(record.substr(0, 20));
    TZipHeaderInfo entry;
    EXPECT_FALSE(entry.ReadCentralHeader(*shortOne));
    auto junk = streamOver("PKxx");
    EXPECT_FALSE(entry.ReadCentralHeader(*junk, []() -> TLFNFileStream& {
        ADD_FAILURE() << "asked for the next volume";
        // ADD_FAILURE does not end the lambda, and there is no stream to return, so it leaves by
        // throwing.
        throw Error("no");
    }));
}

TEST_F(Records, DateRepair) {
    // Packs a date the DOS way: years since 1980 from bit 25, month from 21, day from 16, hour
    // from 11, minute from 5, then seconds halved. 21 December 1998 13:45:58 becomes 0x2595 and
    // 0x6DBD. Out-of-range parts go in unchecked, as long as they fit their bits.
    auto dos = [](int year, int month, int day, int hour, int minute, int second) {
        return static_cast<uint32_t>(((year - 1980) << 25) | (month << 21) | (day << 16) |
                                     (hour << 11) | (minute << 5) | (second / 2));
    };
    struct Case {
        uint32_t in, out;
    };
    // A part out of range is moved to its nearest limit without touching the others, so hour 25
    // becomes 23 and month 0 becomes 1. Years stop at 2099 although the format reaches 2107.
    const Case cases[] = {
        {dos(1998, 12, 21, 13, 45, 58), dos(1998, 12, 21, 13, 45, 58)},  // valid: unchanged
        {dos(1998, 2, 31, 0, 0, 0), dos(1998, 2, 31, 0, 0, 0)},  // day not checked against month
        {dos(1998, 12, 21, 25, 45, 58), dos(1998, 12, 21, 23, 45, 58)},
        {dos(1998, 12, 21, 13, 63, 58), dos(1998, 12, 21, 13, 59, 58)},
        {dos(1998, 12, 21, 13, 45, 62), dos(1998, 12, 21, 13, 45, 58)},  // 59 halved: 29
        {dos(1998, 0, 21, 13, 45, 58), dos(1998, 1, 21, 13, 45, 58)},
        {dos(1998, 15, 21, 13, 45, 58), dos(1998, 12, 21, 13, 45, 58)},
        {dos(1998, 12, 0, 13, 45, 58), dos(1998, 12, 1, 13, 45, 58)},
        {dos(1980 + 125, 12, 21, 13, 45, 58), dos(2099, 12, 21, 13, 45, 58)},
        {0, dos(1980, 1, 1, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RepairDosDateTime(c.in), c.out) << std::hex << c.in;
    }
    // Every header read repairs its date.
    auto in = streamOver(centralRecord("d", 0, 0));
    TZipHeaderInfo entry;
    ASSERT_TRUE(entry.ReadCentralHeader(*in));
    EXPECT_EQ(entry.DateTime, RepairDosDateTime(0x28B45C2A));
}

TEST_F(Records, DateTimeValues) {
    // 21 December 1998 13:45:58 is day 36150 since 30 December 1899.
    const std::optional<TDateTime> value = DosDateTimeToDateTime(0x2595 << 16 | 0x6DBD);
    ASSERT_TRUE(value);
    // The fraction is the time of day: 49558 of 86400 seconds, about 0.5736.
    EXPECT_NEAR(*value, 36150 + (13 * 3600 + 45 * 60 + 58) / 86400.0, 1e-9);
    // Conversion refuses an impossible date by returning no value, where RepairDosDateTime would
    // change it. It also checks the day against the month and leap years, which the repair does
    // not.
    EXPECT_FALSE(DosDateTimeToDateTime(0));                                 // month 0
    EXPECT_FALSE(DosDateTimeToDateTime((18u << 25 | 2 << 21 | 30 << 16)));  // 30 February
    EXPECT_TRUE(DosDateTimeToDateTime((20u << 25 | 2 << 21 | 29 << 16)));   // 2000 is leap
    EXPECT_FALSE(DosDateTimeToDateTime((21u << 25 | 2 << 21 | 29 << 16)));
    EXPECT_GT(CurrentDateTime(), 40000);

    // File times: local time; the format's ends outside 1980..2107.
    EXPECT_EQ(DosDateTimeFromFileTime(0), 0x00210000u);
    std::tm local{};
    // tm_year counts from 1900 and tm_mon from 0. With tm_isdst at -1, mktime decides about summer
    // time itself, so the expected value holds in whatever time zone the test runs.
    local.tm_year = 98, local.tm_mon = 11, local.tm_mday = 21, local.tm_hour = 13;
    local.tm_min = 45, local.tm_sec = 59, local.tm_isdst = -1;
    // Second 59 is halved to 29, so it is stored as 58.
    EXPECT_EQ(DosDateTimeFromFileTime(std::mktime(&local)), 0x2595u << 16 | 0x6DBD);
}

TEST_F(Records, EndRecordLocate) {
    // One byte less than the smallest end record.
    EXPECT_FALSE(TEndCentral().Locate(*streamOver(std::string(21, 'P'))));
    EXPECT_FALSE(TEndCentral().Locate(*streamOver(std::string(5000, 'x'))));

    const std::string plain = "data" + endRecord(2, 92, 4);
    TEndCentral end;
    // Locate must drop a comment held from before, even when the record it finds has none.
    end.SetComment("stale");
    ASSERT_TRUE(end.Locate(*streamOver(plain)));
    EXPECT_EQ(end.TotalEntries, 2);
    EXPECT_EQ(end.EntriesThisDisk, 2);
    EXPECT_EQ(end.CentralDirSize, 92u);
    EXPECT_EQ(end.CentralDirOffset, 4u);
    // The comment's place is known even when its length is zero: right behind the record, here the
    // end of the file.
    EXPECT_EQ(end.CommentOffset, plain.size());
    EXPECT_FALSE(end.Comment());

    // A signature inside the comment, after the real record, is taken as the end record.
    const std::string fake = endRecord(9, 1, 2).substr(0, 22);
    const std::string commented = "data" + endRecord(2, 92, 4, "note " + fake);
    ASSERT_TRUE(end.Locate(*streamOver(commented)));
    // The search runs backwards from the end of the file, so it meets the 22 bytes in the comment
    // before the real record with its 2 entries.
    EXPECT_EQ(end.TotalEntries, 9);

    // A signature too close to the end (fewer than 22 bytes after it) is passed over.
    ASSERT_TRUE(end.Locate(*streamOver(plain + "PK\x05\x06" + std::string(10, '\0'))));
    EXPECT_EQ(end.TotalEntries, 2);
    EXPECT_EQ(end.CommentOffset, plain.size());

    // The longest comment the record can describe is found behind it.
    const std::string longest = "data" + endRecord(1, 46, 4, std::string(65535, 'c'));
    ASSERT_TRUE(end.Locate(*streamOver(longest)));
    EXPECT_EQ(end.CommentLength, 65535);
    EXPECT_EQ(end.CommentOffset, 26u);
    // ... but not one that is further from the end than that.
    EXPECT_FALSE(TEndCentral().Locate(*streamOver(longest + "x")));
}

TEST_F(Records, CommentReadFromTheFilesLastBytes_CommentLiesRightAfterTheEndRecord) {
    // Junk after the archive: the comment is still the bytes after the record.
    const std::string withJunk = "data" + endRecord(2, 92, 4, "the note") + std::string(100, 'J');
    TEndCentral end;
    ASSERT_TRUE(end.Locate(*streamOver(withJunk)));
    // Counted forward from the record, 4 + 22 = 26. Counting 8 bytes back from the end of the file
    // would give junk.
    EXPECT_EQ(end.CommentOffset, 4u + 22);
    EXPECT_EQ(end.RecordOffset, 4);
    EXPECT_EQ(end.CommentLength, 8);

    // A comment length running past the end of the file: a damaged archive, not a comment.
    std::string lying = "data" + endRecord(0, 0, 0);
    // Sets both bytes of the comment length, which then claims 65535 bytes where none follow.
    // Locate throws here and does not return false, so the caller can tell a damaged archive from
    // a file without an end record.
    lying[4 + 20] = '\xFF', lying[4 + 21] = '\xFF';
    EXPECT_THROW(end.Locate(*streamOver(lying)), Error);
}

TEST_F(Records, AssignCopiesCommentsOnlyWhenHeld) {
    TZipHeaderInfo source;
    source.SetDirectory("d");
    source.SetFileName("f");
    source.CompressedSize = 9;
    source.CentralRecordOffset = 44;
    source.SetComment("text");
    TZipHeaderInfo copy;
    copy.Assign(source);
    EXPECT_EQ(copy.Path(), "d/f");
    EXPECT_EQ(copy.FileNameLength, 3);
    EXPECT_EQ(copy.CompressedSize, 9u);
    EXPECT_EQ(copy.CentralRecordOffset, 44u);
    EXPECT_EQ(copy.Comment(), "text");

    TZipHeaderInfo lengthOnly;
    lengthOnly.CommentLength = 4;
    // The copy held "text", which is also 4 long, so the length alone would not show whether the
    // old text was dropped; the check on Comment does.
    copy = lengthOnly;
    EXPECT_EQ(copy.CommentLength, 4);
    EXPECT_FALSE(copy.Comment());

    TEndCentral end;
    end.SetComment("archive");
    end.CommentOffset = 12;
    end.Modified = true;
    TEndCentral endCopy;
    endCopy.Assign(end);
    EXPECT_EQ(endCopy.Comment(), "archive");
    EXPECT_EQ(endCopy.CommentOffset, 12u);
    // Modified does not travel with the data: a copy starts out unmodified even when its source
    // has pending changes.
    EXPECT_FALSE(endCopy.Modified);
    end.Clear();
    EXPECT_FALSE(end.Modified);
    EXPECT_FALSE(end.Comment());
}

// Entries with the fields the orders look at.
struct Fields {
    std::string path;
    uint32_t dateTime = 0;
    uint32_t compressed = 0;
    uint32_t uncompressed = 0;
    uint16_t disk = 0;
    uint32_t offset = 0;
};

// Adds the entries to an owning list in the given order and returns their paths in list order, so
// the result shows both the sort order and what happens to equal entries.
std::vector<std::string> sortedPaths(TZipSortMode mode, const std::vector<Fields>& fields) {
    TSortedZip list(true, TDuplicates::dupAccept);
    // Set while the list is still empty, so that each Add finds its place by this order.
    list.SortMode = mode;
    for (const Fields& f : fields) {
        auto entry = std::make_unique<TZipHeaderInfo>();
        const size_t slash = f.path.rfind('/');
        // The directory keeps its slash: "b/Zeta.txt" is split into "b/" and "Zeta.txt". A path
        // without a slash is a file name alone.
        entry->SetDirectory(slash == std::string::npos ? "" : f.path.substr(0, slash + 1));
        entry->SetFileName(slash == std::string::npos ? f.path : f.path.substr(slash + 1));
        entry->DateTime = f.dateTime;
        entry->CompressedSize = f.compressed;
        entry->UncompressedSize = f.uncompressed;
        entry->DiskNumberStart = f.disk;
        entry->LocalHeaderOffset = f.offset;
        list.Add(entry.get());
        // Ownership is given up after Add has returned. If Add throws, the unique_ptr still frees
        // the entry.
        entry.release();
    }
    std::vector<std::string> paths;
    for (int i = 0; i < list.Count(); ++i) {
        paths.push_back(list[i].Path());
    }
    return paths;
}

TEST(SortedZip, TheEightOrders) {
    constexpr uint32_t kOld = 0x25950000 | 0x6000;  // 21 Dec 1998 12:00
    constexpr uint32_t kNew = 0x25960000;           // 22 Dec 1998
    const std::vector<Fields> fields = {
        {"b/Zeta.txt", kOld, 50, 100, 1, 10},    // rate 50
        {"A/beta.txt", kNew, 10, 1000, 0, 500},  // rate 1
        {"a/Alpha.txt", 0, 200, 100, 0, 20},     // no valid date; rate capped at 100
        {"c/gamma.txt", kOld + 1, 5, 0, 1, 0},   // rate 0 (empty file)
    };
    struct Case {
        TZipSortMode mode;
        std::vector<std::string> order;
    };
    // Names ignore case, so "a/Alpha.txt" comes before "A/beta.txt", which a plain byte comparison
    // would reverse. Dates, sizes and rates put the largest first, with an invalid date last.
    // ByNone goes by volume and then by offset.
    const Case cases[] = {
        {TZipSortMode::ByName, {"a/Alpha.txt", "A/beta.txt", "b/Zeta.txt", "c/gamma.txt"}},
        {TZipSortMode::ByFileName, {"a/Alpha.txt", "A/beta.txt", "c/gamma.txt", "b/Zeta.txt"}},
        {TZipSortMode::ByDate, {"A/beta.txt", "c/gamma.txt", "b/Zeta.txt", "a/Alpha.txt"}},
        {TZipSortMode::ByCompressedSize,
         {"a/Alpha.txt", "b/Zeta.txt", "A/beta.txt", "c/gamma.txt"}},
        // Equal sizes never compare equal: the later one goes behind.
        {TZipSortMode::ByUnCompressedSize,
         {"A/beta.txt", "b/Zeta.txt", "a/Alpha.txt", "c/gamma.txt"}},
        {TZipSortMode::ByRate, {"a/Alpha.txt", "b/Zeta.txt", "A/beta.txt", "c/gamma.txt"}},
        {TZipSortMode::ByNone, {"a/Alpha.txt", "A/beta.txt", "c/gamma.txt", "b/Zeta.txt"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sortedPaths(c.mode, fields), c.order) << static_cast<int>(c.mode);
    }
    // Equal folders keep their insertion order reversed: an accepted duplicate goes first.
    EXPECT_EQ(sortedPaths(TZipSortMode::ByDirectoryName, {{"x/1"}, {"y/2"}, {"X/3"}, {"a/4"}}),
              (std::vector<std::string>{"a/4", "X/3", "x/1", "y/2"}));
}

TEST(SortedZip, RateRoundsHalvesToEven) {
    // 1/8 = 12.5% rounds to 12, 3/8 = 37.5% to 38; equal rates are equal.
    TZipHeaderInfo eighth, threeEighths, alsoEighth;
    eighth.CompressedSize = 1, eighth.UncompressedSize = 8;
    threeEighths.CompressedSize = 3, threeEighths.UncompressedSize = 8;
    alsoEighth.CompressedSize = 12, alsoEighth.UncompressedSize = 100;
    // The result is the second rate minus the first, 38 - 12 = 26. Being positive, it puts the
    // first entry behind, which is how higher rates come first.
    EXPECT_EQ(CompareEntries(TZipSortMode::ByRate, eighth, threeEighths), 26);
    // 12.5% rounded to 12 equals an exact 12%. Rounding halves up would give 13 and make the two
    // differ.
    EXPECT_EQ(CompareEntries(TZipSortMode::ByRate, eighth, alsoEighth), 0);
}

TEST(SortedZip, DuplicatePolicies) {
    auto entryAt = [](uint32_t offset) {
        auto entry = std::make_unique<TZipHeaderInfo>();
        entry->LocalHeaderOffset = offset;
        return entry;
    };
    // Under ByNone the same volume and local header offset make a duplicate.
    TSortedZip ignoring(true, TDuplicates::dupIgnore);
    auto first = entryAt(5);
    // Add returns the entry's index, and the list now owns the entry.
    EXPECT_EQ(ignoring.Add(first.release()), 0);
    auto again = entryAt(5);
    // With -1 the list has not taken the entry, so the caller must go on owning it. That is why
    // get is used here and not release.
    EXPECT_EQ(ignoring.Add(again.get()), -1);  // still ours
    EXPECT_EQ(ignoring.Count(), 1);

    TSortedZip refusing(true, TDuplicates::dupError);
    refusing.Add(entryAt(5).release());
    try {
        // A refusal by exception leaves ownership with the caller as well, so the same entry can
        // be tried on both lists.
        refusing.Add(again.get());
        FAIL() << "duplicate accepted";
    } catch (const EListError& e) {
        EXPECT_STREQ(e.what(), "Duplicate Object index");
    }
    auto otherDisk = entryAt(5);
    otherDisk->DiskNumberStart = 1;
    // The same offset on another volume is a different entry, and volume 1 sorts behind volume 0.
    EXPECT_EQ(refusing.Add(otherDisk.release()), 1);

    // The first argument decides ownership. These entries live on the stack, so a list that
    // deleted them would crash.
    TSortedZip view(false, TDuplicates::dupAccept);
    TZipHeaderInfo a, b;
    a.LocalHeaderOffset = b.LocalHeaderOffset = 5;
    view.Add(&a);
    EXPECT_EQ(view.Add(&b), 0);  // before the equal one
    EXPECT_EQ(&view[0], &b);
    int index = -1;
    // Find looks for an equal entry, not the same object: searching with a gives index 0, where b
    // stands.
    EXPECT_TRUE(view.Find(a, index));
    EXPECT_EQ(index, 0);
    view.Clear();  // a view leaves its entries alone
    EXPECT_EQ(view.Count(), 0);

    try {
        (void)view[0];
        FAIL() << "index accepted";
    } catch (const EListError& e) {
        EXPECT_STREQ(e.what(), "List index out of bounds (0)");
    }
}

TEST(SortedZip, CapacityGrowsInStepsAndStopsBelow65535) {
    TSortedZip list(false, TDuplicates::dupAccept);
    // Sized in full beforehand, because the list holds pointers into it and a growing vector would
    // move its elements. The one extra element is for the add that must fail.
    std::vector<TZipHeaderInfo> entries(TSortedZip::kMaxCapacity + 1);
    std::vector<int> capacities;
    for (int i = 0; i < TSortedZip::kMaxCapacity; ++i) {
        entries[i].LocalHeaderOffset = static_cast<uint32_t>(i);
        list.Add(&entries[i]);
        // The first five distinct capacities are enough to show the growth: steps of 4, 8 and 16,
        // then 16 again.
        if (capacities.size() < 5) {
            if (capacities.empty() || capacities.back() != list.Capacity()) {
                capacities.push_back(list.Capacity());
            }
        }
    }
    EXPECT_EQ(capacities, (std::vector<int>{4, 8, 16, 32, 48}));
    // 65520 is a multiple of 16, so steps of 16 reach it exactly, and the count stays below what a
    // 16-bit entry count can hold.
    EXPECT_EQ(list.Count(), 65520);
    entries.back().LocalHeaderOffset = 99999999;
    EXPECT_THROW(list.Add(&entries.back()), EListError);
    // The failed add must leave the list as it was.
    EXPECT_EQ(list.Count(), 65520);
}

}  // namespace
}  // namespace zembra
