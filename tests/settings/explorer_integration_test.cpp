/*
 * Registers and unregisters the folder menu against a registry file and a desktop entry in a
 * temporary folder, then reads both back by separate means. Registering writes the registry keys
 * first and the desktop entry second, and the failure test pins that order. The desktop entry is
 * also judged by the external desktop-file-validate, which has to be installed. The fixture is
 * built anew for each test, so no registration carries over.
 */
#include "settings/explorer_integration.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>

#include "support/test_support.h"

namespace zembra {
namespace {

using test::readFile;
using test::TempDir;

// desktop-file-validate's verdict: its exit status and what it printed.
test::CommandResult validateDesktopEntry(const std::filesystem::path& file) {
    return test::runCommand("desktop-file-validate '" + file.string() + "'");
}

// dir_ has to stay the first member: store_ and entry_ are built from its path, and it is
// destroyed last. Nothing here makes data/applications, so registering must.
class FolderMenuTest : public ::testing::Test {
  protected:
    // The unnamed value of a key under HKEY_CLASSES_ROOT, or "(no key)".
    std::string unnamedValue(const char* key) {
        Registry registry(store_);
        registry.setRootKey(RegistryRoot::ClassesRoot);
        // With false the key is not created by looking, so a check leaves the store as it was.
        return registry.openKey(key, false) ? registry.readString("") : "(no key)";
    }

    TempDir dir_;
    RegistryStore store_{(dir_ / "registry.sqlite").string()};
    std::filesystem::path entry_ = dir_ / "data" / "applications" / "zembra-pack.desktop";
};

TEST_F(FolderMenuTest, RegisterWritesBothKeysAndAValidDesktopEntry) {
    registerFolderMenu(store_, "/opt/zembra/zembra", entry_);
    EXPECT_EQ(unnamedValue("\\Directory\\shell\\pack\\"), "Pack folder using Zembra...");
    EXPECT_EQ(unnamedValue("\\Directory\\shell\\pack\\command\\"), "\"/opt/zembra/zembra\" \"%1\"");
    EXPECT_EQ(readFile(entry_),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Pack folder using Zembra...\n"
              "Comment=Pack the folder into a release with Zembra\n"
              "Exec=\"/opt/zembra/zembra\" %f\n"
              "MimeType=inode/directory;\n"
              "Terminal=false\n"
              "NoDisplay=true\n");
    auto [status, output] = validateDesktopEntry(entry_);
    EXPECT_EQ(status, 0) << output;
    // Status 0 is not enough: a hint printed along with it fails the test too.
    EXPECT_EQ(output, "");

    // Registering twice leaves the same values and nothing else.
    registerFolderMenu(store_, "/opt/zembra/zembra", entry_);
    EXPECT_EQ(unnamedValue("\\Directory\\shell\\pack\\command\\"), "\"/opt/zembra/zembra\" \"%1\"");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(entry_.parent_path()), {}), 1);
}

TEST_F(FolderMenuTest, ProgramPathsWithSpecialCharactersStayOneValidArgument) {
    struct Case {
        std::string program;
        std::string exec;  // the Exec line as written in the file
    };
    // Two escapings stack up in the file. Quoting puts a backslash before a quote, dollar,
    // backtick or backslash, then the entry's string format doubles each backslash: a quote ends
    // up behind two backslashes, and one backslash becomes four. A percent sign would start a
    // field code, so 100% becomes 100%%.
    const Case cases[] = {
        {"/home/a b/Zembra Pack/zembra", "Exec=\"/home/a b/Zembra Pack/zembra\" %f"},
        {"/tmp/100%/zembra", "Exec=\"/tmp/100%%/zembra\" %f"},
        {"/tmp/we\"ird/$HOME/`x`/back\\slash/zembra",
         "Exec=\"/tmp/we\\\\\"ird/\\\\$HOME/\\\\`x\\\\`/back\\\\\\\\slash/zembra\" %f"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        registerFolderMenu(store_, c.program, entry_);
        std::string text = readFile(entry_);
        EXPECT_NE(text.find("\n" + c.exec + "\n"), std::string::npos) << text;
        auto [status, output] = validateDesktopEntry(entry_);
        EXPECT_EQ(status, 0) << output;
        // The registry command gets the path as it is, between quotes, with none of the desktop
        // entry's escaping.
        EXPECT_EQ(unnamedValue(kFolderCommandKey), "\"" + c.program + "\" \"%1\"");
    }
}

TEST_F(FolderMenuTest, UnregisterRemovesEverythingAndIgnoresWhatIsMissing) {
    // Nothing registered yet: nothing happens, nothing is raised.
    EXPECT_NO_THROW(unregisterFolderMenu(store_, entry_));
    // Neither making the store nor unregistering may create its file; only a write does.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "registry.sqlite"));

    Registry other(store_);
    other.setRootKey(RegistryRoot::ClassesRoot);
    // A neighbour of the pack key under the same parent shows that unregistering takes away its
    // own key and not the whole shell branch.
    ASSERT_TRUE(other.openKey("\\Directory\\shell\\open", true));
    registerFolderMenu(store_, "/opt/zembra/zembra", entry_);
    unregisterFolderMenu(store_, entry_);

    EXPECT_EQ(unnamedValue(kFolderCommandKey), "(no key)");
    EXPECT_EQ(unnamedValue(kFolderMenuKey), "(no key)");
    EXPECT_FALSE(std::filesystem::exists(entry_));
    EXPECT_TRUE(other.keyExists("\\Directory\\shell\\open"));
    EXPECT_NO_THROW(unregisterFolderMenu(store_, entry_));
}

TEST_F(FolderMenuTest, FailuresStopAtTheStepThatFailed) {
    // A regular file used as a folder makes every path below it impossible to create, even for
    // root, which permissions would not stop.
    test::writeFile(dir_ / "plain-file", "x");
    {
        RegistryStore unwritable((dir_ / "plain-file" / "registry.sqlite").string());
        EXPECT_TRUE(test::errorMessage([&] {
                        registerFolderMenu(unwritable, "/z", entry_);
                    }).starts_with("Failed to set data for '': the settings store"));
        EXPECT_FALSE(std::filesystem::exists(entry_));
    }
    // The keys are written; the desktop entry's folder cannot be made.
    std::filesystem::path blocked = dir_ / "plain-file" / "applications" / "zembra-pack.desktop";
    // This failure comes in the second step, so the message must name the desktop entry's path and
    // the keys already written stay: nothing is rolled back.
    std::string message =
        test::errorMessage([&] { registerFolderMenu(store_, "/z", blocked.string()); });
    EXPECT_NE(message.find(blocked.string()), std::string::npos) << message;
    EXPECT_EQ(unnamedValue(kFolderCommandKey), "\"/z\" \"%1\"");
    EXPECT_EQ(test::readFile(dir_ / "plain-file"), "x");
}

TEST_F(FolderMenuTest, DesktopEntryPathFollowsXdgDataHome) {
    setenv("XDG_DATA_HOME", "/xdg/data", 1);
    EXPECT_EQ(folderMenuDesktopEntryPath(), "/xdg/data/applications/zembra-pack.desktop");
    setenv("XDG_DATA_HOME", "relative/is/ignored", 1);
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(folderMenuDesktopEntryPath(),
              "/home/someone/.local/share/applications/zembra-pack.desktop");
    // The environment belongs to the whole process, so the variable must not reach tests that run
    // later.
    unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace zembra
