// Regressions of updates that lost or duplicated entries, archives left broken, and names that
// other readers got wrong. Info-ZIP's zip makes the foreign archives; unzip, 7-Zip and
// Python's zipfile judge what we write.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/process_runner.h"
#include "support/test_support.h"
#include "zip/archive_check.h"
#include "zip/archive_lock.h"
#include "zip/zip_writer.h"

namespace zembra {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempDir;
using test::writeFile;

// Puts archives from TZipWriter or foreign tools through damage, killed or rival processes, odd
// names and volume splits, then judges the bytes on disk or what outside programs list. The
// fixture Faults gives a test its own temporary dir with a src folder inside, and prepare ties a
// writer to both and to the shared skipped list. Tests that need a separate process fork a child
// that leaves through _exit and, unless it is killed, reports by exit status. Tests of a refused
// update keep the archive's bytes from before and compare them afterwards.
std::vector<std::string> memberNames(const fs::path& archive) {
    std::vector<std::string> names;
    for (const test::MemberInfo& m : test::pythonZipMembers(archive)) {
        names.push_back(m.name);
    }
    return names;
}

// The folder travels as the shell's $0 inside quotes, so spaces in it do no harm, while script is
// pasted in as shell text and must quote its own paths. The && binds looser than a pipe, so in "cd
// ... && echo x | zip ..." the whole pipeline runs in the folder, and a failed cd gives a nonzero
// result.
int run(const std::string& script, const fs::path& folder) {
    return test::runProgram({"sh", "-c", "cd \"$0\" && " + script, folder.string()}).exitCode;
}

class Faults : public ::testing::Test {
  protected:
    void SetUp() override { fs::create_directories(src); }

    // A writer on archive with src as the root folder that records skipped names.
    void prepare(TZipWriter& zip, const fs::path& archive) {
        zip.SetRootDir(src.string());
        zip.SetTempPath(dir.path().string());
        zip.SetZipName(archive.string());
        // Having a handler also changes the outcome: a missing name is then skipped instead of
        // failing the write with EMissingFiles. The name is cut to its last part so that expected
        // texts don't depend on the temporary folder. Writers prepared in one test append to the
        // same list, and the captured this means a writer must not outlive the fixture.
        zip.OnNoSuchFile = [this](TZipWriter&, const std::string& name, const std::string& why) {
            skipped.push_back(fs::path(name).filename().string() + ": " + why);
        };
    }

    TempDir dir;
    // Members are initialised in the order they are declared, so dir has to stand before src,
    // which is built from it.
    fs::path src = dir / "src";
    std::vector<std::string> skipped;
};

TEST_F(Faults, UpdatesDuplicateEntries_InfoZipUtf8NamesAreReplacedNotDuplicated) {
    const std::string privet = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82.txt";
    const std::string cafe = "caf\xC3\xA9.txt";
    writeFile(src / privet, "old");
    writeFile(src / cafe, "old");
    const fs::path archive = dir / "iz.zip";
    ASSERT_EQ(run("zip -q \"" + archive.string() + "\" " + privet + " " + cafe, src), 0);
    // Our own entries: a name that is not UTF-8 round-trips too.
    const std::string latin1 = "l\xE4tin.txt";
    writeFile(src / latin1, "bytes");
    // In round 0 the two foreign entries are replaced and latin1 is added, which makes 3 written
    // and 3 in total. In round 1 all three are replaced, latin1 now being matched against a name
    // this writer stored. A name that failed to match would be added beside the old one and push
    // the count to 4 or more. The fresh writer in each round has to take the names from the file.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        writeFile(src / privet, "new " + std::to_string(round));
        writeFile(src / cafe, "new " + std::to_string(round));
        TZipWriter zip;
        prepare(zip, archive);
        zip.SetZipAction(TZipAction::zaReplace);
        zip.FilesList() = {privet, cafe, latin1};
        EXPECT_EQ(zip.WriteArchive(), 3);
        EXPECT_EQ(zip.Count(), 3);
    }
    EXPECT_EQ(memberNames(archive).size(), 3u);
}

