/*
 * Checks TZipReader against archives from three sources: bytes assembled here from the project's
 * own header records, files written by Python's zipfile, and files written by the zip command.
 * Helpers turn Member values into archive bytes, the Reader fixture stores them in a temporary
 * folder and opens them, and the tests then compare entries, comments and thrown errors. Damage is
 * simulated by cutting or overwriting those bytes before opening. Because the record classes under
 * test also write the home-made archives, the Python listing serves as an independent judge.
 * python3, sh and zip must be runnable for the tests that start them.
 */
#include "zip/zip_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "support/test_support.h"
#include "zip/archive_check.h"
#include "zip/crc32.h"

namespace zembra {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

// --- the independent tools ----------------------------------------------------------------

using test::ProgramResult;
using test::runProgram;

// Runs a Python script with arguments; fails the test when it does not succeed.
std::string python(const std::string& script, std::vector<std::string> arguments = {}) {
    // The interpreter and script go in front of the caller's arguments, so the first of them
    // reaches the script as sys.argv[1].
    arguments.insert(arguments.begin(), {"python3", "-c", script});
    const ProgramResult result = runProgram(arguments);
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. The caller still gets the output, and the program's own message appears in
    // the failure.
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return result.output;
}

// Every member as Python's zipfile reads it, one line each, and the archive comment first:
// name (UTF-8, hex) | flags without bit 11 | method | sizes | CRC | MS-DOS date and time |
// comment (hex) | header offset | external attributes | volume.
constexpr const char* kListScript = R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
print(z.comment.hex())
for i in z.infolist():
    y, mo, d, h, mi, s = i.date_time
    dos = (y - 1980) << 25 | mo << 21 | d << 16 | h << 11 | mi << 5 | s // 2
    print('|'.join(str(v) for v in (i.filename.encode().hex(), i.flag_bits & ~0x800,
          i.compress_type, i.compress_size, i.file_size, i.CRC, dos, i.comment.hex(),
          i.header_offset, i.external_attr, i.volume)))
)";

