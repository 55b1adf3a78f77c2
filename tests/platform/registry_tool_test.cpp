// zembra-registry, run as the user runs it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>

#include "platform/registry.h"
#include "settings/reg_storage.h"
#include "support/test_support.h"

namespace zembra {
namespace {

// Only the program path is quoted here. The arguments go to the shell as they stand, so callers
// put quotes around file names themselves.
test::CommandResult runTool(const std::string& arguments) {
    return test::runCommand("'" + (test::programDir() / "zembra-registry").string() + "' " +
                            arguments);
}

TEST(RegistryTool, DumpsAStoreAndRefusesWhatIsNone) {
    test::TempDir dir;
    std::string file = (dir / "registry.sqlite").string();
    {
        // The block ends before the tool runs, so the store is closed again and the tool reads a
        // finished file.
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

    // A file that is no database gives status 1 with its name in the message, and its bytes stay
    // as they were.
    test::writeFile(dir / "text.sqlite", "no database");
    test::CommandResult damaged = runTool("--file '" + (dir / "text.sqlite").string() + "' dump");
    EXPECT_EQ(damaged.status, 1);
    EXPECT_NE(damaged.output.find((dir / "text.sqlite").string()), std::string::npos);
    EXPECT_EQ(test::readFile(dir / "text.sqlite"), "no database");

    // Status 2 stands for a wrong call, here no arguments and an unknown command, as against 1 for
    // a command that failed.
    EXPECT_EQ(runTool("").status, 2);
    EXPECT_EQ(runTool("--file '" + file + "' export").status, 2);
    // Standard error is thrown away, so the help has to come on standard output.
    const test::CommandResult help = test::runCommand(
        "'" + (test::programDir() / "zembra-registry").string() + "' --help 2>/dev/null");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("set-password"), std::string::npos) << help.output;
}

TEST(RegistryTool, GetsAndSetsValuesKeepingTheirTypeAndDumpsOneValueALine) {
    test::TempDir dir;
    const std::string file = (dir / "registry.sqlite").string();
    const std::string tool = "--file '" + file + "' ";
    {
        RegistryStore store(file);
        Registry registry(store);
        ASSERT_TRUE(registry.openKey(kSettingsKey, true));
        registry.writeInteger("LastArchiver", 2);
        registry.writeString("tagValues", "line one\nsay \"two\"\r\n");
    }
    // The name is found whatever its case.
    EXPECT_EQ(runTool(tool + "get lastarchiver").output, "2\n");
    EXPECT_EQ(runTool(tool + "set LastArchiver 1").status, 0);
    // An existing value keeps its type: LastArchiver was written as an integer, so "rar" is
    // refused. A new value becomes text unless --int is given, which is why 42 is read back as a
    // string below.
    test::CommandResult notNumber = runTool(tool + "set LastArchiver rar");
    EXPECT_EQ(notNumber.status, 1);
    EXPECT_NE(notNumber.output.find("not a 32-bit number"), std::string::npos) << notNumber.output;
    EXPECT_EQ(runTool(tool + "set --int WindowLeft -12").status, 0);
    EXPECT_EQ(runTool(tool + "set ShortName 42").status, 0);
    EXPECT_EQ(runTool(tool + "get missingValue").status, 1);
    // Asking for the password counts as a wrong call (2), not as a missing value (1).
    EXPECT_EQ(runTool(tool + "get dupePassword").status, 2);

    RegistryStore store(file);
    Registry registry(store);
    ASSERT_TRUE(registry.openKey(kSettingsKey, false));
    EXPECT_EQ(registry.readInteger("LastArchiver"), 1);
    EXPECT_EQ(registry.readInteger("WindowLeft"), -12);
    EXPECT_EQ(registry.readString("ShortName"), "42");

    const test::CommandResult dump = runTool(tool + "dump");
    // Line breaks and quotes are escaped, so a value of two lines still takes one line of the
    // dump.
    EXPECT_NE(dump.output.find("\"tagValues\"=\"line one\\nsay \\\"two\\\"\\r\\n\"\n"),
              std::string::npos)
        << dump.output;
}

TEST(RegistryTool, SetsDupeSettingsAndNeverPrintsThePassword) {
    test::TempDir dir;
    std::string file = (dir / "registry.sqlite").string();
    std::string tool = "--file '" + file + "' ";

    // A new store: the first set makes the settings, so no window is needed.
    test::CommandResult first = runTool(tool + "set dupeServer db.example.org");
    EXPECT_EQ(first.status, 0) << first.output;
    EXPECT_EQ(runTool(tool + "set dupeServer db.example.org").status, 0);
    // The password is not taken as an argument; set-password reads it from standard input.
    EXPECT_EQ(runTool(tool + "set dupePassword s3cret").status, 2);
    // The shell's printf gets pa\ss wo"rd\n and turns the \n into a line end. That line end is not
    // part of the stored password, while the backslash, the blank and the quote are.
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
    // Looks for the middle of the password only. The backslash and the quote could appear escaped
    // in a dump, and a search for the whole text would then miss it.
    EXPECT_EQ(dump.output.find("ss wo"), std::string::npos) << dump.output;
}

// The store the password is written into becomes readable by its owner only, also when it was
// readable by all before; a folder others may write to is warned about.
TEST(RegistryTool, SetPasswordMakesTheStorePrivateAndWarnsOfAnOpenFolder) {
    for (const bool openFolder : {false, true}) {
        SCOPED_TRACE(openFolder ? "folder others may write" : "private folder");
        test::TempDir dir;
        const std::filesystem::path folder = dir / "config";
        std::filesystem::create_directories(folder);
        const std::string file = (folder / "registry.sqlite").string();
        const std::string tool = "--file '" + file + "' ";
        // The store must exist before its mode can be changed; this first set creates it.
        ASSERT_EQ(runTool(tool + "set dupeServer db.example.org").status, 0);
        ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
        // The modes are set by chmod, so the umask of the test run has no influence on them.
        ASSERT_EQ(::chmod(folder.c_str(), openFolder ? 0777 : 0700), 0);
        test::CommandResult password = test::runCommand(
            "printf 'secret\\n' | '" + (test::programDir() / "zembra-registry").string() + "' " +
            tool + "set-password");
        EXPECT_EQ(password.status, 0) << password.output;
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        // Compared with openFolder, so the warning is required for the open folder and forbidden
        // for the private one.
        EXPECT_EQ(password.output.find("warning: others may write to the folder " +
                                       folder.string()) != std::string::npos,
                  openFolder)
            << password.output;
        // The temporary store lives until the end of the full expression, long enough for the
        // read.
        EXPECT_EQ(
            TRegStorage(*std::make_unique<RegistryStore>(file)).readString("dupePassword", ""),
            "secret");
    }
}

}  // namespace
}  // namespace zembra
