// zembra-pack run as a program: a release with the real arj, the plan of a dry run, and the
// failures, each with its message and a non-zero exit that leaves nothing half-made.
#include <gtest/gtest.h>
#include <unistd.h>

#include "info/tag_list.h"
#include "packaging/packaging_test_support.h"
#include "packaging/release_names.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "settings/reg_storage.h"
#include "support/test_support.h"

namespace zembra::test {
namespace {

namespace fs = std::filesystem;

// Runs the program against a settings file of its own, so no user's settings influence the result.
// The members are public because the setUp functions in FailureCase reach them through a reference
// to the fixture.
class ZembraPackTest : public ::testing::Test {
  public:
    // The store is closed at the end of the constructor, before the program opens the same file
    // from its own process. otherFile is given as a full path, and that file is why each ZIP of
    // the arj release also holds brask98.nfo.
    ZembraPackTest() {
        fs::create_directories(dir_ / "base");
        fs::create_directories(dir_ / "source");
        writeFile(dir_ / "brask98.nfo", "additional file\r\n");
        RegistryStore store(settingsFile());
        TRegStorage settings(store);
        Registry(store).openKey(kSettingsKey, true);
        settings.writeString("otherFile", (dir_ / "brask98.nfo").string());
    }

    std::string settingsFile() const { return (dir_ / "registry.sqlite").string(); }
    // The folder proposed for the release name "Some Great Tool Pro". It is not created here,
    // because a target that already exists makes the program ask before it goes on.
    fs::path target() const { return dir_ / "base" / "Some.Great.Tool.Pro-VLT"; }

    // Opens the store for this one write and closes it again, so the next run of the program reads
    // the new value from the file.
    void storeSetting(const std::string& name, const std::string& text) {
        RegistryStore store(settingsFile());
        TRegStorage(store).writeString(name, text);
    }

    // zembra-pack with the test's settings, the source and base folders, and more arguments.
    CommandResult pack(const std::string& arguments, const std::string& prefix = "") {
        // The prefix stands directly before the program's path, so it can set environment
        // variables for this run alone and must end with a space. The arguments come last, which
        // lets a test repeat --source with another value.
        return runCommand(prefix + shellQuoted(ZEMBRA_PACK) + " --settings-file " +
                          shellQuoted(settingsFile()) + " --source " +
                          shellQuoted((dir_ / "source").string()) + " --base " +
                          shellQuoted((dir_ / "base").string()) + " " + arguments);
    }

