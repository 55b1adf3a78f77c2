// zembra-pack with names that once reached arj's command line unquoted, or that made files
// other programs read wrongly: refused before anything runs, or proposed as plain names. And
// what it takes when little is given: the default base folder, a compression level's word.
#include <gtest/gtest.h>

#include "packaging/packaging_test_support.h"
#include "support/test_support.h"

namespace zembra::test {
namespace {

namespace fs = std::filesystem;

// Each test gets its own temporary folder with an existing, empty "base" and a "source" holding
// two small files. Most tests then check two things beside the program's exit status and output:
// what, if anything, appeared under "base", and whether "source" still equals source_, since an
// archiver given wrong switches can delete what it packs.
class ZembraPackChecksTest : public ::testing::Test {
  protected:
    // The members declared below are initialised before this body runs, so dir_ exists and source_
    // is filled when they are used here.
    ZembraPackChecksTest() {
        fs::create_directories(dir_ / "base");
        writeTree(dir_ / "source", source_);
    }

    // The prefix goes straight before the program for environment settings, so it must end with a
    // space. The arguments reach the shell as they are, so callers quote them. They come last
    // because some tests give --base or --archiver a second time and rely on the later value being
    // the one that counts.
    CommandResult pack(const std::string& arguments, const std::string& prefix = "") {
        return runCommand(prefix + shellQuoted(ZEMBRA_PACK) + " --source " +
                          shellQuoted((dir_ / "source").string()) + " --archiver arj --base " +
                          shellQuoted((dir_ / "base").string()) + " --no-copy-nfo " + arguments);
    }

