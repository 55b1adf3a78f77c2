// The release check on a real release (zembra-pack with the real arj), on copies of it
// damaged one way each, on hand-made bad ZIPs, and its SFV as cksfv reads it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/registry.h"
#include "release_check/release_check.h"
#include "release_check/sfv.h"
#include "release_check/volume_names.h"
#include "release_check/zip_fixture.h"  // tests/release_check
#include "settings/reg_storage.h"
#include "support/test_support.h"

namespace zembra::test {
namespace {

namespace fs = std::filesystem;
using namespace release_check;

std::string quoted(const std::string& text) {
    return "'" + text + "'";
}

std::string randomData(std::size_t size, unsigned seed) {
    std::string out(size, '\0');
    std::uint32_t state = seed * 2654435761u + 1;
    for (char& c : out) {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>(state >> 24);
    }
    return out;
}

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
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        const fs::path root = dir_->path();
        fs::create_directories(root / "source");
        fs::create_directories(root / "base");
        writeFile(root / "source" / "setup.exe", randomData(3'000'000, 1));
        writeFile(root / "readme.txt", "read me\r\n");
        fs::copy_file(programDir() / "clean" / "tolvane98.nfo", root / "tolvane.nfo");
        const std::string settings = (root / "registry.sqlite").string();
        {
            RegistryStore store(settings);
            Registry(store).openKey(kSettingsKey, true);
            TRegStorage storage(store);
            storage.writeString("otherFile", (root / "readme.txt").string());
            storage.writeString("cleanNFO", (root / "tolvane.nfo").string());
        }
        const CommandResult result = runCommand(
            quoted(ZEMBRA_PACK) + " --settings-file " + quoted(settings) + " --source " +
            quoted((root / "source").string()) + " --base " + quoted((root / "base").string()) +
            " --archiver arj --release-name 'Some Great Tool Pro' --tag Date=12/21/98 2>&1");
        ASSERT_EQ(result.status, 0) << result.output;
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    static fs::path release() { return dir_->path() / "base" / "Some.Great.Tool.Pro-VLT"; }

    // A copy of the release to damage.
    fs::path copyOfRelease() {
        const fs::path copy = scratch_.path() / "Release";
        fs::copy(release(), copy);
        return copy;
    }

    // Replaces one entry in every ZIP of folder (Info-ZIP's zip as the black-box tool).
    static void replaceInEveryZip(const fs::path& folder, const std::string& name,
                                  const std::string& bytes) {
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

    static TempDir* dir_;
    TempDir scratch_;
};

TempDir* ReleaseCheckTest::dir_ = nullptr;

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
    ASSERT_TRUE(read.identity);
    ASSERT_TRUE(read.check.opened);
    EXPECT_TRUE(read.check.problems.empty());
    // A mark only the given result carries.
    read.check.problems.push_back("marked by the run");
    ReleaseCheckOptions options{"readme.txt", std::nullopt};
    options.checkedZips.emplace("vlt-sg02.zip", read);
    ReleaseReport report = checkReleaseFolder(folder, options);
    EXPECT_TRUE(hasFinding(report.findings, rule::kEntryData, "/vlt-sg02.zip", "marked by the run"))
        << describe(report.findings);

