/*
 * Runs TZipWriter against real files in a temporary folder and checks the archives it produces. A
 * typical test sets the root folder and the archive name, fills FilesList, calls WriteArchive and
 * compares the returned number of added files with what it expects. The result is then examined
 * from several sides: the raw records, Python's zipfile, other independent readers and TZipReader.
 * The event tests share a fixture and use callbacks to observe, skip, rename or cancel. A separate
 * table test covers storedName, which turns a disk path into the name inside the archive.
 */
#include "zip/zip_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.h"
#include "zip/archive_check.h"
#include "zip/stored_path.h"

namespace zembra {
namespace {

namespace fs = std::filesystem;
using test::randomBytes;
using test::readFile;
using test::TempDir;
using test::writeFile;

// Builds repeatable text that compresses well, exactly size bytes long. The word index is i * 7 +
// i / 5 modulo 8: i = 0 gives "release ", i = 1 gives 7, "presents ", and i = 5 gives 36 % 8 = 4,
// "disk ". The i / 5 term shifts the order, so the sequence repeats after 40 words and not after
// 8.
std::string textBytes(size_t size) {
    static const std::string words[] = {"release ", "notes ", "install ", "the ",
                                        "disk ",    "\r\n",   "group ",   "presents "};
    std::string text;
    for (size_t i = 0; text.size() < size; ++i) {
        text += words[(i * 7 + i / 5) % 8];
    }
    // The loop ends at or past size, so this cuts the last word short and does not pad. A size of
    // 0 gives an empty string.
    text.resize(size);
    return text;
}

// Creates the folder as well as naming it, so that the fixture can call it from its initializer
// list and have a root that exists before the first file is written.
fs::path sourceDir(const TempDir& dir) {
    fs::create_directories(dir / "src");
    return dir / "src";
}

// The program's case: a volume, an NFO and a file_id.diz beside each other in the target
// folder, and an additional file elsewhere.
struct ProgramCase {
    // Creates the files on disk at once. The extra file lies outside target, so it cannot be named
    // relative to the root folder.
    explicit ProgramCase(const TempDir& dir)
        : target(dir / "rel/Foo-VLT"), extra(dir / "extras/greets.txt") {
        fs::create_directories(target);
        fs::create_directories(extra.parent_path());
        writeFile(target / "foo-vlt.r00", randomBytes(70000, 1));
        writeFile(target / "foo-vlt.nfo", textBytes(10000));
        writeFile(target / "file_id.diz", textBytes(1000));
        writeFile(extra, textBytes(5000));
    }

    // Lists three names relative to the root folder and the extra file by its full path, so one
    // archive covers both ways of naming a file. The order must match files(), because the test
    // pairs record i with file i.
    void fill(TZipWriter& zip, const fs::path& archive) const {
        zip.SetRootDir(target.string());
        zip.FilesList().clear();
        zip.SetZipName(archive.string());
        zip.FilesList() = {"foo-vlt.r00", "foo-vlt.nfo", "file_id.diz", extra.string()};
    }

    // Full paths in the order that fill() lists them; a change to one list needs the same change
    // in the other.
    std::vector<fs::path> files() const {
        return {target / "foo-vlt.r00", target / "foo-vlt.nfo", target / "file_id.diz", extra};
    }

