// zembra-pack run as a program: a release with the real arj, the plan of a dry run, and the
// failures, each with its message and a non-zero exit that leaves nothing half-made.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <sstream>

#include "info/tag_list.h"
#include "packaging/packaging_test_support.h"
#include "packaging/release_names.h"
#include "packaging/target_lock.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "settings/reg_storage.h"
#include "support/test_support.h"

namespace zembra::test {
namespace {

namespace fs = std::filesystem;

// Each test gets a temporary folder with an empty source, a base folder, one additional file and a
// settings store of its own. A test fills the source, adjusts the settings if it needs to, and
// then runs the real program through the shell with pack(). It judges the run from outside: by the
// exit status, the printed text and what lies in the folders afterwards. Settings have to be
// written before pack(), because the program is a separate process that reads them from the
// settings file.
class ZembraPackTest : public ::testing::Test {
  public:
    ZembraPackTest() {
        fs::create_directories(dir_ / "base");
        fs::create_directories(dir_ / "source");
        writeFile(dir_ / "brask98.nfo", "additional file\r\n");
        // The store is a local of the constructor, so it is gone before a test starts the program
        // on the same file. The settings key is opened before the first value is written under it.
        RegistryStore store(settingsFile());
        TRegStorage settings(store);
        Registry(store).openKey(kSettingsKey, true);
        settings.writeString("otherFile", (dir_ / "brask98.nfo").string());
    }

    std::string settingsFile() const { return (dir_ / "registry.sqlite").string(); }
    // The folder the program picks when no --target is given: the release name with dots for
    // spaces and "-VLT" at its end, so 'Some Great Tool Pro' becomes Some.Great.Tool.Pro-VLT. It
    // fits only runs with that release name.
    fs::path target() const { return dir_ / "base" / "Some.Great.Tool.Pro-VLT"; }

    // Opens a store for this one write and drops it on return, so the test process keeps no handle
    // on the file while the program reads it. A second call with the same name replaces the value,
    // which the tables of cases below rely on.
    void storeSetting(const std::string& name, const std::string& text) {
        RegistryStore store(settingsFile());
        TRegStorage(store).writeString(name, text);
    }

    // zembra-pack with the test's settings, the source and base folders, and more arguments.
    CommandResult pack(const std::string& arguments, const std::string& prefix = "") {
        // The prefix lands directly before the program's name, so it must end in a space or a
        // pipe: "PATH=... " sets the environment of this run, "printf ... | " feeds its standard
        // input. The arguments are not quoted here. The shell reads them, so callers can pass
        // quotes, $(...) and redirections, and must quote their own values. They come last, and a
        // second --source or --base in them wins over the one given here.
        return runCommand(prefix + shellQuoted(ZEMBRA_PACK) + " --settings-file " +
                          shellQuoted(settingsFile()) + " --source " +
                          shellQuoted((dir_ / "source").string()) + " --base " +
                          shellQuoted((dir_ / "base").string()) + " " + arguments);
    }

    // Public, as the set-up functions of FailureCase reach it through a plain ZembraPackTest
    // reference, which a protected member would not allow even from within a test's body.
    TempDir dir_;
};

// Follows one release from the source folder to the extracted files: pack, look into each ZIP,
// collect the volumes, extract them with arj and compare the tree with the one that went in.
TEST_F(ZembraPackTest, MakesTheReleaseWithTheRealArj) {
    // Random bytes do not compress, so the size decides the number of disks. Two volumes of 1440
    // kB hold at most 2 x 1,474,560 = 2,949,120 bytes, less than the 3,000,000 here, so three are
    // needed. The space in a name, the nested folder and the file without an extension must
    // survive the round trip as well.
    const Tree tree = {{"setup.exe", randomBytes(1'500'000, 1)},
                       {"data/level one.dat", randomBytes(1'500'000, 2)},
                       {"data/deeper/README", "no extension\n"}};
    writeTree(dir_ / "source", tree);
    writeFile(dir_ / "notes.txt", "Fast and small.\n");
    const std::string settingsBefore = readFile(settingsFile());
    const CalendarDate today = Clock::system().today();

    // The Date tag changes the text inside the NFO only. The copy that --copy-nfo makes is still
    // named after today's date, as the check at the end expects.
    CommandResult result = pack(
        "--archiver arj --release-name 'Some Great Tool Pro' --tag Date=12/21/98 --copy-nfo "
        "--jobs 2 --release-notes " +
        shellQuoted((dir_ / "notes.txt").string()));
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("Running arj.exe to create inner files..."), std::string::npos);
    // Two disks at once: the first two start together.
    EXPECT_NE(result.output.find(
                  "internal packager: currently zipping disks vlt-sg01.zip and vlt-sg02.zip"),
              std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("done."), std::string::npos);
    EXPECT_EQ(result.output.find('\r'), std::string::npos) << "plain lines without a terminal";

    const std::vector<std::string> zips = {"vlt-sg01.zip", "vlt-sg02.zip", "vlt-sg03.zip"};
    // An ASSERT, because the loop below opens these three files by name and would have nothing to
    // read if one were missing.
    ASSERT_EQ(filesIn(target()), zips);
    const fs::path unpacked = dir_ / "unpacked";
    fs::create_directories(unpacked / "tree");
    for (int disk = 0; disk < 3; ++disk) {
        const fs::path zip = target() / zips[static_cast<size_t>(disk)];
        expectIndependentReadersAccept(zip);
        // Volumes count from 0 here while ZIP names count from 01: disk 0 is vlt-sg01.zip with
        // vlt-sgtp.arj, disk 1 is vlt-sg02.zip with vlt-sgtp.a01.
        const std::string volume = "vlt-sgtp" + volumeExtension(Archiver::Arj, disk);
        // The order of the members counts too. The volume comes first, and unpackRelease() takes
        // the first member of a ZIP for its volume.
        EXPECT_EQ(zipNames(zip), (std::vector<std::string>{volume, "tolvane98.nfo", "file_id.diz",
                                                           "brask98.nfo"}));
        writeFile(unpacked / volume, zipMember(zip, volume));
        // Each volume is told as it is finished, with the size it has on the disk.
        std::string size = std::to_string(zipMember(zip, volume).size());
        // Puts in the thousands separators from the right, so a comma already set does not shift
        // the places still to come. For "1457664" (7 digits) the commas go in at 4 and then at 1,
        // giving "1,457,664", and -2 ends the loop. The index is signed for that reason. A size of
        // three digits starts at 0 and gets no comma.
        for (int at = static_cast<int>(size.size()) - 3; at > 0; at -= 3) {
            size.insert(static_cast<size_t>(at), ",");
        }
        EXPECT_NE(result.output.find("volume " + std::to_string(disk + 1) + ": " + volume + " (" +
                                     size + " bytes)\n"),
                  std::string::npos)
            << result.output;
    }
    const std::string nfo = zipMember(target() / zips[0], "tolvane98.nfo");
    EXPECT_NE(nfo.find("Some Great Tool Pro"), std::string::npos);
    EXPECT_NE(nfo.find("12/21/98"), std::string::npos);
    // The number of disks, two digits wide, has to agree with the three ZIPs found above, both
    // here and in the file_id.diz below.
    EXPECT_NE(nfo.find("Disks      : 03"), std::string::npos);
    EXPECT_NE(nfo.find("Fast and small."), std::string::npos);
    EXPECT_NE(zipMember(target() / zips[0], "file_id.diz").find("[xx/03]"), std::string::npos);
    // The volumes lie one folder above the tree, hence "../". With -v arj goes on from the .arj
    // file to .a01 and .a02 by itself, and with -y it does not stop to ask.
    CommandResult extract = runCommand("cd " + shellQuoted((unpacked / "tree").string()) +
                                       " && arj x -v -y ../vlt-sgtp.arj");
    EXPECT_EQ(extract.status, 0) << extract.output;
    EXPECT_EQ(readTree(unpacked / "tree"), tree);

