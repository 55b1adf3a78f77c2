// zembra-registry, run as the user runs it.
#include <gtest/gtest.h>

#include "platform/registry.h"
#include "settings/reg_storage.h"
#include "support/test_support.h"

namespace zembra {
namespace {

test::CommandResult runTool(const std::string& arguments) {
    return test::runCommand("'" + (test::programDir() / "zembra-registry").string() + "' " +
                            arguments);
}

TEST(RegistryTool, DumpsAStoreAndRefusesWhatIsNone) {
    test::TempDir dir;
    std::string file = (dir / "registry.sqlite").string();
    {
        RegistryStore store(file);
        Registry registry(store);
        ASSERT_TRUE(registry.openKey("\\Software\\Vintrel\\zembra\\Settings", true));
        registry.writeString("ShortName", "VLT");
    }
    test::CommandResult dump = runTool("--file '" + file + "' dump");
    EXPECT_EQ(dump.status, 0) << dump.output;
    EXPECT_NE(dump.output.find("[HKEY_CURRENT_USER\\Software\\Vintrel\\zembra\\Settings]\n"
                               "\"ShortName\"=\"VLT\"\n"),
              std::string::npos)
        << dump.output;

    test::writeFile(dir / "text.sqlite", "no database");
    test::CommandResult damaged = runTool("--file '" + (dir / "text.sqlite").string() + "' dump");
    EXPECT_EQ(damaged.status, 1);
    EXPECT_NE(damaged.output.find((dir / "text.sqlite").string()), std::string::npos);
    EXPECT_EQ(test::readFile(dir / "text.sqlite"), "no database");

    EXPECT_EQ(runTool("").status, 2);
    EXPECT_EQ(runTool("--file '" + file + "' export").status, 2);
}

TEST(RegistryTool, SetsDupeSettingsAndNeverPrintsThePassword) {
    test::TempDir dir;
    std::string file = (dir / "registry.sqlite").string();
    std::string tool = "--file '" + file + "' ";

    // Before the options were ever accepted there is no settings key, and none is made.
    test::CommandResult early = runTool(tool + "set dupeServer db.example.org");
    EXPECT_EQ(early.status, 1);
    EXPECT_NE(early.output.find("start Zembra once"), std::string::npos) << early.output;
    {
        RegistryStore store(file);
        Registry registry(store);
        EXPECT_FALSE(registry.keyExists(kSettingsKey));
        ASSERT_TRUE(registry.openKey(kSettingsKey, true));
    }
    EXPECT_EQ(runTool(tool + "set dupeServer db.example.org").status, 0);
    EXPECT_EQ(runTool(tool + "set dupePassword s3cret").status, 2);
    test::CommandResult password = test::runCommand(
        "printf 'pa\\ss wo\"rd\\n' | '" + (test::programDir() / "zembra-registry").string() + "' " +
        tool + "set-password");
    EXPECT_EQ(password.status, 0) << password.output;

    RegistryStore store(file);
    TRegStorage settings(store);
    EXPECT_EQ(settings.readString("dupeServer", ""), "db.example.org");
    EXPECT_EQ(settings.readString("dupePassword", ""), "pa\\ss wo\"rd");

    test::CommandResult dump = runTool(tool + "dump");
    EXPECT_NE(dump.output.find("\"dupePassword\"=(hidden)\n"), std::string::npos) << dump.output;
    EXPECT_EQ(dump.output.find("ss wo"), std::string::npos) << dump.output;
}

}  // namespace
}  // namespace zembra