    fs::path target;
    fs::path extra;
};

// Recomputes the archive's layout from the sizes of its parts and compares it with the offsets
// that the records state, so a gap, an overlap or a stray byte shows up as a wrong number.
TEST(WriterTest, WorkedExampleLaysOutEveryRecord) {
    TempDir dir;
    ProgramCase release(dir);
    const fs::path archive = dir / "out/foo-vlt01.zip";
    fs::create_directories(archive.parent_path());
    TZipWriter zip;
    std::vector<int> totals;
    zip.OnTotalPercentDone = [&](TZipReader&, int percent) { totals.push_back(percent); };
    release.fill(zip, archive);
    EXPECT_EQ(zip.WriteArchive(), 4);

    const std::string bytes = readFile(archive);
    const test::RawArchive raw = test::parseRawArchive(bytes);
    ASSERT_TRUE(raw.valid);
    ASSERT_EQ(raw.locals.size(), 4u);
    ASSERT_EQ(raw.centrals.size(), 4u);
    const std::vector<fs::path> files = release.files();
    // The offset where the next local header should start. After the loop it is the end of the
    // file data, which is also where the central directory must begin.
    uint64_t position = 0;
    uint64_t centralSize = 0;
    for (size_t i = 0; i < 4; ++i) {
        const test::RawLocalHeader& local = raw.locals[i];
        const test::RawCentralRecord& central = raw.centrals[i];
        const std::string name = files[i].filename().string();
        SCOPED_TRACE(name);
        EXPECT_EQ(local.offset, position);
        EXPECT_EQ(local.name, name);
        EXPECT_EQ(local.versionNeeded, 20);
        // Zero covers several things: the default pack level sets no level bits, the ASCII names
        // need no UTF-8 flag, and no data descriptor follows the data. The last point is why the
        // offset sum below has no term for one.
        EXPECT_EQ(local.flags, 0);
        // Deflate (8) and stored (0) are both accepted, since random bytes such as those of the
        // volume need not get smaller.
        EXPECT_TRUE(local.method == 8 || local.method == 0);
        EXPECT_EQ(local.extraLength, 0);
        EXPECT_EQ(local.uncompressedSize, fs::file_size(files[i]));
        // A local header has 30 fixed bytes, then the name, then the data. For foo-vlt.r00 the
        // next header is expected 30 + 11 + compressedSize bytes further on. The extra field was
        // checked to be empty, so it adds nothing.
        position += 30 + name.size() + local.compressedSize;

        EXPECT_EQ(central.versionMadeBy, 20);
        EXPECT_EQ(central.versionNeeded, 20);
        // From here on the central record must repeat what the local header says, because readers
        // may rely on either copy.
        EXPECT_EQ(central.flags, local.flags);
        EXPECT_EQ(central.method, local.method);
        EXPECT_EQ(central.dateTime, local.dateTime);
        EXPECT_EQ(central.crc, local.crc);
        EXPECT_EQ(central.compressedSize, local.compressedSize);
        EXPECT_EQ(central.uncompressedSize, local.uncompressedSize);
        EXPECT_EQ(central.extraLength, 0);
        EXPECT_EQ(central.commentLength, 0);
        EXPECT_EQ(central.diskNumberStart, 0);
        // Bit 0 marks a file as text. Both values pass, but no other bit may be set.
        EXPECT_LE(central.internalAttributes, 1);
        EXPECT_EQ(central.externalAttributes, 0x20u);
        EXPECT_EQ(central.localHeaderOffset, local.offset);
        EXPECT_EQ(central.name, name);
        // A central record has 46 fixed bytes plus the name; extra field and comment are empty.
        // The four names have 11, 11, 11 and 10 bytes, so the directory should take 4 * 46 + 43 =
        // 227 bytes.
        centralSize += 46 + name.size();
    }
    EXPECT_EQ(raw.centrals[0].offset, position);
    EXPECT_EQ(raw.end.thisDisk, 0);
    EXPECT_EQ(raw.end.centralStartDisk, 0);
    EXPECT_EQ(raw.end.entriesThisDisk, 4);
    EXPECT_EQ(raw.end.totalEntries, 4);
    EXPECT_EQ(raw.end.centralDirSize, centralSize);
    EXPECT_EQ(raw.end.centralDirOffset, position);
    EXPECT_EQ(raw.end.commentLength, 0);
    EXPECT_EQ(raw.end.offset, position + centralSize);
    // The end record without a comment is 22 bytes, and nothing may follow it.
    EXPECT_EQ(bytes.size(), position + centralSize + 22);

    // Must be fatal: back() on an empty vector below would be undefined behaviour.
    ASSERT_FALSE(totals.empty());
    // The percentage may repeat but must not go back.
    EXPECT_TRUE(std::is_sorted(totals.begin(), totals.end()));
    EXPECT_EQ(totals.back(), 100);

    const fs::path extracted = dir / "extracted";
    const std::vector<test::MemberInfo> members = test::pythonZipMembers(archive, extracted);
    ASSERT_EQ(members.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(members[i].name, files[i].filename().string());
        EXPECT_EQ(members[i].dateTime, test::dosDateTimeText(files[i]));
        // The comparison is wrapped in EXPECT_TRUE so that a failure prints the path and not the
        // whole binary content, which for the volume is 70,000 bytes.
        EXPECT_TRUE(readFile(extracted / members[i].name) == readFile(files[i]))
            << extracted / members[i].name;
    }
    test::expectIndependentReadersAccept(archive);

    // The reader holds the archive just written.
    ASSERT_EQ(zip.Count(), 4);
    // The listed order is kept here: file_id.diz was third in the list, although by name it would
    // come first.
    EXPECT_EQ(zip.Entry(2).FileName(), "file_id.diz");
    EXPECT_EQ(zip.EndCentral().TotalEntries, 4);
}

// Inputs that independent readers must accept with the right names, contents and dates.
struct ReaderCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // path below the root, content
    // True adds everything through one "*" with relative paths; false lists the files one by one,
    // and their folders are not stored.
    bool storePaths;
    int utf8Flag = -1;  // bit 11 of every entry: 0 clear (ASCII names), 1 set, -1 either
};

class IndependentReaders : public ::testing::TestWithParam<ReaderCase> {};

// Runs once per ReaderCase: writes the files, archives them, then compares names, sizes, dates and
// contents as other readers see them.
TEST_P(IndependentReaders, AcceptWhatWeWrite) {
    const ReaderCase& c = GetParam();
    TempDir dir;
    const fs::path root = dir / "root";
    fs::create_directories(root);
    for (const auto& [path, content] : c.files) {
        fs::create_directories((root / path).parent_path());
        writeFile(root / path, content);
    }
    const fs::path archive = dir / "archive.zip";
    TZipWriter zip;
    zip.SetRootDir(root.string());
    zip.SetZipName(archive.string());
    if (c.storePaths) {
        // This one setter has to be enough: the StoredFolders case expects "*" to reach
        // sub/deeper/low.bin and to store that whole path, so both recursion and stored paths must
        // come with it.
        zip.SetRelativePaths(true);
        zip.FilesList() = {"*"};
    } else {
        for (const auto& file : c.files) {
            zip.FilesList().push_back(file.first);
        }
    }
    ASSERT_EQ(zip.WriteArchive(), static_cast<int>(c.files.size()));

    test::expectIndependentReadersAccept(archive);
    const fs::path out = dir / "out";
    const std::vector<test::MemberInfo> members = test::pythonZipMembers(archive, out);
    ASSERT_EQ(members.size(), c.files.size());
    // Looked up by name because a wildcard gives no fixed order. The member count was checked
    // above, so finding every expected name also proves that there is no surplus one.
    std::map<std::string, test::MemberInfo> byName;
    for (const test::MemberInfo& member : members) {
        byName[member.name] = member;
    }
    for (const auto& [path, content] : c.files) {
        SCOPED_TRACE(path);
        // Must be fatal, since byName[path] would otherwise insert an empty record for a missing
        // name and the checks below would compare against that.
        ASSERT_EQ(byName.count(path), 1u);
        EXPECT_EQ(byName[path].size, content.size());
        EXPECT_EQ(byName[path].dateTime, test::dosDateTimeText(root / path));
        EXPECT_TRUE(readFile(out / path) == content);
    }
    if (c.utf8Flag >= 0) {
        for (const test::RawCentralRecord& record :
             test::parseRawArchive(readFile(archive)).centrals) {
            // Bit 11 (0x0800) says that the name is UTF-8. The shift and mask leave 0 or 1, which
            // compares directly with utf8Flag.
            EXPECT_EQ((record.flags >> 11) & 1, c.utf8Flag) << record.name;
        }
    }
    // Our own reader reads every name back unchanged.
    TZipReader reader;
    reader.SetZipName(archive.string());
    reader.OpenArchive();
    ASSERT_EQ(reader.Count(), static_cast<int>(c.files.size()));
    for (int i = 0; i < reader.Count(); ++i) {
        EXPECT_EQ(byName.count(reader.Entry(i).Path()), 1u) << reader.Entry(i).Path();
    }
}

// Cases that leave out the last value keep utf8Flag at -1 and skip the flag check. Each name in
// NamesOutsideCp437 has a character that code page 437 lacks, so there the flag must be set.
// LargeFile holds 20 << 20 = 20,971,520 bytes. The lambda turns the case name into the test name,
// so names must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Inputs, IndependentReaders,
    ::testing::Values(
        ReaderCase{"EmptyFiles", {{"empty1", ""}, {"empty2.txt", ""}, {"text.txt", "x"}}, false},
        ReaderCase{"LargeFile",
                   {{"small.bin", randomBytes(100, 7)}, {"large.bin", randomBytes(20 << 20, 8)}},
                   false},
        ReaderCase{"NamesWithBlanksAndCp437",
                   {{"read me.txt", textBytes(500)},
                    {"caf\u00e9 \u00d1and\u00fa.nfo", "cp437"},
                    {"\u00bd price \u00a3.txt", "cp437 too"}},
                   false},
        ReaderCase{"NamesOutsideCp437",
                   {{"\u65e5\u672c\u8a9e.txt", "utf-8"},
                    {"\u0395\u03bb\u03bb\u03ac\u03b4\u03b1.diz", "greek"},
                    {"mixed caf\u00e9 \u20ac.txt", "euro"}},
                   false,
                   1},
        ReaderCase{"StoredFolders",
                   {{"top.txt", "top"},
                    {"sub/mid.txt", textBytes(2000)},
                    {"sub/deeper/low.bin", randomBytes(3000, 9)},
                    {"f\u00f6lder/\u65e5.txt", "both"}},
                   true}),
    [](const ::testing::TestParamInfo<ReaderCase>& info) { return info.param.name; });