std::string hex(const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    // Going through unsigned char keeps bytes from 0x80 up positive; with a signed char, c >> 4
    // could be negative and index before kDigits. Example: 0xE9 gives indexes 14 and 9, so "e9".
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

// The same listing from our reader, in file order.
std::string ourListing(TZipReader& reader) {
    std::ostringstream out;
    // The field order, the separators and the leading comment line must match kListScript exactly,
    // since the two listings are compared as whole strings. A field added here has to be added
    // there too.
    out << hex(reader.ArchiveComment()) << "\n";
    // Entry(i) follows the current sort, so the listing is in file order just while the sort mode
    // is ByNone.
    for (int i = 0; i < reader.Count(); ++i) {
        const TZipHeaderInfo& e = reader.Entry(i);
        // Bit 11 is masked on both sides, 0x800 in the script and kFlagUtf8Name here, so a
        // difference in that flag alone does not fail the comparison.
        out << hex(e.Path()) << '|' << (e.Flags & ~kFlagUtf8Name) << '|' << e.Method << '|'
            << e.CompressedSize << '|' << e.UncompressedSize << '|' << e.Crc32 << '|' << e.DateTime
            << '|' << hex(reader.EntryComment(i)) << '|' << e.LocalHeaderOffset << '|'
            << e.ExternalAttributes << '|' << e.DiskNumberStart << "\n";
    }
    return out.str();
}

// --- archives made with the records --------------------------------------------------------

struct Member {
    std::string name;
    std::string data;
    // The default lets tests leave the comment out; an empty string here means that entryFor sets
    // no comment at all.
    std::string comment = {};
};

// The high half 0x2595 is the date: 18 years after 1980, month 12, day 21. The low half 0x6DBD is
// the time: hour 13, minute 45, and 29 two-second units, which is 58 seconds.
constexpr uint32_t kDosDate = 0x25956DBD;  // 21 December 1998 13:45:58

// Builds the header record for a stored member: method 0, both sizes equal to the data length, and
// the CRC over the plain data. Fields not set here, such as VersionMadeBy and ExternalAttributes,
// keep the record's defaults, which some tests check as 20 and 0x20.
TZipHeaderInfo entryFor(const Member& member) {
    TZipHeaderInfo entry;
    // The slash stays with the directory part. "dir/b.bin" splits at 4 into "dir/" and "b.bin",
    // "dir/" gives "dir/" and an empty file name, and "a.txt" has no slash, so it splits at 0 and
    // has an empty directory.
    const size_t slash = member.name.rfind('/');
    const size_t split = slash == std::string::npos ? 0 : slash + 1;
    entry.SetDirectory(member.name.substr(0, split));
    entry.SetFileName(member.name.substr(split));
    entry.Method = 0;
    entry.DateTime = kDosDate;
    entry.Crc32 = crc32(0, member.data.data(), member.data.size());
    entry.CompressedSize = entry.UncompressedSize = static_cast<uint32_t>(member.data.size());
    if (!member.comment.empty()) {
        entry.SetComment(member.comment);
    }
    return entry;
}

// Stored members, then the central directory in centralOrder (file order when empty), then
// the end record; centralOffset, when given, is what the end record claims.
std::string makeArchive(const TempDir& dir, const std::vector<Member>& members,
                        const std::string& archiveComment = "", std::vector<int> centralOrder = {},
                        std::optional<uint32_t> claimedCentralOffset = {}) {
    const std::string path = (dir / "made.zip").string();
    {
        // The inner block ends the stream's life before the file is read back and removed below.
        TLFNFileStream out(path, FileOpenMode::Create);
        std::vector<TZipHeaderInfo> entries;
        for (const Member& member : members) {
            // The same record objects are kept from the local headers to the central ones. Nothing
            // here sets LocalHeaderOffset, so the central pass depends on WriteLocalHeader having
            // run on that very object first.
            entries.push_back(entryFor(member));
            entries.back().WriteLocalHeader(out);
            out.write(member.data.data(), member.data.size());
        }
        // An index may appear twice or be left out. {0, 0} writes the first member's central
        // record two times, and the entry counts below follow this list, not the number of
        // members.
        if (centralOrder.empty()) {
            for (size_t i = 0; i < members.size(); ++i) {
                centralOrder.push_back(static_cast<int>(i));
            }
        }
        // Must be taken after the last member's data and before the first central record, because
        // both the offset and the size in the end record are derived from it.
        const auto centralOffset = static_cast<uint32_t>(out.position());
        for (int i : centralOrder) {
            entries[static_cast<size_t>(i)].WriteCentralHeader(out);
        }
        TEndCentral end;
        end.EntriesThisDisk = end.TotalEntries = static_cast<uint16_t>(centralOrder.size());
        // A claimed offset changes this field alone; the size below is still measured from the
        // real start, so a test can falsify one value while the rest stays consistent.
        end.CentralDirOffset = claimedCentralOffset.value_or(centralOffset);
        end.CentralDirSize = static_cast<uint32_t>(out.position()) - centralOffset;
        if (!archiveComment.empty()) {
            end.SetComment(archiveComment);
        }
        end.Write(out);
        out.close();
    }
    // Returning bytes instead of a path lets a test cut, patch or prefix the archive before
    // storing it. The scratch file is removed, so a later call in the same folder can create it
    // again.
    std::string bytes = test::readFile(path);
    fs::remove(path);
    return bytes;
}

// A host that records what it was asked and answers from fields.
class ScriptedHost : public ZipReaderHost {
  public:
    // The three arguments are joined with newlines, so a test can compare the whole request or
    // take the start folder as the text after the last newline.
    std::optional<std::string> chooseZipFile(const std::string& title, const std::string& filter,
                                             const std::string& startFolder) override {
        asked.push_back(title + "\n" + filter + "\n" + startFolder);
        return fileAnswer;
    }
    std::optional<std::string> chooseFolder(const std::string& startFolder) override {
        asked.push_back("folder\n" + startFolder);
        return folderAnswer;
    }
    void processPendingEvents() override {
        ++pauses;
        // Calling an empty std::function throws std::bad_function_call, so tests that only count
        // pauses may leave onPause unset.
        if (onPause) {
            onPause();
        }
    }
    void setBusyCursor(bool busy) override { cursor.push_back(busy); }

    // Both answers start without a value, which the reader takes as the user cancelling the
    // dialog.
    std::optional<std::string> fileAnswer;
    std::optional<std::string> folderAnswer;
    std::function<void()> onPause;
    std::vector<std::string> asked;
    // Keeps each change in order, so a test can check that a busy cursor was switched off again
    // and not merely that it was switched on.
    std::vector<bool> cursor;
    int pauses = 0;
};

// The reader with its protected state in view.
class ProbeReader : public TZipReader {
  public:
    using TZipReader::ArchiveStream;
    using TZipReader::CurrentVolume;
    using TZipReader::GetVolumeMode;
};

// Shared ground for the reader tests: a temporary folder, one reader and one scripted host. The
// host is not connected until a test calls SetHost, so by default the reader works without one.
class Reader : public ::testing::Test {
  protected:
    // Writes the bytes under the given name and returns the full path. Using the same name twice
    // in one test replaces the earlier file, so tests that need a fresh archive pass another name.
    std::string archive(const std::string& bytes, const std::string& name = "test.zip") {
        const std::string path = (dir / name).string();
        test::writeFile(path, bytes);
        return path;
    }
    // Setting the name alone reads nothing; OpenArchive loads the directory. The entries stay
    // available after CloseArchive, which is why the tests can inspect them with no stream open.
    void open(const std::string& path) {
        reader.SetZipName(path);
        reader.OpenArchive();
        reader.CloseArchive();
    }
    std::vector<std::string> paths() {
        std::vector<std::string> result;
        for (int i = 0; i < reader.Count(); ++i) {
            result.push_back(reader.Entry(i).Path());
        }
        return result;
    }
    // Catches E and types derived from it and returns the message. Another exception type escapes
    // and fails the test, while a run that throws nothing yields "no error", which matches none of
    // the expected messages.
    template <typename E>
    std::string errorOf(const std::function<void()>& action) {
        try {
            action();
        } catch (const E& e) {
            return e.what();
        }
        return "no error";
    }

    // Declared before the reader and therefore destroyed after it, so a stream the reader still
    // holds is gone before its folder's owner is.
    TempDir dir;
    ProbeReader reader;
    ScriptedHost host;
};

// One plain member with a comment, one with binary data in a subfolder, and one folder entry
// without data. The explicit length 6 keeps the zero byte and the byte after it, which a plain
// literal conversion would cut off.
const std::vector<Member> kThree = {
    {"a.txt", "alpha", "first"}, {"dir/b.bin", std::string("beta\0\1", 6)}, {"dir/", ""}};

// --- properties --------------------------------------------------------------------------

TEST_F(Reader, DefaultsOfANewComponent) {
    TZipReader fresh;
    EXPECT_EQ(fresh.ThisVersion(), 212);
    // The version cannot be changed: the setter accepts the call, and the value read afterwards is
    // still 212.
    fresh.SetThisVersion(100);
    EXPECT_EQ(fresh.ThisVersion(), 212);
    EXPECT_EQ(fresh.ZipName(), "");
    EXPECT_EQ(fresh.DestDir(), "");
    EXPECT_EQ(fresh.RootDir(), "");
    EXPECT_EQ(fresh.SortMode(), TZipSortMode::ByNone);
    EXPECT_FALSE(fresh.RecreateDirs());
    EXPECT_EQ(fresh.OverwriteMode(), TUZOverwriteMode::Prompt);
    EXPECT_TRUE(fresh.FilesList().empty());
    EXPECT_FALSE(fresh.DoAll());
    EXPECT_EQ(fresh.IncompleteZipMode(), TIncompleteZipMode::izAssumeMulti);
    EXPECT_FALSE(fresh.KeepZipOpen());
    EXPECT_TRUE(fresh.DoProcessMessages());
    EXPECT_TRUE(fresh.RetainAttributes());
    EXPECT_EQ(fresh.Count(), 0);
    EXPECT_EQ(fresh.VolumeCount(), 1);
    EXPECT_EQ(fresh.CrcRegisterValue(), 0u);
    EXPECT_FALSE(fresh.OnTotalPercentDone);
}

// RootDir gains a trailing slash when it lacks one, while DestDir loses one slash when it has any.
// Each case feeds the same input to both setters to show the two opposite rules side by side.
TEST_F(Reader, FolderPropertiesKeepTheirSeparatorRules) {
    struct Case {
        std::string set, root, dest;
    };
    const Case cases[] = {
        {"/OUT", "/OUT/", "/OUT"},
        {"/OUT/", "/OUT/", "/OUT"},
        {"rel/dir//", "rel/dir//", "rel/dir/"},  // one "/" only is removed
        {"", "", ""},
        {"/", "/", "/"},  // the root stays a folder
    };
    for (const Case& c : cases) {
        reader.SetRootDir(c.set);
        reader.SetDestDir(c.set);
        EXPECT_EQ(reader.RootDir(), c.root) << c.set;
        EXPECT_EQ(reader.DestDir(), c.dest) << c.set;
    }
    // The vector is changed after the setter call to show that the reader holds its own copy of
    // the list.
    std::vector<std::string> lines = {"a", "b"};
    reader.SetFilesList(lines);
    lines.push_back("c");
    EXPECT_EQ(reader.FilesList().size(), 2u);
}

// A "?" in place of the file name makes the setter open a dialog through the host, starting in the
// folder given before it. For DestDir the whole value is "?", and the dialog starts at the current
// destination.
TEST_F(Reader, QuestionMarkNamesAskTheHost) {
    reader.SetHost(&host);
    const std::string existing = archive(makeArchive(dir, kThree));
    open(existing);

    // Cancelled: an error, and nothing changes.
    EXPECT_EQ(errorOf<EUserCanceled>([&] { reader.SetZipName(dir.path().string() + "/?"); }),
              "User canceled setting zip file name.");
    EXPECT_EQ(reader.ZipName(), existing);
    EXPECT_EQ(reader.Count(), 3);
    ASSERT_EQ(host.asked.size(), 1u);
    EXPECT_EQ(host.asked[0],
              "Open a Zip File\nZip Files (*.ZIP)|*.zip|SFX Files (*.EXE)|*.exe|Jar Files "
              "(*.JAR)|*.jar|All Files (*.*)|*.*\n" +
                  dir.path().string() + "/");
    // A folder that does not exist starts the dialog at the root.
    host.fileAnswer = (dir / "chosen.zip").string();
    reader.SetZipName("/no/such/folder/?");
    EXPECT_EQ(host.asked[1].substr(host.asked[1].rfind('\n') + 1), "/");
    EXPECT_EQ(reader.ZipName(), (dir / "chosen.zip").string());
    // The chosen name differs from the old one, so the three entries read before are dropped even
    // though nothing has been opened yet.
    EXPECT_EQ(reader.Count(), 0);

    // folderAnswer has no value at this point, so this first request counts as cancelled.
    EXPECT_EQ(errorOf<EUserCanceled>([&] { reader.SetDestDir("?"); }),
              "User canceled Set Desination Directory");
    host.folderAnswer = "/picked/";
    // Sets the folder that the next dialog must start in. The answer "/picked/" then goes through
    // the usual DestDir rule and loses its slash.
    reader.SetDestDir("/tmp");
    reader.SetDestDir("?");
    EXPECT_EQ(reader.DestDir(), "/picked");
    EXPECT_EQ(host.asked.back(), "folder\n/tmp");

    // Without a host every dialog counts as cancelled.
    TZipReader alone;
    EXPECT_THROW(alone.SetZipName("?"), EUserCanceled);
    EXPECT_THROW(alone.SetDestDir("?"), EUserCanceled);
}

// Assigning a different name empties the entry list and the end record at once, without touching
// the disk; a missing file is noticed by OpenArchive.
TEST_F(Reader, ZipNameChangesDiscardTheDirectoryWithoutReading) {
    const std::string path = archive(makeArchive(dir, kThree));
    open(path);
    reader.SortEntries(TZipSortMode::ByName);
    reader.SetZipName(path);  // the same name: kept
    EXPECT_EQ(reader.Count(), 3);
    EXPECT_EQ(reader.SortMode(), TZipSortMode::ByName);

    // Linux file names differ by letter case, so this is another file.
    const std::string upper = (dir / "TEST.zip").string();
    reader.SetZipName(upper);
    EXPECT_EQ(reader.Count(), 0);
    EXPECT_EQ(reader.EndCentral().TotalEntries, 0);
    EXPECT_FALSE(fs::exists(upper));
    EXPECT_THROW(reader.OpenArchive(), FileOpenError);
    // A failed open must not leave a stream behind.
    EXPECT_EQ(reader.ArchiveStream, nullptr);
}

// --- reading -----------------------------------------------------------------------------

TEST_F(Reader, ReadsTheCentralDirectoryAndKeepsItWhileTheFileIsUnchanged) {
    const std::string path = archive(makeArchive(dir, kThree, "archive note"));
    open(path);
    EXPECT_EQ(reader.ArchiveStream, nullptr);
    EXPECT_EQ(paths(), (std::vector<std::string>{"a.txt", "dir/b.bin", "dir/"}));
    EXPECT_FALSE(reader.EntriesCameFromScan());
    EXPECT_EQ(reader.Entry(1).CompressedSize, 6u);
    EXPECT_EQ(reader.Entry(1).VersionMadeBy, 20);
    EXPECT_EQ(reader.Entry(1).ExternalAttributes, 0x20u);
    EXPECT_EQ(reader.GetVolumeMode(), TMultiMode::mmNone);
    EXPECT_EQ(reader.VolumeCount(), 1);
    // Dates are day numbers with the time as a fraction. 21 December 1998 is day 36150, and
    // 13:45:58 is 49558 seconds, so the fraction is 49558 / 86400, about 0.5736. The tolerance
    // allows for floating-point rounding.
    EXPECT_NEAR(reader.EntryDate(0), 36150 + (13 * 3600 + 45 * 60 + 58) / 86400.0, 1e-9);

    // Unchanged: OpenArchive keeps the entries it has (the same objects).
    const TZipHeaderInfo* first = &reader.Entry(0);
    reader.OpenArchive();
    // Equal addresses show that the list was not rebuilt. Callers may hold an entry reference
    // across a reopen as long as the file has not changed.
    EXPECT_EQ(&reader.Entry(0), first);
    reader.CloseArchive();

    // Changed on disk: read again.
    test::writeFile(path, makeArchive(dir, {{"new.txt", "n"}}));
    // Moves the time stamp clearly forward, so the change is visible even where the file system's
    // clock is too coarse to separate two quick writes.
    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(5));
    reader.OpenArchive();
    reader.CloseArchive();
    EXPECT_EQ(paths(), (std::vector<std::string>{"new.txt"}));
    EXPECT_EQ(reader.ArchiveComment(), "");
}