TEST_F(Faults, NamesOtherReadersGetWrong_UnzipSevenZipAndPythonReadOurNames) {
    const std::vector<std::string> names = {"caf\xC3\xA9.txt",
                                            "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82.txt",
                                            "\xE6\x97\xA5\xE6\x9C\xAC.nfo", "plain.txt"};
    for (const std::string& name : names) {
        writeFile(src / name, "content of " + name);
    }
    const fs::path archive = dir / "names.zip";
    TZipWriter zip;
    prepare(zip, archive);
    // The order matters below: the entries are expected in list order, so centrals[0] is the
    // accented name and centrals[3] is plain.txt.
    zip.FilesList() = names;
    ASSERT_EQ(zip.WriteArchive(), 4);
    test::expectIndependentReadersAccept(archive);

    // unzip extracts every name byte for byte.
    const fs::path out = dir / "unzipped";
    ASSERT_EQ(test::runProgram({"unzip", "-q", archive.string(), "-d", out.string()}).exitCode, 0);
    for (const std::string& name : names) {
        EXPECT_TRUE(readFile(out / name) == "content of " + name) << name;
    }
    const test::ProgramResult listed = test::runProgram({"7z", "l", "-slt", archive.string()});
    for (const std::string& name : names) {
        EXPECT_NE(listed.output.find("Path = " + name + "\n"), std::string::npos) << name;
    }
    EXPECT_EQ(memberNames(archive), names);
    // ASCII names stay as they were: FAT host, no flag.
    const test::RawArchive raw = test::parseRawArchive(readFile(archive));
    ASSERT_EQ(raw.centrals.size(), 4u);
    // The high byte of versionMadeBy is the host system and the low byte the ZIP version, so 20
    // means host 0 (FAT) with version 2.0. Flag 0x800 marks a UTF-8 name, and 0x20 is the DOS
    // archive attribute.
    EXPECT_EQ(raw.centrals[3].versionMadeBy, 20);
    EXPECT_EQ(raw.centrals[3].flags & 0x800, 0);
    EXPECT_EQ(raw.centrals[3].externalAttributes, 0x20u);
    // Host 3 is Unix, where the upper 16 bits of the external attributes hold the file mode. The
    // shift binds tighter than &, so the mask 0170000 picks the file type out of that mode.
    EXPECT_EQ(raw.centrals[0].versionMadeBy >> 8, 3);
    EXPECT_EQ(raw.centrals[0].flags & 0x800, 0x800);
    EXPECT_EQ(raw.centrals[0].externalAttributes >> 16 & 0170000, 0100000u);  // a regular file
}

TEST_F(Faults, ArchiveCommentReadFromTheFilesLastBytes) {
    writeFile(src / "a.txt", "a");
    writeFile(src / "new.txt", "new");
    const fs::path archive = dir / "c.zip";
    ASSERT_EQ(run("echo 'the comment' | zip -q -z \"" + archive.string() + "\" a.txt", src), 0);
    // With 100 extra bytes at the end, the comment is no longer the tail of the file: taking the
    // last 11 bytes would give "JJJJJJJJJJJ" instead of "the comment". The reader has to find the
    // end record and use the length stored there.
    writeFile(archive, readFile(archive) + std::string(100, 'J'));
    TZipWriter zip;
    prepare(zip, archive);
    zip.FilesList() = {"new.txt"};
    EXPECT_EQ(zip.WriteArchive(), 1);
    EXPECT_EQ(test::pythonZipComment(archive), "the comment");
    EXPECT_EQ(memberNames(archive), (std::vector<std::string>{"a.txt", "new.txt"}));

    // A comment length past the end of the file: damaged, refused, unchanged.
    std::string bytes = readFile(archive);
    // The two bytes at offset 20 of the end record are the comment length. Set to 0xFFFF they
    // claim 65535 bytes, far more than this small file has left. rfind takes the last signature,
    // since the end record follows the entries.
    const size_t end = bytes.rfind("PK\x05\x06");
    bytes[end + 20] = bytes[end + 21] = '\xFF';
    writeFile(archive, bytes);
    writeFile(src / "new.txt", "newer");
    zip.SetZipAction(TZipAction::zaReplace);
    zip.FilesList() = {"new.txt"};
    EXPECT_THROW(zip.WriteArchive(), Error);
    EXPECT_TRUE(readFile(archive) == bytes);
}