// Regression: a file name that is not UTF-8 was stored with bit 11 set, and Python's zipfile
// refused the whole archive.
TEST(WriterTest, NameThatIsNotUtf8IsStoredAsItsBytesWithoutTheUtf8Flag) {
    TempDir dir;
    // 0xE9 is an accented e in Latin-1. In UTF-8 it would start a three-byte sequence, and the
    // blank after it cannot continue one, so the name is invalid as UTF-8. The blank also ends the
    // hex escape.
    const std::string latin1Name = "caf\xE9 latin-1.txt";
    writeFile(dir / latin1Name, "bytes");
    writeFile(dir / "plain.txt", "plain");
    const fs::path archive = dir / "archive.zip";
    TZipWriter zip;
    zip.SetRootDir(dir.path().string());
    zip.SetZipName(archive.string());
    zip.FilesList() = {latin1Name, "plain.txt"};
    ASSERT_EQ(zip.WriteArchive(), 2);

    test::expectIndependentReadersAccept(archive);
    const std::vector<test::RawCentralRecord> centrals =
        test::parseRawArchive(readFile(archive)).centrals;
    ASSERT_EQ(centrals.size(), 2u);
    EXPECT_EQ(centrals[0].name, latin1Name);
    EXPECT_EQ((centrals[0].flags >> 11) & 1, 0);
    // From a Unix host: read back as the same bytes, as unzip extracts it.
    EXPECT_EQ(centrals[0].versionMadeBy >> 8, 3);
    // The high byte is 0 here, unlike the entry before it: the host is chosen for each entry and
    // not for the archive as a whole.
    EXPECT_EQ(centrals[1].versionMadeBy, 20);
    TZipReader reader;
    reader.SetZipName(archive.string());
    reader.OpenArchive();
    ASSERT_EQ(reader.Count(), 2);
    EXPECT_EQ(reader.Entry(0).Path(), latin1Name);
}

