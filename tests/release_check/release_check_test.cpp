// The release check on a real release (zembra-pack with the real arj), on copies of it
// damaged one way each, on hand-made bad ZIPs, and its SFV as cksfv reads it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "fixtures/zip_fixture.h"
#include "platform/registry.h"
#include "release_check/job_files.h"
#include "release_check/release_check.h"
#include "release_check/sfv.h"
#include "release_check/volume_names.h"
#include "settings/reg_storage.h"
#include "support/test_support.h"

namespace zembra::test {
namespace {

namespace fs = std::filesystem;
using namespace release_check;

// The shell takes everything between single quotes literally, so the text itself must not hold
// one.
std::string quoted(const std::string& text) {
    return "'" + text + "'";
}

// The same size and seed give the same bytes on every run, and the data hardly compresses, so the
// size of a ZIP follows from the size asked for. The state wraps at 32 bits and the top byte is
// used, as the low bits of such a generator repeat quickly. With seed 0 the state starts at 1,
// becomes 1015568748, and the first byte is 60.
std::string randomData(std::size_t size, unsigned seed) {
    std::string out(size, '\0');
    std::uint32_t state = seed * 2654435761u + 1;
    for (char& c : out) {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>(state >> 24);
    }
    return out;
}

// Text for the messages of failed assertions. The rule is added in brackets so that a wrong
// expectation can be corrected from the output alone.
std::string describe(const std::vector<Finding>& findings) {
    std::string text;
    for (const Finding& finding : findings) {
        text += formatFinding(finding) + " [" + finding.rule + "]\n";
    }
    return text.empty() ? "(no findings)\n" : text;
}

// A finding of the rule whose file ends in fileEnd and whose message holds part.
bool hasFinding(const std::vector<Finding>& findings, std::string_view rule,
                const std::string& fileEnd, const std::string& part) {
    // The length is compared first, because the subtraction would wrap for a file name shorter
    // than fileEnd. An empty fileEnd or part matches everything.
    for (const Finding& finding : findings) {
        if (finding.rule == rule && finding.file.size() >= fileEnd.size() &&
            finding.file.compare(finding.file.size() - fileEnd.size(), fileEnd.size(), fileEnd) ==
                0 &&
            finding.message.find(part) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// One release made once for the whole suite: three disks of the real arj's volumes, zipped by
// zembra-pack with an NFO, the file_id.diz and an additional file.
class ReleaseCheckTest : public ::testing::Test {
  public:
    // Runs once before the first test of the suite, when no fixture object exists yet, so all it
    // leaves behind sits in the static dir_. The tests must treat that release as read-only and
    // damage a copy instead.
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        const fs::path root = dir_->path();
        fs::create_directories(root / "source");
        fs::create_directories(root / "base");
        // Three million bytes that do not compress need three disks; the names, counters and
        // volume numbers in the tests below rest on that.
        writeFile(root / "source" / "setup.exe", randomData(3'000'000, 1));
        writeFile(root / "readme.txt", "read me\r\n");
        fs::copy_file(programDir() / "clean" / "tolvane98.nfo", root / "tolvane.nfo");
        const std::string settings = (root / "registry.sqlite").string();
        {
            // The block closes the settings store before zembra-pack opens the same file. The key
            // is created first, then the values are written under it.
            RegistryStore store(settings);
            Registry(store).openKey(kSettingsKey, true);
            TRegStorage storage(store);
            storage.writeString("otherFile", (root / "readme.txt").string());
            storage.writeString("cleanNFO", (root / "tolvane.nfo").string());
        }
        // 2>&1 puts the error output of zembra-pack into result.output, so a failed set-up says
        // why.
        const CommandResult result = runCommand(
            quoted(ZEMBRA_PACK) + " --settings-file " + quoted(settings) + " --source " +
            quoted((root / "source").string()) + " --base " + quoted((root / "base").string()) +
            " --archiver arj --release-name 'Some Great Tool Pro' --tag Date=12/21/98 2>&1");
        ASSERT_EQ(result.status, 0) << result.output;
    }
    static void TearDownTestSuite() {
        delete dir_;
        // Reset so that the suite can be set up again in the same process without a dangling
        // pointer.
        dir_ = nullptr;
    }

    // The folder name comes from the release name, with its blanks turned into dots and the
    // group's ending added.
    static fs::path release() { return dir_->path() / "base" / "Some.Great.Tool.Pro-VLT"; }

    // A copy of the release to damage.
    fs::path copyOfRelease() {
        // The target is the same path on each call, and copying over existing files throws. A test
        // that wants a second copy has to remove the first one.
        const fs::path copy = scratch_.path() / "Release";
        fs::copy(release(), copy);
        return copy;
    }

    // Replaces one entry in every ZIP of folder (Info-ZIP's zip as the black-box tool).
    static void replaceInEveryZip(const fs::path& folder, const std::string& name,
                                  const std::string& bytes) {
        // zip takes the entry from a file of that name in the folder, so it is written there first
        // and removed at the end; left behind, it would be a stray file in the release. Changing
        // all the ZIPs alike keeps the info files of the disks equal, so no finding about
        // differing copies joins the one a test wants.
        writeFile(folder / name, bytes);
        for (const auto& file : fs::directory_iterator(folder)) {
            if (file.path().extension() == ".zip") {
                const CommandResult zip =
                    runCommand("cd " + quoted(folder.string()) + " && zip -q " +
                               quoted(file.path().filename().string()) + " " + quoted(name));
                ASSERT_EQ(zip.status, 0) << zip.output;
            }
        }
        fs::remove(folder / name);
    }

    // Shared by all tests of the suite, while scratch_ belongs to a single test.
    static TempDir* dir_;
    TempDir scratch_;
};

TempDir* ReleaseCheckTest::dir_ = nullptr;

// Only the second line takes the width asked for; the others are 20 characters wide. dizOf(10, 46)
// has the ten lines allowed and one line a column too wide, and dizOf(11, 45) is right in width
// but a line too long, so each goes over one limit only.
std::string dizOf(int lines, int columns) {
    std::string text;
    for (int i = 0; i < lines; ++i) {
        std::string line = i == 0 ? "Some Great Tool Pro [xx/03]" : "x";
        line.resize(static_cast<std::size_t>(i == 1 ? columns : 20), ' ');
        text += line + "\r\n";
    }
    return text;
}

// What the run read back is not read again while the ZIP is the file that was read; a ZIP
// replaced since is read afresh.
TEST_F(ReleaseCheckTest, ZipsReadBeforeAreUsedWhileTheyAreTheSameFile) {
    const fs::path folder = copyOfRelease();
    CheckedZip read = checkReleaseZip(folder / "vlt-sg02.zip");
    // Without an identity the result could not be matched with the file later, and the rest of the
    // test would mean nothing.
    ASSERT_TRUE(read.identity);
    ASSERT_TRUE(read.check.opened);
    EXPECT_TRUE(read.check.problems.empty());
    // A mark only the given result carries.
    read.check.problems.push_back("marked by the run");
    ReleaseCheckOptions options{"readme.txt", std::nullopt};
    // The results are keyed by the bare file name, not by the path.
    options.checkedZips.emplace("vlt-sg02.zip", read);
    // The mark is in no file, so finding it in the report proves that the given result was used in
    // place of a new read.
    ReleaseReport report = checkReleaseFolder(folder, options);
    EXPECT_TRUE(hasFinding(report.findings, rule::kEntryData, "/vlt-sg02.zip", "marked by the run"))
        << describe(report.findings);

    // Replaced by a damaged copy: read again, the damage found, the mark gone.
    std::string bytes = readFile(folder / "vlt-sg02.zip");
    bytes[100] ^= 0x10;
    // Written under another name and renamed, so the ZIP's name now belongs to a different file.
    // The length is the same as before, so size alone would not tell the two apart.
    writeFile(folder / "new.tmp", bytes);
    fs::rename(folder / "new.tmp", folder / "vlt-sg02.zip");
    report = checkReleaseFolder(folder, options);
    // The same options are passed again: the outdated result is still in them and has to be set
    // aside by the check itself.
    EXPECT_FALSE(
        hasFinding(report.findings, rule::kEntryData, "/vlt-sg02.zip", "marked by the run"))
        << describe(report.findings);
    EXPECT_TRUE(hasFinding(report.findings, rule::kEntryData, "/vlt-sg02.zip", "entry "))
        << describe(report.findings);
}

TEST_F(ReleaseCheckTest, AFreshReleaseHasNoFindings) {
    // readme.txt is the additional file that the set-up had packed into the release, so the check
    // has to be told of it.
    const ReleaseReport report = checkReleaseFolder(release(), {"readme.txt", std::nullopt});
    EXPECT_EQ(report.zipCount, 3);
    EXPECT_TRUE(report.findings.empty()) << describe(report.findings);
    EXPECT_EQ(summaryText(report.findings), "release checked: no problems");

    const CommandResult cli = runCommand(quoted(ZEMBRA_CHECK) + " " + quoted(release().string()));
    EXPECT_EQ(cli.status, 0) << cli.output;
    // Compares the whole output, so a single extra line fails the test.
    EXPECT_EQ(cli.output, release().string() + ": 3 ZIPs, release checked: no problems\n");
}

// Each case damages a fresh copy in one way and expects an error with the right rule, file and
// words. Other findings may come along, as one damage can break several rules. The two missing
// disks differ: without disk 02 the names have a gap, but without disk 03 they do not, and only
// the counter in file_id.diz (3 against 2 ZIPs) gives it away.
TEST_F(ReleaseCheckTest, EachDamageIsAnErrorNamingItsFile) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> damage;
        std::string_view rule;
        std::string file;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"a flipped byte inside the volume entry",
         [](const fs::path& folder) {
             std::string zip = readFile(folder / "vlt-sg02.zip");
             // The volume makes up nearly all of the ZIP, so the middle byte falls into its data
             // and the headers stay intact.
             zip[zip.size() / 2] = static_cast<char>(zip[zip.size() / 2] ^ 0x20);
             writeFile(folder / "vlt-sg02.zip", zip);
         },
         rule::kEntryData, "vlt-sg02.zip", "entry vlt-sgtp.a01: "},
        {"a missing middle disk",
         [](const fs::path& folder) { fs::remove(folder / "vlt-sg02.zip"); }, rule::kZipNames,
         "vlt-sg02.zip", "disk 02 is missing"},
        {"a truncated ZIP",
         [](const fs::path& folder) { fs::resize_file(folder / "vlt-sg03.zip", 500'000); },
         rule::kZipUnreadable, "vlt-sg03.zip", "truncated"},
        {"the last disk missing",
         [](const fs::path& folder) { fs::remove(folder / "vlt-sg03.zip"); }, rule::kDiskCounter,
         "vlt-sg01.zip", "counts 3 disks, the release has 2"},
        {"an 11-line file_id.diz",
         [](const fs::path& folder) { replaceInEveryZip(folder, "file_id.diz", dizOf(11, 45)); },
         rule::kDizLayout, "vlt-sg01.zip", "file_id.diz: has 11 lines, at most 10"},
        {"a 46-column file_id.diz",
         [](const fs::path& folder) { replaceInEveryZip(folder, "file_id.diz", dizOf(10, 46)); },
         rule::kDizLayout, "vlt-sg01.zip", "file_id.diz: line 2 wider than 45 columns (widest 46)"},
        {"a second file_id.diz on one disk only",
         [](const fs::path& folder) {
             // Only disk 03 gets the new text. Disk 01 serves as the model, so the finding names
             // disk 03.
             writeFile(folder / "file_id.diz", dizOf(3, 10));
             // The rm in the same command takes the loose file away again, leaving the changed ZIP
             // as the only damage.
             ASSERT_EQ(runCommand("cd " + quoted(folder.string()) +
                                  " && zip -q vlt-sg03.zip file_id.diz && rm file_id.diz")
                           .status,
                       0);
         },
         rule::kSameInfoFiles, "vlt-sg03.zip", "file_id.diz differs from the one on disk 01"},
        {"a stray file in a ZIP",
         [](const fs::path& folder) {
             writeFile(folder / "extra.exe", "x");
             ASSERT_EQ(runCommand("cd " + quoted(folder.string()) +
                                  " && zip -q vlt-sg01.zip extra.exe && rm extra.exe")
                           .status,
                       0);
         },
         rule::kZipContents, "vlt-sg01.zip", "holds extra.exe"},
        {"volumes on the wrong disks",
         [](const fs::path& folder) {
             // Swaps two ZIPs by way of a third name. The file names are complete afterwards, so
             // only the content can show it: disk 02 now holds .a02, which is the third volume
             // because .arj is the first and .a01 the second.
             fs::rename(folder / "vlt-sg02.zip", folder / "x");
             fs::rename(folder / "vlt-sg03.zip", folder / "vlt-sg02.zip");
             fs::rename(folder / "x", folder / "vlt-sg03.zip");
         },
         rule::kVolumeSequence, "vlt-sg02.zip",
         "disk 02 holds vlt-sgtp.a02, the archive's volume 2 is vlt-sgtp.a01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = copyOfRelease();
        c.damage(folder);
        const ReleaseReport report = checkReleaseFolder(folder, {"readme.txt", std::nullopt});
        // The slash in front makes the whole file name count, not just its end.
        EXPECT_TRUE(hasFinding(report.findings, c.rule, "/" + c.file, c.message))
            << describe(report.findings);
        EXPECT_GT(report.errors(), 0);
        // Clears the path for the copy of the next case.
        fs::remove_all(folder);
    }
}

TEST_F(ReleaseCheckTest, NfoWarnings) {
    const fs::path folder = copyOfRelease();
    std::string wide = "Some Great Tool Pro\r\n" + std::string(81, '=') + "\r\n";
    replaceInEveryZip(folder, "tolvane.nfo", wide);
    ReleaseReport report = checkReleaseFolder(folder, {"readme.txt", std::nullopt});
    EXPECT_TRUE(hasFinding(report.findings, rule::kNfoWidth, "/vlt-sg01.zip",
                           "tolvane.nfo: line 2 wider than 80 columns (widest 81)"))
        << describe(report.findings);
    // A wide or wrongly encoded NFO is a warning only, so it adds nothing to the error count.
    EXPECT_EQ(report.errors(), 0) << describe(report.findings);

    // The bytes E2 94 80 form a valid UTF-8 character, and that is what marks the text as UTF-8
    // and not CP437.
    replaceInEveryZip(folder, "tolvane.nfo", "Some Great Tool Pro \xE2\x94\x80\xE2\x94\x80\r\n");
    report = checkReleaseFolder(folder, {"readme.txt", std::nullopt});
    EXPECT_TRUE(hasFinding(report.findings, rule::kNfoEncoding, "/vlt-sg01.zip",
                           "tolvane.nfo: is UTF-8 text, not CP437"))
        << describe(report.findings);
    EXPECT_EQ(report.errors(), 0) << describe(report.findings);
}

// The SFV is judged from three sides: its raw text, the program's own parser, and cksfv as an
// outside reader. After one ZIP is changed, both cksfv and the release check have to object.
TEST_F(ReleaseCheckTest, SfvIsReadByCksfvAndVerified) {
    const fs::path folder = copyOfRelease();
    const fs::path sfv =
        writeSfv(folder, sfvFileName("vlt-sg"), {"vlt-sg01.zip", "vlt-sg02.zip", "vlt-sg03.zip"},
                 "made by Zembra");
    EXPECT_EQ(sfv.filename(), "vlt-sg.sfv");
    const std::string text = readFile(sfv);
    // rfind with position 0 looks only at the start of the text, so the comment has to be the
    // first line.
    EXPECT_EQ(text.rfind("; made by Zembra\r\n", 0), 0u) << text;
    EXPECT_NE(text.find("\r\nvlt-sg03.zip "), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    const SfvContents parsed = parseSfv(text);
    ASSERT_EQ(parsed.files.size(), 3u);
    EXPECT_TRUE(parsed.badLines.empty());
    char hex[16];
    // Eight upper-case hex digits with leading zeros. Without the padding a small CRC-32 would not
    // match the text.
    std::snprintf(hex, sizeof hex, "%08X", parsed.files[1].crc32);
    EXPECT_NE(text.find(std::string("vlt-sg02.zip ") + hex + "\r\n"), std::string::npos);

    const CommandResult good =
        runCommand("cd " + quoted(folder.string()) + " && cksfv -q -f vlt-sg.sfv");
    EXPECT_EQ(good.status, 0) << good.output;
    // The SFV lies in the release folder now and must not be reported as a stray file.
    EXPECT_TRUE(checkReleaseFolder(folder, {"readme.txt", std::nullopt}).findings.empty());

    std::string zip = readFile(folder / "vlt-sg03.zip");
    zip[100] = static_cast<char>(zip[100] ^ 1);
    writeFile(folder / "vlt-sg03.zip", zip);
    const CommandResult bad =
        runCommand("cd " + quoted(folder.string()) + " && cksfv -q -f vlt-sg.sfv");
    EXPECT_NE(bad.status, 0) << bad.output;
    const ReleaseReport report = checkReleaseFolder(folder, {"readme.txt", std::nullopt});
    EXPECT_TRUE(hasFinding(report.findings, rule::kSfv, "/vlt-sg03.zip", "line 4 of vlt-sg.sfv"))
        << describe(report.findings);
}

// The SFV is checked on the CRC-32 the ZIP check took from its own read of the file, while the
// file is the one read; a file replaced since is read again.
TEST_F(ReleaseCheckTest, SfvUsesTheZipChecksReadWhileTheFileIsTheSame) {
    const fs::path folder = copyOfRelease();
    writeSfv(folder, sfvFileName("vlt-sg"), {"vlt-sg01.zip", "vlt-sg02.zip", "vlt-sg03.zip"},
             "made by Zembra");
    CheckedZip read = checkReleaseZip(folder / "vlt-sg02.zip");
    ASSERT_TRUE(read.identity);
    const std::string bytes = readFile(folder / "vlt-sg02.zip");
    // zlib's CRC-32 of the bytes on disk, not ours.
    const uLong zlibCrc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()),
                                static_cast<uInt>(bytes.size()));
    ASSERT_EQ(read.fileCrc32, static_cast<std::uint32_t>(zlibCrc));

    // A CRC-32 only the given result carries.
    read.fileCrc32 = *read.fileCrc32 ^ 1;
    ReleaseCheckOptions options{"readme.txt", std::nullopt};
    options.checkedZips.emplace("vlt-sg02.zip", read);
    ReleaseReport report = checkReleaseFolder(folder, options);
    EXPECT_TRUE(hasFinding(report.findings, rule::kSfv, "/vlt-sg02.zip", "line 3 of vlt-sg.sfv"))
        << describe(report.findings);

    // The same bytes in a new file: read again, and they match the SFV.
    writeFile(folder / "new.tmp", bytes);
    // The content is the same but the file is another one, so the given CRC-32 no longer applies.
    // The new read yields the true value and the finding disappears.
    fs::rename(folder / "new.tmp", folder / "vlt-sg02.zip");
    report = checkReleaseFolder(folder, options);
    EXPECT_TRUE(report.findings.empty()) << describe(report.findings);
}

// A CRC-32 known from a read of the file goes into the SFV as given; the others are read.
TEST_F(ReleaseCheckTest, SfvWritesAKnownCrcAsGivenAndReadsTheOthers) {
    const fs::path folder = copyOfRelease();
    const std::vector<std::string> zips = {"vlt-sg01.zip", "vlt-sg02.zip", "vlt-sg03.zip"};
    const SfvContents read = parseSfv(readFile(writeSfv(folder, "read.sfv", zips, "Zembra")));
    ASSERT_EQ(read.files.size(), 3u);
    // Differs from the true value in one bit, so a file that was read after all would show.
    const std::uint32_t marked = read.files[1].crc32 ^ 0x100;
    // The callback answers for disk 02 only; nullopt for the others tells writeSfv to read the
    // file itself.
    const SfvContents given = parseSfv(
        readFile(writeSfv(folder, "given.sfv", zips, "Zembra",
                          [&](const std::string& name) -> std::optional<std::uint32_t> {
                              return name == "vlt-sg02.zip" ? std::optional(marked) : std::nullopt;
                          })));
    ASSERT_EQ(given.files.size(), 3u);
    EXPECT_EQ(given.files[0].crc32, read.files[0].crc32);
    EXPECT_EQ(given.files[1].crc32, marked);
    EXPECT_EQ(given.files[2].crc32, read.files[2].crc32);
}

// Bad input has to end as findings in the report. The seven ZIP names hold one sound file, two
// that lie about their sizes, a folder, a dangling link, random bytes and an empty file, all
// checked in one run so that a bad one cannot stop the others.
TEST(ReleaseCheckBadInput, FindingsNotCrashes) {
    TempDir dir;
    // An empty folder can be read but holds no ZIP, while an absent one cannot be read; the two
    // get different rules.
    EXPECT_TRUE(hasFinding(checkReleaseFolder(dir.path()).findings, rule::kNoZips, "", "no ZIP"));
    EXPECT_TRUE(hasFinding(checkReleaseFolder(dir / "absent").findings, rule::kFolderUnreadable,
                           "absent", "cannot be read"));

    const std::string volume = randomData(5000, 3);
    const std::string diz = "Tool [xx/03]\r\n";
    writeFile(dir / "rel01.zip",
              makeZip({{"rel.arj", volume}, {"file_id.diz", diz}, {"rel.nfo", "nfo\r\n"}}));
    // Declares 4 GB from a few bytes of deflate data.
    writeFile(dir / "rel02.zip", makeZip({{"rel.a01", volume, true, 0xFFFFFFF0u},
                                          {"file_id.diz", diz},
                                          {"rel.nfo", "nfo\r\n"}}));
    // Claims fewer bytes than it holds.
    writeFile(dir / "rel03.zip", makeZip({{"rel.a02", std::string(100000, 'a'), true, 5000},
                                          {"file_id.diz", diz},
                                          {"rel.nfo", "nfo\r\n"}}));
    fs::create_directory(dir / "rel04.zip");
    // The link's target does not exist, so the error is the system's own "No such file".
    fs::create_symlink(dir / "nowhere", dir / "rel05.zip");
    writeFile(dir / "rel06.zip", randomData(3000, 9));
    writeFile(dir / "rel07.zip", "");

    const ReleaseReport report = checkReleaseFolder(dir.path());
    const std::string all = describe(report.findings);
    EXPECT_TRUE(hasFinding(report.findings, rule::kEntryData, "rel02.zip", "ZIP bomb")) << all;
    EXPECT_TRUE(hasFinding(report.findings, rule::kEntryData, "rel03.zip",
                           "inflates to more than its stored size of 5000"))
        << all;
    EXPECT_TRUE(hasFinding(report.findings, rule::kZipUnreadable, "rel04.zip", "folder")) << all;
    EXPECT_TRUE(hasFinding(report.findings, rule::kZipUnreadable, "rel05.zip", "No such file"))
        << all;
    EXPECT_TRUE(hasFinding(report.findings, rule::kZipUnreadable, "rel06.zip", "not a ZIP")) << all;
    EXPECT_TRUE(hasFinding(report.findings, rule::kZipUnreadable, "rel07.zip", "0 bytes")) << all;
    // The ZIPs that cannot be opened still count as disks: seven names against the 3 in the
    // counter.
    EXPECT_TRUE(hasFinding(report.findings, rule::kDiskCounter, "rel01.zip", "the release has 7"))
        << all;
}

TEST(ReleaseCheckRules, FileIdDizLayoutAndCounter) {
    struct Case {
        std::string diz;
        std::string expected;  // a message part, or empty for no finding
    };
    // The counter may carry real numbers or xx for the disk, round or square brackets, and blanks
    // inside, but the total has to be a number. The C4 bytes pass because they are no valid UTF-8
    // sequence, unlike E2 94 80 in the case before.
    const std::vector<Case> cases = {
        {"Tool [xx/03]\r\nline two", ""},
        {"Tool [01/03]\r\n", ""},
        {"Tool (1/3)\r\n", ""},
        {"Tool [ xx / 03 ]\r\n", ""},
        {"Tool [xx/xx]\r\n", "disk counter [xx/xx] gives no number of disks"},
        {"Tool\r\n", "holds no disk counter"},
        {"Tool [xx/04]\r\n", "counts 4 disks, the release has 3"},
        {"Tool [xx/03]\nnext", "line 1 not ended by CR LF"},
        {"Tool [xx/03]\r\n\ttab", "line 2 with a control character (0x09)"},
        {"Tool [xx/03] \xE2\x94\x80\r\n", "is UTF-8 text, not CP437"},
        {"Tool [xx/03] \xC4\xC4\xC4\r\n", ""},  // CP437 box drawing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.diz);
        const std::vector<Finding> findings = checkFileIdDiz("f", "file_id.diz", c.diz, 3);
        if (c.expected.empty()) {
            EXPECT_TRUE(findings.empty()) << describe(findings);
        } else {
            // Exactly one finding: a single flaw must not draw others after it.
            ASSERT_EQ(findings.size(), 1u) << describe(findings);
            EXPECT_NE(findings[0].message.find(c.expected), std::string::npos)
                << findings[0].message;
            EXPECT_EQ(findings[0].level, Level::Error);
        }
    }
}

// Judges the texts before a release exists, so the folder is only a name used in the findings.
// First the shipped templates have to pass with ordinary tags, then two values too long for their
// fields must be reported.
TEST(ReleaseCheckRules, TheShippedTemplatesPassBeforePacking) {
    const TagInput tags = tagInputFromUtf8({{"Release-Name", "Some Great Tool Pro"},
                                            {"Date", "12/21/98"},
                                            {"Supplier", "Team Tolvane"},
                                            {"OS", "Win32"},
                                            {"Disks", "03"}},
                                           readFile(programDir() / "clean" / "file_id.diz"),
                                           readFile(programDir() / "clean" / "tolvane98.nfo"));
    DescriptionTexts texts;
    texts.folder = "/rel";
    texts.fileIdDiz = readFile(programDir() / "clean" / "file_id.diz");
    // Both texts are ten characters long, so whatever follows on the line keeps its column and the
    // layout check sees the real template widths.
    texts.fileIdDiz.replace(texts.fileIdDiz.find("[disks   ]"), 10, "[xx/03]   ");
    texts.nfoName = "vlt.nfo";
    texts.nfo = readFile(programDir() / "clean" / "tolvane98.nfo");
    texts.diskCount = 3;
    texts.tags = tags;
    EXPECT_TRUE(checkDescriptionTexts(texts).empty()) << describe(checkDescriptionTexts(texts));

    // The tags are addressed by position: 0 is Release-Name and 3 is OS in the list above, so that
    // order must not change. The new name has 52 characters for a field of 41 and would lose 11 of
    // them.
    texts.tags->tags[0].second = "A Release Name Far Too Long For Its Field In The Diz";
    texts.tags->tags[3].second = "Windows 95/98/NT/2000/XP/Vista";
    const std::vector<Finding> findings = checkDescriptionTexts(texts);
    EXPECT_TRUE(
        hasFinding(findings, rule::kTagCut, "/rel/file_id.diz",
                   "file_id.diz: line 4: Release-Name \"A Release Name Far Too Long For Its "
                   "Field In The Diz\" (52 characters) is cut to its placeholder's 41"))
        << describe(findings);
    EXPECT_TRUE(hasFinding(findings, rule::kTagCut, "/rel/file_id.diz", "line 5: OS"))
        << describe(findings);
    // A cut value is worth a warning but is no error.
    EXPECT_EQ(countLevel(findings, Level::Error), 0) << describe(findings);

    // The text still says 3 disks, so the mismatch is found before anything is packed.
    texts.diskCount = 4;
    EXPECT_TRUE(hasFinding(checkDescriptionTexts(texts), rule::kDiskCounter, "/rel/file_id.diz",
                           "counts 3 disks, the release has 4"));
}

// At most eight characters, one dot and three more: vlt-sg01 just fits, tolvane98 has nine, and
// a.b.c has a second dot. A blank is a fault of its own, with another message.
TEST(ReleaseCheckRules, DosNames) {
    EXPECT_TRUE(checkDosName("f", "vlt-sg01.zip").empty());
    EXPECT_TRUE(checkDosName("f", "FILE_ID.DIZ").empty());
    EXPECT_TRUE(hasFinding(checkDosName("f", "tolvane98.nfo"), rule::kDosNames, "f", "is not 8.3"));
    EXPECT_TRUE(hasFinding(checkDosName("f", "a.b.c"), rule::kDosNames, "f", "is not 8.3"));
    EXPECT_TRUE(hasFinding(checkDosName("f", "my file.txt"), rule::kDosNames, "f",
                           "characters outside A-Za-z0-9._-"));
}

// Tests both directions: an index gives the name and the name gives the index back. Index 0 is the
// archive's own ending. ARJ goes from .a99 at 99 to .100 at 100. Classic RAR starts its numbered
// volumes with r00 at index 1, so r99 is 100 and s00 is 101; ACE does the same from c00, with c10
// at 11 and d00 at 101.
TEST(ReleaseCheckRules, VolumeNamesOfEachArchiver) {
    struct Case {
        VolumeScheme scheme;
        int index;
        std::string name;
    };
    const std::vector<Case> cases = {
        {VolumeScheme::Arj, 0, "rel.arj"},          {VolumeScheme::Arj, 1, "rel.a01"},
        {VolumeScheme::Arj, 99, "rel.a99"},         {VolumeScheme::Arj, 100, "rel.100"},
        {VolumeScheme::RarClassic, 0, "rel.rar"},   {VolumeScheme::RarClassic, 1, "rel.r00"},
        {VolumeScheme::RarClassic, 101, "rel.s00"}, {VolumeScheme::Ace, 11, "rel.c10"},
        {VolumeScheme::Ace, 101, "rel.d00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(volumeName({c.scheme, "rel", 0}, c.index), c.name);
        const std::vector<VolumeReading> readings = readVolumeName(c.name);
        // These names fit a single scheme, so one reading is expected; part names below fit two.
        ASSERT_EQ(readings.size(), 1u);
        EXPECT_EQ(readings[0].index, c.index);
    }
    // The last field of the naming is the number of digits. The parts count from 1, so index 0
    // becomes part01.
    EXPECT_EQ(volumeName({VolumeScheme::RarParts, "rel", 2}, 0), "rel.part01.rar");
    const std::vector<VolumeReading> parts = readVolumeName("rel.part10.rar");
    ASSERT_EQ(parts.size(), 2u);  // also the first classic volume of "rel.part10"
    EXPECT_EQ(parts[1].naming, (VolumeNaming{VolumeScheme::RarParts, "rel", 2}));
    // Part 10 is the tenth volume, so its index is 9.
    EXPECT_EQ(parts[1].index, 9);
    // Names the schemes never produce are refused: .a1 lacks a digit, .a00 would be a second name
    // for the .arj, .a100 is written .100, and .099 is written .a99.
    EXPECT_TRUE(readVolumeName("rel.a1").empty());
    EXPECT_TRUE(readVolumeName("rel.a00").empty());
    EXPECT_TRUE(readVolumeName("rel.a100").empty());
    EXPECT_TRUE(readVolumeName("rel.099").empty());
    EXPECT_TRUE(readVolumeName("rel.txt").empty());
}

// With the archive name and archiver known, at most one reading is left. The name has to match
// exactly, case included, so rel.ARJ and rel.Part1.rar are refused, and so is a volume of another
// archive.
TEST(ReleaseCheckRules, VolumeNamesOfAKnownArchiver) {
    struct Case {
        std::string name;
        VolumeArchiver archiver;
        std::optional<VolumeReading> reading;
    };
    // The last case as a sum: c00 is index 1, each letter covers 100 volumes, and r comes 15
    // letters after c, so rel.r00 is 15 * 100 + 1 = 1501.
    const std::vector<Case> cases = {
        {"rel.a01", VolumeArchiver::Arj, VolumeReading{{VolumeScheme::Arj, "rel", 0}, 1}},
        {"rel.ARJ", VolumeArchiver::Arj, std::nullopt},
        {"rel.a01", VolumeArchiver::Rar, std::nullopt},
        {"other.a01", VolumeArchiver::Arj, std::nullopt},
        {"rel.part01.rar", VolumeArchiver::Rar,
         VolumeReading{{VolumeScheme::RarParts, "rel", 2}, 0}},
        {"rel.Part1.rar", VolumeArchiver::Rar, std::nullopt},
        {"rel.s00", VolumeArchiver::Rar, VolumeReading{{VolumeScheme::RarClassic, "rel", 0}, 101}},
        // The archiver is known, so ACE's letters go on past "q".
        {"rel.r00", VolumeArchiver::Ace, VolumeReading{{VolumeScheme::Ace, "rel", 0}, 1501}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<VolumeReading> reading = readVolumeNameOf(c.name, "rel", c.archiver);
        // Must stop the test when only one side has a value, since both are read below.
        ASSERT_EQ(reading.has_value(), c.reading.has_value());
        if (reading) {
            EXPECT_EQ(reading->naming, c.reading->naming);
            EXPECT_EQ(reading->index, c.reading->index);
        }
    }
}

// Releases made of hand-made ZIPs: each archiver's sequence passes; a sequence that does not
// start on disk 01, or strays from its naming, does not.
TEST(ReleaseCheckRules, VolumeSequenceOfEachArchiver) {
    struct Case {
        std::vector<std::string> volumes;
        std::string expected;  // a message part of the one error, or empty
    };
    // The first disk decides what is expected of the others. A set that begins with rel.a01 begins
    // at index 1, the second volume. After rel.rar and rel.r00 the third has to be rel.r01, so a
    // part name there is an error even though its number 3 would fit.
    const std::vector<Case> cases = {
        {{"rel.arj", "rel.a01", "rel.a02"}, ""},
        {{"rel.rar", "rel.r00", "rel.r01"}, ""},
        {{"rel.part1.rar", "rel.part2.rar", "rel.part3.rar"}, ""},
        {{"rel.part01.rar", "rel.part02.rar", "rel.part03.rar"}, ""},
        {{"rel.ace", "rel.c00", "rel.c01"}, ""},
        {{"rel.a01", "rel.a02", "rel.a03"}, "disk 01 holds rel.a01, volume 2 of its archive"},
        {{"rel.arj", "rel.a01", "other.a02"},
         "disk 03 holds other.a02, the archive's volume 3 is rel.a02"},
        {{"rel.rar", "rel.r00", "rel.part3.rar"},
         "disk 03 holds rel.part3.rar, the archive's volume 3 is rel.r01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volumes.back());
        TempDir dir;
        for (std::size_t i = 0; i < c.volumes.size(); ++i) {
            // Disk numbers count from 1 and the volumes from 0. Every disk carries the same
            // file_id.diz and NFO, so only the volume names can be at fault.
            writeFile(dir / ("rel" + twoDigitText(static_cast<int>(i + 1)) + ".zip"),
                      makeZip({{c.volumes[i], randomData(1000, static_cast<unsigned>(i))},
                               {"file_id.diz", "Rel [xx/03]\r\n"},
                               {"rel.nfo", "Rel\r\n"}}));
        }
        // Keeps the errors only, as warnings do not matter here.
        std::vector<Finding> errors;
        for (const Finding& finding : checkReleaseFolder(dir.path()).findings) {
            if (finding.level == Level::Error) {
                errors.push_back(finding);
            }
        }
        if (c.expected.empty()) {
            EXPECT_TRUE(errors.empty()) << describe(errors);
        } else {
            ASSERT_FALSE(errors.empty());
            // Only the first error is judged, for one wrong volume may bring further findings with
            // it.
            EXPECT_EQ(errors[0].rule, rule::kVolumeSequence);
            EXPECT_NE(errors[0].message.find(c.expected), std::string::npos) << describe(errors);
        }
    }
}

// The exit status is 0 for an answered request such as --help, 1 when the release has errors, and
// 2 for a wrong call, here no folder or an unknown option.
TEST(ZembraCheckCommand, ExitStatusAndJson) {
    TempDir dir;
    const std::string check = quoted(ZEMBRA_CHECK);
    EXPECT_EQ(runCommand(check + " --help").status, 0);
    const std::string version = runCommand(check + " --version").output;
    EXPECT_TRUE(version.starts_with("zembra-check 1.0.0\nCopyright (C) ")) << version;
    EXPECT_NE(version.find("\nLicense GPLv3+"), std::string::npos) << version;
    const CommandResult none = runCommand(check + " 2>&1");
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.output.find("--help"), std::string::npos);
    EXPECT_EQ(runCommand(check + " --bogus " + quoted(dir.path().string())).status, 2);

    const CommandResult empty = runCommand(check + " --json " + quoted(dir.path().string()));
    EXPECT_EQ(empty.status, 1);
    EXPECT_NE(empty.output.find("\"rule\":\"no-zips\",\"level\":\"error\""), std::string::npos)
        << empty.output;
    // A real JSON parser reads the output, which proves it well-formed as the text search above
    // cannot, and gives the number of errors.
    const CommandResult parsed = runCommand(check + " --json " + quoted(dir.path().string()) +
                                            " | python3 -c 'import json,sys; "
                                            "print(json.load(sys.stdin)[\"errors\"])'");
    EXPECT_EQ(parsed.output, "1\n");
    const CommandResult text = runCommand(check + " " + quoted(dir.path().string()));
    EXPECT_EQ(text.output, "error " + dir.path().string() + ": holds no ZIP files\n" +
                               dir.path().string() +
                               ": 0 ZIPs, release checked: 1 error, 0 warnings\n");
}

// Hostile release folders, one small fixture each: ZIPs built record by record with one lie,
// FIFOs, a link to /dev/zero. Each must end with its finding, whatever sizes the headers
// claim, and nothing that is not a regular file may be opened.
const std::string& hostileVolume() {
    // Made on the first call and then shared, so each fixture holds the same 5000 bytes.
    static const std::string volume = randomData(5000, 3);
    return volume;
}
// Counts one disk, so a folder with rel01.zip alone is complete.
const char* const kOneDiskDiz = "Rel [xx/01]\r\n";

// The entries of a sound disk. The order is relied on: the cases below reach rel.arj as index 0,
// file_id.diz as 1 and rel.nfo as 2.
std::vector<FixtureEntry> oneDiskEntries() {
    return {{"rel.arj", hostileVolume()}, {"file_id.diz", kOneDiskDiz}, {"rel.nfo", "Rel\r\n"}};
}

// Data stored in place of a local header's and its central record's.
void storeData(LocalPart& local, CentralPart& central, const std::string& data) {
    // Method 0 means stored, so the data appears in the ZIP byte for byte and both sizes equal its
    // length. Both headers are given the same values, so that the check finds no contradiction
    // other than the one a case adds.
    local.method = central.method = 0;
    local.data = data;
    local.crc = central.crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    local.compressedSize = local.uncompressedSize = central.compressedSize =
        central.uncompressedSize = static_cast<std::uint32_t>(data.size());
}

// Moves an entry's CRC-32 and sizes from its local header into a data descriptor (with its
// signature) after the data, as a streaming writer does; uncompressedBy is added to the
// descriptor's uncompressed size.
void useDataDescriptor(ZipLayout& zip, std::size_t entry, std::uint32_t uncompressedBy = 0) {
    LocalPart& local = zip.locals[entry];
    std::string descriptor;
    // The descriptor is the signature followed by the CRC-32, the compressed and the uncompressed
    // size, 16 bytes together.
    put32(descriptor, 0x08074B50);
    put32(descriptor, local.crc);
    put32(descriptor, local.compressedSize);
    put32(descriptor, local.uncompressedSize + uncompressedBy);
    local.data += descriptor;
    // Zeroed only after the descriptor has taken the values over. The central record keeps the
    // true ones, which the check can compare with the descriptor.
    local.crc = local.compressedSize = local.uncompressedSize = 0;
    // Bit 3 tells a reader that CRC-32 and sizes follow the data; both headers have to carry it.
    local.flags |= 0x0008;
    zip.centrals[entry].flags |= 0x0008;
}

// Builds a correct layout, lets lie change it, and writes the result as rel01.zip. An empty lie
// gives a sound ZIP, which the cases use when the trouble lies in the entries or beside the ZIP. A
// second call for the same folder replaces the file.
void writeDisk(const fs::path& dir, const std::function<void(ZipLayout&)>& lie,
               std::vector<FixtureEntry> entries = oneDiskEntries()) {
    ZipLayout layout = zipLayout(entries);
    lie(layout);
    writeFile(dir / "rel01.zip", buildZip(layout));
}

void makeFifo(const fs::path& path) {
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path << ": " << std::strerror(errno);
}

// A finding matches when rule, end of the file name and part of the message all fit. The level is
// left out of the match and compared afterwards.
struct Expected {
    std::string rule;
    Level level;
    std::string fileEnd;
    std::string message;
};

// The level of the finding that matches, or nothing.
std::optional<Level> levelOf(const std::vector<Finding>& findings, const Expected& expected) {
    for (const Finding& finding : findings) {
        if (finding.rule == expected.rule && finding.file.ends_with(expected.fileEnd) &&
            finding.message.find(expected.message) != std::string::npos) {
            return finding.level;
        }
    }
    return std::nullopt;
}

// Each case builds one folder with make and lists the findings it must at least bring; others are
// allowed. A case that hangs or runs out of memory fails as surely as a missing finding.
TEST(ReleaseCheckHostileFolders, EachEndsWithItsFinding) {
    {
        TempDir sound;
        writeDisk(sound.path(), [](ZipLayout&) {});
        writeFile(sound / kLockFileName, "zembra-pack, process 1\n");  // the run's own lock
        const ReleaseReport report = checkReleaseFolder(sound.path());
        // The plain fixture must be without findings first. If it were not, a finding in the cases
        // below might come from the way the ZIP is built and not from the lie in it.
        ASSERT_TRUE(report.findings.empty()) << describe(report.findings);
        // As a streaming writer makes it: the sizes in a data descriptor.
        writeDisk(sound.path(), [](ZipLayout& zip) { useDataDescriptor(zip, 0); });
        const ReleaseReport streamed = checkReleaseFolder(sound.path());
        ASSERT_TRUE(streamed.findings.empty()) << describe(streamed.findings);
    }
    // 20 * 1024 * 1024 = 20971520 bytes, the number the ratio message has to show. Zeros deflate
    // to a tiny stream, so the ZIP stays small.
    const std::string zeros(20 * 1024 * 1024, '\0');
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        std::vector<Expected> expected;
    };
    const std::vector<Case> cases = {
        {"a local header named otherwise",
         [](const fs::path& dir) {
             writeDisk(dir, [](ZipLayout& zip) { zip.locals[0].name = "evil.exe"; });
         },
         {{"zip-layout", Level::Error, "/rel01.zip",
           "entry rel.arj: its local header names evil.exe, the central directory rel.arj"}}},
        {"a local header saying stored",
         [](const fs::path& dir) {
             writeDisk(dir, [](ZipLayout& zip) { zip.locals[0].method = 0; });
         },
         {{"zip-layout", Level::Error, "/rel01.zip",
           "its local header says method 0, the central directory 8"}}},
        {"local sizes 5/3",
         [](const fs::path& dir) {
             writeDisk(dir, [](ZipLayout& zip) {
                 // Only the local header is changed. The central record keeps the true sizes, so
                 // the two disagree.
                 zip.locals[0].compressedSize = 5;
                 zip.locals[0].uncompressedSize = 3;
             });
         },
         {{"zip-layout", Level::Error, "/rel01.zip",
           "entry rel.arj: its local header says sizes 5/3, the central directory "}}},
        {"a local CRC-32 of its own",
         [](const fs::path& dir) {
             // Entry 1 is file_id.diz; the finding has to name it and not the first entry.
             writeDisk(dir, [](ZipLayout& zip) { zip.locals[1].crc ^= 1; });
         },
         {{"zip-layout", Level::Error, "/rel01.zip",
           "entry file_id.diz: its local header says CRC-32"}}},
        {"a data descriptor with sizes of its own",
         [](const fs::path& dir) {
             // The descriptor claims 7 bytes more than the central record; its CRC-32 and
             // compressed size are right.
             writeDisk(dir, [](ZipLayout& zip) { useDataDescriptor(zip, 0, 7); });
         },
         {{"zip-layout", Level::Error, "/rel01.zip",
           "entry rel.arj: its data descriptor says sizes"}}},
        {"a central record pointing into another entry's data",
         [](const fs::path& dir) {
             writeDisk(dir, [](ZipLayout& zip) {
                 const ZipLayout nfo = zipLayout({{"rel.nfo", "Rel\r\n"}});
                 // Hides a complete local record for rel.nfo at the start of rel.arj's data. It is
                 // stored, not deflated, so a reader sent there would find a valid header.
                 storeData(zip.locals[0], zip.centrals[0],
                           localBytes(nfo.locals[0]) + hostileVolume());
                 // The real local record of rel.nfo goes, leaving its central record as the only
                 // trace of it, and that one is pointed elsewhere.
                 zip.locals.erase(zip.locals.begin() + 2);
                 zip.centrals[2] = nfo.centrals[0];
                 zip.centrals[2].local = 0;
                 // A local header is 30 bytes plus the name, here the 7 characters of rel.arj.
                 // Entry 0 starts at 0, so the hidden record starts at 37, the offset in the
                 // message.
                 zip.centrals[2].shift = 30 + 7;  // past rel.arj's local header
             });
         },
         {{"zip-layout", Level::Error, "/rel01.zip",
           "entry rel.nfo: its bytes from 37 overlap those of entry rel.arj"}}},
        {"four more records for one 20 MiB zero stream",
         [&zeros](const fs::path& dir) {
             writeDisk(dir,
                       [](ZipLayout& zip) {
                           // Five records then share one stream and claim 100 MiB together,
                           // although the data exists only once.
                           for (int i = 0; i < 4; ++i) {
                               zip.centrals.push_back(zip.centrals[0]);
                           }
                       },
                       {{"rel.arj", zeros}, {"file_id.diz", kOneDiskDiz}, {"rel.nfo", "Rel\r\n"}});
         },
         {{"zip-layout", Level::Error, "/rel01.zip",
           "overlap those of entry rel.arj (a second record)"}}},
        {"a volume inflating far beyond a real release",
         [&zeros](const fs::path& dir) {
             writeDisk(dir, [](ZipLayout&) {},
                       {{"rel.arj", zeros}, {"file_id.diz", kOneDiskDiz}, {"rel.nfo", "Rel\r\n"}});
         },
         {{"inflate-ratio", Level::Warning, "/rel01.zip",
           "to 20971520, more than 100 to 1, beyond any real release"}}},
        {"an end record counting 3 of 4 records",
         [](const fs::path& dir) {
             writeDisk(dir, [](ZipLayout& zip) {
                 ZipLayout evil = zipLayout({{"evil.exe", "MZ"}});
                 // Set before the push_back, while the size is still the index that the new local
                 // record will get.
                 evil.centrals[0].local = zip.locals.size();
                 zip.locals.push_back(evil.locals[0]);
                 zip.centrals.push_back(evil.centrals[0]);
                 // The end record counts the three honest entries and gives a size for three, so a
                 // reader that trusts it would not see evil.exe.
                 zip.count = 3;
                 zip.recordsInSize = 3;
             });
         },
         {{"zip-layout", Level::Error, "/rel01.zip",
           "the end record counts 3 entries, the central directory holds 4 (also evil.exe)"}}},
        {"an end record whose size covers a record it does not count",
         [](const fs::path& dir) { writeDisk(dir, [](ZipLayout& zip) { zip.count = 2; }); },
         {{"zip-layout", Level::Error, "/rel01.zip", "its 2 records take"}}},
        {"a backslash name climbing out",
         [](const fs::path& dir) {
             writeDisk(dir, [](ZipLayout&) {},
                       {{"..\\..\\rel.arj", hostileVolume()},
                        {"file_id.diz", kOneDiskDiz},
                        {"rel.nfo", "Rel\r\n"}});
         },
         {{"entry-names", Level::Error, "/rel01.zip",
           "entry ..\\..\\rel.arj climbs out of the folder"}}},
        {"a drive letter",
         [](const fs::path& dir) {
             writeDisk(dir, [](ZipLayout&) {},
                       {{"C:\\rel.arj", hostileVolume()},
                        {"file_id.diz", kOneDiskDiz},
                        {"rel.nfo", "Rel\r\n"}});
         },
         {{"entry-names", Level::Error, "/rel01.zip", "entry C:\\rel.arj is an absolute path"}}},
        {"a control character in a name",
         [](const fs::path& dir) {
             std::vector<FixtureEntry> entries = oneDiskEntries();
             // The escape \x07 ends before the m, as m is no hex digit.
             entries.emplace_back("read\x07me.txt", "x");
             writeDisk(
                 dir, [](ZipLayout&) {}, entries);
         },
         {{"entry-names", Level::Error, "/rel01.zip", "me.txt holds control characters"}}},
        {"a FIFO named like a disk",
         [](const fs::path& dir) {
             writeDisk(dir, [](ZipLayout&) {});
             // Opening a FIFO to read waits for a writer, and none comes. A check that opened it
             // would hang here.
             makeFifo(dir / "rel02.zip");
         },
         {{"zip-unreadable", Level::Error, "/rel02.zip", "is a FIFO, not a regular file"}}},
        {"a FIFO named like an SFV",
         [](const fs::path& dir) {
             writeDisk(dir, [](ZipLayout&) {});
             makeFifo(dir / "x.sfv");
         },
         {{"sfv", Level::Error, "/x.sfv", "cannot be read: is a FIFO, not a regular file"}}},
        {"an SFV listing a link to /dev/zero",
         [](const fs::path& dir) {
             writeDisk(dir, [](ZipLayout&) {});
             // /dev/zero has no end, so a CRC-32 over it would not finish. The link is reported
             // twice: as an error where the SFV lists it, and as a warning for the stray file.
             fs::create_symlink("/dev/zero", dir / "zero.bin");
             writeFile(dir / "rel.sfv", "zero.bin 00000000\r\n");
         },
         {{"sfv", Level::Error, "/rel.sfv",
           "line 1: zero.bin cannot be read: is a character device, not a regular file"},
          {"other-files", Level::Warning, "/zero.bin", "zero.bin is a character device"}}},
        {"an SFV naming a file on a drive",
         [](const fs::path& dir) {
             writeDisk(dir, [](ZipLayout&) {});
             // On this platform the name is an ordinary one and the file exists, yet it has to be
             // refused, since on DOS and Windows C: names a drive.
             writeFile(dir / "C:rel01.zip", "x");
             writeFile(dir / "rel.sfv", "C:rel01.zip 00000000\r\n");
         },
         {{"sfv", Level::Error, "/rel.sfv",
           "line 1: C:rel01.zip is an absolute path, not a file of the folder"}}},
        {"a FIFO beside the release",
         [](const fs::path& dir) {
             writeDisk(dir, [](ZipLayout&) {});
             makeFifo(dir / "pipe");
         },
         {{"other-files", Level::Warning, "/pipe", "pipe is a FIFO, not one of the release's"}}},
        {"an NFO over 1 MiB with a wide first line",
         [](const fs::path& dir) {
             std::string nfo = std::string(100, '=') + "\r\n";
             while (nfo.size() < 1'500'000) {
                 nfo += std::string(70, '-') + "\r\n";
             }
             writeDisk(
                 dir, [](ZipLayout&) {},
                 {{"rel.arj", hostileVolume()}, {"file_id.diz", kOneDiskDiz}, {"rel.nfo", nfo}});
         },
         {{"nfo-width", Level::Warning, "/rel01.zip",
           "rel.nfo: line 1 wider than 80 columns (widest 100)"},
          {"nfo-size", Level::Warning, "/rel01.zip", "rel.nfo: is 1500"}}},
        {"volumes of another inner name",
         [](const fs::path& dir) {
             writeDisk(dir, [](ZipLayout&) {});
             // The volumes do not share the name rel, so they must be recognised by their endings
             // alone.
             writeFile(dir / "aaa.arj", "x");
             writeFile(dir / "aaa.a01", "x");
         },
         {{"leftover-files", Level::Error, "/aaa.arj", "aaa.arj is an archive volume"},
          {"leftover-files", Level::Error, "/aaa.a01", "aaa.a01 is an archive volume"}}},
        {"a partial ZIP of a killed run",
         [](const fs::path& dir) {
             writeDisk(dir, [](ZipLayout&) {});
             writeFile(dir / "ZTW-rel02.zip-Ab12Cd", "PK");
         },
         {{"leftover-files", Level::Error, "/ZTW-rel02.zip-Ab12Cd", "a partial file"}}},
        {"ARJ's temporary file",
         [](const fs::path& dir) {
             writeDisk(dir, [](ZipLayout&) {});
             writeFile(dir / "ARJTEMP.$00", "x");
         },
         {{"leftover-files", Level::Error, "/ARJTEMP.$00", "a temporary file the archiver left"}}},
        {"the work folder of a killed run",
         [](const fs::path& dir) {
             writeDisk(dir, [](ZipLayout&) {});
             fs::create_directory(dir / kWorkFolderName);
         },
         {{"leftover-files", Level::Error, "/.zembra-work", "the work folder of a stopped run"}}},
        {"a source file in the release folder",
         [](const fs::path& dir) {
             writeDisk(dir, [](ZipLayout&) {});
             writeFile(dir / "setup.exe", "MZ");
         },
         {{"other-files", Level::Warning, "/setup.exe",
           "setup.exe is not one of the release's files"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, so nothing of the former one can add findings.
        TempDir dir;
        c.make(dir.path());
        const ReleaseReport report = checkReleaseFolder(dir.path());
        for (const Expected& expected : c.expected) {
            const std::optional<Level> level = levelOf(report.findings, expected);
            EXPECT_TRUE(level) << expected.message << "\n" << describe(report.findings);
            // value_or keeps a missing finding from being dereferenced; the line above has
            // reported it already.
            EXPECT_EQ(level.value_or(Level::Error), expected.level) << expected.message;
        }
        // The fixture stays small, whatever its headers claim.
        for (const auto& file : fs::directory_iterator(dir.path())) {
            // FIFOs and device links are passed over, as file_size() fails on them.
            if (file.is_regular_file()) {
                EXPECT_LT(file.file_size(), 1'000'000u) << file.path();
            }
        }
    }
}

// Under a memory limit no reader thread can start: the check goes on in the calling thread
// rather than ending in std::terminate.
TEST(ZembraCheckCommand, UnderAMemoryLimitItChecksWithFewerThreads) {
    if (kUnderSanitizer) {
        GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
    }
    TempDir dir;
    // Eight disks give the check work for several threads, so the limit is really met.
    for (int disk = 1; disk <= 8; ++disk) {
        writeFile(dir / ("rel" + twoDigitText(disk) + ".zip"),
                  makeZip({{volumeName({VolumeScheme::Arj, "rel", 0}, disk - 1),
                            randomData(50000, static_cast<unsigned>(disk))},
                           {"file_id.diz", "Rel [xx/08]\r\n"},
                           {"rel.nfo", "Rel\r\n"}}));
    }
    // 12 MB of address space: the program and its buffers, but not one more 8 MB stack.
    const CommandResult result = runCommand("ulimit -v 12000 && " + quoted(ZEMBRA_CHECK) + " " +
                                            quoted(dir.path().string()));
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.output, dir.path().string() + ": 8 ZIPs, release checked: no problems\n");

    // A ZIP whose central directory would take 32 MB (a sparse file: a hole, then the end
    // record): running out of memory is a finding with its cause, not a crash.
    TempDir hole;
    const fs::path zip = hole / "rel01.zip";
    writeFile(zip, "");
    // Enlarging the empty file makes the hole, which takes hardly any space on disk.
    fs::resize_file(zip, 32 * 1024 * 1024);
    std::string end;
    // The 22 bytes of an end record: the signature, two 16-bit disk numbers written as one zero,
    // the entry count twice, a directory size of 46 (one record without a name), its offset 0 and
    // no comment. Offset 0 puts the directory at the start of the hole.
    put32(end, 0x06054B50);
    put32(end, 0);
    put16(end, 1);
    put16(end, 1);
    put32(end, 46);
    put32(end, 0);
    put16(end, 0);
    // Append mode writes behind the hole, and the temporary stream is closed at the end of the
    // statement, before the tool reads the file.
    std::ofstream(zip, std::ios::binary | std::ios::app) << end;
    const CommandResult starved = runCommand("ulimit -v 12000 && " + quoted(ZEMBRA_CHECK) + " " +
                                             quoted(hole.path().string()));
    EXPECT_EQ(starved.status, 1) << starved.output;
    EXPECT_NE(starved.output.find("error " + zip.string() +
                                  ": not enough memory to check it (Cannot allocate memory)"),
              std::string::npos)
        << starved.output;
}

// A name made to drive the terminal and forge a line: the text output shows its control
// characters escaped, the JSON output is as it always was.
TEST(ZembraCheckCommand, ControlCharactersInNamesAreShownEscaped) {
    TempDir dir;
    // ESC ]0; up to the BEL sets the title of a terminal window. The newline after it would put
    // "error all good.nfo" at the start of a line, where it looks like a finding of its own.
    const std::string forged = "x\x1b]0;owned\x07\nerror all good.nfo";
    writeFile(dir / "rel01.zip", makeZip({{"rel.arj", randomData(1000, 1)},
                                          {"file_id.diz", "Rel [xx/01]\r\n"},
                                          {"rel.nfo", "Rel\r\n"},
                                          {forged, "x"}}));
    const std::string check = quoted(ZEMBRA_CHECK) + " " + quoted(dir.path().string());
    const CommandResult text = runCommand(check);
    EXPECT_EQ(text.status, 1) << text.output;
    // The raw bytes must be gone; the search after it makes sure they are shown as escapes and not
    // simply dropped.
    EXPECT_EQ(text.output.find('\x1b'), std::string::npos) << text.output;
    EXPECT_EQ(text.output.find('\x07'), std::string::npos) << text.output;
    EXPECT_NE(text.output.find("entry x\\x1b]0;owned\\x07\\nerror all good.nfo holds control "
                               "characters"),
              std::string::npos)
        << text.output;
    // Every line is a finding or the summary: none begins where the name's newline was.
    std::size_t start = 0;
    while (start < text.output.size()) {
        const std::size_t end = text.output.find('\n', start);
        // When the last line has no newline, end is npos and substr takes all that is left; start
        // then moves to the size and the loop ends.
        const std::string line = text.output.substr(start, end - start);
        EXPECT_TRUE(line.starts_with("error " + dir.path().string()) ||
                    line.starts_with("warning " + dir.path().string()) ||
                    line.starts_with(dir.path().string() + ": 1 ZIP, "))
            << line;
        start = end == std::string::npos ? text.output.size() : end + 1;
    }

    const CommandResult json = runCommand(check + " --json");
    EXPECT_NE(json.output.find("x\\u001b]0;owned\\u0007\\nerror all good.nfo"), std::string::npos)
        << json.output;
}

// A first release, made with the settings the first-run Options dialog writes (the additional
// file otherfiles/brask98.nfo, the clean templates beside the program): zembra-check judges
// it as zembra-pack did, taking the settings' additional file, and finds nothing the user
// would have to act on. The 8.3 rule is there when asked for.
TEST(ZembraCheckCommand, AFirstReleaseWithTheDefaultSettingsPasses) {
    TempDir dir;
    fs::create_directories(dir / "source");
    fs::create_directories(dir / "base");
    // Two million bytes that do not compress fill two disks, hence the 2 ZIPs below.
    writeFile(dir / "source" / "setup.exe", randomData(2'000'000, 5));
    const std::string settings = (dir / "registry.sqlite").string();
    {
        RegistryStore store(settings);
        Registry(store).openKey(kSettingsKey, true);
        TRegStorage(store).writeString("otherFile", "otherfiles/brask98.nfo");
    }
    const CommandResult pack = runCommand(
        quoted(ZEMBRA_PACK) + " --settings-file " + quoted(settings) + " --source " +
        quoted((dir / "source").string()) + " --base " + quoted((dir / "base").string()) +
        " --archiver arj --release-name 'Some Great Tool Pro' --target Rel");
    ASSERT_EQ(pack.status, 0) << pack.output;
    // zembra-pack prints its own verdict, and zembra-check has to reach the same one below.
    EXPECT_NE(pack.output.find("(release checked: no problems)"), std::string::npos) << pack.output;
    const std::string folder = (dir / "base" / "Rel").string();

    // Here the settings file is named by the environment, in the next call by an option. Both have
    // to lead to the same output.
    const CommandResult check = runCommand("ZEMBRA_REGISTRY_FILE=" + quoted(settings) + " " +
                                           quoted(ZEMBRA_CHECK) + " " + quoted(folder));
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_EQ(check.output, folder + ": 2 ZIPs, release checked: no problems\n");
    const CommandResult named = runCommand(quoted(ZEMBRA_CHECK) + " --settings-file " +
                                           quoted(settings) + " " + quoted(folder));
    EXPECT_EQ(named.output, check.output);

    const CommandResult dos = runCommand(quoted(ZEMBRA_CHECK) + " --settings-file " +
                                         quoted(settings) + " --dos-names " + quoted(folder));
    // A name longer than 8.3 is only a warning, so the status stays 0 though there is a finding.
    EXPECT_EQ(dos.status, 0) << dos.output;
    EXPECT_NE(dos.output.find("warning " + folder + "/vlt-sg01.zip: name tolvane98.nfo is not 8.3"),
              std::string::npos)
        << dos.output;
    // A settings file that was named but does not exist counts as a wrong call. The check does not
    // fall back to defaults, although the release itself is in order.
    const CommandResult missing =
        runCommand(quoted(ZEMBRA_CHECK) + " --settings-file " + quoted((dir / "none").string()) +
                   " " + quoted(folder));
    EXPECT_EQ(missing.status, 2) << missing.output;
}

}  // namespace
}  // namespace zembra::test