    TempDir dir_;
};

TEST_F(ZembraPackTest, MakesTheReleaseWithTheRealArj) {
    // Together about 3,000,000 random bytes, which hardly compress. Two disks of 1440 KB hold
    // 2,949,120 bytes, so a third is needed. The paths cover a space, nested folders and a file
    // without an extension.
    const Tree tree = {{"setup.exe", randomBytes(1'500'000, 1)},
                       {"data/level one.dat", randomBytes(1'500'000, 2)},
                       {"data/deeper/README", "no extension\n"}};
    writeTree(dir_ / "source", tree);
    writeFile(dir_ / "notes.txt", "Fast and small.\n");
    const std::string settingsBefore = readFile(settingsFile());
    const CalendarDate today = Clock::system().today();

    // The Date tag is fixed so that the NFO text can be compared. It does not affect the name of
    // the NFO copy, which uses today's date.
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
    // Stops here on a mismatch, because the loop below opens each of these ZIPs by name.
    ASSERT_EQ(filesIn(target()), zips);
    const fs::path unpacked = dir_ / "unpacked";
    fs::create_directories(unpacked / "tree");
    // Volumes are counted from 0 but ZIP names from 01, so disk 0 belongs to vlt-sg01.zip.
    for (int disk = 0; disk < 3; ++disk) {
        const fs::path zip = target() / zips[static_cast<size_t>(disk)];
        expectIndependentReadersAccept(zip);
        const std::string volume = "vlt-sgtp" + volumeExtension(Archiver::Arj, disk);
        // The order matters too: the archive volume comes first, then the NFO, the diz and the
        // additional file.
        EXPECT_EQ(zipNames(zip), (std::vector<std::string>{volume, "tolvane98.nfo", "file_id.diz",
                                                           "brask98.nfo"}));
        // All volumes are put into one folder under their own names, because arj looks for the
        // next volume beside the first.
        writeFile(unpacked / volume, zipMember(zip, volume));
    }
    const std::string nfo = zipMember(target() / zips[0], "tolvane98.nfo");
    EXPECT_NE(nfo.find("Some Great Tool Pro"), std::string::npos);
    EXPECT_NE(nfo.find("12/21/98"), std::string::npos);
    // The number of disks is known only once the archiver has finished, so 03 here shows that the
    // NFO was filled in after that.
    EXPECT_NE(nfo.find("Disks      : 03"), std::string::npos);
    EXPECT_NE(nfo.find("Fast and small."), std::string::npos);
    EXPECT_NE(zipMember(target() / zips[0], "file_id.diz").find("[xx/03]"), std::string::npos);
    // Extracts inside tree while the volumes lie one level up, so reading the folder back finds
    // only extracted files. -v carries on through the volumes and -y answers the questions.
    CommandResult extract = runCommand("cd " + shellQuoted((unpacked / "tree").string()) +
                                       " && arj x -v -y ../vlt-sgtp.arj");
    EXPECT_EQ(extract.status, 0) << extract.output;
    EXPECT_EQ(readTree(unpacked / "tree"), tree);

    const std::string copy =
        datedNfoFileName(today.year, today.month, today.day, "Some Great Tool Pro");
    // The copy goes into the base folder, not the release folder, and must be byte for byte the
    // NFO packed in the ZIPs.
    EXPECT_EQ(readFile(dir_ / "base" / copy), nfo);
    EXPECT_EQ(readFile(settingsFile()), settingsBefore) << "the settings are only read";
}

TEST_F(ZembraPackTest, RarThroughTheStandIn) {
    installStandInArchivers(dir_ / "programs");
    writeTree(dir_ / "source", {{"a.bin", randomBytes(2'000'000, 1)}});
    // No release name is given, so the inner, outer and target names must all be typed. The
    // 2,000,000 bytes need two volumes of 1440 KB.
    CommandResult result = pack(
        "--archiver rar --volume-size 1440 --compression 5 --outer rel "
        "--inner rel --target Rel",
        "PATH=" + shellQuoted((dir_ / "programs").string()) + ":$PATH ");
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(filesIn(dir_ / "base" / "Rel"), (std::vector<std::string>{"rel01.zip", "rel02.zip"}));
    // RAR's old naming calls the first volume .rar and starts numbering with the second, so disk 2
    // holds .r00.
    EXPECT_EQ(zipNames(dir_ / "base" / "Rel" / "rel02.zip").front(), "rel.r00");
}

TEST_F(ZembraPackTest, DryRunPrintsThePlanAndTouchesNothing) {
    // 4,000,000 bytes are more than one 2880 KB disk (2,949,120 bytes) and less than two, hence
    // the two ZIPs in the plan.
    writeTree(dir_ / "source", {{"a.bin", randomBytes(4'000'000, 1)}});
    const std::string settingsBefore = readFile(settingsFile());
    installStandInArchivers(dir_ / "programs");
    const std::string path = "PATH=" + shellQuoted((dir_ / "programs").string()) + ":$PATH ";
    CommandResult result = pack(
        "--dry-run --archiver ace --volume-size 2880kb --release-name 'Some Great Tool Pro'", path);
    ASSERT_EQ(result.status, 0) << result.output;
    const std::string targetText = target().string() + "/";
    // The elements of a braced list in a loop must share one type, so the plain literal is wrapped
    // in std::string to match the joined strings.
    for (const std::string& line :
         {"target directory: " + targetText,
          std::string("inner name: vlt-sgtp   outer name: vlt-sg"),
          "command line: ace.exe a -r -y -v2880 -m3  \"" + targetText + "vlt-sgtp.ace\" *",
          "  " + targetText + "vlt-sg01.zip", "  " + targetText + "vlt-sg02.zip"}) {
        // The added newline makes each text match up to the end of its line, so an extra switch or
        // a longer path would fail.
        EXPECT_NE(result.output.find(line + "\n"), std::string::npos) << line << "\n"
                                                                      << result.output;
    }
    EXPECT_EQ(result.output.find("Running"), std::string::npos) << "nothing runs";
    EXPECT_TRUE(filesIn(dir_ / "base").empty());
    EXPECT_EQ(readFile(settingsFile()), settingsBefore);

    // What the run would refuse comes after the plan.
    result = pack("--dry-run --archiver rar --release-name X", "PATH=/usr/bin:/bin ");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.output.find("command line: rar.exe a -r -y -v1440k"), std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("The archiver rar.exe cannot be found"), std::string::npos);
    EXPECT_TRUE(filesIn(dir_ / "base").empty());
}

TEST_F(ZembraPackTest, HelpExplainsEveryOption) {
    CommandResult result = runCommand(shellQuoted(ZEMBRA_PACK) + " --help");
    ASSERT_EQ(result.status, 0);
    for (const char* option :
         {"--source",     "--base",        "--target",       "--inner",         "--outer",
          "--archiver",   "--volume-size", "--compression",  "--options",       "--recurse",
          "--no-recurse", "--tag",         "--release-name", "--release-notes", "--install-notes",
          "--copy-nfo",   "--no-copy-nfo", "--yes",          "--dry-run",       "--settings-file",
          "--help"}) {
        // The two spaces in front match the indented list of options, so a mention of the option
        // inside a sentence does not count.
        EXPECT_NE(result.output.find(std::string("  ") + option), std::string::npos) << option;
    }
}

// One way to fail. setUp may be empty; otherwise it changes the fixture's settings just before the
// run. status is 2 for arguments that cannot be used and 1 for a run that cannot go on.
struct FailureCase {
    const char* what;
    std::function<void(ZembraPackTest&)> setUp;
    std::string arguments;
    int status;
    std::string message;  // a part of the output
};

TEST_F(ZembraPackTest, FailuresSayWhyAndLeaveNothingHalfMade) {
    writeTree(dir_ / "source", {{"a.txt", "a"}});
    const std::string release = " --release-name 'Some Great Tool Pro' ";
    const std::string missing = (dir_ / "missing.nfo").string();
    // Each row changes one thing about a run. In the first, the added --source overrides the one
    // from pack. "toolongname" has 11 characters where 8 are allowed, and 2880 is a size that ace
    // accepts and arj does not.
    const FailureCase cases[] = {
        {"missing source folder", nullptr, release + "--source " + (dir_ / "nowhere").string(), 1,
         "The source folder " + (dir_ / "nowhere").string() + " does not exist"},
        {"missing archiver", nullptr, release + "--archiver rar", 1,
         "The archiver rar.exe cannot be found"},
        {"template that cannot be opened",
         [&](ZembraPackTest& test) { test.storeSetting("cleanNFO", missing); }, release, 1,
         "Cannot open file " + missing},
        {"unknown tag", nullptr, release + "--tag Nope=1", 2, "There is no tag named \"Nope\""},
        {"unknown option", nullptr, release + "--colour", 2, "unknown option \"--colour\""},
        {"jobs not a number", nullptr, release + "--jobs many", 2,
         "--jobs wants a number of disks zipped at once, not \"many\""},
        {"name too long", nullptr, release + "--inner toolongname", 2,
         "--inner is at most 8 characters"},
        {"no names", nullptr, "", 2, "No inner file name"},
        {"volume size the archiver lacks", nullptr, release + "--archiver arj --volume-size 2880",
         2, "none of this archiver's sizes: 1440kb"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A row with nullptr holds an empty std::function, and calling that would throw.
        if (c.setUp) {
            c.setUp(*this);
        }
        CommandResult result = pack(c.arguments, "PATH=/usr/bin:/bin ");
        EXPECT_EQ(result.status, c.status) << result.output;
        EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
        // The base folder is shared by all rows, so anything left behind by one failure would also
        // show up in the rows after it.
        EXPECT_TRUE(filesIn(dir_ / "base").empty());
        // Puts the usual NFO template back, or the missing one would make every later row fail for
        // the wrong reason.
        storeSetting("cleanNFO", "clean/tolvane98.nfo");
    }
}

TEST_F(ZembraPackTest, AnExistingTargetDirectoryNeedsYes) {
    writeTree(dir_ / "source", {{"a.txt", "a"}});
    fs::create_directories(target());
    const std::string release = "--archiver arj --release-name 'Some Great Tool Pro'";
    // The refused run goes first: it must leave the existing folder empty, so that the accepted
    // run starts from the same state.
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
    // 5,000,000 bytes exceed three disks of 1440 KB (4,423,680 bytes), so the first release has
    // four. The later 2,000,000 bytes need two, which would leave disks 03 and 04 stale if nothing
    // removed them.
    writeTree(dir_ / "source", {{"big.bin", randomBytes(5'000'000, 1)}});
    ASSERT_EQ(pack(release).status, 0);
    ASSERT_EQ(filesIn(target()), (std::vector<std::string>{"vlt-sg01.zip", "vlt-sg02.zip",
                                                           "vlt-sg03.zip", "vlt-sg04.zip"}));
    writeFile(target() / "keep.txt", "mine");
    // These names come close to the release's own without being disks: vlt-sg.txt has the outer
    // name but no number and no .zip, and vlt-sgtp is the inner name without an extension.
    // vlt-sgtp.a07 does look like an arj volume, so it alone of the added files is removed.
    writeFile(target() / "vlt-sg.txt", "mine");
    writeFile(target() / "vlt-sgtp", "mine");
    writeFile(target() / "vlt-sgtp.a07", "stale volume");

    fs::remove_all(dir_ / "source");
    writeTree(dir_ / "source", {{"big.bin", randomBytes(2'000'000, 2)}});
    const std::string earlier =
        "It holds disks of an earlier run, which are removed first: vlt-sg01.zip, vlt-sg02.zip, "
        "vlt-sg03.zip, vlt-sg04.zip, vlt-sgtp.a07.";
    CommandResult refused = pack(release);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(
        refused.output.find("already exists (or cannot be created). Continue? " + earlier + " no"),
        std::string::npos)
        << refused.output;
    // Four disks and the four files added above: the refusal has removed nothing.
    EXPECT_EQ(filesIn(target()).size(), 8u);

    CommandResult accepted = pack(release + " --yes");
    EXPECT_EQ(accepted.status, 0) << accepted.output;
    EXPECT_NE(accepted.output.find(earlier + " yes"), std::string::npos) << accepted.output;
    // Disks 01 and 02 are the new ones, while 03, 04 and the stale volume are gone.
    EXPECT_EQ(filesIn(target()), (std::vector<std::string>{"keep.txt", "vlt-sg.txt", "vlt-sg01.zip",
                                                           "vlt-sg02.zip", "vlt-sgtp"}));
    EXPECT_EQ(readFile(target() / "keep.txt"), "mine");
}

// Regression: Ctrl-C also killed the archiver (same process group, default handlers) and was
// reported as "exit status -1"; SIGTERM left the settings copy behind.
TEST_F(ZembraPackTest, AnInterruptWhileTheArchiverRunsStopsItAndSaysSo) {
    writeTree(dir_ / "source", {{"a.txt", "a"}});
    for (const char* signal : {"INT", "TERM"}) {
        SCOPED_TRACE(signal);
        const fs::path programs = dir_ / "programs";
        const fs::path temporary = dir_ / "tmp";
        // Both folders are made anew for each signal, so files left by the INT run cannot be
        // mistaken for those of the TERM run.
        fs::remove_all(programs);
        fs::remove_all(temporary);
        fs::create_directories(programs);
        fs::create_directories(temporary);
        // The archiver signals zembra-pack, its parent, and waits until it is stopped.
        writeFile(programs / "rar",
                  std::string("#!/bin/sh\nkill -") + signal + " $PPID\nsleep 60\necho survived\n");
        // The script must be executable, or it could not be started as the archiver. The system
        // folders stay on PATH because it calls sleep.
        fs::permissions(programs / "rar", fs::perms::owner_all);
        // Both signals use the same target folder, and --yes keeps one left by the first run from
        // stopping the second.
        CommandResult result = pack("--yes --archiver rar --release-name 'Some Great Tool Pro'",
                                    "TMPDIR=" + shellQuoted(temporary.string()) + " PATH=" +
                                        shellQuoted(programs.string()) + ":/usr/bin:/bin ");
        EXPECT_EQ(result.status, 1) << result.output;
        EXPECT_NE(result.output.find("zembra-pack: interrupted while rar.exe ran"),
                  std::string::npos)
            << result.output;
        // The interrupted archiver must not also be reported as a failed one.
        EXPECT_EQ(result.output.find("exit status"), std::string::npos) << result.output;
        for (const std::string& name : filesIn(temporary)) {
            EXPECT_FALSE(name.starts_with("zembra-pack-")) << "settings copy left: " << name;
            if (name.starts_with("zembra-process-")) {
                // The script prints "survived" only if it outlives its sleep, so finding it in the
                // log would mean that the archiver was not stopped.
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
    fs::permissions(dir_ / "registry.sqlite", fs::perms::owner_read | fs::perms::owner_write |
                                                  fs::perms::group_read | fs::perms::others_read);
    // Reading and entering stay allowed while writing is not, so the program can see the folder
    // but not create anything in it, and the check at the end can still list it.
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
    // The system's own reason is part of the expected text, so a refusal for another cause, such
    // as a missing folder, does not pass.
    EXPECT_NE(result.output.find("Cannot write into the base folder " + (dir_ / "base").string() +
                                 " (Permission denied)"),
              std::string::npos)
        << result.output;
    EXPECT_TRUE(filesIn(dir_ / "base").empty());
}

}  // namespace
}  // namespace zembra::test
