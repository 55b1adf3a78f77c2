/*
 * Drives TRegStorage against a registry kept in a temporary folder, so each test starts with no
 * keys at all. A second Registry handle on the same store plays the outside party: it creates the
 * settings key, plants values of a chosen type and inspects what the settings object wrote.
 * Together the tests fix an asymmetry callers rely on: without the settings key a read quietly
 * returns the caller's default, while a write raises an error and leaves the key uncreated.
 */
#include "settings/reg_storage.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/test_support.h"

namespace zembra {
namespace {

// Member order matters: the store's file lies in dir_ and settings_ works on store_. Destruction
// runs in reverse, so the folder is deleted last.
class RegStorageTest : public ::testing::Test {
  protected:
    // The settings key as the options dialog's OK leaves it.
    Registry createSettingsKey() {
        Registry registry(store_);
        // EXPECT, not ASSERT: a fatal assertion returns without a value, which does not compile in
        // a function that returns the Registry.
        EXPECT_TRUE(registry.openKey(kSettingsKey, true));
        return registry;
    }

    test::TempDir dir_;
    RegistryStore store_{(dir_ / "registry.sqlite").string()};
    TRegStorage settings_{store_};
};

TEST_F(RegStorageTest, WithoutTheSettingsKeyReadsGiveDefaultsAndWritesFail) {
    EXPECT_FALSE(settings_.openKey());
    EXPECT_EQ(settings_.readString("CurrentVersion", "0"), "0");
    EXPECT_EQ(settings_.readPath("cleanNFO", "clean\\tolvane98.nfo"), "clean\\tolvane98.nfo");
    EXPECT_EQ(settings_.readInteger("WindowState", 3), 3);
    EXPECT_TRUE(settings_.readBool("recurseFolders", true));

    // Unlike the reads above, a write has no fallback; the error names the value that could not be
    // stored.
    EXPECT_EQ(test::errorMessage([&] { settings_.writeString("CurrentVersion", "100"); }),
              "Failed to set data for 'CurrentVersion'");
    EXPECT_EQ(test::errorMessage([&] { settings_.writeInteger("LastArchiver", 1); }),
              "Failed to set data for 'LastArchiver'");
    EXPECT_EQ(test::errorMessage([&] { settings_.writeBool("recurseFolders", false); }),
              "Failed to set data for 'recurseFolders'");

    // Neither the reads nor the failed writes made the key or anything above it.
    Registry registry(store_);
    EXPECT_FALSE(registry.keyExists("\\Software"));
    EXPECT_FALSE(settings_.openKey());
}

TEST_F(RegStorageTest, StoredValuesAgainstTheReadersDefault) {
    Registry registry = createSettingsKey();
    // The cases share one key and run in order, each on top of what the earlier ones stored. So
    // the missing ShortName case has to stay ahead of the one that stores "RZR". That later case
    // reads the value back as "shortname", which shows that names match without regard to case.
    struct Case {
        const char* what;
        std::function<void()> store;  // what the settings key holds
        std::function<void()> expect;
    };
    const Case cases[] = {
        {"missing string gives the default", [] {},
         [&] { EXPECT_EQ(settings_.readString("ShortName", "VLT"), "VLT"); }},
        {"empty string gives the default", [&] { registry.writeString("cleanNFO", ""); },
         [&] {
             // A stored empty string counts as unset, so the path default comes back and not "".
             EXPECT_EQ(settings_.readPath("cleanNFO", "clean\\tolvane98.nfo"),
                       "clean\\tolvane98.nfo");
         }},
        {"stored string", [&] { registry.writeString("ShortName", "RZR"); },
         [&] { EXPECT_EQ(settings_.readString("shortname", "VLT"), "RZR"); }},
        {"path reads like a string", [&] { registry.writeString("otherFile", "a\\b.nfo"); },
         [&] { EXPECT_EQ(settings_.readPath("otherFile", ""), "a\\b.nfo"); }},
        {"boolean stored as 5 is true", [&] { registry.writeInteger("SaveNFOInBaseFolder", 5); },
         [&] { EXPECT_TRUE(settings_.readBool("SaveNFOInBaseFolder", false)); }},
        {"boolean stored as 0 is false", [&] { registry.writeInteger("recurseFolders", 0); },
         [&] { EXPECT_FALSE(settings_.readBool("recurseFolders", true)); }},
        {"boolean stored as text gives the default",
         [&] { registry.writeString("recurseFolders", "1"); },
         [&] { EXPECT_TRUE(settings_.readBool("recurseFolders", true)); }},
        {"integer stored as text gives the default",
         [&] { registry.writeString("WindowState", "1"); },
         [&] { EXPECT_EQ(settings_.readInteger("WindowState", 3), 3); }},
        {"negative integer", [&] { registry.writeInteger("WindowLeft", -1200); },
         [&] { EXPECT_EQ(settings_.readInteger("WindowLeft", 10), -1200); }},
    };
    for (const Case& c : cases) {
        // Names the case in a failure message, since the loop would otherwise report the same
        // lines for each one.
        SCOPED_TRACE(c.what);
        c.store();
        c.expect();
    }
}

TEST_F(RegStorageTest, StringSettingStoredAsNumberFails) {
    Registry registry = createSettingsKey();
    // Text under an integer name falls back to the default, but a number under a string name
    // raises. The default "x" must not hide the mismatch.
    registry.writeInteger("cleanNFO", 7);
    EXPECT_EQ(test::errorMessage([&] { settings_.readString("cleanNFO", "x"); }),
              "Invalid data type for 'cleanNFO'");
    EXPECT_EQ(test::errorMessage([&] { settings_.readPath("cleanNFO", "x"); }),
              "Invalid data type for 'cleanNFO'");
}

TEST_F(RegStorageTest, WritesReplaceAnyTypeAndReadsSeeOtherWriters) {
    Registry registry = createSettingsKey();
    ASSERT_TRUE(settings_.openKey());

    // Planted as text, so the integer write below has to replace the type as well as the value.
    registry.writeString("LastArchiver", "two");
    settings_.writeInteger("LastArchiver", 2);
    EXPECT_EQ(registry.dataType("LastArchiver"), RegistryDataType::Integer);
    EXPECT_EQ(settings_.readInteger("LastArchiver", 0), 2);

    settings_.writeBool("recurseFolders", true);
    // Booleans are stored as the integers 1 and 0, checked through the other handle so that the
    // stored form is seen and not just a round trip.
    EXPECT_EQ(registry.readInteger("recurseFolders"), 1);
    settings_.writeBool("recurseFolders", false);
    EXPECT_EQ(registry.readInteger("recurseFolders"), 0);

    // No cache: a value changed behind the store's back reads as changed.
    settings_.writeString("lastSourceDir", "/src/one");
    registry.writeString("lastSourceDir", "/src/two");
    EXPECT_EQ(settings_.readString("lastSourceDir", ""), "/src/two");
}

TEST_F(RegStorageTest, KeyDeletedWhileRunningFailsTheNextWrite) {
    Registry registry = createSettingsKey();
    // No openKey call comes first: a write needs none as long as the key exists.
    settings_.writeString("ShortName", "VLT");
    ASSERT_TRUE(registry.deleteKey(kSettingsKey));

    // The default differs from the "VLT" written above, so a remembered value would show up here.
    EXPECT_EQ(settings_.readString("ShortName", "default"), "default");
    EXPECT_EQ(test::errorMessage([&] { settings_.writeString("ShortName", "VLT"); }),
              "Failed to set data for 'ShortName'");
    // The failed write must not bring the deleted key back.
    EXPECT_FALSE(registry.keyExists(kSettingsKey));
}

TEST_F(RegStorageTest, ArchiverSubkeyCreationAlsoMakesTheSettingsKey) {
    Registry driver(store_);
    // Creating a key two levels down also creates its parents, the settings key among them. From
    // then on settings can be written although nothing created that key directly.
    ASSERT_TRUE(driver.openKey(std::string(kSettingsKey) + "\\archivers\\arj", true));
    EXPECT_TRUE(settings_.openKey());
    settings_.writeString("CurrentVersion", "100");
    EXPECT_EQ(settings_.readString("CurrentVersion", "0"), "100");
}

}  // namespace
}  // namespace zembra