// With the option on, neither CloseArchive nor a comment fetch closes the stream. ResetArchive
// does, and it also clears the name, the entries, the volume state and the end record.
TEST_F(Reader, KeepZipOpenLeavesTheStreamOpenUntilReset) {
    reader.SetKeepZipOpen(true);
    open(archive(makeArchive(dir, kThree)));
    EXPECT_NE(reader.ArchiveStream, nullptr);
    EXPECT_EQ(reader.EntryComment(0), "first");  // through the open stream
    EXPECT_NE(reader.ArchiveStream, nullptr);
    reader.ResetArchive();
    EXPECT_EQ(reader.ArchiveStream, nullptr);
    EXPECT_EQ(reader.ZipName(), "");
    EXPECT_EQ(reader.Count(), 0);
    EXPECT_EQ(reader.VolumeCount(), 1);
    EXPECT_EQ(reader.GetVolumeMode(), TMultiMode::mmNone);
    EXPECT_EQ(reader.EndCentral().TotalEntries, 0);
}

// Central records are written in the order folder, a.txt, b.bin; the reader must order entries by
// where their local headers lie, not by where their records appear.
TEST_F(Reader, CentralDirectoryOutOfFileOrderIsIndexedInFileOrder) {
    open(archive(makeArchive(dir, kThree, "", {2, 0, 1})));
    EXPECT_EQ(paths(), (std::vector<std::string>{"a.txt", "dir/b.bin", "dir/"}));
}

