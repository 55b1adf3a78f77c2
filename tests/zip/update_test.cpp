/*
 * Updates existing archives with TZipWriter and checks the result on disk, mostly through Python's
 * zip reader rather than the writer's own. The fixtures first build source files and an archive
 * and keep its bytes as a baseline. Each test then changes file dates, list, action or handlers,
 * calls WriteArchive again and compares names, contents or whole bytes. The later tests break the
 * update: children made by fork are killed or hit a file size limit, and the archive must then be
 * the old or the new one, never a mixture. Process-wide state such as the umask and the working
 * folder is put back, since the tests share one process.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.h"
#include "zip/archive_check.h"
#include "zip/temp_files.h"
#include "zip/zip_writer.h"

namespace zembra {
namespace {

namespace fs = std::filesystem;
using test::randomBytes;
using test::readFile;
using test::TempDir;
using test::writeFile;

// Sets a file's modification time to a fixed moment plus offset seconds.
void setModified(const fs::path& file, int offset) {
    // Access and modification time get the same whole second. The offsets used here differ by ten
    // seconds or more, well above the two-second steps of a ZIP entry's DOS date, so newer and
    // older cannot round to the same moment.
    const timespec times[2] = {{1700000000 + offset, 0}, {1700000000 + offset, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
}

// Tells a file that was replaced by another from one rewritten in place, which comparing the
// contents cannot show.
ino_t inodeOf(const fs::path& file) {
    struct stat st {};
    ::stat(file.c_str(), &st);
    return st.st_ino;
}

// Keeps the reader's order, so a comparison with a list checks each entry's position as well as
// its presence.
std::vector<std::string> memberNames(const fs::path& archive) {
    std::vector<std::string> names;
    for (const test::MemberInfo& m : test::pythonZipMembers(archive)) {
        names.push_back(m.name);
    }
    return names;
}

// Four files in a folder, zipped once; the tests then update that archive.
class UpdateTest : public ::testing::Test {
  protected:
    // The first WriteArchive creates the archive; the same zip object finds it in place on the
    // next call and updates it. The return value counts the files compressed, here all four.
    void SetUp() override {
        fs::create_directories(src);
        fs::create_directories(temp);
        for (size_t i = 0; i < names.size(); ++i) {
            // Sizes differ per file: disk.r00 gets 3000 random bytes and 2000 x's, 5000 in all,
            // while greets.txt gets 6000 and 2000. Each entry thus has a part that hardly
            // compresses and one that does.
            writeFile(src / names[i], randomBytes(3000 + 1000 * i, static_cast<unsigned>(i)) +
                                          std::string(2000, 'x'));
            // All files start with the same date, so a test makes one newer or older just by its
            // offset.
            setModified(src / names[i], 0);
        }
        zip.SetRootDir(src.string());
        zip.SetTempPath(temp.string());
        zip.SetZipName(archive.string());
        list();
        ASSERT_EQ(zip.WriteArchive(), 4);
        original = readFile(archive);
    }

    // Assigns the whole list, which also drops names an earlier step pushed, such as new.txt in
    // the loop over the actions.
    void list() { zip.FilesList() = {names.begin(), names.end()}; }

    // Looks in the temp folder alone; the archive and sources lie beside it in dir and do not
    // disturb the check.
    void expectNoTemporaryFiles() {
        EXPECT_TRUE(fs::is_empty(temp)) << "a temporary file was left behind";
    }

    // Must stay the first member: the three paths below are initialised from it, and members are
    // built in declaration order. It is also destroyed last, after zip.
    TempDir dir;
    fs::path src = dir / "src";
    fs::path temp = dir / "temp";
    fs::path archive = dir / "release.zip";
    // The order here becomes the order of the entries, so release.nfo is entry 1, the index the
    // comment test relies on.
    std::vector<std::string> names = {"disk.r00", "release.nfo", "file_id.diz", "greets.txt"};
    TZipWriter zip;
    std::string original;
};

TEST_F(UpdateTest, UnchangedFilesKeepEveryEntryThroughATemporaryFile) {
    // The old file still exists while its successor is written, so a successor made as a separate
    // file must have another inode. An archive left alone or rewritten in place would keep this
    // one.
    const ino_t before = inodeOf(archive);
    std::vector<int> totals;
    zip.OnTotalPercentDone = [&](TZipReader&, int percent) { totals.push_back(percent); };
    list();
    EXPECT_EQ(zip.WriteArchive(), 0);
    EXPECT_TRUE(readFile(archive) == original);
    EXPECT_NE(inodeOf(archive), before);
    EXPECT_TRUE(totals.empty());  // nothing was compressed
    expectNoTemporaryFiles();
    EXPECT_EQ(zip.Count(), 4);
}

// Covers a newer file, an older one with changed text, two unchanged ones and a name the archive
// lacks. The date decides, not the content: greets.txt differs from its entry but is ten seconds
// older, so the entry stays.
TEST_F(UpdateTest, NewerFileIsCompressedAgainInItsPlace) {
    writeFile(src / "release.nfo", "a new NFO");
    setModified(src / "release.nfo", 10);
    writeFile(src / "greets.txt", "older text, not taken");
    setModified(src / "greets.txt", -10);
    writeFile(src / "added.txt", "added");
    std::vector<int> totals;
    zip.OnTotalPercentDone = [&](TZipReader&, int percent) { totals.push_back(percent); };
    list();
    zip.FilesList().push_back("added.txt");
    // Two files are compressed: release.nfo, which is newer, and added.txt, which has no entry
    // yet.
    EXPECT_EQ(zip.WriteArchive(), 2);
    // A replaced entry keeps its position, here the second, and a new one goes to the end.
    EXPECT_EQ(memberNames(archive),
              (std::vector<std::string>{"disk.r00", "release.nfo", "file_id.diz", "greets.txt",
                                        "added.txt"}));
    const fs::path out = dir / "out";
    test::pythonZipMembers(archive, out);
    EXPECT_EQ(readFile(out / "release.nfo"), "a new NFO");
    // The extracted copy comes from the kept entry, so it must still hold the original bytes and
    // not the text now in the source folder.
    EXPECT_NE(readFile(out / "greets.txt"), "older text, not taken");
    EXPECT_TRUE(readFile(out / "disk.r00") == readFile(src / "disk.r00")) << out / "disk.r00";
    // The kept greets.txt stays in the total, so the total ends below 100.
    ASSERT_FALSE(totals.empty());
    EXPECT_LT(totals.back(), 100);
    test::expectIndependentReadersAccept(archive);
}

TEST_F(UpdateTest, ActionsDecideWhichFilesAreTaken) {
    struct Case {
        TZipAction action;
        int compressed;
        std::vector<std::string> members;
    };
    // In each case file_id.diz is 20 seconds newer than its entry, new.txt has no entry and the
    // other three are unchanged. Replace takes all five; update takes file_id.diz and new.txt;
    // freshen takes file_id.diz alone and adds no name.
    const Case cases[] = {
        {TZipAction::zaReplace,
         5,
         {"disk.r00", "release.nfo", "file_id.diz", "greets.txt", "new.txt"}},
        {TZipAction::zaUpdate,
         2,
         {"disk.r00", "release.nfo", "file_id.diz", "greets.txt", "new.txt"}},
        {TZipAction::zaFreshen, 1, {"disk.r00", "release.nfo", "file_id.diz", "greets.txt"}},
    };
    std::vector<std::string> unmatched;
    zip.OnNoSuchFile = [&](TZipWriter&, const std::string& name, const std::string&) {
        unmatched.push_back(name);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.action));
        // Each action starts from the archive as SetUp made it; otherwise new.txt, added by the
        // first case, would already be an entry in the next two.
        writeFile(archive, original);
        writeFile(src / "new.txt", "new");
        setModified(src / "file_id.diz", 20);
        zip.SetZipAction(c.action);
        list();
        zip.FilesList().push_back("new.txt");
        // A wildcard without a match is reported and does not stop the run, so it changes none of
        // the expected counts.
        zip.FilesList().push_back("*.nothing");
        EXPECT_EQ(zip.WriteArchive(), c.compressed);
        EXPECT_EQ(memberNames(archive), c.members);
        setModified(src / "file_id.diz", 0);
    }
    // One report per action, three in all, each with the pattern as it was listed.
    EXPECT_EQ(unmatched, std::vector<std::string>(3, "*.nothing"));
    expectNoTemporaryFiles();
}

// Two entries are to be replaced and cannot be: the handler refuses release.nfo, and greets.txt is
// gone from the disk. Both old entries must survive in their places while the other two files are
// compressed, file_id.diz even with an unchanged date because the action is replace.
TEST_F(UpdateTest, ReplacementThatCannotBeAddedLeavesTheEntryAsItWas) {
    std::vector<std::string> kept;
    std::vector<std::string> reasons;
    zip.OnEntryKept = [&](TZipWriter&, const std::string& name) { kept.push_back(name); };
    zip.OnNoSuchFile = [&](TZipWriter&, const std::string&, const std::string& reason) {
        reasons.push_back(reason);
    };
    zip.OnStartZip = [](TZipWriter&, const std::string& name, TZipHeaderInfo&, bool& skip) {
        skip = name.ends_with("release.nfo");
    };
    setModified(src / "release.nfo", 30);
    setModified(src / "disk.r00", 30);
    fs::remove(src / "greets.txt");
    zip.SetZipAction(TZipAction::zaReplace);
    list();
    EXPECT_EQ(zip.WriteArchive(), 2);  // disk.r00 and file_id.diz
    // The handler's refusal is reported as a kept entry with the full source path. The missing
    // greets.txt is not in this list; it is reported through OnNoSuchFile instead.
    EXPECT_EQ(kept, (std::vector<std::string>{(src / "release.nfo").string()}));
    EXPECT_EQ(reasons, (std::vector<std::string>{"no such file or folder"}));
    EXPECT_EQ(memberNames(archive),
              (std::vector<std::string>{"disk.r00", "release.nfo", "file_id.diz", "greets.txt"}));
    test::expectIndependentReadersAccept(archive);
}

TEST_F(UpdateTest, CommentsAreCarriedOver) {
    zip.SetArchiveComment(std::string("the archive"));
    zip.SetEntryComment(1, std::string("the NFO"));
    // With no files listed the run compresses nothing and returns 0, but still writes the two
    // comments into the archive.
    zip.FilesList().clear();
    ASSERT_EQ(zip.WriteArchive(), 0);
    // A second writer never had the comments set on it, so it can get them from the archive only.
    // Replacing disk.r00 makes it rewrite the archive instead of leaving the bytes alone.
    TZipWriter again;
    again.SetZipName(archive.string());
    setModified(src / "disk.r00", 40);
    again.SetRootDir(src.string());
    again.FilesList() = {"disk.r00"};
    EXPECT_EQ(again.WriteArchive(), 1);
    EXPECT_EQ(test::pythonZipComment(archive), "the archive");
    const std::vector<test::MemberInfo> members = test::pythonZipMembers(archive);
    // The three entries that were not listed stay too. The size is asserted first because
    // members[1] is read next.
    ASSERT_EQ(members.size(), 4u);
    EXPECT_EQ(members[1].comment, "the NFO");
}

TEST_F(UpdateTest, FailuresLeaveTheArchiveByteForByte) {
    // The newer disk.r00 gives the run a replacement to make besides the new file, so the cancel
    // falls into an update with real work in it.
    setModified(src / "disk.r00", 50);
    writeFile(src / "new.txt", "new");
    // Cancelled once the kept entries are copied, before new files are added.
    zip.OnStartZipInfo = [](TZipWriter&, int, int64_t, TEndCentral&, bool& stop) { stop = true; };
    list();
    zip.FilesList().push_back("new.txt");
    EXPECT_THROW(zip.WriteArchive(), EUserCanceled);
    EXPECT_TRUE(readFile(archive) == original);
    // Without this the runs below could end by the cancel and not by the failure they are meant to
    // show.
    zip.OnStartZipInfo = nullptr;

    // A multi-volume mode cannot update.
    TMultiZipInfo blocks;
    blocks.MultiMode = TMultiMode::mmBlocks;
    zip.SetMultiZipInfo(blocks);
    list();
    EXPECT_THROW(zip.WriteArchive(), Error);
    EXPECT_TRUE(readFile(archive) == original);
    // Back to a single file, so that the next failure comes from the content of not.zip and not
    // from the volume mode.
    zip.SetMultiZipInfo(TMultiZipInfo());

    // An archive that is not one.
    const fs::path notZip = dir / "not.zip";
    writeFile(notZip, "this is no archive at all");
    zip.SetZipName(notZip.string());
    list();
    EXPECT_THROW(zip.WriteArchive(), EIncompleteZip);
    EXPECT_TRUE(readFile(notZip) == "this is no archive at all");
    // Checked once after all three failures, so a temporary file left by any of them shows here.
    expectNoTemporaryFiles();
}

TEST(TemporaryFilesTest, FolderNameAndReplacement) {
    TempDir dir;
    // The folder comes back without its trailing slash.
    EXPECT_EQ(temporaryFolder(dir.path().string() + "/"), dir.path().string());
    const char* tmp = std::getenv("TMPDIR");
    // The fallback for a missing or empty folder: TMPDIR if it is set and not empty, else /tmp. It
    // is worked out here because the environment differs between machines.
    const std::string system = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    EXPECT_EQ(temporaryFolder((dir / "missing").string()), fs::path(system).string());
    EXPECT_EQ(temporaryFolder(""), fs::path(system).string());

    const std::string made = createTemporaryFile(dir.path().string());
    EXPECT_EQ(fs::path(made).parent_path(), dir.path());
    EXPECT_TRUE(fs::path(made).filename().string().starts_with("ZTW"));
    EXPECT_EQ(fs::file_size(made), 0u);
    // Without a mode argument the file is for its owner alone, whatever the umask would allow a
    // new file.
    EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms(0600));

    // Named for its archive, with the mode asked for under the umask; and known again by
    // that name, and only by it.
    const mode_t savedMask = ::umask(022);
    const std::string named = createTemporaryFile(dir.path().string(), "disk.zip", 0666);
    ::umask(savedMask);
    const std::string namedFile = fs::path(named).filename().string();
    EXPECT_TRUE(namedFile.starts_with("ZTW-disk.zip-")) << namedFile;
    // The umask takes its bits from the mode asked for: 0666 without 022 is 0644.
    EXPECT_EQ(fs::status(named).permissions() & fs::perms::all, fs::perms(0644));
    EXPECT_TRUE(isTemporaryFileOf(namedFile, "disk.zip"));
    // Each name misses the pattern in one way: no dash and suffix, a suffix of five characters,
    // one of seven, a dot inside the suffix, another archive's name, no dash after ZTW. A match
    // needs exactly six characters after the last dash.
    for (const char* other :
         {"ZTW-disk.zip.lock", "ZTW-disk.zip-Ab12C", "ZTW-disk.zip-Ab12Cde", "ZTW-disk.zip-Ab.2Cd",
          "ZTW-other.zip-Ab12Cd", "ZTWdisk.zip-Ab12Cd"}) {
        EXPECT_FALSE(isTemporaryFileOf(other, "disk.zip")) << other;
    }
    EXPECT_FALSE(isTemporaryFileOf(fs::path(made).filename().string(), ""));
    fs::remove(named);

    // The new file takes the old one's place and permission bits; a link keeps pointing at it.
    writeFile(dir / "target.zip", "old");
    // 0640 differs from the 0600 of the temporary file, so the check below can tell whose
    // permission bits the result has.
    fs::permissions(dir / "target.zip", fs::perms(0640));
    fs::create_symlink(dir / "target.zip", dir / "link.zip");
    writeFile(made, "new");
    // The target is given through the link. A plain rename onto that path would replace the link
    // itself and leave target.zip old, which the next checks would show.
    replaceFileDurably(made, (dir / "link.zip").string());
    EXPECT_FALSE(fs::exists(made));
    EXPECT_TRUE(fs::is_symlink(dir / "link.zip"));
    EXPECT_EQ(readFile(dir / "target.zip"), "new");
    EXPECT_EQ(fs::status(dir / "target.zip").permissions() & fs::perms::all, fs::perms(0640));

    // From another file system the file is copied beside the target first.
    struct stat shm {
    }, here{};
    // A rename cannot cross file systems, so this part needs a writable /dev/shm on another device
    // than the test folder. The skip returns from here, and failures found above still count.
    if (::stat("/dev/shm", &shm) != 0 || ::stat(dir.path().c_str(), &here) != 0 ||
        shm.st_dev == here.st_dev || ::access("/dev/shm", W_OK) != 0) {
        GTEST_SKIP() << "no second file system to try";
    }
    const std::string far = createTemporaryFile("/dev/shm");
    writeFile(far, "from afar");
    replaceFileDurably(far, (dir / "target.zip").string());
    EXPECT_EQ(readFile(dir / "target.zip"), "from afar");
    EXPECT_FALSE(fs::exists(far));
    // Shows that neither a temporary file nor the copy made beside the target remains. Directory
    // order is unspecified, hence the sort before comparing.
    std::vector<std::string> left;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir.path())) {
        left.push_back(entry.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"link.zip", "target.zip"}));
}

// Archives from other writers: extra fields, data descriptors and comments.
struct ForeignCase {
    // Becomes part of the test's name, where GoogleTest accepts letters, digits and underscores
    // only.
    const char* name;
    std::vector<std::string> command;  // run in the source folder; {archive} stands for it
    // Given to the command on its standard input; the first case passes its archive comment this
    // way.
    std::string input;
};

class ForeignUpdateTest : public ::testing::TestWithParam<ForeignCase> {};

// The stream class offers write but no seeking, so zipfile cannot go back to fill in a local
// header and puts sizes and CRC after the data. The raw literal passes the backslashes on for
// Python to interpret. Under python3 -c the first argument after the script is sys.argv[1], the
// archive's path.
const char* kPythonWriter = R"(
import sys, zipfile, io
class Unseekable(io.RawIOBase):
    def __init__(self, f): self.f = f
    def writable(self): return True
    def write(self, b): return self.f.write(b)
with open(sys.argv[1], "wb") as f:
    with zipfile.ZipFile(Unseekable(f), "w", zipfile.ZIP_DEFLATED) as z:
        z.comment = b"python archive comment"
        for name in ["a.txt", "sub/b.txt", "c.bin"]:
            info = zipfile.ZipInfo(name, (2020, 5, 17, 12, 30, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.comment = ("comment of " + name).encode()
            info.extra = b"\xfe\xca\x04\x00abcd"
            with open(name, "rb") as src:
                z.writestr(info, src.read())
)";

TEST_P(ForeignUpdateTest, UpdateLosesNoEntry) {
    TempDir dir;
    const fs::path src = dir / "src";
    fs::create_directories(src / "sub");
    writeFile(src / "a.txt", std::string(5000, 'a') + "end");
    writeFile(src / "sub/b.txt", "bravo bravo bravo");
    writeFile(src / "c.bin", randomBytes(4000, 9));
    const fs::path archive = dir / "foreign.zip";
    std::vector<std::string> command;
    // Only a part that equals the placeholder as a whole is replaced. The shell case therefore
    // passes the archive as a separate argument after its script, where sh sees it as $0.
    for (const std::string& part : GetParam().command) {
        command.push_back(part == "{archive}" ? archive.string() : part);
    }
    // The commands name their files relative to the source folder. The working folder belongs to
    // the whole process, so it is restored before the assertion on the exit code can leave the
    // test.
    const fs::path before = fs::current_path();
    fs::current_path(src);
    const test::ProgramResult made = test::runProgram(command, GetParam().input);
    fs::current_path(before);
    ASSERT_EQ(made.exitCode, 0) << made.output;
    // Listed before the update, as the other writer left it; the loop below compares the same
    // positions afterwards.
    const std::vector<test::MemberInfo> old = test::pythonZipMembers(archive);
    ASSERT_EQ(old.size(), 3u);
    const std::string oldComment = test::pythonZipComment(archive);

    writeFile(src / "new.txt", "a new file");
    TZipWriter zip;
    zip.SetZipName(archive.string());
    zip.SetRootDir(src.string());
    zip.SetTempPath(dir.path().string());
    zip.FilesList() = {"new.txt"};
    EXPECT_EQ(zip.WriteArchive(), 1);

    test::expectIndependentReadersAccept(archive);
    const fs::path out = dir / "out";
    const std::vector<test::MemberInfo> members = test::pythonZipMembers(archive, out);
    ASSERT_EQ(members.size(), 4u);
    for (size_t i = 0; i < old.size(); ++i) {
        EXPECT_EQ(members[i].name, old[i].name);
        EXPECT_EQ(members[i].crc, old[i].crc);
        EXPECT_EQ(members[i].size, old[i].size);
        EXPECT_EQ(members[i].dateTime, old[i].dateTime);
        EXPECT_EQ(members[i].comment, old[i].comment);
        // Equal listings would not show damaged data, so the extracted bytes are compared with the
        // source files too.
        EXPECT_TRUE(readFile(out / members[i].name) == readFile(src / old[i].name))
            << out / members[i].name;
    }
    EXPECT_EQ(members[3].name, "new.txt");
    EXPECT_EQ(test::pythonZipComment(archive), oldComment);
}

INSTANTIATE_TEST_SUITE_P(
    Writers, ForeignUpdateTest,
    ::testing::Values(
        // Info-ZIP with its extra fields (time stamps, owner) and an archive comment.
        ForeignCase{"zip",
                    {"zip", "-q", "-z", "{archive}", "a.txt", "sub/b.txt", "c.bin"},
                    "archive comment from zip\n.\n"},
        // Info-ZIP writing to a pipe: data descriptors after the data.
        ForeignCase{"zip_stream",
                    {"sh", "-c", "zip -q - a.txt sub/b.txt c.bin | cat > \"$0\"", "{archive}"},
                    ""},
        // Python through an unseekable stream: data descriptors, extra fields, comments.
        ForeignCase{"python", {"python3", "-c", kPythonWriter, "{archive}"}, ""}),
    [](const ::testing::TestParamInfo<ForeignCase>& info) { return info.param.name; });

TEST(ForeignUpdateSafety, EntryThatCannotBeCarriedOverFailsTheUpdateChangingNothing) {
    TempDir dir;
    writeFile(dir / "a.txt", "alpha alpha alpha");
    const fs::path archive = dir / "broken.zip";
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    // Writing to a pipe makes zip put the CRC and sizes in a data descriptor after the entry,
    // which the step below damages.
    ASSERT_EQ(test::runProgram({"sh", "-c", "zip -q - a.txt | cat > broken.zip"}).exitCode, 0);
    fs::current_path(before);
    // Spoil the data descriptor's CRC (the 16 bytes after the data, before the central
    // directory).
    std::string bytes = readFile(archive);
    const test::RawArchive raw = test::parseRawArchive(bytes);
    ASSERT_EQ(raw.centrals.size(), 1u);
    // Bit 3 of the flags says that a data descriptor follows the data; without one the byte
    // changed below would belong to the compressed data.
    ASSERT_TRUE(raw.centrals[0].flags & 8);
    // With one entry the descriptor ends where the central directory begins. Its 16 bytes are
    // signature, CRC, compressed and uncompressed size, four each, so 12 bytes before that point
    // is the first byte of the CRC. The XOR changes the byte whatever its value.
    bytes[raw.end.centralDirOffset - 12] ^= 0x55;
    writeFile(archive, bytes);

    writeFile(dir / "b.txt", "bravo");
    TZipWriter zip;
    zip.SetZipName(archive.string());
    zip.SetTempPath(dir.path().string());
    zip.FilesList() = {(dir / "b.txt").string()};
    try {
        zip.WriteArchive();
        FAIL() << "the update went through";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("cannot be carried over safely"), std::string::npos)
            << e.what();
    }
    EXPECT_TRUE(readFile(archive) == bytes);
    // This folder holds the archive and serves as the temporary folder as well, so one listing
    // covers both places where something could be left.
    std::vector<std::string> left;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir.path())) {
        left.push_back(entry.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"a.txt", "b.txt", "broken.zip"}));
}

// Crash safety: an update killed at any moment leaves the old archive or the new one.
class CrashTest : public ::testing::Test {
  protected:
    // Counts the writes of compressed data, and dies by SIGKILL after a given number.
    class Killer : public ZipReaderHost {
      public:
        explicit Killer(int after) : left_(after) {}
        void processPendingEvents() override {
            ++writes;
            // With a count of 2 the first two calls lower it to 0 and the third raises the signal;
            // 0 dies at the first call, and a negative count never does. SIGKILL cannot be caught,
            // so no destructor or cleanup runs in the process.
            if (left_ >= 0 && left_-- == 0) {
                ::raise(SIGKILL);
            }
        }
        int writes = 0;

      private:
        int left_;
    };

    void SetUp() override {
        fs::create_directories(src);
        fs::create_directories(temp);
        for (int i = 0; i < 6; ++i) {
            const std::string name = "f" + std::to_string(i) + ".bin";
            writeFile(src / name, randomBytes(40000, static_cast<unsigned>(i)) +
                                      std::string(40000, static_cast<char>('a' + i)));
            setModified(src / name, 0);
        }
        // No archive exists yet, so this run creates it, with no kill.
        run(archive, -1);
        original = readFile(archive);
        // Makes f0, f2 and f4 newer and leaves f1, f3 and f5, so the update mixes replaced entries
        // with kept ones.
        for (int i = 0; i < 6; i += 2) {
            setModified(src / ("f" + std::to_string(i) + ".bin"), 100);
        }
        // The update's result, made once undisturbed.
        fs::copy_file(archive, dir / "reference.zip");
        const auto start = std::chrono::steady_clock::now();
        // Done on a copy, so the archive itself stays old. The killed runs use the same sources,
        // and a finished one must match these bytes exactly. The count and the time taken set the
        // range of kill points for the two tests.
        writesOfUpdate = run(dir / "reference.zip", -1);
        updateMicros = static_cast<int>(std::chrono::duration_cast<std::chrono::microseconds>(
                                            std::chrono::steady_clock::now() - start)
                                            .count());
        updated = readFile(dir / "reference.zip");
        // If both were equal, no later check could tell a finished update from an interrupted one.
        ASSERT_NE(updated, original);
    }

    // Updates target; returns the number of writes of compressed data.
    int run(const fs::path& target, int killAfter) {
        Killer killer(killAfter);
        TZipWriter zip;
        zip.SetHost(&killer);
        zip.SetRootDir(src.string());
        zip.SetTempPath(temp.string());
        zip.SetZipName(target.string());
        zip.FilesList() = {"*.bin"};
        zip.WriteArchive();
        return killer.writes;
    }

    // Forks a child that runs the update and is killed, either by itself after killAfter
    // data writes or by the parent after delayMicros.
    void killedUpdate(int killAfter, int delayMicros) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child leaves by _exit on each path, so it neither goes on with the remaining tests
        // nor destroys its copy of the fixture, whose folder the parent still uses.
        if (child == 0) {
            try {
                run(archive, killAfter);
            } catch (...) {
                ::_exit(3);
            }
            ::_exit(0);
        }
        // A negative delay leaves the kill to the child. Otherwise the child may already have
        // ended, which does no harm: its process id is not reused before the waitpid below.
        if (delayMicros >= 0) {
            ::usleep(static_cast<useconds_t>(delayMicros));
            ::kill(child, SIGKILL);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        // Code 3 means that the update threw, which is a failure of its own. Death by signal and a
        // normal end are both expected.
        ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << "the update failed";
        const std::string now = readFile(archive);
        ASSERT_TRUE(now == original || now == updated)
            << "after kill point " << killAfter << "/" << delayMicros << " the archive is "
            << now.size() << " bytes, neither the old nor the new one";
        if (now == updated) {
            ++completed;
            writeFile(archive, original);  // the next round starts from the old archive
        } else {
            ++interrupted;
        }
    }

    TempDir dir;
    fs::path src = dir / "src";
    fs::path temp = dir / "temp";
    fs::path archive = dir / "release.zip";
    std::string original;
    std::string updated;
    int writesOfUpdate = 0;
    int updateMicros = 0;
    int completed = 0;
    int interrupted = 0;
};

TEST_F(CrashTest, KilledAfterAnyWriteTheArchiveIsOldOrNew) {
    ASSERT_GT(writesOfUpdate, 0);
    // Keeps the number of forks bounded: up to 79 writes each one is a kill point, while 200
    // writes give steps of 5 and 40 rounds.
    const int step = std::max(1, writesOfUpdate / 40);
    for (int after = 0; after < writesOfUpdate; after += step) {
        killedUpdate(after, -1);
    }
    // One more than the last index the loop can use: the update makes just this many writes, so
    // the count never runs out and the child finishes.
    killedUpdate(writesOfUpdate, -1);
    EXPECT_GT(interrupted, 0);
    EXPECT_GT(completed, 0);  // the kill after the last write comes too late
}

TEST_F(CrashTest, KilledAtRandomMomentsTheArchiveIsOldOrNew) {
    std::mt19937 random(42);
    // Half as long again as the undisturbed update took, so that kills can also fall after its
    // end: 20000 microseconds give delays from 0 to 29999. The lower limit keeps a very fast
    // update from narrowing the range too far.
    const int span = std::max(1000, updateMicros * 3 / 2);
    for (int round = 0; round < 40; ++round) {
        // The seed fixes the delays but not where they strike, so the numbers of finished and
        // interrupted rounds are not checked here.
        killedUpdate(-1, static_cast<int>(random() % static_cast<unsigned>(span)));
    }
}

// A full disk, made with a file size limit in a child process.
TEST(FullDiskTest, FailedWritesCleanUpAndKeepTheOldArchive) {
    TempDir dir;
    const fs::path src = dir / "src";
    const fs::path temp = dir / "temp";
    fs::create_directories(src);
    fs::create_directories(temp);
    writeFile(src / "small.txt", "small");
    // Random bytes hardly compress, so this file's output surely passes the 100000-byte limit set
    // below.
    writeFile(src / "big.bin", randomBytes(300000, 5));
    const fs::path existing = dir / "existing.zip";
    {
        TZipWriter zip;
        zip.SetZipName(existing.string());
        zip.FilesList() = {(src / "small.txt").string()};
        ASSERT_EQ(zip.WriteArchive(), 1);
    }
    const std::string original = readFile(existing);

    // Once as an update of an archive that exists and once as a new archive, which must not appear
    // at all.
    for (const fs::path& target : {existing, dir / "new.zip"}) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            // Past this size a write would raise SIGXFSZ and end the process; with the signal
            // ignored it fails with an error, as on a full disk. Limit and signal setting are made
            // after the fork and do not reach the parent.
            const rlimit limit{100000, 100000};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            TZipWriter zip;
            zip.SetZipName(target.string());
            zip.SetTempPath(temp.string());
            zip.FilesList() = {(src / "big.bin").string()};
            try {
                zip.WriteArchive();
            } catch (const StreamError&) {
                ::_exit(0);
            } catch (...) {
                ::_exit(2);
            }
            ::_exit(1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        // A child ended by a signal has no exit code to compare, so that case is ruled out first.
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0) << target << ": 1 = no error, 2 = another error";
    }
    EXPECT_TRUE(readFile(existing) == original);
    EXPECT_FALSE(fs::exists(dir / "new.zip"));
    EXPECT_TRUE(fs::is_empty(temp));
}

// The process's umask as the kernel holds it, read without changing it.
mode_t currentUmask() {
    // The umask call can read the mask only by setting another one, which would disturb the very
    // state that the watching thread observes.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("Umask:")) {
            // The kernel prints the mask in octal. What follows the label starts with white space,
            // which stoul skips, so 0027 is read as octal 27.
            return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
        }
    }
    // ASSERT and FAIL return without a value and cannot be used in a function that returns one;
    // this records the failure and goes on.
    ADD_FAILURE() << "no Umask line in /proc/self/status";
    return 0;
}

TEST(ProcessStateTest, WritingArchivesChangesNeitherTheUmaskNorTheFileSizeSignal) {
    TempDir dir;
    writeFile(dir / "a.txt", "alpha");
    // An uncommon mask, set before the watcher starts, so that a change shows. It also fixes the
    // mode checked at the end: 0666 without 027 is 0640.
    const mode_t savedMask = ::umask(027);
    struct sigaction before {};
    ::sigaction(SIGXFSZ, nullptr, &before);
    // Another thread watches the umask while archives are written and updated, as the outer
    // package's disks are written beside other work.
    std::atomic<bool> done{false};
    std::atomic<int> otherMasks{0};
    // The umask is shared by all threads of a process, so even a brief change made while an
    // archive is written could be seen here. The thread samples, so it can miss one, and the
    // hundred rounds give it more chances.
    std::thread watcher([&] {
        while (!done) {
            if (currentUmask() != 027) {
                ++otherMasks;
            }
        }
    });
    // Ten names are used in turn: the first ten rounds create archives and the other ninety update
    // them. The replace action makes each round compress a.txt although its date is unchanged.
    for (int i = 0; i < 100; ++i) {
        TZipWriter zip;
        zip.SetRootDir(dir.path().string() + "/");
        zip.SetZipName((dir / ("n" + std::to_string(i % 10) + ".zip")).string());
        zip.SetZipAction(TZipAction::zaReplace);
        zip.FilesList() = {"a.txt"};
        EXPECT_EQ(zip.WriteArchive(), 1);
    }
    // The watcher is stopped and joined before its count is read, and before the umask is
    // restored, which it would otherwise count as a change.
    done = true;
    watcher.join();
    EXPECT_EQ(otherMasks, 0);
    EXPECT_EQ(currentUmask(), 027);
    struct sigaction after {};
    ::sigaction(SIGXFSZ, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler) << "SIGXFSZ is each program's own choice";
    // A new archive has the mode of any new file under the umask; an update keeps the mode.
    EXPECT_EQ(fs::status(dir / "n0.zip").permissions() & fs::perms::all, fs::perms(0640));
    ::umask(savedMask);
}

TEST(ChangedFileTest, AFileThatChangesWhileItIsReadIsReportedNotStoredSilently) {
    TempDir dir;
    const std::string content = randomBytes(400000, 9);
    writeFile(dir / "grows.bin", content);
    writeFile(dir / "steady.txt", "steady");
    TZipWriter zip;
    zip.SetRootDir(dir.path().string() + "/");
    zip.SetZipName((dir / "c.zip").string());
    bool truncated = false;
    zip.OnFilePercentDone = [&](TZipReader&, int) {
        // Progress events come repeatedly; the flag limits the cut to the first, when the writer
        // is already at work on its 400000-byte file.
        if (!truncated && fs::exists(dir / "grows.bin")) {
            truncated = true;
            fs::resize_file(dir / "grows.bin", 1000);
        }
    };
    zip.FilesList() = {"grows.bin", "steady.txt"};
    // The shortened file still counts as added; the change is reported through ChangedFiles and
    // not as an error.
    EXPECT_EQ(zip.WriteArchive(), 2);
    ASSERT_TRUE(truncated);
    EXPECT_EQ(zip.ChangedFiles(), (std::vector<std::string>{(dir / "grows.bin").string()}));
    // What the entry holds is what was read, checked by another reader.
    test::expectIndependentReadersAccept(dir / "c.zip");

    // Read again unchanged, it is not reported.
    zip.OnFilePercentDone = nullptr;
    zip.SetZipName((dir / "d.zip").string());
    zip.FilesList() = {"grows.bin", "steady.txt"};
    EXPECT_EQ(zip.WriteArchive(), 2);
    EXPECT_TRUE(zip.ChangedFiles().empty());
}

}  // namespace
}  // namespace zembra