    // Replaced by a damaged copy: read again, the damage found, the mark gone.
    std::string bytes = readFile(folder / "vlt-sg02.zip");
    bytes[100] ^= 0x10;
    writeFile(folder / "new.tmp", bytes);
    fs::rename(folder / "new.tmp", folder / "vlt-sg02.zip");
    report = checkReleaseFolder(folder, options);
    EXPECT_FALSE(
        hasFinding(report.findings, rule::kEntryData, "/vlt-sg02.zip", "marked by the run"))
        << describe(report.findings);
    EXPECT_TRUE(hasFinding(report.findings, rule::kEntryData, "/vlt-sg02.zip", "entry "))
        << describe(report.findings);
}

TEST_F(ReleaseCheckTest, AFreshReleaseHasNoFindings) {
    const ReleaseReport report = checkReleaseFolder(release(), {"readme.txt", std::nullopt});
    EXPECT_EQ(report.zipCount, 3);
    EXPECT_TRUE(report.findings.empty()) << describe(report.findings);
    EXPECT_EQ(summaryText(report.findings), "release checked: no problems");

    const CommandResult cli = runCommand(quoted(ZEMBRA_CHECK) + " " + quoted(release().string()));
    EXPECT_EQ(cli.status, 0) << cli.output;
    EXPECT_EQ(cli.output, release().string() + ": 3 ZIPs, release checked: no problems\n");
}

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
             writeFile(folder / "file_id.diz", dizOf(3, 10));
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
        EXPECT_TRUE(hasFinding(report.findings, c.rule, "/" + c.file, c.message))
            << describe(report.findings);
        EXPECT_GT(report.errors(), 0);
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
    EXPECT_EQ(report.errors(), 0) << describe(report.findings);

    replaceInEveryZip(folder, "tolvane.nfo", "Some Great Tool Pro \xE2\x94\x80\xE2\x94\x80\r\n");
    report = checkReleaseFolder(folder, {"readme.txt", std::nullopt});
    EXPECT_TRUE(hasFinding(report.findings, rule::kNfoEncoding, "/vlt-sg01.zip",
                           "tolvane.nfo: is UTF-8 text, not CP437"))
        << describe(report.findings);
    EXPECT_EQ(report.errors(), 0) << describe(report.findings);
}

TEST_F(ReleaseCheckTest, SfvIsReadByCksfvAndVerified) {
    const fs::path folder = copyOfRelease();
    const fs::path sfv =
        writeSfv(folder, sfvFileName("vlt-sg"), {"vlt-sg01.zip", "vlt-sg02.zip", "vlt-sg03.zip"},
                 "made by Zembra");
    EXPECT_EQ(sfv.filename(), "vlt-sg.sfv");
    const std::string text = readFile(sfv);
    EXPECT_EQ(text.rfind("; made by Zembra\r\n", 0), 0u) << text;
    EXPECT_NE(text.find("\r\nvlt-sg03.zip "), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    const SfvContents parsed = parseSfv(text);
    ASSERT_EQ(parsed.files.size(), 3u);
    EXPECT_TRUE(parsed.badLines.empty());
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08X", parsed.files[1].crc32);
    EXPECT_NE(text.find(std::string("vlt-sg02.zip ") + hex + "\r\n"), std::string::npos);

    const CommandResult good =
        runCommand("cd " + quoted(folder.string()) + " && cksfv -q -f vlt-sg.sfv");
    EXPECT_EQ(good.status, 0) << good.output;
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

TEST(ReleaseCheckBadInput, FindingsNotCrashes) {
    TempDir dir;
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
    EXPECT_TRUE(hasFinding(report.findings, rule::kDiskCounter, "rel01.zip", "the release has 7"))
        << all;
}

TEST(ReleaseCheckRules, FileIdDizLayoutAndCounter) {
    struct Case {
        std::string diz;
        std::string expected;  // a message part, or empty for no finding
    };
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
            ASSERT_EQ(findings.size(), 1u) << describe(findings);
            EXPECT_NE(findings[0].message.find(c.expected), std::string::npos)
                << findings[0].message;
            EXPECT_EQ(findings[0].level, Level::Error);
        }
    }
}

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
    texts.fileIdDiz.replace(texts.fileIdDiz.find("[disks   ]"), 10, "[xx/03]   ");
    texts.nfoName = "vlt.nfo";
    texts.nfo = readFile(programDir() / "clean" / "tolvane98.nfo");
    texts.diskCount = 3;
    texts.tags = tags;
    EXPECT_TRUE(checkDescriptionTexts(texts).empty()) << describe(checkDescriptionTexts(texts));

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
    EXPECT_EQ(countLevel(findings, Level::Error), 0) << describe(findings);

    texts.diskCount = 4;
    EXPECT_TRUE(hasFinding(checkDescriptionTexts(texts), rule::kDiskCounter, "/rel/file_id.diz",
                           "counts 3 disks, the release has 4"));
}