// Checks a new writer's settings first, then how the setters influence each other. The second part
// runs on one object, so each check depends on the calls before it.
TEST(WriterTest, DefaultsAndSetterRules) {
    TZipWriter zip;
    EXPECT_EQ(zip.PackLevel(), 6);
    EXPECT_FALSE(zip.Recurse());
    EXPECT_FALSE(zip.Dispose());
    EXPECT_FALSE(zip.StorePaths());
    EXPECT_FALSE(zip.RelativePaths());
    EXPECT_FALSE(zip.StoreVolumes());
    EXPECT_EQ(zip.ZipAction(), TZipAction::zaUpdate);
    EXPECT_FALSE(zip.Store83Names());
    EXPECT_EQ(zip.TempPath(), "");
    EXPECT_EQ(zip.MultiZipInfo().BlockSize, 1457600);
    EXPECT_EQ(zip.MultiZipInfo().FirstBlockSize, 1457600);
    EXPECT_EQ(zip.MultiZipInfo().MultiMode, TMultiMode::mmNone);
    EXPECT_TRUE(zip.MultiZipInfo().CheckDiskLabels);
    EXPECT_TRUE(zip.MultiZipInfo().WriteDiskLabels);

    // Volumes and relative paths make sense only with stored paths. Asking for volumes therefore
    // switches stored paths on, and switching stored paths off clears both. Recursion is switched
    // on by relative paths but is not switched off again with them.
    zip.SetStoreVolumes(true);
    EXPECT_TRUE(zip.StorePaths());
    zip.SetRelativePaths(true);
    EXPECT_TRUE(zip.Recurse());
    zip.SetStorePaths(false);
    EXPECT_FALSE(zip.StoreVolumes());
    EXPECT_FALSE(zip.RelativePaths());
    EXPECT_TRUE(zip.Recurse());  // stays as it was

    // Levels are clamped to 0..9, not refused: -5 becomes 0 and 10 becomes 9. The one spelled-out
    // std::pair gives the braces after it their type.
    for (auto [given, kept] : {std::pair{-5, 0}, {0, 0}, {9, 9}, {10, 9}, {1000, 9}}) {
        zip.SetPackLevel(given);
        EXPECT_EQ(zip.PackLevel(), kept) << given;
    }
}