// Names are compared without regard to letter case: plain byte order would put "A/y.txt" first,
// since 'A' sorts before 'a'. Both size modes put the largest first, here 3, 2 and 1 bytes.
TEST_F(Reader, SortedViews) {
    open(archive(makeArchive(dir, {{"b/z.txt", "1"}, {"A/y.txt", "22"}, {"a/x.txt", "333"}})));
    reader.SortEntries(TZipSortMode::ByName);
    EXPECT_EQ(paths(), (std::vector<std::string>{"a/x.txt", "A/y.txt", "b/z.txt"}));
    reader.SetSortMode(TZipSortMode::ByUnCompressedSize);
    EXPECT_EQ(paths(), (std::vector<std::string>{"a/x.txt", "A/y.txt", "b/z.txt"}));
    reader.SetSortMode(TZipSortMode::ByFileName);
    EXPECT_EQ(paths(), (std::vector<std::string>{"a/x.txt", "A/y.txt", "b/z.txt"}));
    reader.SetSortMode(TZipSortMode::ByCompressedSize);
    EXPECT_EQ(paths(), (std::vector<std::string>{"a/x.txt", "A/y.txt", "b/z.txt"}));
    // File order is the reverse of the sorted views, so this shows that going back to ByNone
    // really restores it.
    reader.SortEntries(TZipSortMode::ByNone);
    EXPECT_EQ(paths(), (std::vector<std::string>{"b/z.txt", "A/y.txt", "a/x.txt"}));
    EXPECT_EQ(reader.SortMode(), TZipSortMode::ByNone);
    // The mode is kept for the next directory read.
    reader.SetSortMode(TZipSortMode::ByName);
    // The empty name drops the loaded directory, so the next OpenArchive has to read it again and
    // apply the stored mode.
    reader.SetZipName("");
    reader.SetZipName((dir / "test.zip").string());
    reader.OpenArchive();
    EXPECT_EQ(paths().front(), "a/x.txt");
}

// Reading the directory does not load the comments of a single-volume archive; the first request
// opens the file, fetches the text and closes it again. Later requests use the text that is held.
TEST_F(Reader, CommentsAreFetchedOnDemand) {
    const std::string path = archive(makeArchive(dir, kThree, "archive note"));
    open(path);
    EXPECT_EQ(reader.EntryComment(1), "");
    // Fetching does not count as a change.
    EXPECT_EQ(reader.EntryComment(0), "first");
    EXPECT_EQ(reader.ArchiveComment(), "archive note");
    EXPECT_FALSE(reader.EndCentral().Modified);
    EXPECT_EQ(reader.ArchiveStream, nullptr);

    // Held comments need no file; an entry without a comment never needed one.
    fs::remove(path);
    EXPECT_EQ(reader.EntryComment(0), "first");
    EXPECT_EQ(reader.EntryComment(2), "");

    // Setting a text equal to the current one is not a change. Neither is clearing a comment that
    // does not exist, so Modified stays false until a value really differs.
    reader.SetEntryComment(0, std::string("first"));
    reader.SetArchiveComment(std::string("archive note"));
    EXPECT_FALSE(reader.EndCentral().Modified);
    reader.SetEntryComment(2, std::nullopt);
    EXPECT_FALSE(reader.EndCentral().Modified);
    reader.SetEntryComment(2, std::string("now one"));
    EXPECT_TRUE(reader.EndCentral().Modified);
    EXPECT_EQ(reader.Entry(2).CommentLength, 7);
    EXPECT_EQ(reader.EntryComment(2), "now one");
    reader.SetArchiveComment(std::string("changed"));
    EXPECT_EQ(reader.EndCentral().CommentLength, 7);
    EXPECT_EQ(reader.ArchiveComment(), "changed");

    // The valid range is 0 to 2, so -1 and 3 are the nearest values outside it. All three calls
    // must report the same text.
    for (int index : {-1, 3}) {
        const std::string text = "Index " + std::to_string(index) + " is out of range";
        EXPECT_EQ(errorOf<EListError>([&] { reader.EntryComment(index); }), text);
        EXPECT_EQ(errorOf<EListError>([&] { reader.EntryDate(index); }), text);
        EXPECT_EQ(errorOf<EListError>([&] { reader.SetEntryComment(index, "x"); }), text);
    }
}

TEST_F(Reader, ACommentWhoseRecordChangedUnderneathIsAnError) {
    const std::string path = archive(makeArchive(dir, kThree));
    open(path);
    // Same size and time, other bytes: the record at the remembered place is gone.
    std::string bytes = test::readFile(path);
    const auto time = fs::last_write_time(path);
    // The first central record belongs to entry 0. Overwriting the first byte of its signature is
    // enough for the reader to refuse the record when it comes back for the comment.
    bytes[bytes.find("PK\x01\x02")] = 'X';
    test::writeFile(path, bytes);
    // Without restoring the time the file would look changed, and the test would no longer show a
    // fetch from a directory believed to be current.
    fs::last_write_time(path, time);
    EXPECT_THROW(reader.EntryComment(0), Error);
    EXPECT_EQ(reader.ArchiveStream, nullptr);
    // The failed fetch leaves the comment unset instead of storing an empty one, so it cannot be
    // mistaken for an entry that has no comment.
    EXPECT_FALSE(reader.Entry(0).Comment());
}

TEST_F(Reader, UpdateCrcRunsTheRegisterOnly) {
    // Preset and final complement are the caller's.
    struct Preset : TZipReader {
        void preset() { CrcRegister = 0xFFFFFFFF; }
    } reader;
    const std::string check = "123456789";
    reader.preset();
    // Feeding the data as 4 and then 5 bytes shows that the register carries over between calls.
    // 0xCBF43926 is the standard CRC-32 check value for "123456789".
    reader.UpdateCrc(check.data(), 4);
    reader.UpdateCrc(check.data() + 4, 5);
    EXPECT_EQ(~reader.CrcRegisterValue(), 0xCBF43926u);
    TZipReader unpreset;
    unpreset.UpdateCrc(check.data(), check.size());
    // Starting the register at 0 matches crc32 called with 0xFFFFFFFF, which complements its start
    // value and its result; the outer complement undoes the latter.
    EXPECT_EQ(unpreset.CrcRegisterValue(), ~crc32(0xFFFFFFFF, check.data(), check.size()));
}