TEST_F(Faults, OneDamagedCentralRecordDropsEveryLaterEntry_UpdateRefusedUnchanged) {
    for (const char* name : {"a.txt", "b.txt", "c.txt", "new.txt"}) {
        writeFile(src / name, name);
    }
    const fs::path archive = dir / "u.zip";
    ASSERT_EQ(run("zip -q \"" + archive.string() + "\" a.txt b.txt c.txt", src), 0);
    std::string bytes = readFile(archive);
    const size_t first = bytes.find("PK\x01\x02");
    // The search starts 4 bytes past the first signature and so finds the second central record.
    // Flipping bit 0x20 turns its "K" (0x4B) into "k" (0x6B), while the end record still counts 3
    // entries. A reader that merely stopped at the bad signature would keep a.txt and lose b.txt
    // and c.txt in the rewrite.
    bytes[bytes.find("PK\x01\x02", first + 4) + 1] ^= 0x20;
    writeFile(archive, bytes);
    TZipWriter zip;
    prepare(zip, archive);
    zip.FilesList() = {"new.txt"};
    try {
        zip.WriteArchive();
        // FAIL records the failure and returns from the test, so the byte comparison after the try
        // block runs only when the update was refused.
        FAIL() << "the update went through";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("central record 2 of 3"), std::string::npos)
            << e.what();
    }
    EXPECT_TRUE(readFile(archive) == bytes);
}

TEST_F(Faults, StubInFrontLosesMetadata_UpdateKeepsModesCommentsAndMadeBy) {
    writeFile(src / "a.txt", "a");
    writeFile(src / "new.txt", "new");
    ::chmod((src / "a.txt").c_str(), 0751);
    const fs::path plain = dir / "plain.zip";
    ASSERT_EQ(run("echo 'entry note' | zip -q -c \"" + plain.string() + "\" a.txt", src), 0);
    const fs::path archive = dir / "stub.zip";
    // The stub is 17 bytes long and the offsets inside the archive are not adjusted, so each
    // stored position is 17 too small. The reader has to work out this shift to reach the entries.
    // The expected metadata is therefore taken from plain, where the offsets still fit.
    writeFile(archive, "#!/bin/sh\nexit 0\n" + readFile(plain));
    const test::RawCentralRecord before = test::parseRawArchive(readFile(plain)).centrals.at(0);
    TZipWriter zip;
    prepare(zip, archive);
    zip.FilesList() = {"new.txt"};
    EXPECT_EQ(zip.WriteArchive(), 1);
    const test::RawArchive raw = test::parseRawArchive(readFile(archive));
    ASSERT_TRUE(raw.valid);
    ASSERT_EQ(raw.centrals.size(), 2u);
    EXPECT_EQ(raw.centrals[0].versionMadeBy, before.versionMadeBy);
    EXPECT_EQ(raw.centrals[0].externalAttributes, before.externalAttributes);
    EXPECT_EQ(raw.centrals[0].commentLength, before.commentLength);
    // Kept entries keep their central extra fields (Info-ZIP's time and owner fields).
    EXPECT_EQ(raw.centrals[0].extraLength, before.extraLength);
    test::expectIndependentReadersAccept(archive);
    EXPECT_EQ(test::pythonZipMembers(archive).at(0).comment, "entry note");
}

