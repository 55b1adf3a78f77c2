// zembra-pack checks its own release: the generated file_id.diz and NFO before packing, the
// finished release folder (and its SFV) before it says the release is made.
#include <gtest/gtest.h>

#include "packaging/packaging_test_support.h"
#include "platform/registry.h"
#include "settings/reg_storage.h"
#include "support/test_support.h"

namespace zembra::test {
namespace {

namespace fs = std::filesystem;

class ZembraPackReleaseCheckTest : public ::testing::Test {
  public:
    ZembraPackReleaseCheckTest() {
        fs::create_directories(dir_ / "base");
        writeTree(dir_ / "source", {{"setup.exe", randomBytes(2'000'000, 1)}});
        RegistryStore store(settingsFile());
        Registry(store).openKey(kSettingsKey, true);
    }

    std::string settingsFile() const { return (dir_ / "registry.sqlite").string(); }

    CommandResult pack(const std::string& arguments) {
        return runCommand(shellQuoted(ZEMBRA_PACK) + " --settings-file " +
                          shellQuoted(settingsFile()) + " --source " +
                          shellQuoted((dir_ / "source").string()) + " --base " +
                          shellQuoted((dir_ / "base").string()) +
                          " --archiver arj --release-name 'Some Great Tool Pro' " + arguments);
    }

    TempDir dir_;
};

TEST_F(ZembraPackReleaseCheckTest, TheReleaseIsCheckedAndItsSfvReadsBack) {
    const CommandResult result = pack("--target Rel --sfv");
    ASSERT_EQ(result.status, 0) << result.output;
    const fs::path target = dir_ / "base" / "Rel";
    EXPECT_NE(result.output.find("release made and checked: 2 ZIPs in " + target.string() + "/"),
              std::string::npos)
        << result.output;
    // The default NFO's name is not 8.3, a rule that is not among the defaults: no finding.
    EXPECT_NE(result.output.find("(release checked: no problems)"), std::string::npos)
        << result.output;
    EXPECT_EQ(result.output.find("warning "), std::string::npos) << result.output;
    EXPECT_EQ(filesIn(target),
              (std::vector<std::string>{"vlt-sg.sfv", "vlt-sg01.zip", "vlt-sg02.zip"}));
    const CommandResult sfv =
        runCommand("cd " + shellQuoted(target.string()) + " && cksfv -q -f vlt-sg.sfv");
    EXPECT_EQ(sfv.status, 0) << sfv.output;

    const CommandResult help = runCommand(shellQuoted(ZEMBRA_PACK) + " --help");
    EXPECT_NE(help.output.find("  --sfv"), std::string::npos);
    EXPECT_NE(help.output.find("  --no-sfv"), std::string::npos);
}

// A file_id.diz template of 11 lines makes a diz that sites refuse: the run stops before
// anything is packed, and with --yes packs it and reports the error of the finished release.
TEST_F(ZembraPackReleaseCheckTest, ADizThatBreaksTheRulesStopsTheRunUnlessYes) {
    const std::string clean = readFile(programDir() / "clean" / "file_id.diz");
    // The template's file name names the generated file.
    const fs::path longDiz = dir_ / "long" / "file_id.diz";
    fs::create_directories(longDiz.parent_path());
    writeFile(longDiz, clean + (clean.ends_with("\r\n") ? "" : "\r\n") + "one more\r\n");
    {
        RegistryStore store(settingsFile());
        TRegStorage(store).writeString("cleanFileIdDiz", longDiz.string());
    }

    const CommandResult stopped = pack("--target Stop");
    EXPECT_EQ(stopped.status, 1) << stopped.output;
    EXPECT_NE(stopped.output.find("error " + (dir_ / "base" / "Stop" / "file_id.diz").string() +
                                  ": file_id.diz: has 11 lines, at most 10"),
              std::string::npos)
        << stopped.output;
    EXPECT_NE(stopped.output.find("stopped before packing"), std::string::npos);
    for (const std::string& name : filesIn(dir_ / "base" / "Stop")) {
        EXPECT_FALSE(name.ends_with(".zip")) << name;
    }

    // Made, but the check found errors: a status of its own.
    const CommandResult yes = pack("--target Yes --yes");
    EXPECT_EQ(yes.status, 4) << yes.output;
    EXPECT_EQ(filesIn(dir_ / "base" / "Yes"),
              (std::vector<std::string>{"vlt-sg01.zip", "vlt-sg02.zip"}));
    EXPECT_NE(yes.output.find("error " + (dir_ / "base" / "Yes" / "vlt-sg01.zip").string() +
                              ": file_id.diz: has 11 lines"),
              std::string::npos)
        << yes.output;
    EXPECT_EQ(yes.output.find("release made and checked"), std::string::npos);
}

// Under a memory limit that leaves no room for another thread's stack, the disks are zipped
// by fewer threads, down to the calling one, and the volumes removed without a thread of their
// own: the release is made and checked rather than ending in "Resource temporarily
// unavailable".
TEST_F(ZembraPackReleaseCheckTest, UnderAMemoryLimitTheRunUsesFewerThreads) {
    if (kUnderSanitizer) {
        GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
    }
    const CommandResult result = runCommand(
        "ulimit -v 75000 && " + shellQuoted(ZEMBRA_PACK) + " --settings-file " +
        shellQuoted(settingsFile()) + " --source " + shellQuoted((dir_ / "source").string()) +
        " --base " + shellQuoted((dir_ / "base").string()) +
        " --archiver arj --release-name 'Some Great Tool Pro' --target Rel --jobs 8");
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("release made and checked: 2 ZIPs"), std::string::npos)
        << result.output;
    EXPECT_EQ(filesIn(dir_ / "base" / "Rel"),
              (std::vector<std::string>{"vlt-sg01.zip", "vlt-sg02.zip"}));
    for (const char* zip : {"vlt-sg01.zip", "vlt-sg02.zip"}) {
        expectIndependentReadersAccept(dir_ / "base" / "Rel" / zip);
    }
}

}  // namespace
}  // namespace zembra::test