// The keys of the format's traditional encryption, checked by Python's zipfile decrypting
// what they encrypt.
TEST_F(Reader, TraditionalEncryptionKeysFollowTheFormat) {
    // Reaches the protected key methods by inheritance. InitEncryptionKeys must come first, since
    // it derives the keys from the password.
    struct Encrypting : TZipReader {
        std::string encrypt(const std::string& password, const std::string& plain) {
            InitEncryptionKeys(password);
            std::string out;
            for (char c : plain) {
                // The key stream byte is taken before the keys are updated, and the update uses
                // the plain byte, not the encrypted one. Swapping these steps or feeding the
                // cipher byte would give data that zipfile cannot decrypt.
                out += static_cast<char>(static_cast<uint8_t>(c) ^ EncryptionByte());
                UpdateEncryptionKeys(static_cast<uint8_t>(c));
            }
            return out;
        }
    } keys;
    const std::string data = "secret contents\n";
    TZipHeaderInfo entry = entryFor({"locked.txt", data});
    // Bit 0 of the flags marks the member as encrypted; without it zipfile would return the
    // encrypted bytes as they are.
    entry.Flags |= 1;
    // Eleven bytes of the encryption header, then the check byte: the CRC's high byte.
    const std::string header =
        "0123456789" + std::string(1, '\xA5') + static_cast<char>(entry.Crc32 >> 24);
    const std::string encrypted = keys.encrypt("pass word", header + data);
    // The 12 header bytes count towards the compressed size but not the uncompressed one: 12 + 16
    // = 28 against 16. The CRC still covers the plain data.
    entry.CompressedSize = static_cast<uint32_t>(encrypted.size());
    const std::string path = (dir / "locked.zip").string();
    {
        TLFNFileStream out(path, FileOpenMode::Create);
        entry.WriteLocalHeader(out);
        out.write(encrypted.data(), encrypted.size());
        TEndCentral end;
        end.CentralDirOffset = static_cast<uint32_t>(out.position());
        entry.WriteCentralHeader(out);
        end.EntriesThisDisk = end.TotalEntries = 1;
        end.CentralDirSize = static_cast<uint32_t>(out.position()) - end.CentralDirOffset;
        end.Write(out);
        out.close();
    }
    EXPECT_EQ(python("import sys, zipfile\n"
                     "sys.stdout.write(zipfile.ZipFile(sys.argv[1]).read('locked.txt', "
                     "pwd=b'pass word').decode())",
                     {path}),
              data);
}

// --- broken archives and the recovery scan ---------------------------------------------------

TEST_F(Reader, NoEndRecordIsAnIncompleteZipUnlessAssumedBad) {
    // Cutting at the first central signature leaves the local headers and their data. Searching
    // for the signature works because the members' own bytes do not contain it.
    const std::string whole = makeArchive(dir, kThree);
    const size_t central = whole.find("PK\x01\x02");
    const std::string path = archive(whole.substr(0, central));  // local headers only
    reader.SetZipName(path);
    EXPECT_EQ(errorOf<EIncompleteZip>([&] { reader.OpenArchive(); }), "Incomplete Zip File");
    EXPECT_EQ(reader.Count(), 0);
    EXPECT_EQ(reader.ArchiveStream, nullptr);

    // The event may change the mode.
    int asked = 0;
    // The mode is passed by reference, so a handler can turn the error into a scan. The value it
    // sets remains in the reader afterwards, as the checks below show.
    reader.OnInCompleteZip = [&](TZipReader&, TIncompleteZipMode& mode) {
        ++asked;
        EXPECT_EQ(mode, TIncompleteZipMode::izAssumeMulti);
        mode = TIncompleteZipMode::izAssumeBad;
    };
    reader.SetHost(&host);
    reader.OpenArchive();
    reader.CloseArchive();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(reader.IncompleteZipMode(), TIncompleteZipMode::izAssumeBad);
    EXPECT_TRUE(reader.EntriesCameFromScan());
    // The busy cursor is switched on once for the scan and off once after it.
    EXPECT_EQ(host.cursor, (std::vector<bool>{true, false}));
    EXPECT_EQ(paths(), (std::vector<std::string>{"a.txt", "dir/b.bin", "dir/"}));
    // These three fields exist in central records but not in local headers, so a scan that finds
    // local headers alone leaves them at zero.
    for (int i = 0; i < reader.Count(); ++i) {
        EXPECT_EQ(reader.Entry(i).VersionMadeBy, 0);
        EXPECT_EQ(reader.Entry(i).ExternalAttributes, 0u);
        EXPECT_EQ(reader.Entry(i).InternalAttributes, 0);
    }
    // The first member takes a 30-byte fixed header, 5 bytes for the name "a.txt" and 5 bytes of
    // data, so the second header starts at 40.
    EXPECT_EQ(reader.Entry(1).LocalHeaderOffset, 30u + 5 + 5);
    EXPECT_EQ(reader.EndCentral().TotalEntries, 3);
    // With no directory in the file, the offset is set to where the members end, which here is
    // also the end of the file.
    EXPECT_EQ(reader.EndCentral().CentralDirOffset, central);
}

TEST_F(Reader, ScannedEntriesAreCompletedFromTheCentralRecordsBehindThem) {
    // The end record points at no central record; the scan finds the local headers and then
    // the central records right after them.
    const std::string path = archive(makeArchive(dir, kThree, "kept", {}, 0x7FFFFFF0));
    open(path);
    EXPECT_TRUE(reader.EntriesCameFromScan());
    ASSERT_EQ(paths(), (std::vector<std::string>{"a.txt", "dir/b.bin", "dir/"}));
    // Version and attributes are not in the local headers, so these values show that the scan also
    // took in the central records it passed.
    EXPECT_EQ(reader.Entry(0).VersionMadeBy, 20);
    EXPECT_EQ(reader.Entry(0).ExternalAttributes, 0x20u);
    EXPECT_EQ(reader.EntryComment(0), "first");
    EXPECT_EQ(reader.ArchiveComment(), "kept");
}

TEST_F(Reader, StubInFrontLosesMetadata_CentralRecordsAreFoundBehindTheStub) {
    // A shell stub in front: the offsets count from the archive's own start, which the end
    // record's place gives; the central records are read, not a scan of local headers.
    open(archive("#!junk stub " + makeArchive(dir, kThree, "kept"), "stub.zip"));
    EXPECT_FALSE(reader.EntriesCameFromScan());
    ASSERT_EQ(reader.Count(), 3);
    // "#!junk stub " is 12 bytes long. The stored offset of the first member is 0, and the reader
    // corrects it to its real place in the file.
    EXPECT_EQ(reader.Entry(0).LocalHeaderOffset, 12u);
    EXPECT_EQ(reader.Entry(0).VersionMadeBy, 20);
    EXPECT_EQ(reader.Entry(0).ExternalAttributes, 0x20u);
    EXPECT_EQ(reader.EntryComment(0), "first");
    EXPECT_EQ(reader.ArchiveComment(), "kept");
}