    TempDir dir_;
    // Both files together fit well within one 1440 KB volume, which is why the tests that really
    // pack expect a single zip numbered 01.
    const Tree source_ = {{"setup.exe", randomBytes(100'000, 1)}, {"readme.txt", "read me\n"}};
};

TEST_F(ZembraPackChecksTest, DoubleQuoteInAFolderOrNameRunsNothing) {
    // The second field is the start of the expected message, which tells whether the target or the
    // base folder was refused.
    struct QuoteCase {
        std::string arguments;
        std::string named;
    };
    // The shell's single quotes hand the double quotes to the program as part of the value, so it
    // is the program, not the shell, that has to deal with them.
    const QuoteCase cases[] = {
        // Once "... /base/Evil -d X/vlt-e.arj *": arj deleted every file it packed.
        {"--release-name Evil --target 'Evil\" -d \"X'", "The target folder"},
        {"--release-name Evil --base " + shellQuoted((dir_ / "base").string() + "/a\" -d \"b"),
         "The base folder"},
    };
    for (const QuoteCase& c : cases) {
        SCOPED_TRACE(c.arguments);
        // The dry run must refuse the name too, or it would promise a run that cannot happen.
        for (const char* mode : {"", "--dry-run "}) {
            const CommandResult result = pack(mode + c.arguments);
            EXPECT_EQ(result.status, 1) << result.output;
            EXPECT_NE(result.output.find(c.named + " cannot hold a double quote"),
                      std::string::npos)
                << result.output;
            // The message alone would not prove that the refusal came first: this line shows arj
            // was not announced, and the next two that no source file was lost and no file made.
            EXPECT_EQ(result.output.find("Running arj.exe"), std::string::npos) << result.output;
            EXPECT_EQ(readTree(dir_ / "source"), source_);
            EXPECT_TRUE(filesIn(dir_ / "base").empty());
        }
    }
}

// ARJ keeps 32-bit sizes: a file of 4 GiB or more went in as its size modulo 2^32, and the run
// said "made and checked". It is refused before arj runs, in a dry run too.
TEST_F(ZembraPackChecksTest, FilesArjCannotHoldAreRefusedBeforeItRuns) {
    // Sparse: no bytes on disk.
    writeFile(dir_ / "source" / "huge.iso", "");
    // The size is 4294967296 + 3 = 4294967299 bytes, so a size kept modulo 2^32 would read as 3.
    // The 1 is widened before the shift because shifting a 32-bit int by 32 is undefined. The file
    // has to exist before it can be resized.
    fs::resize_file(dir_ / "source" / "huge.iso", (std::uintmax_t{1} << 32) + 3);
    // With --yes given in both modes, an unanswered question cannot be what ends the run with
    // status 1.
    for (const char* mode : {"--dry-run ", ""}) {
        SCOPED_TRACE(mode);
        const CommandResult result = pack(std::string(mode) + "--release-name 'Big Tool' --yes");
        EXPECT_EQ(result.status, 1) << result.output;
        EXPECT_NE(result.output.find("ARJ cannot hold files of 4 GiB (4294967296 bytes) or more"),
                  std::string::npos)
            << result.output;
        EXPECT_NE(result.output.find("\"huge.iso\" (4294967299 bytes)"), std::string::npos)
            << result.output;
        EXPECT_EQ(result.output.find("Running arj.exe"), std::string::npos) << result.output;
        EXPECT_TRUE(filesIn(dir_ / "base").empty());
    }
}

// A failing arj is named by its own words from its log, not only by its status.
TEST_F(ZembraPackChecksTest, AnArchiverFailureQuotesItsOwnErrorLine) {
    // With nothing to pack, arj says "Can't find *" and ends with status 1.
    for (const auto& [name, contents] : source_) {
        // Only the files go; the source folder itself stays, so the run gets as far as starting
        // arj.
        fs::remove(dir_ / "source" / name);
    }
    // The failed run keeps its log; it goes with the test's folder.
    const CommandResult result = pack("--release-name 'Empty Tool' --yes",
                                      "TMPDIR=" + shellQuoted(dir_.path().string()) + " ");
    EXPECT_EQ(result.status, 1) << result.output;
    // The match ends before the log's path, which differs from run to run.
    EXPECT_NE(result.output.find("arj.exe ended with exit status 1: \"Can't find *\"; its output "
                                 "is in "),
              std::string::npos)
        << result.output;
}

// Inner and outer names typed by the user are refused when they hold other characters, here "["
// and a space. They are not quietly changed, unlike the proposals made from a release name in the
// next test.
TEST_F(ZembraPackChecksTest, TypedNamesOutsideThePlainCharactersAreRefused) {
    for (const char* arguments :
         {"--release-name X --inner 'vlt-sg[' --outer x", "--release-name X --outer 'v t'"}) {
        const CommandResult result = pack(arguments);
        EXPECT_EQ(result.status, 1) << result.output;
        EXPECT_NE(result.output.find("cannot be used (it holds"), std::string::npos)
            << result.output;
        EXPECT_TRUE(filesIn(dir_ / "base").empty());
    }
}

// In the target, spaces become "." and quotes, slashes and brackets become "-", one for one: "Some
// Game [Proper]" gives "Some.Game.-Proper-" and then "-VLT", hence the double dash. The zip takes
// the first character of the first two words: "Odd" and "\"Names\"" give "o" and "-", so
// "vlt-o-01.zip".
TEST_F(ZembraPackChecksTest, ReleaseNamesWithQuotesSlashesAndWildcardsGivePlainProposals) {
    struct ProposalCase {
        std::string releaseName;
        std::string target;
        std::string zip;
    };
    const ProposalCase cases[] = {
        {"Odd \"Names\" Tool", "Odd.-Names-.Tool-VLT", "vlt-o-01.zip"},
        {"AC/DC Tool", "AC-DC.Tool-VLT", "vlt-at01.zip"},
        {"Some Game [Proper]", "Some.Game.-Proper--VLT", "vlt-sg01.zip"},
    };
    for (const ProposalCase& c : cases) {
        SCOPED_TRACE(c.releaseName);
        // No target, inner or outer name is given, so the files made carry the proposed names.
        const CommandResult result = pack("--release-name " + shellQuoted(c.releaseName));
        ASSERT_EQ(result.status, 0) << result.output;
        EXPECT_EQ(filesIn(dir_ / "base" / c.target), std::vector<std::string>{c.zip});
        EXPECT_EQ(readTree(dir_ / "source"), source_);
    }
}

TEST_F(ZembraPackChecksTest, WithoutABaseFolderTheReleaseGoesToReleasesInTheHomeFolder) {
    // HOME points into the test's folder, so the real home folder is not touched.
    const fs::path home = dir_ / "home";
    fs::create_directories(home);
    // pack() always passes --base, so this test needs its own command. The mode is joined directly
    // to the quoted source path and must therefore begin with a space.
    auto packIntoHome = [&](const std::string& mode) {
        return runCommand("HOME=" + shellQuoted(home.string()) + " " + shellQuoted(ZEMBRA_PACK) +
                          " --source " + shellQuoted((dir_ / "source").string()) + mode +
                          " --archiver arj --no-copy-nfo --release-name 'Some Great Tool Pro'");
    };
    // A dry run makes nothing, and does not stop at the folder the real run would make.
    CommandResult result = packIntoHome(" --dry-run");
    EXPECT_EQ(result.status, 0) << result.output;
    // This has to be checked before the real run below, which makes the folder.
    EXPECT_FALSE(fs::exists(home / "Releases"));
    result = packIntoHome("");
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(filesIn(home / "Releases" / "Some.Great.Tool.Pro-VLT"),
              std::vector<std::string>{"vlt-sg01.zip"});
}

TEST_F(ZembraPackChecksTest, CompressionTakesTheLevelsNumberNameOrFirstWord) {
    struct LevelCase {
        const char* archiver;
        const char* level;
        const char* switches;
    };
    // The same word gives different switches per archiver: "good" is -m1 for arj, while rar's
    // "good compression (default)" is -m3. "fast" must give -m3 and not be taken for the start of
    // "fastest", which is -m4; the capitals show that case does not matter.
    const LevelCase cases[] = {
        {"arj", "store", "-m0"},   {"arj", "FASTEST", "-m4"},
        {"arj", "fast", "-m3"},    {"arj", "less", "-m2"},
        {"arj", "good", "-m1"},    {"arj", "3", "-m3"},
        {"rar", "extreme", "-m5"}, {"rar", "'good compression (default)'", "-m3"},
    };
    for (const LevelCase& c : cases) {
        const CommandResult result = pack(std::string("--dry-run --release-name X --archiver ") +
                                          c.archiver + " --compression " + c.level);
        // The switches are matched with their positions and the closing line break, so a switch
        // counts only as a whole argument in its place. The comparison goes through std::string
        // because two const char pointers would compare addresses, not text.
        EXPECT_NE(result.output.find(std::string("  argument 3: -y\n  argument 4: -v") +
                                     (c.archiver == std::string("arj") ? "1440" : "1440k") +
                                     "\n  argument 5: " + c.switches + "\n"),
                  std::string::npos)
            << c.level << "\n"
            << result.output;
    }
    const CommandResult wrong = pack("--dry-run --release-name X --compression quick");
    // A value the option does not know ends with status 2, unlike the refusals above, which end
    // with 1.
    EXPECT_EQ(wrong.status, 2);
    EXPECT_NE(wrong.output.find("--compression \"quick\" is none of this archiver's levels"),
              std::string::npos)
        << wrong.output;
}

TEST_F(ZembraPackChecksTest, AMissingArchiverIsNamedWithWhereItWasSoughtAndHowToGetIt) {
    // PATH holds only the empty base folder, so a rar installed on the machine is not found there.
    // The program is also said to look beside itself, so the test needs that folder to hold no
    // rar.exe or rar.
    const CommandResult result = runCommand(
        "PATH=" + shellQuoted((dir_ / "base").string()) + " " + shellQuoted(ZEMBRA_PACK) +
        " --source " + shellQuoted((dir_ / "source").string()) + " --base " +
        shellQuoted((dir_ / "base").string()) + " --archiver rar --release-name X");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.output.find("The archiver rar.exe cannot be found (looked for rar.exe or "
                                 "rar in " +
                                 fs::path(ZEMBRA_PACK).parent_path().string() +
                                 " and on PATH). Install Debian's package rar (from non-free), "
                                 "or put RARLAB's rar for Linux beside the program or on PATH."),
              std::string::npos)
        << result.output;
    EXPECT_TRUE(filesIn(dir_ / "base").empty());
}

TEST_F(ZembraPackChecksTest, TheArchiversLogIsRemovedAfterSuccessAndNamedAfterAFailure) {
    installStandInArchivers(dir_ / "programs");
    const fs::path temporary = dir_ / "tmp";
    fs::create_directories(temporary);
    // The folder is read anew at each call, so the same helper serves after both runs. It gives
    // full paths because the failure message is compared with one.
    auto logs = [&] {
        std::vector<std::string> names;
        for (const std::string& name : filesIn(temporary)) {
            if (name.starts_with("zembra-process-")) {
                names.push_back((temporary / name).string());
            }
        }
        return names;
    };
    const std::string environment = "TMPDIR=" + shellQuoted(temporary.string()) +
                                    " PATH=" + shellQuoted((dir_ / "programs").string()) +
                                    ":$PATH ";
    CommandResult result = runCommand(environment + shellQuoted(ZEMBRA_PACK) + " --source " +
                                      shellQuoted((dir_ / "source").string()) + " --base " +
                                      shellQuoted((dir_ / "base").string()) +
                                      " --archiver rar --release-name Fine --no-copy-nfo");
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_TRUE(logs().empty());

    // The stand-in refuses a volume size of 0 with exit status 3.
    result = runCommand(environment + shellQuoted(ZEMBRA_PACK) + " --source " +
                        shellQuoted((dir_ / "source").string()) + " --base " +
                        shellQuoted((dir_ / "base").string()) +
                        " --archiver rar --release-name Broken --options -v0 --no-copy-nfo");
    // The archiver's status 3 appears only in the message; the program itself ends with 1.
    EXPECT_EQ(result.status, 1);
    const std::vector<std::string> kept = logs();
    // This must stop the test on failure, since kept[0] below would read past the end of an empty
    // list.
    ASSERT_EQ(kept.size(), 1u) << result.output;
    EXPECT_NE(result.output.find("rar.exe ended with exit status 3; its output is in " + kept[0]),
              std::string::npos)
        << result.output;
}

// Left by an earlier RAR run with the same inner name into the same target: not a name this
// ARJ release makes, so it is neither named nor removed, and it does not stop the run (the
// archiver writes into the work folder). What the check says of it is the check's.
TEST_F(ZembraPackChecksTest, VolumesOfAnotherArchiverAreNotTheRunsToRemove) {
    const fs::path target = dir_ / "base" / "Rel";
    fs::create_directories(target);
    writeFile(target / "rel.part1.rar", "old");
    const CommandResult result =
        pack("--yes --release-name X --target Rel --inner rel --outer rel");
    // Either status is accepted because the old RAR volume may change the check's verdict; the
    // lines below hold in both cases.
    EXPECT_TRUE(result.status == 0 || result.status == 4) << result.output;
    EXPECT_NE(result.output.find("already exists (or cannot be created). Continue? yes (--yes)"),
              std::string::npos)
        << result.output;
    EXPECT_EQ(readFile(target / "rel.part1.rar"), "old");
    EXPECT_TRUE(fs::exists(target / "rel01.zip"));
    EXPECT_EQ(readTree(dir_ / "source"), source_);
}

// A dry run says what would stop the real run, and exits 1 where the real run would stop.
TEST_F(ZembraPackChecksTest, ADryRunNamesWhatWouldStopTheRealRun) {
    // The first two files bear the names this release would use for its inner volumes and outer
    // zips; notes.txt does not, and must stay out of the list of files to be removed.
    const fs::path target = dir_ / "base" / "Rel";
    fs::create_directories(target);
    writeFile(target / "rel.arj", "old volume");
    writeFile(target / "rel03.zip", "old disk");
    writeFile(target / "notes.txt", "the user's own");
    const std::string arguments = "--dry-run --release-name X --target Rel --inner rel --outer rel";
    CommandResult result = pack(arguments);
    // Without --yes the question counts as answered "no", which would stop the real run, hence
    // status 1.
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_NE(result.output.find("It holds files of an earlier release, which are removed once "
                                 "the new volumes are made: rel.arj, rel03.zip. no (--yes goes "
                                 "on)"),
              std::string::npos)
        << result.output;
    result = pack("--yes " + arguments);
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("rel.arj, rel03.zip. yes (--yes)"), std::string::npos)
        << result.output;
    // Even with "yes" the dry run removes nothing. The extra parentheses keep the macro from
    // splitting the list at its commas.
    EXPECT_EQ(filesIn(target), (std::vector<std::string>{"notes.txt", "rel.arj", "rel03.zip"}));

    writeFile(dir_ / "source" / ".hidden", "arj never ends on it");
    // The target is a new one, so the old files in "Rel" raise no question and the hidden name
    // alone accounts for status 1.
    result = pack("--dry-run --release-name X --target New");
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_NE(result.output.find("ARJ cannot pack names that begin with \".\" at the top of the "
                                 "source folder (it stops responding on them): \".hidden\""),
              std::string::npos)
        << result.output;
    EXPECT_FALSE(fs::exists(dir_ / "base" / "New"));
}

}  // namespace
}  // namespace zembra::test