// With paths off, just the file name is stored. With paths on, the leading "/" goes. With relative
// paths, the root folder goes too, if the path starts with it in the same letter case:
// /rel/Foo/a.txt below /rel/ becomes Foo/a.txt, while /Rel/a.txt keeps its folder as Rel/a.txt.
TEST(StoredPathTest, FollowsTheOptions) {
    struct Case {
        const char* path;
        bool storePaths, relativePaths;
        const char* rootDir;
        const char* stored;
    };
    const Case cases[] = {
        {"/rel/Foo/a.txt", false, false, "/rel/", "a.txt"},
        {"/rel/Foo/a.txt", true, false, "/rel/", "rel/Foo/a.txt"},
        {"/rel/Foo/a.txt", true, true, "/rel/", "Foo/a.txt"},
        {"/rel/a.txt", true, true, "/rel/", "a.txt"},
        {"/Rel/a.txt", true, true, "/rel/", "Rel/a.txt"},  // outside the root: no "/" first
        {"/other/b/a.txt", true, true, "/rel/", "other/b/a.txt"},
        {"/a.txt", true, false, "", "a.txt"},
        {"a.txt", true, false, "", "a.txt"},
        {"sub/a.txt", true, false, "", "sub/a.txt"},
    };
    for (const Case& c : cases) {
        // Filled by position, so the order of the fields in StoredPathOptions matters. The third
        // one stays false in all these cases.
        StoredPathOptions options{c.storePaths, c.relativePaths, false, c.rootDir};
        EXPECT_EQ(storedName(c.path, options), c.stored) << c.path;
    }
}

// Gives each test a new writer with its root folder and archive name already set. The archive lies
// beside src and not in it, so a wildcard over src does not meet it unless a test moves it there.
class WriterEvents : public ::testing::Test {
  protected:
    WriterEvents() : src(sourceDir(dir)), archive(dir / "test.zip") {
        zip.SetRootDir(src.string());
        zip.SetZipName(archive.string());
    }

    // Must stay the first member: members are built in the order of declaration, and src and
    // archive are derived from it. It is also destroyed last, after the writer.
    TempDir dir;
    fs::path src;
    fs::path archive;
    TZipWriter zip;
};

TEST_F(WriterEvents, EmptyListMakesAnArchiveOfOnlyTheEndRecord) {
    bool started = false;
    zip.OnStartZipInfo = [&](TZipWriter&, int, int64_t, TEndCentral&, bool&) { started = true; };
    EXPECT_EQ(zip.WriteArchive(), 0);
    // With nothing to compress, the start event is not raised.
    EXPECT_FALSE(started);
    const std::string bytes = readFile(archive);
    ASSERT_EQ(bytes.size(), 22u);
    EXPECT_EQ(bytes.substr(0, 4), std::string("PK\x05\x06", 4));
    // The 4 signature bytes are followed by 18 bytes of counts, sizes, offsets and comment length,
    // which are all zero in an empty archive.
    EXPECT_EQ(bytes.substr(4), std::string(18, '\0'));
    test::expectIndependentReadersAccept(archive);
}

// Of five listed names, two match nothing and are reported, so three are announced. One of those
// is a folder, so two files are added.
TEST_F(WriterEvents, NamesThatMatchNothingAreReportedAndDropped) {
    writeFile(src / "a.txt", "alpha");
    writeFile(src / "b.txt", "beta");
    fs::create_directory(src / "folder");
    std::vector<std::string> missing;
    zip.OnNoSuchFile = [&](TZipWriter&, const std::string& name, const std::string&) {
        missing.push_back(name);
    };
    int numFiles = 0;
    int64_t totalBytes = 0;
    zip.OnStartZipInfo = [&](TZipWriter&, int n, int64_t total, TEndCentral&, bool&) {
        numFiles = n;
        totalBytes = total;
    };
    zip.FilesList() = {"a.txt", "", "missing.txt", "folder", "b.txt"};
    EXPECT_EQ(zip.WriteArchive(), 2);
    const std::string root = src.string() + "/";
    // The empty name becomes the root folder's path with its trailing slash, and it is reported
    // under that path.
    EXPECT_EQ(missing, (std::vector<std::string>{root, root + "missing.txt"}));
    // The folder is found (its size, 0, counts) but is not added.
    EXPECT_EQ(numFiles, 3);
    // 5 bytes of "alpha", 0 for the folder and 4 bytes of "beta".
    EXPECT_EQ(totalBytes, 9);
    // The list is rewritten: the names that were found are now full paths, the folder among them,
    // and the missing ones are gone.
    EXPECT_EQ(zip.FilesList(),
              (std::vector<std::string>{root + "a.txt", root + "folder", root + "b.txt"}));
    const std::vector<test::MemberInfo> members = test::pythonZipMembers(archive);
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[0].name, "a.txt");
    EXPECT_EQ(members[1].name, "b.txt");
}