TEST_F(Reader, SelfExtractorsAreScannedFromTheirStubsEndOnlyForUpperCaseExe) {
    const std::string whole = makeArchive(dir, kThree);
    const std::string headersOnly = whole.substr(0, whole.find("PK\x01\x02"));
    // These files have no end record, so without this mode OpenArchive would throw EIncompleteZip
    // before any scan.
    reader.SetIncompleteZipMode(TIncompleteZipMode::izAssumeBad);
    open(archive(headersOnly, "setup.exe"));
    EXPECT_EQ(reader.Count(), 3);
    open(archive(headersOnly, "SETUP.EXE"));
    EXPECT_EQ(reader.Count(), 0);  // nothing after offset 14000
    EXPECT_TRUE(reader.EntriesCameFromScan());
    open(archive(std::string(14000, 'x') + headersOnly, "STUB.EXE"));
    EXPECT_EQ(reader.Count(), 3);
    EXPECT_EQ(reader.Entry(0).LocalHeaderOffset, 14000u);
}

TEST_F(Reader, ALongScanPausesAndCanBeCancelled) {
    // Three whole blocks of 10240 bytes and 5 bytes more: the scan pauses once per whole block,
    // and the remainder adds no fourth pause.
    const std::string garbage(3 * 10240 + 5, 'x');
    reader.SetHost(&host);
    reader.SetIncompleteZipMode(TIncompleteZipMode::izAssumeBad);
    open(archive(garbage));
    EXPECT_EQ(host.pauses, 3);
    EXPECT_EQ(reader.Count(), 0);

    host.onPause = [&] { reader.RequestCancel(); };
    // A new name is needed, since the empty result of the earlier scan belongs to an unchanged
    // file and would be kept.
    reader.SetZipName(archive(garbage, "other.zip"));
    EXPECT_EQ(errorOf<EUserCanceled>([&] { reader.OpenArchive(); }), "User Aborted Operation");
    EXPECT_EQ(reader.ArchiveStream, nullptr);
    // The cursor must be restored on the way out of the exception as well.
    EXPECT_EQ(host.cursor.back(), false);

    // Without message processing there is no pause, so nothing can cancel.
    host.pauses = 0;
    // onPause is still set, so a single pause would cancel this open. That it completes is a
    // second sign that no pause took place.
    reader.SetDoProcessMessages(false);
    reader.OpenArchive();
    EXPECT_EQ(host.pauses, 0);
}

TEST_F(Reader, BrokenCentralDirectories) {
    // Two records with the same volume and offset.
    std::string bytes = makeArchive(dir, {{"one", "1"}, {"two", "2"}}, "", {0, 0});
    reader.SetZipName(archive(bytes));
    EXPECT_EQ(errorOf<Error>([&] { reader.OpenArchive(); }),
              "The archive is damaged: two entries (\"one\" and another) start at byte 0");
    EXPECT_EQ(reader.Count(), 0);

    // A damaged record ends the pass with the entries read before it.
    bytes = makeArchive(dir, kThree);
    // Starting the search 4 bytes past the first match skips that signature and finds the second
    // record. Changing its third byte from 1 to 9 makes it unrecognisable.
    const size_t second = bytes.find("PK\x01\x02", bytes.find("PK\x01\x02") + 4);
    bytes[second + 2] = 9;
    open(archive(bytes, "damaged.zip"));
    // A damaged record does not cause a fallback to the scan: the reader keeps what it has read
    // and describes the problem in DirectoryDamage, counting records from 1.
    EXPECT_FALSE(reader.EntriesCameFromScan());
    EXPECT_EQ(paths(), (std::vector<std::string>{"a.txt"}));
    EXPECT_NE(reader.DirectoryDamage().find("central record 2 of 3"), std::string::npos)
        << reader.DirectoryDamage();
}