TEST(ReleaseCheckRules, DosNames) {
    EXPECT_TRUE(checkDosName("f", "vlt-sg01.zip").empty());
    EXPECT_TRUE(checkDosName("f", "FILE_ID.DIZ").empty());
    EXPECT_TRUE(hasFinding(checkDosName("f", "tolvane98.nfo"), rule::kDosNames, "f", "is not 8.3"));
    EXPECT_TRUE(hasFinding(checkDosName("f", "a.b.c"), rule::kDosNames, "f", "is not 8.3"));
    EXPECT_TRUE(hasFinding(checkDosName("f", "my file.txt"), rule::kDosNames, "f",
                           "characters outside A-Za-z0-9._-"));
}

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
        ASSERT_EQ(readings.size(), 1u);
        EXPECT_EQ(readings[0].index, c.index);
    }
    EXPECT_EQ(volumeName({VolumeScheme::RarParts, "rel", 2}, 0), "rel.part01.rar");
    const std::vector<VolumeReading> parts = readVolumeName("rel.part10.rar");
    ASSERT_EQ(parts.size(), 2u);  // also the first classic volume of "rel.part10"
    EXPECT_EQ(parts[1].naming, (VolumeNaming{VolumeScheme::RarParts, "rel", 2}));
    EXPECT_EQ(parts[1].index, 9);
    EXPECT_TRUE(readVolumeName("rel.a1").empty());
    EXPECT_TRUE(readVolumeName("rel.a00").empty());
    EXPECT_TRUE(readVolumeName("rel.a100").empty());
    EXPECT_TRUE(readVolumeName("rel.099").empty());
    EXPECT_TRUE(readVolumeName("rel.txt").empty());
}

// Releases made of hand-made ZIPs: each archiver's sequence passes; a sequence that does not
// start on disk 01, or strays from its naming, does not.
TEST(ReleaseCheckRules, VolumeSequenceOfEachArchiver) {
    struct Case {
        std::vector<std::string> volumes;
        std::string expected;  // a message part of the one error, or empty
    };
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
            writeFile(dir / ("rel" + twoDigitText(static_cast<int>(i + 1)) + ".zip"),
                      makeZip({{c.volumes[i], randomData(1000, static_cast<unsigned>(i))},
                               {"file_id.diz", "Rel [xx/03]\r\n"},
                               {"rel.nfo", "Rel\r\n"}}));
        }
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
            EXPECT_EQ(errors[0].rule, rule::kVolumeSequence);
            EXPECT_NE(errors[0].message.find(c.expected), std::string::npos) << describe(errors);
        }
    }
}

TEST(ZembraCheckCommand, ExitStatusAndJson) {
    TempDir dir;
    const std::string check = quoted(ZEMBRA_CHECK);
    EXPECT_EQ(runCommand(check + " --help").status, 0);
    EXPECT_EQ(runCommand(check + " --version").output, "zembra-check 1.0.0\n");
    const CommandResult none = runCommand(check + " 2>&1");
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.output.find("--help"), std::string::npos);
    EXPECT_EQ(runCommand(check + " --bogus " + quoted(dir.path().string())).status, 2);

    const CommandResult empty = runCommand(check + " --json " + quoted(dir.path().string()));
    EXPECT_EQ(empty.status, 1);
    EXPECT_NE(empty.output.find("\"rule\":\"no-zips\",\"level\":\"error\""), std::string::npos)
        << empty.output;
    const CommandResult parsed = runCommand(check + " --json " + quoted(dir.path().string()) +
                                            " | python3 -c 'import json,sys; "
                                            "print(json.load(sys.stdin)[\"errors\"])'");
    EXPECT_EQ(parsed.output, "1\n");
    const CommandResult text = runCommand(check + " " + quoted(dir.path().string()));
    EXPECT_EQ(text.output, "error " + dir.path().string() + ": holds no ZIP files\n" +
                               dir.path().string() +
                               ": 0 ZIPs, release checked: 1 error, 0 warnings\n");
}

}  // namespace
}  // namespace zembra::test