TEST_F(WriterEvents, SecondFileOfTheSameStoredNameIsSkipped) {
    fs::create_directory(src / "other");
    writeFile(src / "a.txt", "one");
    writeFile(src / "b.txt", "two");
    writeFile(src / "other/A.TXT", "three");
    std::vector<std::pair<int, int>> skipped;
    std::vector<std::string> seenNames;
    zip.OnSkippingFile = [&](TZipReader& sender, int reason, int index) {
        skipped.push_back({reason, index});
        // The handler sees the new archive's entries by name.
        seenNames.push_back(sender.Entry(index).FileName());
    };
    // Paths are not stored by default, so the last file comes down to A.TXT, which tests the
    // duplicate check against a.txt. The repeated a.txt is the one to be skipped.
    zip.FilesList() = {"b.txt", "a.txt", "a.txt", (src / "other/A.TXT").string()};
    // Linux names differ in letter case: A.TXT is a name of its own.
    EXPECT_EQ(zip.WriteArchive(), 3);
    // The index counts entries in name order, so a.txt is at 0 although b.txt was listed before
    // it.
    EXPECT_EQ(skipped, (std::vector<std::pair<int, int>>{{1, 0}}));
    EXPECT_EQ(seenNames, (std::vector<std::string>{"a.txt"}));
    EXPECT_EQ(zip.Count(), 3);
}

// Empty input must be stored and not deflated, because even an empty deflate stream takes some
// bytes. The CRC of no data is 0, and the entry is marked as text.
TEST_F(WriterEvents, ZeroByteFileIsStored) {
    writeFile(src / "empty", "");
    zip.FilesList() = {"empty"};
    EXPECT_EQ(zip.WriteArchive(), 1);
    const test::RawArchive raw = test::parseRawArchive(readFile(archive));
    ASSERT_EQ(raw.centrals.size(), 1u);
    EXPECT_EQ(raw.centrals[0].method, 0);
    EXPECT_EQ(raw.centrals[0].compressedSize, 0u);
    EXPECT_EQ(raw.centrals[0].uncompressedSize, 0u);
    EXPECT_EQ(raw.centrals[0].crc, 0u);
    EXPECT_EQ(raw.centrals[0].internalAttributes, 1);
    test::expectIndependentReadersAccept(archive);
}

// Mask 6 picks flag bits 1 and 2, which record the deflate effort: 4 stands for fast, 0 for normal
// and 2 for maximum. The expected switches lie between levels 2 and 3 and between 7 and 8.
TEST_F(WriterEvents, LevelBitsFollowPackLevel) {
    writeFile(src / "text.txt", textBytes(3000));
    for (auto [level, bits] :
         {std::pair{0, 4}, {1, 4}, {2, 4}, {3, 0}, {6, 0}, {7, 0}, {8, 2}, {9, 2}}) {
        // Without this the next round would meet an archive that already holds the unchanged
        // text.txt. The default action is an update, which does not add such a file again, so the
        // count of 1 would fail.
        fs::remove(archive);
        zip.SetPackLevel(level);
        zip.FilesList() = {"text.txt"};
        ASSERT_EQ(zip.WriteArchive(), 1);
        const test::RawArchive raw = test::parseRawArchive(readFile(archive));
        ASSERT_EQ(raw.centrals.size(), 1u);
        EXPECT_EQ(raw.centrals[0].flags & 6, bits) << "level " << level;
        const std::vector<test::MemberInfo> members = test::pythonZipMembers(archive);
        ASSERT_EQ(members.size(), 1u);
    }
}