// Each input lacks a complete end record, so the default mode must throw and the lenient mode must
// survive with the stated number of entries.
TEST_F(Reader, TruncatedAndGarbageFiles) {
    const std::string whole = makeArchive(dir, kThree, "note");
    const size_t central = whole.find("PK\x01\x02");
    struct Case {
        std::string bytes;
        int scannedEntries;  // under izAssumeBad
    };
    // Some lengths sit on limits. 21 bytes is one short of the 22-byte end record. 37 bytes is the
    // 35-byte local header with its name plus 2 of the 5 data bytes, and that entry still counts.
    // 70000 exceeds the end record with its longest comment, 22 + 65535, and every 'P' could begin
    // a signature.
    const Case cases[] = {
        {"", 0},
        {std::string(21, '\0'), 0},
        {whole.substr(0, 20), 0},                 // inside the first local header
        {whole.substr(0, 37), 1},                 // inside the first member's data
        {whole.substr(0, central + 10), 3},       // inside the central directory
        {whole.substr(0, whole.size() - 10), 3},  // inside the end record
        {std::string(70000, 'P'), 0},
        {"PK\x03\x04PK\x05\x06", 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        const std::string path = archive(c.bytes, "cut" + std::to_string(n++) + ".zip");
        TZipReader strict;
        strict.SetZipName(path);
        EXPECT_THROW(strict.OpenArchive(), EIncompleteZip);
        TZipReader lenient;
        lenient.SetIncompleteZipMode(TIncompleteZipMode::izAssumeBad);
        lenient.SetZipName(path);
        lenient.OpenArchive();
        EXPECT_EQ(lenient.Count(), c.scannedEntries);
        EXPECT_EQ(lenient.ArchiveComment(), "");
    }
}

TEST_F(Reader, FieldsBeyondTheFileAreNotTrusted) {
    // End record claims 65535 entries at an offset far beyond the file, a comment longer than
    // the file, and the central record claims a name longer than what follows.
    std::string bytes = makeArchive(dir, {{"x", "1"}});
    // Offsets within the end record: 8 to 11 hold the two entry counts and 16 to 19 the central
    // directory offset. Setting them to 0xFF gives 65535 entries at 4294967295.
    const size_t end = bytes.rfind("PK\x05\x06");
    for (size_t at : {8, 9, 10, 11, 16, 17, 18, 19}) {
        bytes[end + at] = '\xFF';
    }
    open(archive(bytes));
    EXPECT_TRUE(reader.EntriesCameFromScan());
    EXPECT_EQ(reader.Count(), 1);
    EXPECT_EQ(reader.ArchiveComment(), "");

    bytes = makeArchive(dir, {{"x", "1"}});
    const size_t record = bytes.find("PK\x01\x02");
    // Bytes 28 and 29 of a central record hold the name length, now 65535, far more than the bytes
    // that follow. The record is rejected, so no entry results.
    bytes[record + 28] = bytes[record + 29] = '\xFF';
    open(archive(bytes, "name.zip"));
    EXPECT_EQ(reader.Count(), 0);
}

// --- volumes -------------------------------------------------------------------------------

// Two volumes: set.z01 holds the data and the central directory's start, cut inside the
// second record; set.zip holds the rest of it and the end record with the archive comment.
class Volumes : public Reader {
  protected:
    void SetUp() override {
        const std::vector<Member> members = {{"one.txt", "1111", "c1"}, {"two.txt", "22", "c2"}};
        std::string first, second;
        const std::string scratch = (dir / "scratch").string();
        {
            // Both local headers and both central records are first written to one scratch file,
            // which is then cut in two. The offsets stay right because the first volume begins at
            // byte 0 of that file.
            TLFNFileStream out(scratch, FileOpenMode::Create);
            std::vector<TZipHeaderInfo> entries;
            for (const Member& m : members) {
                entries.push_back(entryFor(m));
                entries.back().WriteLocalHeader(out);
                out.write(m.data.data(), m.data.size());
            }
            centralOffset = static_cast<uint32_t>(out.position());
            for (TZipHeaderInfo& e : entries) {
                e.WriteCentralHeader(out);
            }
            out.close();
        }
        const std::string all = test::readFile(scratch);
        // The search starts past the first central signature, so it finds the second record; 20
        // bytes further is inside its 46-byte fixed part. Reading that record therefore has to
        // continue on the next volume.
        const size_t cut = all.find("PK\x01\x02", centralOffset + 4) + 20;
        test::writeFile(dir / "set.z01", all.substr(0, cut));
        TEndCentral end;
        // Volume numbers in the record start at 0: the end record lies on volume 1 and the
        // directory starts on volume 0. One of the two entries is counted for the last volume.
        end.ThisDisk = 1;
        end.CentralStartDisk = 0;
        end.EntriesThisDisk = 1;
        end.TotalEntries = 2;
        end.CentralDirOffset = centralOffset;
        end.CentralDirSize = static_cast<uint32_t>(all.size() - centralOffset);
        end.SetComment("multi");
        {
            TLFNFileStream out((dir / "set.zip").string(), FileOpenMode::Create);
            // The last volume begins with the rest of the cut record, directly followed by the end
            // record.
            out.write(all.data() + cut, all.size() - cut);
            end.Write(out);
            out.close();
        }
    }
    uint32_t centralOffset = 0;
};

TEST_F(Volumes, CentralDirectoryAcrossVolumesWithCommentsFetchedAtOnce) {
    std::vector<std::string> asked;
    bool missingFirst = true;
    // Requests count volumes from 1, and name arrives holding the file in use at that moment. The
    // handler replaces it; a name that does not exist leads to the same request again.
    reader.OnGetNextDisk = [&](TZipReader&, int disk, std::string& name) {
        asked.push_back(std::to_string(disk) + " " + fs::path(name).filename().string());
        if (missingFirst) {
            missingFirst = false;
            name = (dir / "nowhere.z01").string();  // asked again
            return;
        }
        name = (dir / (disk == 1 ? "set.z01" : "set.zip")).string();
    };
    reader.SetZipName((dir / "set.zip").string());
    reader.OpenArchive();
    // Reading starts at the end record in set.zip, goes back to volume 1 for the directory, asked
    // twice because of the false answer, and then on to volume 2 when the cut record runs out.
    EXPECT_EQ(asked, (std::vector<std::string>{"1 set.zip", "1 set.zip", "2 set.z01"}));
    EXPECT_EQ(paths(), (std::vector<std::string>{"one.txt", "two.txt"}));
    EXPECT_EQ(reader.GetVolumeMode(), TMultiMode::mmBlocks);
    EXPECT_EQ(reader.VolumeCount(), 2);
    // CurrentVolume counts from 0, so 1 is the second volume. ZipName keeps the name that was set,
    // although other files were opened in between.
    EXPECT_EQ(reader.CurrentVolume, 1);
    EXPECT_EQ(reader.ZipName(), (dir / "set.zip").string());
    reader.CloseArchive();
    // Held already: no volume is needed any more.
    reader.OnGetNextDisk = nullptr;
    EXPECT_EQ(reader.EntryComment(0), "c1");
    EXPECT_EQ(reader.EntryComment(1), "c2");
    EXPECT_EQ(reader.ArchiveComment(), "multi");
    // The second record follows the first, which takes 46 fixed bytes, 7 for the name "one.txt"
    // and 2 for the comment "c1".
    EXPECT_EQ(reader.Entry(1).CentralRecordOffset, centralOffset + 46 + 7 + 2);
}

TEST_F(Volumes, CancellingTheVolumeRequest) {
    reader.SetZipName((dir / "set.zip").string());
    EXPECT_EQ(errorOf<EUserCanceled>([&] { reader.OpenArchive(); }),
              "User canceled loading new disk.");
    // Having no handler and having one that clears the name are treated alike: both end the open
    // with the same error.
    reader.OnGetNextDisk = [&](TZipReader&, int, std::string& name) { name.clear(); };
    EXPECT_EQ(errorOf<EUserCanceled>([&] { reader.OpenArchive(); }),
              "User canceled loading new disk.");
    EXPECT_EQ(reader.Count(), 0);
    EXPECT_EQ(reader.ArchiveStream, nullptr);
}

// --- archives of other writers ---------------------------------------------------------------

TEST_F(Reader, ArchivesMadeByPythonZipfile) {
    const std::string script = R"(
import io, sys, zipfile
class Unseekable(io.RawIOBase):
    def __init__(self, f): self.f = f
    def writable(self): return True
    def write(self, b): return self.f.write(b)
def fill(z):
    z.comment = b'archive comment \xff'
    i = zipfile.ZipInfo('text/readme.txt', (1998, 12, 21, 13, 45, 58))
    i.compress_type = zipfile.ZIP_DEFLATED
    i.comment = b'entry comment'
    i.extra = b'\x99\x99\x04\x00abcd'
    z.writestr(i, 'line of text\n' * 500)
    z.writestr(zipfile.ZipInfo('stored.bin', (2001, 2, 3, 4, 5, 6)), bytes(range(256)))
    z.writestr(zipfile.ZipInfo('folder/', (2001, 2, 3, 4, 5, 6)), b'')
    z.writestr(zipfile.ZipInfo('\u65e5\u672c/\u20ac.txt', (2010, 1, 1, 0, 0, 0)), b'yen')
    z.writestr(zipfile.ZipInfo('caf\u00e9.txt', (2010, 1, 1, 0, 0, 0)), b'cafe')
with zipfile.ZipFile(sys.argv[1], 'w') as z: fill(z)
with open(sys.argv[2], 'wb') as f:
    with zipfile.ZipFile(Unseekable(f), 'w', zipfile.ZIP_DEFLATED) as z: fill(z)
)";
    const std::string seekable = (dir / "py.zip").string();
    const std::string streamed = (dir / "py-stream.zip").string();
    python(script, {seekable, streamed});
    // The first archive was written to a seekable file, the second through a stream that cannot
    // seek back, so its sizes follow the data in descriptors. Both must give the same view as
    // Python's.
    for (const std::string& path : {seekable, streamed}) {
        SCOPED_TRACE(path);
        open(path);
        EXPECT_EQ(ourListing(reader), python(kListScript, {path}));
        EXPECT_EQ(reader.Entry(3).Path(), "\xE6\x97\xA5\xE6\x9C\xAC/\xE2\x82\xAC.txt");
        EXPECT_EQ(reader.Entry(4).Path(), "caf\xC3\xA9.txt");
        // The extra field is a 2-byte id, a 2-byte length and the 4 bytes "abcd", 8 in all.
        EXPECT_EQ(reader.Entry(0).ExtraFieldLength, 8);
    }
    // The reader still holds the archive opened last in the loop, which is the streamed one.
    EXPECT_TRUE(reader.Entry(0).HasDataDescriptor());

    // The streamed archive without its central directory: its local headers carry no sizes
    // (they are in the data descriptors), so the scan cannot step past the first member.
    const std::string bytes = test::readFile(streamed);
    reader.SetIncompleteZipMode(TIncompleteZipMode::izAssumeBad);
    open(archive(bytes.substr(0, bytes.find("PK\x01\x02")), "cut.zip"));
    EXPECT_EQ(reader.Count(), 1);
    EXPECT_EQ(reader.Entry(0).Path(), "text/readme.txt");
}