TEST_F(Faults, UnsafeStoredNames_NoDotPartsAndNoClimbingNames) {
    fs::create_directories(src / "a/dd");
    writeFile(dir / "top.txt", "outside");
    writeFile(src / "a/dd/top.txt", "inside");
    const fs::path archive = dir / "p.zip";
    const fs::path before = fs::current_path();
    // The empty root set below makes names count from the current folder, which belongs to the
    // whole process. The result of the write is kept in added and checked only after the old
    // folder is back, so a failed check cannot leave later tests in a folder that is about to be
    // deleted.
    fs::current_path(src);
    TZipWriter zip;
    prepare(zip, archive);
    zip.SetRootDir("");
    zip.SetStorePaths(true);
    // The first two names both lead to dir/top.txt, above src, and must be skipped. In the third,
    // "dd/.." cancels out and the "." parts vanish, which leaves a/dd/top.txt. That makes one
    // entry added and two names reported.
    zip.FilesList() = {"../top.txt", "./../top.txt", "./a/./dd/../dd/top.txt"};
    const int added = zip.WriteArchive();
    fs::current_path(before);
    EXPECT_EQ(added, 1);
    EXPECT_EQ(memberNames(archive), (std::vector<std::string>{"a/dd/top.txt"}));
    ASSERT_EQ(skipped.size(), 2u);
    EXPECT_NE(skipped[0].find("outside the root folder"), std::string::npos) << skipped[0];

    // An absolute path is stored without its "/" and without ".." parts.
    TZipWriter absolute;
    prepare(absolute, dir / "abs.zip");
    absolute.SetStorePaths(true);
    absolute.FilesList() = {(src / "a/dd/../dd/top.txt").string()};
    EXPECT_EQ(absolute.WriteArchive(), 1);
    const std::string stored = memberNames(dir / "abs.zip").at(0);
    // Although the file lies under the root folder, an absolute name keeps its full path, so the
    // expected name is the whole path less its first character, not a/dd/top.txt.
    EXPECT_EQ(stored, (src / "a/dd/top.txt").string().substr(1));
}

// A child that writes a new archive of a few MB, killed at a moment chosen by the parent.
void killedWhileWriting(const fs::path& src, const fs::path& archive, int delayMicros) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Nothing may escape this block: an exception or a return would let the child go on
        // running the parent's tests. _exit also skips destructors, so the child does not delete
        // the temporary folder that the parent still uses.
        try {
            TZipWriter zip;
            zip.SetRootDir(src.string());
            zip.SetZipName(archive.string());
            zip.FilesList() = {"*.bin"};
            zip.WriteArchive();
        } catch (...) {
            ::_exit(3);
        }
        ::_exit(0);
    }
    ::usleep(static_cast<useconds_t>(delayMicros));
    ::kill(child, SIGKILL);
    // Killing a child that has already finished is harmless, because its process number stays
    // reserved until it is waited for. The wait also makes sure that the child is gone before the
    // caller looks at the archive. The status is not checked, as both a finished and a killed
    // child are valid outcomes.
    int status = 0;
    ::waitpid(child, &status, 0);
}

TEST_F(Faults, KilledWriteLeavesABrokenArchive_NewArchiveIsWholeOrAbsent) {
    for (int i = 0; i < 3; ++i) {
        writeFile(src / ("f" + std::to_string(i) + ".bin"),
                  test::randomBytes(600000, static_cast<unsigned>(i)));
    }
    // The fixed seed gives the same delays in each run, from 0 to 149999 microseconds, but how far
    // a child gets in that time depends on the machine. Each trial has its own archive name, so a
    // file found afterwards can't stem from an earlier trial.
    std::mt19937 random(7);
    int whole = 0;
    for (int trial = 0; trial < 8; ++trial) {
        const fs::path archive = dir / ("n" + std::to_string(trial) + ".zip");
        killedWhileWriting(src, archive, static_cast<int>(random() % 150000));
        if (fs::exists(archive)) {
            ++whole;
            EXPECT_EQ(memberNames(archive).size(), 3u) << archive;
        }
    }
    // A leftover temporary file tells what it was.
    for (const auto& file : fs::directory_iterator(dir.path())) {
        const std::string name = file.path().filename().string();
        if (name.starts_with("ZTW")) {
            EXPECT_TRUE(name.starts_with("ZTW-n")) << name;
        }
    }
    // No particular number of whole archives is required, since a run where each kill came early
    // is valid too. The recorded count shows how many writes got through.
    RecordProperty("whole", whole);
}

