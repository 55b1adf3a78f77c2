// zembra-registry, run as the user runs it.
#include <gtest/gtest.h>

#include "platform/registry.h"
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

}  // namespace
}  // namespace zembra