TEST_F(Reader, ArchivesMadeByInfoZip) {
    const fs::path tree = dir / "tree";
    fs::create_directories(tree / "sub" / "deeper");
    test::writeFile(tree / "a.txt", std::string(3000, 'a'));
    test::writeFile(tree / "sub" / "b b.bin", std::string("\x00\x01\x02", 3));
    test::writeFile(tree / "sub" / "deeper" / ".hidden", "h");
    test::writeFile(tree / "sub" / "deeper" / "empty", "");
    test::writeFile(tree / "caf\xC3\xA9.txt", "UTF-8 name, stored without bit 11");
    const std::string zipped = (dir / "info.zip").string();
    // -r with folder entries and the UT/ux extra fields; an archive comment through -z.
    ProgramResult made = runProgram({"sh", "-c",
                                     "cd \"$1\" && zip -q -r \"$2\" . && echo 'from zip' | "
                                     "zip -q -z \"$2\"",
                                     "sh", tree.string(), zipped});
    // The "sh" after the script becomes $0, so the folder and the archive path arrive as $1 and
    // $2. Passing them as arguments avoids quoting them inside the script.
    ASSERT_EQ(made.exitCode, 0) << made.output;
    open(zipped);
    // Python reads the UTF-8 name from a Unix host as code page 437; Info-ZIP's unzip and we
    // read it as UTF-8.
    auto utf8Name = [](std::string listing) {
        // In code page 437 the two UTF-8 bytes C3 A9 read as two box and sign characters, which
        // Python's output encodes as e2949c and e28c90. The replacement puts c3a9 back, so that
        // name compares as UTF-8.
        const std::string cp437Reading = "636166e2949ce28c902e747874";
        const size_t at = listing.find(cp437Reading);
        if (at != std::string::npos) {
            listing.replace(at, cp437Reading.size(), "636166c3a92e747874");
        }
        return listing;
    };
    EXPECT_EQ(ourListing(reader), utf8Name(python(kListScript, {zipped})));
    EXPECT_EQ(reader.ArchiveComment(), "from zip");
    // The tree holds five files, and the recursive run adds entries for folders.
    EXPECT_GE(reader.Count(), 6);

    // Streamed to a pipe: data descriptors.
    const std::string streamed = (dir / "piped.zip").string();
    made = runProgram(
        {"sh", "-c", "cd \"$1\" && zip -q -r - . | cat > \"$2\"", "sh", tree.string(), streamed});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    open(streamed);
    EXPECT_EQ(ourListing(reader), utf8Name(python(kListScript, {streamed})));
    bool descriptors = false;
    for (int i = 0; i < reader.Count(); ++i) {
        descriptors |= reader.Entry(i).HasDataDescriptor();
    }
    EXPECT_TRUE(descriptors);

    // Split into volumes of 64 KiB: the names come from the volume request.
    std::string random;
    // A fixed start value gives the same bytes in each run. Unsigned arithmetic wraps by
    // definition, and the top byte is used because the low bits of such a generator repeat
    // quickly. Data like this hardly compresses, which is what makes the archive span several
    // volumes.
    for (uint32_t x = 12345; random.size() < 200000;) {
        x = x * 1103515245 + 12345;
        random += static_cast<char>(x >> 24);
    }
    test::writeFile(tree / "random.bin", random);
    const std::string split = (dir / "split.zip").string();
    made = runProgram({"sh", "-c", "cd \"$1\" && zip -q -s 64k \"$2\" random.bin a.txt", "sh",
                       tree.string(), split});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    reader.OnGetNextDisk = [&](TZipReader&, int disk, std::string& name) {
        char suffix[8];
        std::snprintf(suffix, sizeof suffix, ".z%02d", disk);
        name = (dir / ("split" + std::string(suffix))).string();
        // The last volume keeps the .zip name and has no numbered file, so a missing ".z04", for
        // example, means that split.zip itself is wanted.
        if (!fs::exists(name)) {
            name = split;
        }
    };
    open(split);
    EXPECT_EQ(paths(), (std::vector<std::string>{"random.bin", "a.txt"}));
    EXPECT_EQ(reader.GetVolumeMode(), TMultiMode::mmBlocks);
    EXPECT_GE(reader.VolumeCount(), 4);
    EXPECT_EQ(reader.Entry(1).UncompressedSize, 3000u);
    // random.bin alone needs about 200000 bytes, more than three volumes of 65536 (196608), so
    // a.txt starts on the fourth volume or later. That is number 3 when counted from 0.
    EXPECT_GE(reader.Entry(1).DiskNumberStart, 3);
}

}  // namespace
}  // namespace zembra