TEST_F(Faults, FileSizeLimitKillsTheTool_EfbigIsReportedAndNothingIsLeft) {
    writeFile(src / "big.bin", test::randomBytes(300000, 3));
    const fs::path archive = dir / "limited.zip";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ignoreFileSizeSignal();  // as each program's main does
        // A write beyond RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. With the
        // signal ignored, the write fails with EFBIG, whose text is "File too large". The 300000
        // random bytes hardly compress, so they must hit the 100000 limit, which binds the child
        // alone. Exit status 1 is the wanted one, 4 means a StreamError with another text, 5
        // another exception and 0 that the write went through.
        const rlimit limit{100000, 100000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        try {
            TZipWriter zip;
            zip.SetRootDir(src.string());
            zip.SetZipName(archive.string());
            zip.FilesList() = {"big.bin"};
            zip.WriteArchive();
        } catch (const StreamError& e) {
            ::_exit(std::string(e.what()).find("File too large") != std::string::npos ? 1 : 4);
        } catch (...) {
            ::_exit(5);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_FALSE(fs::exists(archive));
    for (const auto& file : fs::directory_iterator(dir.path())) {
        EXPECT_FALSE(file.path().filename().string().starts_with("ZTW")) << file.path();
    }
}

TEST_F(Faults, TwoUpdatesAtOnceLoseOne_BothAdditionsArrive) {
    for (int trial = 0; trial < 4; ++trial) {
        SCOPED_TRACE(trial);
        const fs::path archive = dir / ("a" + std::to_string(trial) + ".zip");
        // The children start while the archive does not exist yet, so one of them creates it and
        // the others must add to what they find once it is their turn. A writer that read the
        // archive before its turn would overwrite an earlier addition, and a name would be missing
        // below.
        std::vector<pid_t> children;
        for (int k = 0; k < 3; ++k) {
            const std::string name = "x" + std::to_string(k) + ".bin";
            writeFile(src / name, test::randomBytes(200000, static_cast<unsigned>(k)));
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                try {
                    TZipWriter zip;
                    zip.SetRootDir(src.string());
                    zip.SetTempPath(dir.path().string());
                    zip.SetZipName(archive.string());
                    zip.FilesList() = {name};
                    ::_exit(zip.WriteArchive() == 1 ? 0 : 2);
                } catch (...) {
                    ::_exit(3);
                }
            }
            children.push_back(child);
        }
        for (const pid_t child : children) {
            int status = 0;
            ::waitpid(child, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        std::vector<std::string> names = memberNames(archive);
        // The children finish in no fixed order, so the entries are sorted before they are
        // compared.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"x0.bin", "x1.bin", "x2.bin"}));
    }
}

TEST_F(Faults, UpdatesLoseTheLockedOut_LockHeldTooLongFails) {
    writeFile(src / "a.txt", "a");
    const fs::path archive = dir / "held.zip";
    TZipWriter zip;
    prepare(zip, archive);
    zip.FilesList() = {"a.txt"};
    ASSERT_EQ(zip.WriteArchive(), 1);
    const std::string bytes = readFile(archive);
    // This descriptor serves as a probe. The loop below takes the lock without waiting and gives
    // it back at once, so the child can get it. The first refused attempt shows that the child
    // holds the lock, and only then is the write tried. The child needs its own open, because a
    // descriptor inherited through fork shares its lock with the parent.
    const int fd = ::open(archive.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // Another program holds the lock (a separate open file, as another process would).
        const int held = ::open(archive.c_str(), O_RDONLY);
        ::flock(held, LOCK_EX);
        ::pause();
        ::_exit(0);
    }
    // Waits until the child holds it.
    while (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        ::flock(fd, LOCK_UN);
        ::usleep(1000);
    }
    // The child sits in pause until it is killed, so the lock cannot come free during these 200
    // milliseconds and the write has to give up.
    zip.SetLockWait(std::chrono::milliseconds(200));
    writeFile(src / "a.txt", "changed");
    zip.SetZipAction(TZipAction::zaReplace);
    zip.FilesList() = {"a.txt"};
    EXPECT_THROW(zip.WriteArchive(), EArchiveLocked);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(fd);
    EXPECT_TRUE(readFile(archive) == bytes);
}

// A new archive used to be locked through its folder, so runs making other archives in the
// same folder waited for each other (or gave up); runs making the same one still take turns.
TEST_F(Faults, NewArchivesInOneFolder_OnlyRunsOfTheSameOneWait) {
    writeFile(src / "a.txt", "a");
    const fs::path first = dir / "first.zip";
    const fs::path lockFile = dir / "ZTW-first.zip.lock";
    auto write = [&](const fs::path& archive) {
        TZipWriter zip;
        prepare(zip, archive);
        zip.SetLockWait(std::chrono::milliseconds(200));
        zip.FilesList() = {"a.txt"};
        return zip.WriteArchive();
    };
    {
        // As first.zip does not exist yet, the lock lives in a file named after it, which leaves
        // second.zip free to be written. The inner scope ends the lock: its destructor removes
        // that file, and the later write to the same archive succeeds.
        const ArchiveLock held(first.string(), std::chrono::milliseconds(0));
        EXPECT_TRUE(fs::exists(lockFile));
        EXPECT_EQ(write(dir / "second.zip"), 1);
        EXPECT_THROW(write(first), EArchiveLocked);
        EXPECT_FALSE(fs::exists(first));
    }
    EXPECT_FALSE(fs::exists(lockFile));
    EXPECT_EQ(write(first), 1);
    EXPECT_EQ(memberNames(first), std::vector<std::string>{"a.txt"});
    EXPECT_FALSE(fs::exists(lockFile));
}

TEST_F(Faults, WildcardCharacterInARealName_TakenLiterallyAndMissingNamesReported) {
    // ab.txt is bait: read as a pattern, "a?.txt" would match it too, yet it must not be stored.
    // "a[1].txt" as a pattern would match a1.txt and not itself, and "vlt-sg[.arj" has a bracket
    // that is not closed.
    for (const char* name : {"a[1].txt", "b.txt", "a?.txt", "ab.txt", "vlt-sg[.arj"}) {
        writeFile(src / name, name);
    }
    const fs::path archive = dir / "o.zip";
    TZipWriter zip;
    prepare(zip, archive);
    zip.FilesList() = {"a[1].txt", "b.txt", "a?.txt", "vlt-sg[.arj", "gone.txt", "*.none"};
    EXPECT_EQ(zip.WriteArchive(), 4);
    EXPECT_EQ(memberNames(archive),
              (std::vector<std::string>{"a[1].txt", "b.txt", "a?.txt", "vlt-sg[.arj"}));
    EXPECT_EQ(skipped, (std::vector<std::string>{"gone.txt: no such file or folder",
                                                 "*.none: matches no file"}));
    ASSERT_EQ(zip.SkippedFiles().size(), 2u);

    // Without a handler a missing name fails the write: nothing is written, nothing dropped.
    TZipWriter quiet;
    // This writer is set up without prepare because prepare would install the handler. b.txt
    // exists, but it is not written either once gone.txt is found missing.
    quiet.SetRootDir(src.string());
    quiet.SetZipName((dir / "q.zip").string());
    quiet.FilesList() = {"b.txt", "gone.txt"};
    EXPECT_THROW(quiet.WriteArchive(), EMissingFiles);
    EXPECT_FALSE(fs::exists(dir / "q.zip"));

    // A file that cannot be opened is reported with its reason.
    if (::geteuid() != 0) {
        ::chmod((src / "b.txt").c_str(), 0);
        // The two names reported earlier are still in the list and would spoil the count. This
        // part is left out for root, who can open a file whatever its mode, so b.txt would be
        // stored as well.
        skipped.clear();
        TZipWriter unreadable;
        prepare(unreadable, dir / "r.zip");
        unreadable.FilesList() = {"b.txt", "ab.txt"};
        EXPECT_EQ(unreadable.WriteArchive(), 1);
        ASSERT_EQ(skipped.size(), 1u);
        EXPECT_NE(skipped[0].find("cannot be opened"), std::string::npos);
    }
}

TEST_F(Faults, ReadingChangesTheWritersMultiVolumeSetting_WriterKeepsWhatItWasTold) {
    writeFile(src / "a.bin", test::randomBytes(5000, 1));
    // A block archive, written by a block writer.
    TZipWriter blocks;
    prepare(blocks, dir / "set.zip");
    TMultiZipInfo info;
    info.MultiMode = TMultiMode::mmBlocks;
    // The 5000 random bytes hardly shrink, so blocks of 2000 give two full volumes and a third for
    // the rest. ZipName then names the last volume, set.003.
    info.BlockSize = info.FirstBlockSize = 2000;
    blocks.SetMultiZipInfo(info);
    blocks.FilesList() = {"a.bin"};
    EXPECT_EQ(blocks.WriteArchive(), 1);
    const std::string last = blocks.ZipName();
    ASSERT_TRUE(last.ends_with(".003")) << last;

    // A one-volume writer fails to update it, and then writes an unrelated archive whole.
    TZipWriter single;
    prepare(single, last);
    single.OnGetNextDisk = [&](TZipReader&, int disk, std::string& name) {
        name = (dir / ("set.00" + std::to_string(disk))).string();
    };
    single.FilesList() = {"a.bin"};
    EXPECT_THROW(single.WriteArchive(), Error);
    // The failed update has read a set made of blocks. Had the writer taken over that mode, the
    // next write would be split and leave next.001 instead of next.zip.
    EXPECT_EQ(single.MultiZipInfo().MultiMode, TMultiMode::mmNone);
    single.SetZipName((dir / "next.zip").string());
    single.FilesList() = {"a.bin"};
    EXPECT_EQ(single.WriteArchive(), 1);
    EXPECT_TRUE(fs::exists(dir / "next.zip"));
    EXPECT_FALSE(fs::exists(dir / "next.001"));

    // Reading a one-file archive keeps a chosen block mode.
    blocks.SetZipName((dir / "next.zip").string());
    // This is the opposite direction: opening a whole archive must not reset the mode chosen by
    // SetMultiZipInfo to mmNone.
    blocks.OpenArchive();
    EXPECT_EQ(blocks.MultiZipInfo().MultiMode, TMultiMode::mmBlocks);
}

TEST_F(Faults, NamesThatDifferOnlyInLetterCase_BothKeptAndTrueRepeatsRefused) {
    fs::create_directories(src / "src");
    writeFile(src / "src/README", "upper");
    writeFile(src / "src/readme", "lower");
    writeFile(src / "new.txt", "new");
    const fs::path archive = dir / "case.zip";
    ASSERT_EQ(run("zip -q -r \"" + archive.string() + "\" src", src), 0);
    TZipWriter zip;
    prepare(zip, archive);
    zip.FilesList() = {"new.txt"};
    EXPECT_EQ(zip.WriteArchive(), 1);
    std::vector<std::string> names = memberNames(archive);
    EXPECT_EQ(names, (std::vector<std::string>{"src/", "src/README", "src/readme", "new.txt"}));

    // "*" over the folder stores both.
    TZipWriter star;
    prepare(star, dir / "star.zip");
    star.SetRootDir((src / "src").string());
    // README and readme are two files here, so a comparison that ignored case would take one of
    // them for a repeat and store only one.
    star.FilesList() = {"*"};
    EXPECT_EQ(star.WriteArchive(), 2);

    // A name truly repeated: refused with the name.
    const fs::path twice = dir / "twice.zip";
    const char* script =
        "import zipfile, sys, warnings\n"
        "warnings.simplefilter('ignore')\n"
        "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
        "    z.writestr('dup.txt', 'one')\n"
        "    z.writestr('dup.txt', 'two')\n";
    ASSERT_EQ(test::runProgram({"python3", "-c", script, twice.string()}).exitCode, 0);
    TZipWriter repeated;
    prepare(repeated, twice);
    repeated.FilesList() = {"new.txt"};
    try {
        repeated.WriteArchive();
        FAIL() << "the update went through";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("\"dup.txt\" twice"), std::string::npos) << e.what();
    }
}

TEST_F(Faults, ArchivesThatCannotBeUpdated_StreamedAndZip64AreCarriedOver) {
    writeFile(src / "a.txt", std::string(5000, 'a'));
    writeFile(src / "new.txt", "new");
    struct Case {
        const char* name;
        std::string script;
    };
    // In the scripts $0 is the source folder and $1 the archive. The pipe behind zip can't be
    // rewound, so the sizes follow the data instead of standing in the local header. The option
    // -fz forces ZIP64 fields even for this small file. The streamed entry has no file name of its
    // own, which is why the first member is checked by size alone.
    const Case cases[] = {
        {"streamed", "cat a.txt | zip -q - - | cat > \"$1\""},
        {"zip64", "zip -q -fz \"$1\" a.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path archive = dir / (std::string(c.name) + ".zip");
        ASSERT_EQ(test::runProgram(
                      {"sh", "-c", "cd \"$0\" && " + c.script, src.string(), archive.string()})
                      .exitCode,
                  0);
        TZipWriter zip;
        prepare(zip, archive);
        zip.FilesList() = {"new.txt"};
        EXPECT_EQ(zip.WriteArchive(), 1);
        EXPECT_EQ(zip.Count(), 2);
        test::expectIndependentReadersAccept(archive);
        const std::vector<test::MemberInfo> members = test::pythonZipMembers(archive);
        ASSERT_EQ(members.size(), 2u);
        EXPECT_EQ(members[0].size, 5000u);
        EXPECT_EQ(members[1].name, "new.txt");
    }
}

TEST_F(Faults, OverlappingEntriesAreRefused) {
    writeFile(src / "new.txt", "new");
    const fs::path archive = dir / "overlap.zip";
    // Every central record names the one local header's data under another name.
    const char* script =
        "import zipfile, sys, struct\n"
        "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
        "    z.writestr('a', 'x' * 1000)\n"
        "    z.writestr('b', 'y')\n"
        "data = bytearray(open(sys.argv[1], 'rb').read())\n"
        "second = data.find(b'PK\\x01\\x02', data.find(b'PK\\x01\\x02') + 4)\n"
        "struct.pack_into('<I', data, second + 20, 1040)\n"  // b's compressed size over a's
        "struct.pack_into('<I', data, second + 42, 0)\n"
        "struct.pack_into('<I', data, data.find(b'PK\\x01\\x02') + 42, 1)\n"
        "open(sys.argv[1], 'wb').write(data)\n";
    // Entry a takes 30 + 1 + 1000 = 1031 bytes for header, name and data. In a central record,
    // offset 20 holds the compressed size and offset 42 the position of the local header. The
    // script makes b start at 0 with 1040 bytes and a start at 1, so both claim the same part of
    // the file.
    ASSERT_EQ(test::runProgram({"python3", "-c", script, archive.string()}).exitCode, 0);
    const std::string bytes = readFile(archive);
    TZipWriter zip;
    prepare(zip, archive);
    zip.FilesList() = {"new.txt"};
    EXPECT_THROW(zip.WriteArchive(), Error);
    EXPECT_TRUE(readFile(archive) == bytes);
}

TEST_F(Faults, BlockVolumesEndRecordNeverAloneAndTinyFirstBlockRefused) {
    writeFile(src / "a.bin", test::randomBytes(3000, 4));
    // Sizes that once left the end record alone on the last volume.
    for (int size = 3040; size < 3200; size += 3) {
        SCOPED_TRACE(size);
        // The 3000 random bytes stay about that long, and the headers add at least 35 bytes before
        // them and 73 after, around 3108 in all. Sizes from 3040 to 3199 in steps of 3 therefore
        // move the volume boundary across the central record and the end record.
        const fs::path archive = dir / ("v" + std::to_string(size) + ".zip");
        TZipWriter zip;
        prepare(zip, archive);
        TMultiZipInfo info;
        info.MultiMode = TMultiMode::mmBlocks;
        info.BlockSize = info.FirstBlockSize = size;
        zip.SetMultiZipInfo(info);
        zip.FilesList() = {"a.bin"};
        ASSERT_EQ(zip.WriteArchive(), 1);
        // A changed ZipName means the archive was split and names the last volume. An end record
        // without a comment is exactly 22 bytes, so a larger file holds something besides it.
        if (zip.ZipName() != archive.string()) {
            EXPECT_GT(fs::file_size(zip.ZipName()), 22u) << zip.ZipName();
        }
    }
    TZipWriter tiny;
    prepare(tiny, dir / "tiny.zip");
    TMultiZipInfo info;
    info.MultiMode = TMultiMode::mmBlocks;
    info.BlockSize = 100000;
    // Twenty bytes hold neither a 30-byte local header nor the 22-byte end record. The later
    // blocks are ample, so the first one alone causes the refusal, which must come before a volume
    // is left on disk.
    info.FirstBlockSize = 20;
    tiny.SetMultiZipInfo(info);
    tiny.FilesList() = {"a.bin"};
    EXPECT_THROW(tiny.WriteArchive(), Error);
    EXPECT_FALSE(fs::exists(dir / "tiny.001"));
}

}  // namespace
}  // namespace zembra