    const std::string copy =
        datedNfoFileName(today.year, today.month, today.day, "Some Great Tool Pro");
    // The copy lies in the base folder, beside the target and not in it, and is byte for byte the
    // NFO inside the first ZIP.
    EXPECT_EQ(readFile(dir_ / "base" / copy), nfo);
    EXPECT_EQ(readFile(settingsFile()), settingsBefore) << "the settings are only read";
}

TEST_F(ZembraPackTest, RarThroughTheStandIn) {
    installStandInArchivers(dir_ / "programs");
    writeTree(dir_ / "source", {{"a.bin", randomBytes(2'000'000, 1)}});
    CommandResult result = pack(
        "--archiver rar --volume-size 1440 --compression 5 --outer rel "
        "--inner rel --target Rel",
        "PATH=" + shellQuoted((dir_ / "programs").string()) + ":$PATH ");
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(filesIn(dir_ / "base" / "Rel"), (std::vector<std::string>{"rel01.zip", "rel02.zip"}));
    // The second disk holds rel.r00 and not rel.r01: with this naming the first volume ends in
    // .rar and the numbers begin at 00 with the second.
    EXPECT_EQ(zipNames(dir_ / "base" / "Rel" / "rel02.zip").front(), "rel.r00");
}

TEST_F(ZembraPackTest, DryRunPrintsThePlanAndTouchesNothing) {
    // One volume of 2880 kB holds at most 2,949,120 bytes, so 4,000,000 bytes need two. That is
    // why the plan below names vlt-sg01.zip and vlt-sg02.zip.
    writeTree(dir_ / "source", {{"a.bin", randomBytes(4'000'000, 1)}});
    const std::string settingsBefore = readFile(settingsFile());
    installStandInArchivers(dir_ / "programs");
    const std::string path = "PATH=" + shellQuoted((dir_ / "programs").string()) + ":$PATH ";
    CommandResult result = pack(
        "--dry-run --archiver ace --volume-size 2880kb --release-name 'Some Great Tool Pro'", path);
    ASSERT_EQ(result.status, 0) << result.output;
    const std::string targetText = target().string() + "/";
    // The elements of a braced list in a range-for must share one type. Bare literals beside the
    // std::string sums would not compile, hence the explicit std::string around them.
    for (const std::string& line :
         {"target directory: " + targetText,
          std::string("inner name: vlt-sgtp   outer name: vlt-sg"),
          // The program that really runs, and its words one by one: the archiver writes
          // into the job's work folder.
          "program: " + (dir_ / "programs" / "ace").string(), std::string("  argument 1: a"),
          std::string("  argument 2: -r"), std::string("  argument 3: -y"),
          std::string("  argument 4: -v2880"), std::string("  argument 5: -m3"),
          "  argument 6: " + targetText + ".zembra-work/vlt-sgtp.ace",
          std::string("  argument 7: *"), "  " + targetText + "vlt-sg01.zip",
          "  " + targetText + "vlt-sg02.zip"}) {
        // The line end is part of the search, so a longer word does not pass for the expected one:
        // "argument 1: a" must not match "argument 1: ace".
        EXPECT_NE(result.output.find(line + "\n"), std::string::npos) << line << "\n"
                                                                      << result.output;
    }
    EXPECT_EQ(result.output.find("Running"), std::string::npos) << "nothing runs";
    EXPECT_TRUE(filesIn(dir_ / "base").empty());
    EXPECT_EQ(readFile(settingsFile()), settingsBefore);

    // What the run would refuse comes after the plan.
    result = pack("--dry-run --archiver rar --release-name X", "PATH=/usr/bin:/bin ");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.output.find("program: rar.exe (not found)\n  argument 1: a\n"),
              std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("  argument 4: -v1440k\n"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("The archiver rar.exe cannot be found"), std::string::npos);
    EXPECT_TRUE(filesIn(dir_ / "base").empty());
}

// Values after "=" as well as in the next word; of --x and --no-x the last one counts; a flag
// given a value is refused rather than read as yes or no.
TEST_F(ZembraPackTest, CommandLineFormsAndPairedFlags) {
    writeTree(dir_ / "source", {{"a.bin", randomBytes(100'000, 1)}});
    installStandInArchivers(dir_ / "programs");
    const std::string path = "PATH=" + shellQuoted((dir_ / "programs").string()) + ":$PATH ";
    // Serves both ways: wanted where --recurse comes last, unwanted where --no-recurse does.
    const std::string recurses = "  argument 2: -r\n";
    struct FormCase {
        // One command line with the exit status it must give. The text in wanted has to appear,
        // and an empty unwanted means there is nothing to look for.
        std::string arguments;
        int status;
        std::string wanted;  // a part of the output
        std::string unwanted;
    };
    // Accepted lines are recognised by the names made from the release name, so a value that got
    // lost on the way would show. In --tag=Release-Name=... the first "=" ends the option and the
    // second separates the tag from its value. Refused lines give status 2 and must stop before
    // the plan, so "target directory" may not appear.
    const FormCase cases[] = {
        {"--archiver=ace --volume-size=2880kb --release-name='Some Great Tool Pro' "
         "--no-recurse --recurse",
         0, "inner name: vlt-sgtp   outer name: vlt-sg\n", ""},
        {"--archiver=ace --release-name 'Some Great Tool Pro' --no-recurse --recurse", 0, recurses,
         ""},
        {"--archiver=ace --release-name 'Some Great Tool Pro' --recurse --no-recurse", 0,
         "inner name: vlt-sgtp", recurses},
        {"--archiver=ace --tag=Release-Name='Some Great Tool Pro' --jobs=2", 0,
         "inner name: vlt-sgtp", ""},
        {"--archiver=ace --release-name 'Some Great Tool Pro' --yes=no", 2,
         "zembra-pack: option '--yes' takes no value\n", "target directory"},
        {"--archiver=ace --release-name 'Some Great Tool Pro' --no-sfv=1", 2,
         "zembra-pack: option '--no-sfv' takes no value\n", "target directory"},
        {"--archiver=ace --release-name 'Some Great Tool Pro' --dupe-check=maybe", 2,
         "--dupe-check takes =warn or =stop, not \"maybe\"", "target directory"},
        {"--archiver=ace --release-name 'Some Great Tool Pro' --help=all", 2,
         "zembra-pack: option '--help' takes no value\n", "usage:"},
    };
    for (const FormCase& c : cases) {
        SCOPED_TRACE(c.arguments);
        // With --dry-run in front of each line even an accepted one makes no files, so the cases
        // can share one base folder and each can demand that it is empty.
        const CommandResult result = pack("--dry-run " + c.arguments, path);
        EXPECT_EQ(result.status, c.status) << result.output;
        EXPECT_NE(result.output.find(c.wanted), std::string::npos) << result.output;
        // Searching for an empty string succeeds at position 0, so without this test each case
        // with an empty unwanted would fail.
        if (!c.unwanted.empty()) {
            EXPECT_EQ(result.output.find(c.unwanted), std::string::npos) << result.output;
        }
        EXPECT_TRUE(filesIn(dir_ / "base").empty());
    }
}

TEST_F(ZembraPackTest, HelpExplainsEveryOption) {
    CommandResult result = runCommand(shellQuoted(ZEMBRA_PACK) + " --help");
    ASSERT_EQ(result.status, 0);
    for (const char* option :
         {"--source",     "--base",        "--target",       "--inner",         "--outer",
          "--archiver",   "--volume-size", "--compression",  "--options",       "--recurse",
          "--no-recurse", "--tag",         "--release-name", "--release-notes", "--install-notes",
          "--copy-nfo",   "--no-copy-nfo", "--yes",          "--dry-run",       "--settings-file",
          "--help",       "--no-wait"}) {
        // The two spaces in front ask for the option at its place in the list. A mention within a
        // sentence, after a single space, does not count.
        EXPECT_NE(result.output.find(std::string("  ") + option), std::string::npos) << option;
    }
    // Every exit status a script can tell apart.
    for (const char* status :
         {"Exit status: 0 the release is made", "; 1 the release\nwas not made",
          "2 a wrong command line", "; 3 stopped by a dupe",
          "; 4 the release was made, but its "
          "check found errors"}) {
        EXPECT_NE(result.output.find(status), std::string::npos) << status << "\n" << result.output;
    }
}

// One run that must fail. A nullptr for setUp gives an empty std::function, which the loop tests
// before calling. The fixture is passed in as a parameter, so a set-up can change settings or
// write files just before its run.
struct FailureCase {
    const char* what;
    std::function<void(ZembraPackTest&)> setUp;
    std::string arguments;
    int status;
    std::string message;  // a part of the output
};

// The cases pin down which status a failure gets: 2 when the command line itself is wrong (an
// unknown tag or option, a bad number, a name too long or absent), 1 when the line is in order but
// a folder, program or file it needs is not.
TEST_F(ZembraPackTest, FailuresSayWhyAndLeaveNothingHalfMade) {
    writeTree(dir_ / "source", {{"a.txt", "a"}});
    // The spaces at both ends let the cases add options before or after it without running two
    // words together.
    const std::string release = " --release-name 'Some Great Tool Pro' ";
    const std::string missing = (dir_ / "missing.nfo").string();
    const FailureCase cases[] = {
        {"missing source folder", nullptr, release + "--source " + (dir_ / "nowhere").string(), 1,
         "The source folder " + (dir_ / "nowhere").string() + " does not exist"},
        {"missing archiver", nullptr, release + "--archiver rar", 1,
         "The archiver rar.exe cannot be found"},
        {"template that cannot be opened",
         [&](ZembraPackTest& test) { test.storeSetting("cleanNFO", missing); }, release, 1,
         "Cannot open file " + missing},
        {"unknown tag", nullptr, release + "--tag Nope=1", 2, "There is no tag named \"Nope\""},
        {"unknown option", nullptr, release + "--colour", 2,
         "zembra-pack: unrecognized option '--colour'\nTry 'zembra-pack --help' for more "
         "information.\n"},
        {"jobs not a number", nullptr, release + "--jobs many", 2,
         "--jobs wants a number of disks zipped at once, not \"many\""},
        {"name too long", nullptr, release + "--inner toolongname", 2,
         "--inner is at most 8 characters"},
        {"no names", nullptr, "", 2, "No inner file name"},
        {"volume size the archiver lacks", nullptr, release + "--archiver arj --volume-size 2880",
         2, "none of this archiver's sizes: 1440kb"},
        {"release notes with a zero byte",
         [](ZembraPackTest& test) {
             writeFile(test.dir_ / "notes.txt",
                       std::string("one\r\ntwo\r\nthr\0ee\r\nfour\r\n", 21));
         },
         release + "--release-notes " + (dir_ / "notes.txt").string(), 1,
         "The release notes " + (dir_ / "notes.txt").string() + " hold a zero byte in line 3"},
        {"installation notes with a zero byte",
         [](ZembraPackTest& test) {
             // Here the zero byte is the very first of five bytes, the edge of the line count: no
             // line end comes before it, and the line is still 1, not 0.
             writeFile(test.dir_ / "install.txt", std::string("\0one\n", 5));
         },
         release + "--install-notes " + (dir_ / "install.txt").string(), 1,
         "The installation notes " + (dir_ / "install.txt").string() +
             " hold a zero byte in line 1"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.setUp) {
            c.setUp(*this);
        }
        // The PATH is cut down to the system's folders for all cases, so that the one with rar
        // does not find a copy installed elsewhere by the user.
        CommandResult result = pack(c.arguments, "PATH=/usr/bin:/bin ");
        EXPECT_EQ(result.status, c.status) << result.output;
        EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
        // Checked after each case, not once at the end, so a failure that left something behind is
        // reported under its own name.
        EXPECT_TRUE(filesIn(dir_ / "base").empty());
        // Takes back what the case with the missing template stored. Otherwise the cases after it
        // would run with that template too and could fail for its reason instead of their own.
        storeSetting("cleanNFO", "clean/tolvane98.nfo");
    }
}

// "-" reads the notes from standard input, as other tools read a file.
TEST_F(ZembraPackTest, ReleaseNotesFromStandardInput) {
    writeTree(dir_ / "source", {{"a.txt", "a"}});
    // A pipe can be read only once, so each of the two runs has a printf of its own. The dry run
    // shows that reading the notes this way works without making a release.
    CommandResult result = pack("--release-name 'Some Great Tool Pro' --release-notes - --dry-run",
                                "printf 'Notes from a pipe\\r\\n' | ");
    EXPECT_EQ(result.status, 0) << result.output;
    result = pack("--release-name 'Some Great Tool Pro' --archiver arj --yes --release-notes -",
                  "printf 'Notes from a pipe\\r\\n' | ");
    ASSERT_EQ(result.status, 0) << result.output;
    // The pattern is quoted so that unzip matches it against the members and the shell does not
    // expand it. It fits the release's NFO and the additional file, both of which are printed.
    const CommandResult nfo =
        runCommand("unzip -p " + shellQuoted((target() / "vlt-sg01.zip").string()) + " '*.nfo'");
    EXPECT_NE(nfo.output.find("Notes from a pipe"), std::string::npos) << nfo.output;
    // One standard input cannot feed both kinds of notes, so asking for it twice is a wrong
    // command line, status 2.
    EXPECT_EQ(pack("--release-name x --release-notes - --install-notes -").status, 2);
}

// An additional file that exists but is not a regular file is named as what it is.
TEST_F(ZembraPackTest, AnAdditionalFileThatIsNotARegularFileIsNamedAsWhatItIs) {
    writeTree(dir_ / "source", {{"a.txt", "a"}});
    // Opening a FIFO that nobody writes to blocks, and /dev/zero has no end. A run that began to
    // read either before looking at its kind would hang here instead of giving the message.
    const fs::path fifo = dir_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::pair<std::string, std::string> cases[] = {
        {"/dev/zero", "/dev/zero (is a device, not a regular file)"},
        {fifo.string(), fifo.string() + " (is a FIFO (named pipe), not a regular file)"},
    };
    for (const auto& [file, message] : cases) {
        SCOPED_TRACE(file);
        storeSetting("otherFile", file);
        // The base folder is made anew, so a target folder left by the first case cannot influence
        // the second.
        fs::remove_all(dir_ / "base");
        fs::create_directories(dir_ / "base");
        CommandResult result = pack("--release-name 'Some Great Tool Pro' --archiver arj --yes");
        EXPECT_EQ(result.status, 1) << result.output;
        EXPECT_NE(result.output.find(message), std::string::npos) << result.output;
        EXPECT_EQ(result.output.find("no such file"), std::string::npos) << result.output;
    }
}

// A store that another program holds locked: the run says so with SQLite's reason, and the
// private copy's temporary folder is gone again.
TEST_F(ZembraPackTest, ASettingsStoreLockedByAnotherProgramIsReportedWithTheReason) {
    writeTree(dir_ / "source", {{"a.txt", "a"}});
    // A temporary folder used by this run alone: whatever is found in it afterwards was left by
    // the run.
    const fs::path tmp = dir_ / "tmp";
    fs::create_directories(tmp);
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(settingsFile().c_str(), &holder), SQLITE_OK);
    // EXCLUSIVE takes the lock at BEGIN and not at a first write, so the store is surely locked
    // before the program starts.
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    CommandResult result = pack("--release-name 'Some Great Tool Pro' --yes",
                                "TMPDIR=" + shellQuoted(tmp.string()) + " ");
    // The lock is held until the run has ended and is given up before the results are looked at.
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_NE(result.output.find("Cannot read the settings file " + settingsFile() +
                                 ": database is locked"),
              std::string::npos)
        << result.output;
    EXPECT_TRUE(filesIn(tmp).empty()) << "left in TMPDIR: " << filesIn(tmp).size();
    EXPECT_TRUE(fs::is_empty(tmp));
    EXPECT_TRUE(filesIn(dir_ / "base").empty());
}

// What would write outside the target folder, pack the release into itself, let the other
// options take over the archive, or mix up the ZIPs' members is refused before anything is
// made, with the reason; the same with --dry-run. Nothing anywhere changes.
TEST_F(ZembraPackTest, RunsThatWouldHarmTheFoldersAreRefusedWithTheReason) {
    writeTree(dir_ / "source", {{"vlt-r.txt", "source file"}, {"sub/b.txt", "b"}});
    writeTree(dir_ / "victimdir", {{"victim.txt", "keep"}, {"vlt-sgtp.arj", "not ours"}});
    writeFile(dir_ / "afile", "a file, not a folder");
    fs::create_directories(dir_ / "base" / "Holder" / "src");
    writeFile(dir_ / "base" / "Holder" / "src" / "h.txt", "held");
    // A folder with the name of a volume, for the last case. It is there during all the others
    // too, so those that use the default target must still print their own reason.
    fs::create_directories(target() / "vlt-sgtp.a01");
    fs::create_directories(dir_ / "extra");
    // The additional file is packed into the ZIPs beside the NFO, the file_id.diz and a volume.
    // Each of these three bears the name of one of them, so two members would share a name.
    for (const char* name : {"tolvane98.nfo", "file_id.diz", "vlt-sgtp.a01"}) {
        writeFile(dir_ / "extra" / name, "additional");
    }
    // With --yes the run cannot end at the question about an existing folder, so a refusal has to
    // come from the checks under test.
    const std::string release = "--archiver arj --yes --release-name 'Some Great Tool Pro' ";
    const std::string oneName = "The target folder must be one folder name inside the base folder";
    // An empty otherFile means the usual additional file. Its default value lets the rows that are
    // not about that file leave it out.
    struct Case {
        std::string arguments;
        std::string message;
        std::string otherFile = "";
    };
    // The target and the source may not overlap in any of three ways: be the same folder, the
    // target inside the source, or the source inside the target. Each has a case of its own. The
    // name with a line break comes from $(printf ...), which drops line ends only at the end of
    // its output and so keeps the one in the middle.
    const Case cases[] = {
        {"--target ../victimdir", oneName},
        {"--target ../../victimdir", oneName},
        {"--target ..", oneName},
        {"--target .", oneName},
        {"--target \"$(printf 'Rel\\nX')\"", oneName},
        {"--base " + dir_.path().string() + " --target source",
         "The target directory " + (dir_ / "source").string() + "/ is the source folder"},
        {"--base " + (dir_ / "source").string() + " --target Rel",
         "lies inside the source folder " + (dir_ / "source").string() + "/"},
        {"--target Holder --source " + (dir_ / "base" / "Holder" / "src").string(),
         "holds the source folder " + (dir_ / "base" / "Holder" / "src").string() + "/"},
        {"--base " + (dir_ / "afile").string(),
         "The base folder " + (dir_ / "afile").string() + "/ is not a folder."},
        {"--options notes", "The other options hold \"notes\", which is not a switch"},
        {"--options '\"'", "The other options hold a double quote (\") without its pair"},
        {"--options '-jm \" *'", "The other options hold a double quote (\") without its pair"},
        {"--options /etc",
         "The other options hold \"/etc\", which the archiver here takes as a "
         "file to pack"},
        {"", "is named like the NFO (tolvane98.nfo)", (dir_ / "extra" / "tolvane98.nfo").string()},
        {"", "is named like the file_id.diz (file_id.diz)",
         (dir_ / "extra" / "file_id.diz").string()},
        {"", "is named like a volume of the inner package (vlt-sgtp.a01)",
         (dir_ / "extra" / "vlt-sgtp.a01").string()},
        // A folder where the release writes a volume stops the run.
        {"", "holds vlt-sgtp.a01, which is not a file"},
    };
    const Tree before = readTree(dir_.path());
    for (const Case& c : cases) {
        for (const char* dryRun : {"", "--dry-run "}) {
            SCOPED_TRACE(dryRun + c.arguments);
            storeSetting("otherFile",
                         c.otherFile.empty() ? (dir_ / "brask98.nfo").string() : c.otherFile);
            // Taken after storeSetting(), which may itself change registry.sqlite. What differs
            // from here on was done by the run.
            const Tree settled = readTree(dir_.path());
            CommandResult result = pack(dryRun + release + c.arguments);
            EXPECT_EQ(result.status, 1) << result.output;
            EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
            EXPECT_EQ(result.output.find("Running arj"), std::string::npos) << result.output;
            // Compared inside EXPECT_TRUE, so a mismatch does not print the contents of both
            // trees.
            EXPECT_TRUE(readTree(dir_.path()) == settled);
        }
    }
    storeSetting("otherFile", (dir_ / "brask98.nfo").string());
    const Tree after = readTree(dir_.path());
    // The same number of entries, and below each old name with its old content: together they rule
    // out added, removed and changed files. The settings file is left out of the comparison
    // because the test itself wrote to it for each case.
    EXPECT_EQ(after.size(), before.size());
    for (const auto& [name, content] : before) {
        if (name != "registry.sqlite") {
            EXPECT_EQ(after.at(name), content) << name;
        }
    }
    EXPECT_EQ(filesIn(target()), std::vector<std::string>{"vlt-sgtp.a01"});
}

TEST_F(ZembraPackTest, AnExistingTargetDirectoryNeedsYes) {
    writeTree(dir_ / "source", {{"a.txt", "a"}});
    fs::create_directories(target());
    const std::string release = "--archiver arj --release-name 'Some Great Tool Pro'";
    // Without --yes and without a terminal the question answers itself: the output shows it
    // followed by "no", the run ends with status 1 and the folder stays empty.
    CommandResult refused = pack(release);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.output.find("already exists (or cannot be created). Continue? no"),
              std::string::npos)
        << refused.output;
    EXPECT_TRUE(filesIn(target()).empty());

    CommandResult accepted = pack(release + " --yes");
    EXPECT_EQ(accepted.status, 0) << accepted.output;
    EXPECT_EQ(filesIn(target()), std::vector<std::string>{"vlt-sg01.zip"});
}

// A release of 4 disks made again as 2 into the same target: the question names the earlier
// disks, --yes removes them first, and nothing else in the folder is touched.
TEST_F(ZembraPackTest, EarlierDisksInTheTargetAreNamedAndRemovedOnYes) {
    const std::string release = "--archiver arj --release-name 'Some Great Tool Pro'";
    // Three volumes of 1440 kB hold at most 4,423,680 bytes, so 5,000,000 random bytes need a
    // fourth. The 2,000,000 bytes packed later need two, which leaves disks 3 and 4 as the ones
    // that must disappear.
    writeTree(dir_ / "source", {{"big.bin", randomBytes(5'000'000, 1)}});
    ASSERT_EQ(pack(release).status, 0);
    ASSERT_EQ(filesIn(target()), (std::vector<std::string>{"vlt-sg01.zip", "vlt-sg02.zip",
                                                           "vlt-sg03.zip", "vlt-sg04.zip"}));
    // The user's files, named like the release's but not names it makes.
    // (Names the release check takes for broken release files are in the model's test.)
    const std::vector<std::string> mine = {
        "keep.txt",     "vlt-sg.txt",      "vlt-sgtp",         "vlt-sgtp.txt",
        "vlt-sgtp.doc", "vlt-sgtp.tar.gz", "vlt-sgtp.arj.bak", "vlt-sgtp.a01.old",
        "vlt-sgtp.nfo", "vlt-sg.sfv.txt"};
    for (const std::string& name : mine) {
        writeFile(target() / name, "mine");
    }
    // A stale volume of this release and our own leftovers go.
    writeFile(target() / "vlt-sgtp.a07", "stale volume");
    writeFile(target() / "ZTW-vlt-sg01.zip-Ab12Cd", "partial ZIP");
    writeFile(target() / "ARJTEMP.$00", "arj's temporary file");

    fs::remove_all(dir_ / "source");
    writeTree(dir_ / "source", {{"big.bin", randomBytes(2'000'000, 2)}});
    // The names are listed in byte order, capitals before small letters and digits before letters:
    // ARJTEMP and ZTW- come first, and vlt-sg04.zip stands before vlt-sgtp.a07.
    const std::string earlier =
        "It holds files of an earlier release, which are removed once the new volumes are made: "
        "ARJTEMP.$00, ZTW-vlt-sg01.zip-Ab12Cd, vlt-sg01.zip, vlt-sg02.zip, vlt-sg03.zip, "
        "vlt-sg04.zip, vlt-sgtp.a07.";
    CommandResult refused = pack(release);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(
        refused.output.find("already exists (or cannot be created). Continue? " + earlier + " no"),
        std::string::npos)
        << refused.output;
    // The refused run removed nothing: the four disks, the three leftovers and the user's files
    // are all still there.
    EXPECT_EQ(filesIn(target()).size(), 4u + 3u + mine.size());

    CommandResult accepted = pack(release + " --yes");
    EXPECT_EQ(accepted.status, 0) << accepted.output;
    EXPECT_NE(accepted.output.find(earlier + " yes"), std::string::npos) << accepted.output;
    // What must remain is the user's files and the two new disks. It is sorted because filesIn()
    // is compared as an ordered list.
    std::vector<std::string> left = mine;
    left.insert(left.end(), {"vlt-sg01.zip", "vlt-sg02.zip"});
    std::sort(left.begin(), left.end());
    EXPECT_EQ(filesIn(target()), left);
    for (const std::string& name : mine) {
        EXPECT_EQ(readFile(target() / name), "mine") << name;
    }
}

// The release that comes out of the disks in target: the volumes taken out of the ZIPs and
// extracted by the real arj.
Tree unpackRelease(const fs::path& target, const fs::path& work) {
    // The volumes go into work and the extracted files into work/tree, so the volumes do not show
    // up in the returned tree. Nothing is cleared first, so callers pass a folder not used before.
    // Otherwise files of an earlier extraction would be returned as well.
    fs::create_directories(work / "tree");
    for (const std::string& zip : filesIn(target)) {
        if (zip.ends_with(".zip")) {
            // Takes the first member for the volume, the order in which the release is packed.
            // Files other than ZIPs, such as the SFV, are passed over.
            const std::string volume = zipNames(target / zip).front();
            writeFile(work / volume, zipMember(target / zip, volume));
        }
    }
    const CommandResult extract = runCommand("cd " + shellQuoted((work / "tree").string()) +
                                             " && arj x -v -y ../vlt-sgtp.arj");
    // An EXPECT, so after a failed extraction the function still returns what there is and the
    // caller's comparison reports the difference as well.
    EXPECT_EQ(extract.status, 0) << extract.output;
    return readTree(work / "tree");
}

// Nothing of a finished release goes before the new volumes are whole: a failing archiver
// leaves it as it was, and a work folder left by a killed run is cleared by the next one.
TEST_F(ZembraPackTest, AFailedRunLeavesTheEarlierReleaseAsItWas) {
    const std::string release = "--archiver arj --sfv --release-name 'Some Great Tool Pro' ";
    const Tree tree = {{"a.bin", randomBytes(1'600'000, 1)}, {"b.txt", "b"}};
    writeTree(dir_ / "source", tree);
    ASSERT_EQ(pack(release).status, 0);
    // Names and contents of the finished release, taken before the failing run, so that a disk
    // rewritten under the same name would be noticed too.
    const Tree finished = readTree(target());
    ASSERT_EQ(filesIn(target()),
              (std::vector<std::string>{"vlt-sg.sfv", "vlt-sg01.zip", "vlt-sg02.zip"}));

    // arj fails on an empty source.
    fs::remove_all(dir_ / "source");
    fs::create_directories(dir_ / "source");
    // The failed run keeps its log; it goes with the test's folder.
    CommandResult failed =
        pack(release + "--yes", "TMPDIR=" + shellQuoted(dir_.path().string()) + " ");
    EXPECT_EQ(failed.status, 1) << failed.output;
    EXPECT_NE(failed.output.find("arj.exe ended with exit status"), std::string::npos)
        << failed.output;
    EXPECT_EQ(readTree(target()), finished);
    EXPECT_EQ(filesIn(target()),
              (std::vector<std::string>{"vlt-sg.sfv", "vlt-sg01.zip", "vlt-sg02.zip"}));
    // Beyond the unchanged bytes, the earlier release must still extract to its source, which by
    // now has been removed from the source folder.
    EXPECT_TRUE(unpackRelease(target(), dir_ / "first") == tree);

    // What a run killed while the archiver wrote leaves behind.
    fs::create_directories(target() / ".zembra-work");
    writeFile(target() / ".zembra-work" / "vlt-sgtp.arj", "cut short");
    writeFile(target() / ".zembra-work" / "ARJTEMP.$00", "arj's temporary file");
    const Tree smaller = {{"c.txt", "c"}};
    writeTree(dir_ / "source", smaller);
    CommandResult again = pack(release + "--yes");
    EXPECT_EQ(again.status, 0) << again.output;
    // The new source fits on one disk, so the second ZIP of the earlier release must be gone, and
    // with it the work folder with the volume that was cut short.
    EXPECT_EQ(filesIn(target()), (std::vector<std::string>{"vlt-sg.sfv", "vlt-sg01.zip"}));
    EXPECT_TRUE(unpackRelease(target(), dir_ / "second") == smaller);
}

// A run killed after the real arj made its volumes, before they moved in: the finished
// release stays byte for byte, the folder does not pass zembra-check while the killed run's
// work folder is there, and the next run clears it and makes the new release.
TEST_F(ZembraPackTest, ARunKilledAfterTheArchiverLeavesTheEarlierReleaseWhole) {
    // No additional file, since its .nfo would be a second NFO in each ZIP, and zembra-check has
    // to accept the release at the end.
    storeSetting("otherFile", "");
    const std::string release = "--archiver arj --sfv --release-name 'Some Great Tool Pro' --yes ";
    const Tree first = {{"a.bin", randomBytes(1'600'000, 1)}};
    writeTree(dir_ / "source", first);
    ASSERT_EQ(pack(release).status, 0);
    const Tree finished = readTree(target());

    // arj itself, then the run is killed while it waits for it.
    const fs::path programs = dir_ / "programs";
    fs::create_directories(programs);
    const fs::path ready = dir_ / "arj-done";
    // The script calls arj by its full path, as its own folder comes first in PATH and it would
    // otherwise call itself. The process numbers go to another file that is then renamed, so
    // arj-done appears only when complete. exec puts sleep in place of the shell under the same
    // number, so killing $$ ends the sleeper.
    writeFile(programs / "arj", "#!/bin/sh\n/usr/bin/arj \"$@\"\necho $PPID $$ > " +
                                    shellQuoted((dir_ / "pids").string()) + "\nmv " +
                                    shellQuoted((dir_ / "pids").string()) + " " +
                                    shellQuoted(ready.string()) + "\nexec sleep 100000\n");
    fs::permissions(programs / "arj", fs::perms::owner_all);
    const Tree second = {{"b.bin", randomBytes(1'600'000, 2)}, {"c.txt", "c"}};
    fs::remove_all(dir_ / "source");
    writeTree(dir_ / "source", second);
    // A killed run cannot remove its archiver's log: it goes with the test's folder.
    std::thread run([&] {
        // pack() returns only when the program has ended, so it runs in a thread of its own while
        // the test waits for the moment to kill it. The result is dropped: the run is meant to
        // die.
        pack(release, "TMPDIR=" + shellQuoted(dir_.path().string()) +
                          " PATH=" + shellQuoted(programs.string()) + ":$PATH ");
    });
    // Once this file exists, arj has finished its volumes and zembra-pack still waits for the
    // script, as that has gone on to sleep.
    while (!fs::exists(ready)) {
        std::this_thread::yield();
    }
    std::istringstream pids(readFile(ready));
    pid_t zembraPack = 0;
    pid_t archiver = 0;
    pids >> zembraPack >> archiver;
    // A process number of 0 would make kill() signal the test's whole process group, so a failed
    // read must not get as far as the next line.
    ASSERT_GT(zembraPack, 0);
    ::kill(zembraPack, SIGKILL);
    // SIGKILL ended zembra-pack alone. The sleeping archiver is a separate process and is killed
    // by its own number in the next line.
    run.join();
    ::kill(archiver, SIGKILL);

    Tree now = readTree(target());
    // Leaves out what the killed run could not clean up, whose names begin with ".zembra-", and
    // compares the rest with the finished release.
    std::erase_if(now, [](const auto& file) { return file.first.starts_with(".zembra-"); });
    EXPECT_TRUE(now == finished) << "the finished release is as it was";
    EXPECT_TRUE(fs::exists(target() / ".zembra-work" / "vlt-sgtp.arj"));
    // zembra-check is taken from the folder that holds the zembra-pack under test.
    const std::string check =
        shellQuoted((fs::path(ZEMBRA_PACK).parent_path() / "zembra-check").string()) + " " +
        shellQuoted(target().string());
    CommandResult checked = runCommand(check);
    EXPECT_EQ(checked.status, 1) << checked.output;
    EXPECT_NE(checked.output.find(".zembra-work"), std::string::npos) << checked.output;

    // This run has the ordinary PATH again, so it uses the real arj and can finish.
    CommandResult again = pack(release);
    EXPECT_EQ(again.status, 0) << again.output;
    EXPECT_EQ(filesIn(target()),
              (std::vector<std::string>{"vlt-sg.sfv", "vlt-sg01.zip", "vlt-sg02.zip"}));
    EXPECT_TRUE(unpackRelease(target(), dir_ / "unpacked") == second);
    EXPECT_EQ(runCommand(check).status, 0);
}

// One run at a time per target folder: a run that finds the folder held says by whom and
// waits (or stops with --no-wait), and two runs that raced into one target leave one whole
// release, never a mix of both.
TEST_F(ZembraPackTest, RunsIntoOneTargetTakeTurns) {
    const Tree tree = {{"a.bin", randomBytes(3'000'000, 1)}, {"b.txt", "b"}};
    writeTree(dir_ / "source", tree);
    fs::create_directories(target());
    // No additional file: zembra-check would take it for a second NFO.
    storeSetting("otherFile", "");
    const std::string release = "--archiver arj --release-name 'Some Great Tool Pro' --yes ";
    // The test takes the lock itself, so both runs are sure to meet a held folder and the outcome
    // does not depend on which starts first.
    std::unique_ptr<TargetLock> held = TargetLock::lock(target().string() + "/");
    // Stops at "since ", because the time after it is not known to the test. The process number is
    // that of this test program, which holds the lock.
    const std::string holder = "is in use by another release run (zembra_pack_test, process " +
                               std::to_string(::getpid()) + ", since ";

    CommandResult refused = pack(release + "--no-wait");
    EXPECT_EQ(refused.status, 1) << refused.output;
    EXPECT_NE(refused.output.find(holder), std::string::npos) << refused.output;
    EXPECT_NE(refused.output.find("Stopped (--no-wait)."), std::string::npos) << refused.output;
    // The refused run made nothing. The one file in the folder belongs to the lock the test still
    // holds.
    EXPECT_EQ(filesIn(target()), std::vector<std::string>{".zembra-lock"});

    // Both runs wait for the test's lock, then for each other.
    std::atomic<int> status[2] = {-1, -1};
    std::vector<std::thread> runs;
    for (int i = 0; i < 2; ++i) {
        // Each run writes to a file of its own, since runCommand() hands over the output only at
        // the end and the test has to read it while the run waits.
        const std::string output = (dir_ / ("run" + std::to_string(i) + ".out")).string();
        // The thread outlives this turn of the loop, so the number and the strings are captured by
        // value. Only the status array, which lives until the threads are joined, is captured by
        // reference.
        runs.emplace_back([this, &status, i, release, output] {
            status[i] = pack(release + "> " + shellQuoted(output) + " 2>&1").status;
        });
    }
    for (int i = 0; i < 2; ++i) {
        const fs::path output = dir_ / ("run" + std::to_string(i) + ".out");
        // Polled until each says it waits; the test asserts nothing about how long.
        while (status[i] < 0 &&
               (!fs::exists(output) ||
                readFile(output).find("Waiting until it is done") == std::string::npos)) {
            // The loop also ends when the status is no longer -1, so a run that failed early does
            // not keep the test waiting for a message that will not come.
            std::this_thread::yield();
        }
        EXPECT_NE(readFile(output).find(holder), std::string::npos) << readFile(output);
    }
    // Only now can either run go on. One gets the folder and the other waits for it in turn.
    held.reset();
    for (std::thread& run : runs) {
        run.join();
    }
    for (int i = 0; i < 2; ++i) {
        const std::string output = readFile(dir_ / ("run" + std::to_string(i) + ".out"));
        EXPECT_EQ(status[i], 0) << output;
        EXPECT_NE(output.find("release made and checked: 3 ZIPs"), std::string::npos) << output;
    }
    // One run's whole release; the lock and the work folder are gone.
    EXPECT_EQ(filesIn(target()),
              (std::vector<std::string>{"vlt-sg01.zip", "vlt-sg02.zip", "vlt-sg03.zip"}));
    // The extracted tree proves that the three ZIPs belong together: volumes from two different
    // runs would not extract to the whole source.
    EXPECT_TRUE(unpackRelease(target(), dir_ / "unpacked") == tree);
    CommandResult check =
        runCommand(shellQuoted((fs::path(ZEMBRA_PACK).parent_path() / "zembra-check").string()) +
                   " " + shellQuoted(target().string()));
    EXPECT_EQ(check.status, 0) << check.output;
}

// Regression: Ctrl-C also killed the archiver (same process group, default handlers) and was
// reported as "exit status -1"; SIGTERM left the settings copy behind.
// Ctrl-C while the disks are zipped, then --resume: the finished disks are proven and the
// volumes left zipped as the disks they are, giving the release an uninterrupted run gives
// (the same ZIPs and members, the same NFO and file_id.diz; the volumes differ only in the
// times ARJ writes, so they are proven by extracting the whole set).
TEST_F(ZembraPackTest, AnInterruptedReleaseGoesOnWithResume) {
    // Four volumes of 1440 kB hold at most 5,898,240 bytes, so the 6,000,000 random bytes need at
    // least five. An interruption at disk 2 therefore leaves volumes still to be zipped.
    const Tree tree = {{"setup.exe", randomBytes(3'000'000, 1)},
                       {"data/level one.dat", randomBytes(3'000'000, 2)}};
    writeTree(dir_ / "source", tree);
    // The fixed Date tag keeps the NFOs of separate runs comparable, and --jobs 1 zips one disk at
    // a time, so the first is finished when the second is announced.
    const std::string release =
        "--archiver arj --release-name 'Some Great Tool Pro' --tag Date=12/21/98 --jobs 1 ";
    // The uninterrupted release, in another base folder.
    fs::create_directories(dir_ / "base2");
    CommandResult whole =
        runCommand(shellQuoted(ZEMBRA_PACK) + " --settings-file " + shellQuoted(settingsFile()) +
                   " --source " + shellQuoted((dir_ / "source").string()) + " --base " +
                   shellQuoted((dir_ / "base2").string()) + " " + release);
    ASSERT_EQ(whole.status, 0) << whole.output;
    const fs::path wholeTarget = dir_ / "base2" / "Some.Great.Tool.Pro-VLT";

    // INT can be caught, so the program can tidy up and end by itself. KILL cannot, so it shows
    // what a sudden end leaves behind.
    for (const char* signal : {"INT", "KILL"}) {
        SCOPED_TRACE(signal);
        // The second signal starts without a target, and without the volumes unpacked for the
        // first, which could hide one that is missing.
        fs::remove_all(target());
        fs::remove_all(dir_ / "unpacked");

        // Stopped once disk 2 is being zipped: zembra-pack's output is read line by line.
        const fs::path lines = dir_ / "lines";
        fs::remove(lines);
        ::mkfifo(lines.c_str(), 0600);
        const std::string packCommand = shellQuoted(ZEMBRA_PACK) + " --settings-file " +
                                        shellQuoted(settingsFile()) + " --source " +
                                        shellQuoted((dir_ / "source").string()) + " --base " +
                                        shellQuoted((dir_ / "base").string()) + " " + release;
        // The program writes into the FIFO in the background and the loop reads it line by line,
        // so the signal goes out when disk 2 is announced. $sent is appended to the line before
        // matching: once it is 1, the text no longer ends in vlt-sg02.zip and the signal is not
        // sent again. "wait" then fetches the exit status of the program.
        CommandResult interrupted = runCommand(
            packCommand + " > " + shellQuoted(lines.string()) + " 2>&1 & pid=$!; sent=; " +
            "while IFS= read -r line; do echo \"$line\"; case \"$line$sent\" in *vlt-sg02.zip) "
            "sent=1; kill -" +
            std::string(signal) + " $pid;; esac; done < " + shellQuoted(lines.string()) +
            "; wait $pid; echo \"status $?\"");
        // After INT the program ends by itself with status 1. After KILL the shell reports 128 + 9
        // = 137.
        ASSERT_NE(interrupted.output.find(std::string("status ") +
                                          (signal == std::string("INT") ? "1\n" : "137\n")),
                  std::string::npos)
            << interrupted.output;
        std::vector<std::string> left = filesIn(target());
        // Counts finished disks only. Names that begin with ZTW- are ZIPs still being written.
        const auto zipped = std::count_if(left.begin(), left.end(), [](const std::string& n) {
            return n.ends_with(".zip") && !n.starts_with("ZTW-");
        });
        ASSERT_GE(zipped, 1) << interrupted.output;
        // More entries than finished ZIPs means that something is left to go on with. Otherwise
        // the resumed run would prove nothing.
        ASSERT_LT(zipped, static_cast<long>(left.size()))
            << "volumes are left: " << interrupted.output;

        CommandResult resumed = pack("--resume " + release);
        ASSERT_EQ(resumed.status, 0) << resumed.output;
        // Killed before the first volume went, the release is zipped whole again; else the
        // finished disks are proven and kept.
        const bool firstVolumeGone =
            std::find(left.begin(), left.end(), "vlt-sgtp.arj") == left.end();
        if (signal == std::string("INT")) {
            EXPECT_TRUE(firstVolumeGone) << "a Ctrl-C lets the finished disks' volumes go";
        }
        // Compares two yes-or-no values: the question about going on must be printed exactly when
        // the first volume is gone, and must be absent when it is still there.
        EXPECT_EQ(resumed.output.find("Go on: prove the finished disks and zip the volumes left? "
                                      "yes (--resume)") != std::string::npos,
                  firstVolumeGone)
            << resumed.output;

        ASSERT_EQ(filesIn(target()), filesIn(wholeTarget)) << "nothing else is left";
        const fs::path unpacked = dir_ / "unpacked";
        fs::create_directories(unpacked / "tree");
        for (const std::string& zip : filesIn(target())) {
            SCOPED_TRACE(zip);
            expectIndependentReadersAccept(target() / zip);
            const ZipContents mine = zipContents(target() / zip);
            const ZipContents theirs = zipContents(wholeTarget / zip);
            ASSERT_EQ(mine.names, theirs.names);
            for (const std::string& name : mine.names) {
                // Volumes are compared by size here and written out for the extraction below,
                // which proves their content. Members other than volumes must be equal byte for
                // byte.
                if (name.starts_with("vlt-sgtp.")) {
                    EXPECT_EQ(mine.members.at(name).size(), theirs.members.at(name).size());
                    writeFile(unpacked / name, mine.members.at(name));
                } else {
                    EXPECT_EQ(mine.members.at(name), theirs.members.at(name)) << name;
                }
            }
        }
        CommandResult extract = runCommand("cd " + shellQuoted((unpacked / "tree").string()) +
                                           " && arj x -v -y ../vlt-sgtp.arj");
        EXPECT_EQ(extract.status, 0) << extract.output;
        EXPECT_EQ(readTree(unpacked / "tree"), tree);

        // A target holding a finished release has nothing to go on with.
        CommandResult again = pack("--resume " + release);
        // After the successful resume the target holds a complete release, so a second --resume is
        // refused with status 1 and does not pack it again.
        EXPECT_EQ(again.status, 1) << again.output;
    }
}

TEST_F(ZembraPackTest, AnInterruptWhileTheArchiverRunsStopsItAndSaysSo) {
    writeTree(dir_ / "source", {{"a.txt", "a"}});
    for (const char* signal : {"INT", "TERM"}) {
        SCOPED_TRACE(signal);
        const fs::path programs = dir_ / "programs";
        const fs::path temporary = dir_ / "tmp";
        fs::remove_all(programs);
        fs::remove_all(temporary);
        fs::create_directories(programs);
        fs::create_directories(temporary);
        // The archiver signals zembra-pack, its parent, and waits until it is stopped.
        writeFile(programs / "rar",
                  std::string("#!/bin/sh\nkill -") + signal + " $PPID\nsleep 60\necho survived\n");
        // The script has to be executable, or the search through PATH would not take it for a
        // program.
        fs::permissions(programs / "rar", fs::perms::owner_all);
        CommandResult result = pack("--yes --archiver rar --release-name 'Some Great Tool Pro'",
                                    "TMPDIR=" + shellQuoted(temporary.string()) + " PATH=" +
                                        shellQuoted(programs.string()) + ":/usr/bin:/bin ");
        // The interrupted run ends by itself with status 1. A process that died of the signal
        // would show as 128 plus its number, 130 for INT or 143 for TERM.
        EXPECT_EQ(result.status, 1) << result.output;
        EXPECT_NE(result.output.find("zembra-pack: interrupted while rar.exe ran"),
                  std::string::npos)
            << result.output;
        EXPECT_EQ(result.output.find("exit status"), std::string::npos) << result.output;
        // The copy of the settings must be gone after either signal. A log of the archiver may
        // remain, but it must not hold "survived", which the script prints only if it is left to
        // run on after its sleep.
        for (const std::string& name : filesIn(temporary)) {
            EXPECT_FALSE(name.starts_with("zembra-pack-")) << "settings copy left: " << name;
            if (name.starts_with("zembra-process-")) {
                EXPECT_EQ(readFile(temporary / name).find("survived"), std::string::npos);
            }
        }
    }
}

TEST_F(ZembraPackTest, AnUnwritableBaseFolderIsRefusedBeforeAnythingIsMade) {
    writeTree(dir_ / "source", {{"a.txt", "a"}});
    // The files must be readable by the user who runs the command.
    fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read |
                                     fs::perms::others_exec);
    // The other user needs only to read the settings. The base folder below can be entered and
    // listed but not written, which is the one obstacle this run is meant to meet.
    fs::permissions(dir_ / "registry.sqlite", fs::perms::owner_read | fs::perms::owner_write |
                                                  fs::perms::group_read | fs::perms::others_read);
    fs::permissions(dir_ / "base", fs::perms::owner_read | fs::perms::owner_exec |
                                       fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
    // Permissions do not stop root; run as nobody then.
    const std::string asUser =
        ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    CommandResult result = runCommand(asUser + shellQuoted(ZEMBRA_PACK) + " --settings-file " +
                                      shellQuoted(settingsFile()) + " --source " +
                                      shellQuoted((dir_ / "source").string()) + " --base " +
                                      shellQuoted((dir_ / "base").string()) +
                                      " --archiver arj --release-name 'Some Great Tool Pro'");
    EXPECT_EQ(result.status, 1) << result.output;
    // The message names the base folder, not the target inside it, and gives the system's own
    // reason in brackets.
    EXPECT_NE(result.output.find("Cannot write into the base folder " + (dir_ / "base").string() +
                                 " (Permission denied)"),
              std::string::npos)
        << result.output;
    EXPECT_TRUE(filesIn(dir_ / "base").empty());
}

}  // namespace
}  // namespace zembra::test