TEST_F(WriterEvents, WildcardsMatchInTheRootAndSubfoldersButNeverTheArchive) {
    fs::create_directories(src / "sub/deeper");
    writeFile(src / "a.txt", "a");
    writeFile(src / "b.dat", "b");
    writeFile(src / "sub/c.txt", "c");
    writeFile(src / "sub/deeper/d.txt", "d");
    const fs::path inside = src / "inside.zip";
    // Puts the archive into the searched folder on purpose, where "*" matches it too.
    zip.SetZipName(inside.string());
    zip.FilesList() = {"*"};
    // Recursion is still off, so a.txt and b.dat are found and the files below sub are not.
    EXPECT_EQ(zip.WriteArchive(), 2);
    // Again, now that the archive exists in the searched folder: it is not added to itself.
    writeFile(src / "e.txt", "e");
    zip.FilesList() = {"*"};
    // a.txt and b.dat are already in the archive and unchanged, so e.txt alone is counted. The
    // names read back below show that the older entries stay.
    EXPECT_EQ(zip.WriteArchive(), 1);
    std::vector<std::string> names;
    for (const test::MemberInfo& m : test::pythonZipMembers(inside)) {
        names.push_back(m.name);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.dat", "e.txt"}));

    zip.SetZipName(archive.string());
    zip.SetRecurse(true);
    zip.SetStorePaths(true);
    zip.SetRelativePaths(true);
    zip.FilesList() = {"*.txt"};
    // a.txt, e.txt, sub/c.txt and sub/deeper/d.txt match; b.dat does not fit the pattern.
    EXPECT_EQ(zip.WriteArchive(), 4);
    names.clear();
    for (const test::MemberInfo& m : test::pythonZipMembers(archive)) {
        names.push_back(m.name);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "e.txt", "sub/c.txt", "sub/deeper/d.txt"}));
}

// Setting stop in the start event makes WriteArchive throw EUserCanceled. Neither a finished nor a
// partial archive may remain, and the source file stays.
TEST_F(WriterEvents, StopNowLeavesNoArchive) {
    writeFile(src / "a.txt", "a");
    zip.OnStartZipInfo = [](TZipWriter&, int, int64_t, TEndCentral&, bool& stop) { stop = true; };
    zip.FilesList() = {"a.txt"};
    try {
        zip.WriteArchive();
        // Reached only when WriteArchive returns normally, which would mean that the stop request
        // was ignored.
        FAIL() << "no cancel";
    } catch (const EUserCanceled& e) {
        EXPECT_STREQ(e.what(), "User canceled Zip operation.");
    }
    EXPECT_FALSE(fs::exists(archive));
    EXPECT_TRUE(fs::exists(src / "a.txt"));
}

// The handler can leave a file out or change the name it is stored under. A skipped file is not
// counted and raises no end event.
TEST_F(WriterEvents, OnStartZipMaySkipOrChangeTheEntry) {
    writeFile(src / "a.txt", "a");
    writeFile(src / "b.txt", "b");
    zip.OnStartZip = [](TZipWriter&, const std::string& name, TZipHeaderInfo& entry, bool& skip) {
        if (name.ends_with("a.txt")) {
            skip = true;
        } else {
            entry.SetFileName("renamed.txt");
        }
    };
    std::vector<std::string> ended;
    zip.OnEndZip = [&](TZipWriter&, const std::string& name, int64_t size, int64_t, int64_t) {
        ended.push_back(name + ":" + std::to_string(size));
    };
    zip.FilesList() = {"a.txt", "b.txt"};
    EXPECT_EQ(zip.WriteArchive(), 1);
    // The end event reports the path on disk and not the changed name; the 1 is the file's size.
    EXPECT_EQ(ended, std::vector<std::string>{(src / "b.txt").string() + ":1"});
    const std::vector<test::MemberInfo> members = test::pythonZipMembers(archive);
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0].name, "renamed.txt");
}

TEST_F(WriterEvents, DisposeDeletesCompressedFilesAfterSuccessOnly) {
    writeFile(src / "a.txt", "a");
    writeFile(src / "b.txt", "b");
    writeFile(src / "c.txt", "c");
    zip.SetDispose(true);
    std::vector<std::string> asked;
    zip.OnDisposeFile = [&](TZipWriter&, const std::string& name, bool& skip) {
        asked.push_back(fs::path(name).filename().string());
        // Assigned for both files, so a.txt is released for deletion and b.txt is held back.
        skip = name.ends_with("b.txt");
    };
    zip.FilesList() = {"a.txt", "b.txt"};
    // Counts the files compressed, so b.txt is included although it is not deleted.
    EXPECT_EQ(zip.WriteArchive(), 2);
    EXPECT_EQ(asked, (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_FALSE(fs::exists(src / "a.txt"));
    EXPECT_TRUE(fs::exists(src / "b.txt"));

    // A failed write touches no listed file.
    zip.SetZipName((dir / "no/such/folder/x.zip").string());
    zip.FilesList() = {"c.txt"};
    EXPECT_THROW(zip.WriteArchive(), StreamError);
    EXPECT_TRUE(fs::exists(src / "c.txt"));
}

TEST_F(WriterEvents, FormatLimitsAreRefusedBeforeAnythingWrongIsWritten) {
    writeFile(src / "a.txt", "a");
    const fs::path huge = src / "huge.bin";
    {
        writeFile(huge, "");
        // 2^32 bytes is one more than a 32-bit size field can hold. The shift needs the 64-bit
        // type, as shifting a 32-bit int by 32 is undefined.
        fs::resize_file(huge, uint64_t{1} << 32);  // sparse: takes no room
    }
    // The valid file comes first, so the test also proves that no archive with just a.txt in it is
    // left behind.
    zip.FilesList() = {"a.txt", "huge.bin"};
    EXPECT_THROW(zip.WriteArchive(), EZipFormatLimit);
    EXPECT_FALSE(fs::exists(archive));

    // A stored name beyond 65,535 bytes.
    zip.OnStartZip = [](TZipWriter&, const std::string&, TZipHeaderInfo& entry, bool&) {
        // The name length is a 16-bit field, and 70,000 does not fit. The handler makes the name
        // too long after the file has been found, so the limit has to be checked on the final
        // entry.
        entry.SetDirectory(std::string(70000, 'd'));
    };
    zip.FilesList() = {"a.txt"};
    EXPECT_THROW(zip.WriteArchive(), Error);
    EXPECT_FALSE(fs::exists(archive));
}

TEST_F(WriterEvents, FileThatGrowsWhileItIsReadIsRecordedAsRead) {
    writeFile(src / "log.txt", std::string(1000, 'a'));
    zip.OnStartZip = [&](TZipWriter&, const std::string& name, TZipHeaderInfo&, bool&) {
        // The temporary stream closes at the end of the statement, so the 500 bytes are in the
        // file before it is read.
        std::ofstream(name, std::ios::app) << std::string(500, 'b');  // after the size was taken
    };
    zip.FilesList() = {"log.txt"};
    ASSERT_EQ(zip.WriteArchive(), 1);
    test::expectIndependentReadersAccept(archive);
    const std::vector<test::MemberInfo> members = test::pythonZipMembers(archive);
    ASSERT_EQ(members.size(), 1u);
    // The entry must state the 1000 + 500 bytes that were read and not the 1000 measured earlier,
    // or its size would not match its data.
    EXPECT_EQ(members[0].size, 1500u);
}

TEST_F(WriterEvents, MoreEntriesThanTheDirectoryHoldsAreRefused) {
    // Hard links make the many names cheap (two files: a file takes at most 65,000 links).
    writeFile(src / "one", "1");
    writeFile(src / "two", "2");
    const int count = TSortedZip::kMaxCapacity + 1;
    for (int i = 0; i < count; ++i) {
        // Odd numbers link to "one" and even ones to "two", which halves the links per file.
        fs::create_hard_link(src / (i % 2 ? "one" : "two"), src / ("n" + std::to_string(i)));
    }
    // The pattern matches the links but neither "one" nor "two", so exactly count files are found,
    // one more than the directory can hold.
    zip.FilesList() = {"n*"};
    EXPECT_THROW(zip.WriteArchive(), EZipFormatLimit);
    EXPECT_FALSE(fs::exists(archive));
}

TEST_F(WriterEvents, ChangedCommentsAreWrittenBeforeTheNameChanges) {
    writeFile(src / "a.txt", "a");
    zip.FilesList() = {"a.txt"};
    ASSERT_EQ(zip.WriteArchive(), 1);
    zip.SetArchiveComment(std::string("release comment"));
    zip.SetEntryComment(0, std::string("entry comment"));
    // Pointing the writer at another archive is the last chance to save the comments to the old
    // one, so the checks below read the old file.
    zip.SetZipName((dir / "other.zip").string());
    EXPECT_EQ(test::pythonZipComment(archive), "release comment");
    const std::vector<test::MemberInfo> members = test::pythonZipMembers(archive);
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0].comment, "entry comment");
}

// The files are listed as c, a, b, and after the write the entries must come back as a, b, c:
// reading the new directory into the writer must neither reset the sort mode nor skip the sorting.
TEST_F(WriterEvents, AdoptedDirectoryKeepsTheSortMode) {
    for (const char* name : {"c.txt", "a.txt", "b.txt"}) {
        writeFile(src / name, name);
    }
    zip.SetSortMode(TZipSortMode::ByName);
    zip.FilesList() = {"c.txt", "a.txt", "b.txt"};
    ASSERT_EQ(zip.WriteArchive(), 3);
    EXPECT_EQ(zip.SortMode(), TZipSortMode::ByName);
    ASSERT_EQ(zip.Count(), 3);
    EXPECT_EQ(zip.Entry(0).FileName(), "a.txt");
    EXPECT_EQ(zip.Entry(2).FileName(), "c.txt");
    EXPECT_FALSE(zip.KeepZipOpen());
}

}  // namespace
}  // namespace zembra
