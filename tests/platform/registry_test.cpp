/*
 * Exercises RegistryStore, which keeps keys and values in a SQLite file, and Registry, through
 * which a key is opened and its values are read and written. A store is built on a path, a
 * Registry is bound to it, and a writable key must be open before a value can be written. Several
 * Registry objects can share a store and several stores can share a file, which is how the tests
 * see that a write is visible elsewhere and lasting. Some tests fork children, to write without
 * root's rights or at the same moment, and get the result back through a pipe or an exit status.
 */
#include "platform/registry.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>

#include "support/test_support.h"

namespace zembra {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

// The leading backslash makes the path start at the root of the hive whichever key is open, so a
// Registry can open it again and again with the same result.
constexpr const char* kSettings = "\\Software\\Vintrel\\zembra\\Settings";

class RegistryTest : public ::testing::Test {
  protected:
    // The "config" folder is not made here: the store has to create it on the first write.
    std::filesystem::path storePath() const { return dir_ / "config" / "registry.sqlite"; }

    TempDir dir_;
};

TEST_F(RegistryTest, NamesIgnoreCaseAndKeepTheirFirstSpelling) {
    RegistryStore store(storePath());
    Registry writer(store);
    ASSERT_TRUE(writer.openKey(kSettings, true));
    writer.writeString("cleanNFO", "clean\\tolvane98.nfo");
    writer.writeInteger("LastArchiver", 2);
    writer.writeInteger("LASTARCHIVER", 1);  // replaces, keeps the first spelling

    // A second Registry on the same store sees the values at once, though the writer still has its
    // key open.
    Registry reader(store);
    ASSERT_TRUE(reader.openKey("\\SOFTWARE\\vintrel\\ZEMBRA\\settings\\", false));
    EXPECT_EQ(reader.readString("CLEANnfo"), "clean\\tolvane98.nfo");
    EXPECT_EQ(reader.readInteger("lastarchiver"), 1);
    // The replaced value is listed once and under the name it was first written with, not as
    // "LASTARCHIVER".
    EXPECT_EQ(reader.valueNames(), (std::vector<std::string>{"cleanNFO", "LastArchiver"}));
    ASSERT_TRUE(reader.openKey("\\software\\VINTREL", false));
    EXPECT_EQ(reader.keyNames(), (std::vector<std::string>{"zembra"}));
    // currentPath repeats the spelling used to open the key, whereas keyNames gives the stored
    // one.
    EXPECT_EQ(reader.currentPath(), "\\software\\VINTREL");
}

TEST_F(RegistryTest, ValuesKeepTheirType) {
    RegistryStore store(storePath());
    Registry registry(store);
    ASSERT_TRUE(registry.openKey(kSettings, true));
    // Text made of digits stays a string: no conversion takes place on writing or on reading as an
    // integer.
    registry.writeString("text", "42");
    registry.writeInteger("number", -7);
    registry.writeString("", "unnamed default value");

    EXPECT_EQ(registry.dataType("text"), RegistryDataType::String);
    EXPECT_EQ(registry.dataType("number"), RegistryDataType::Integer);
    EXPECT_EQ(registry.dataType("missing"), RegistryDataType::None);
    EXPECT_EQ(registry.readString(""), "unnamed default value");
    EXPECT_EQ(registry.readInteger("number"), -7);
    // The try form answers nullopt for a value of the wrong type, where readInteger throws.
    EXPECT_EQ(registry.tryReadInteger("text"), std::nullopt);
    EXPECT_EQ(registry.tryReadInteger("number"), -7);
    // A missing string reads as empty, but a missing integer throws, as no number could stand for
    // "not there". Callers that need to tell a missing string from an empty one have to ask
    // dataType or valueExists.
    EXPECT_EQ(registry.readString("missing"), "");
    EXPECT_EQ(test::errorMessage([&] { registry.readString("number"); }),
              "Invalid data type for 'number'");
    EXPECT_EQ(test::errorMessage([&] { registry.readInteger("text"); }),
              "Invalid data type for 'text'");
    EXPECT_EQ(test::errorMessage([&] { registry.readInteger("missing"); }),
              "Failed to get data for 'missing'");

    // A write replaces a value of the other type.
    registry.writeInteger("text", 5);
    EXPECT_EQ(registry.readInteger("text"), 5);
    registry.writeString("number", "");
    EXPECT_EQ(registry.dataType("number"), RegistryDataType::String);

    // The lowest 32-bit value shows that the sign and the full range survive storage.
    registry.writeInteger("extreme", INT32_MIN);
    EXPECT_EQ(registry.readInteger("extreme"), INT32_MIN);
}

TEST_F(RegistryTest, WritesWithoutAWritableKeyFail) {
    RegistryStore store(storePath());
    Registry setup(store);
    ASSERT_TRUE(setup.openKey(kSettings, true));
    setup.writeString("kept", "yes");

    // Each prepare step leaves the Registry in a state without a key it can write to, by a
    // different route.
    struct Case {
        const char* what;
        std::function<void(Registry&)> prepare;
    };
    // In the second case the first open succeeds, and the failed one after it must drop that key.
    // Otherwise the write would land in the settings key, which the caller no longer means.
    const Case cases[] = {
        {"no key open", [](Registry&) {}},
        {"failed open closes the key",
         [](Registry& r) {
             r.openKey(kSettings, false);
             r.openKey("\\Nowhere", false);
         }},
        {"read-only key", [](Registry& r) { r.openKeyReadOnly(kSettings); }},
        {"key deleted since it was opened",
         [&](Registry& r) {
             r.openKey("\\Software\\Doomed", true);
             setup.deleteKey("\\Software\\Doomed");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh Registry for each case keeps the open key of one case from reaching the next.
        Registry registry(store);
        c.prepare(registry);
        EXPECT_EQ(test::errorMessage([&] { registry.writeString("Name", "x"); }),
                  "Failed to set data for 'Name'");
        EXPECT_EQ(test::errorMessage([&] { registry.writeInteger("", 1); }),
                  "Failed to set data for ''");
        // Deleting reports failure by its result, where writing throws. The value does exist under
        // the settings key, so in the read-only case it is the missing write access that makes
        // this false.
        EXPECT_FALSE(registry.deleteValue("kept"));
    }
    // The failed writes must not have brought the deleted key back.
    EXPECT_FALSE(setup.keyExists("\\Software\\Doomed"));
    EXPECT_EQ(setup.readString("kept"), "yes");
}

TEST_F(RegistryTest, PathsResolveFromTheRootOrTheOpenKey) {
    RegistryStore store(storePath());
    Registry registry(store);
    // Creating a deep key also creates the keys above it, which the next two checks rely on.
    ASSERT_TRUE(registry.openKey("\\Software\\Vintrel\\zembra\\Settings\\archivers\\arj", true));
    EXPECT_TRUE(registry.keyExists("\\Software"));
    EXPECT_TRUE(registry.keyExists("\\Software\\Vintrel\\zembra\\Settings"));

    ASSERT_TRUE(registry.openKey("\\Software\\Vintrel", false));
    // Without a leading backslash the path is taken from the open key, here \Software\Vintrel.
    EXPECT_TRUE(registry.keyExists("zembra\\Settings"));
    ASSERT_TRUE(registry.openKey("zembra", false));
    EXPECT_EQ(registry.currentPath(), "\\Software\\Vintrel\\zembra");
    ASSERT_TRUE(registry.openKey("new\\child", true));
    EXPECT_EQ(registry.currentPath(), "\\Software\\Vintrel\\zembra\\new\\child");

    registry.closeKey();
    EXPECT_TRUE(registry.keyExists("Software\\Vintrel"));  // no open key: from the root
    // A lone backslash opens the root itself, whose only child is the first part of the path
    // created above.
    ASSERT_TRUE(registry.openKey("\\", false));
    EXPECT_EQ(registry.keyNames(), (std::vector<std::string>{"Software"}));
}

TEST_F(RegistryTest, HivesAreSeparate) {
    RegistryStore store(storePath());
    Registry classes(store);
    classes.setRootKey(RegistryRoot::ClassesRoot);
    ASSERT_TRUE(classes.openKey("\\Directory\\shell\\pack\\", true));
    classes.writeString("", "Pack folder using Zembra...");

    Registry user(store);
    // A new Registry starts in the current user's hive, so a key made under ClassesRoot is not
    // visible until the root is switched.
    EXPECT_FALSE(user.keyExists("\\Directory"));
    user.setRootKey(RegistryRoot::ClassesRoot);
    ASSERT_TRUE(user.openKey("\\directory\\SHELL\\pack", false));
    EXPECT_EQ(user.readString(""), "Pack folder using Zembra...");
    user.setRootKey(RegistryRoot::CurrentUser);
    // Switching the root closes the open key, because its path belonged to the other hive.
    EXPECT_FALSE(user.hasOpenKey());
}

TEST_F(RegistryTest, DeleteKeyRemovesTheSubtreeOnly) {
    RegistryStore store(storePath());
    Registry registry(store);
    registry.setRootKey(RegistryRoot::ClassesRoot);
    // The siblings "package" and "pack]" begin with the same letters as the key to delete. "]" is
    // also the character right after the backslash in ASCII, so a deletion by prefix or by a range
    // of paths with a loose upper bound would take them along.
    for (const char* path : {"\\Directory\\shell\\pack\\command", "\\Directory\\shell\\package",
                             "\\Directory\\shell\\pack]"}) {
        ASSERT_TRUE(registry.openKey(path, true));
        // Each key stores its own path, so a later read proves that the right key survived and not
        // just some key.
        registry.writeString("", path);
    }
    registry.openKey("\\Directory\\shell\\pack", false);
    registry.writeString("menu", "x");

    EXPECT_TRUE(registry.deleteKey("\\DIRECTORY\\shell\\PACK"));
    // The key is gone after the first call, so a repeated delete answers false instead of
    // throwing. The root cannot be deleted at all.
    EXPECT_FALSE(registry.deleteKey("\\Directory\\shell\\pack"));
    EXPECT_FALSE(registry.deleteKey("\\"));
    EXPECT_FALSE(registry.keyExists("\\Directory\\shell\\pack\\command"));
    EXPECT_FALSE(registry.keyExists("\\Directory\\shell\\pack"));
    ASSERT_TRUE(registry.openKey("\\Directory\\shell\\package", false));
    EXPECT_EQ(registry.readString(""), "\\Directory\\shell\\package");
    ASSERT_TRUE(registry.openKey("\\Directory\\shell\\pack]", false));
    EXPECT_EQ(registry.readString(""), "\\Directory\\shell\\pack]");

    // A recreated key starts empty.
    ASSERT_TRUE(registry.openKey("\\Directory\\shell\\pack", true));
    // "menu" was written before the deletion; finding it here would mean that values outlive their
    // key.
    EXPECT_FALSE(registry.valueExists("menu"));
    EXPECT_TRUE(registry.keyNames().empty());
}

TEST_F(RegistryTest, DeleteValue) {
    RegistryStore store(storePath());
    Registry registry(store);
    ASSERT_TRUE(registry.openKey(kSettings, true));
    registry.writeInteger("dontShowSplashScreen", 1);
    EXPECT_TRUE(registry.valueExists("DontShowSplashScreen"));
    EXPECT_TRUE(registry.deleteValue("DONTSHOWSPLASHSCREEN"));
    EXPECT_FALSE(registry.valueExists("dontShowSplashScreen"));
    EXPECT_FALSE(registry.deleteValue("dontShowSplashScreen"));
}

TEST_F(RegistryTest, MissingFileReadsEmptyAndFirstWriteMakesIt) {
    std::filesystem::path path = dir_ / "a" / "b" / "registry.sqlite";
    RegistryStore store(path.string());
    Registry registry(store);
    EXPECT_FALSE(registry.openKey(kSettings, false));
    EXPECT_FALSE(registry.keyExists("\\Software"));
    EXPECT_FALSE(registry.deleteKey("\\Software"));
    // None of the calls so far may leave a trace on disk: opening without create, asking and
    // deleting treat a missing file as an empty store.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "a"));

    ASSERT_TRUE(registry.openKey(kSettings, true));
    registry.writeString("GroupName", "Tolvane PC");
    ASSERT_TRUE(std::filesystem::exists(path));
    // Only the permission bits are compared: the mask 0777 strips the file type that st_mode also
    // holds.
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);  // settings may hold an account's password

    // Durable: a new store on the same file sees the write.
    RegistryStore reopened(path.string());
    Registry reader(reopened);
    ASSERT_TRUE(reader.openKey(kSettings, false));
    EXPECT_EQ(reader.readString("GroupName"), "Tolvane PC");
}

TEST_F(RegistryTest, AStoreThatCannotBeMadeFailsTheWriteWithItsCause) {
    // A regular file stands where the store needs a folder, so making the folder fails with "Not a
    // directory" for root as well. No permissions have to be set up.
    writeFile(dir_ / "plain-file", "x");
    RegistryStore store((dir_ / "plain-file" / "registry.sqlite").string());
    Registry registry(store);
    // openKey only answers false. The cause is kept and comes out with the write that follows, so
    // a caller that ignores the result still learns why.
    EXPECT_FALSE(registry.openKey(kSettings, true));
    EXPECT_EQ(test::errorMessage([&] { registry.writeString("GroupName", "x"); }),
              "Failed to set data for 'GroupName': the settings store \"" +
                  (dir_ / "plain-file" / "registry.sqlite").string() +
                  "\" cannot be written (its folder \"" + (dir_ / "plain-file").string() +
                  "\" cannot be made: Not a directory)");
}

// A store holding the settings key.
void makeStoreWith(const std::filesystem::path& path) {
    // The store goes out of scope when the function returns, before the caller changes the file's
    // owner and permissions.
    RegistryStore store(path.string());
    Registry registry(store);
    ASSERT_TRUE(registry.openKey(kSettings, true));
    registry.writeString("dupeUser", "before");
}

// Runs body in a child process without root's rights (as nobody when started as root) and
// gives what it wrote; none when the rights cannot be dropped.
std::optional<std::string> runWithoutRootRights(const std::function<std::string()>& body) {
    // The child's text comes back through this pipe. The body runs in a copy of the process, so a
    // variable it changes stays unchanged for the caller.
    int output[2];
    if (pipe(output) != 0) {
        return std::nullopt;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(output[0]);
        std::string text;
        // The order matters: once setuid has given up root, the groups can no longer be changed.
        // The user id is therefore dropped last.
        if (geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
            _exit(3);
        }
        // An exception is turned into text here, since otherwise it would travel on into the
        // child's copy of the test framework.
        try {
            text = body();
        } catch (const std::exception& error) {
            text = std::string("exception: ") + error.what();
        }
        const ssize_t written = write(output[1], text.data(), text.size());
        // _exit skips the exit handlers and stream buffers copied from the parent, which would
        // otherwise run or be written twice.
        _exit(written == static_cast<ssize_t>(text.size()) ? 0 : 4);
    }
    // The parent has to close its own write end. The read loop below ends only when no process
    // holds that end open, so it would wait forever without this.
    close(output[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = read(output[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<size_t>(n));
    }
    close(output[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // The text counts only after a clean exit: status 3 means the rights could not be dropped and
    // 4 that the text was not written whole.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    return text;
}

// A read-only store file, a read-only folder and a folder that cannot be made: each write
// failure names the file and the reason. Permissions do not bind root, so the writes run as
// an ordinary user.
TEST_F(RegistryTest, WritesThatTheFileSystemRefusesTellTheFileAndTheReason) {
    namespace fs = std::filesystem;
    // As root, the files are given to the same ids, 65534, that runWithoutRootRights switches to.
    // Otherwise the current user already owns them and the chown calls change nothing.
    const uid_t user = geteuid() == 0 ? 65534 : geteuid();
    const gid_t group = geteuid() == 0 ? 65534 : getegid();
    // The execute bit for others lets the unprivileged child pass through the temporary directory.
    // Without it every case would fail there and not at the spot it is meant to test.
    fs::permissions(dir_.path(),
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    auto ownedFolder = [&](const fs::path& folder) {
        fs::create_directories(folder);
        ASSERT_EQ(chown(folder.c_str(), user, group), 0);
    };
    auto ownedStore = [&](const fs::path& file) {
        makeStoreWith(file);
        ASSERT_EQ(chown(file.c_str(), user, group), 0);
    };

    const fs::path readOnlyFile = dir_ / "ro-file" / "registry.sqlite";
    ownedFolder(readOnlyFile.parent_path());
    ownedStore(readOnlyFile);
    fs::permissions(readOnlyFile, fs::perms::owner_read);

    // The file itself stays writable here. SQLite must be able to create a journal beside the
    // database in order to write, so a folder without write permission is enough to make it fail.
    const fs::path readOnlyFolder = dir_ / "ro-folder" / "registry.sqlite";
    ownedFolder(readOnlyFolder.parent_path());
    ownedStore(readOnlyFolder);
    fs::permissions(readOnlyFolder.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);

    // The "zembra" folder is left out on purpose: creating it is the step that must fail. When run
    // as root its parent belongs to root and others may only pass through it.
    const fs::path unmakeable = dir_ / "root-only" / "zembra" / "registry.sqlite";
    fs::create_directories(unmakeable.parent_path().parent_path());
    fs::permissions(unmakeable.parent_path().parent_path(),
                    fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
    // An ordinary user owns the parent folder, so ownership does not keep it from being written
    // to. The write bit has to be taken away as well.
    if (geteuid() != 0) {
        fs::permissions(unmakeable.parent_path().parent_path(),
                        fs::perms::owner_read | fs::perms::owner_exec);
    }

    const struct {
        fs::path file;
        std::string reason;
    } cases[] = {
        {readOnlyFile, "attempt to write a readonly database: the file: Permission denied"},
        {readOnlyFolder,
         ": its folder \"" + readOnlyFolder.parent_path().string() + "\": Permission denied"},
        {unmakeable, "its folder \"" + unmakeable.parent_path().string() +
                         "\" cannot be made: Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.string());
        // The store is opened inside the child, after the rights are dropped. A store opened
        // before the fork would carry a file handle gained with the old rights.
        const std::optional<std::string> message = runWithoutRootRights([&] {
            RegistryStore store(c.file.string());
            Registry registry(store);
            registry.openKey(kSettings, true);
            return test::errorMessage([&] { registry.writeString("dupeUser", "zembra"); });
        });
        if (!message) {
            GTEST_SKIP() << "cannot drop root's rights here";
        }
        EXPECT_TRUE(
            message->starts_with("Failed to set data for 'dupeUser': the settings store \"" +
                                 c.file.string() + "\" cannot be written ("))
            << *message;
        // The reason is searched for anywhere in the message, as other text may come before it;
        // the start with the file's path was checked just above.
        EXPECT_NE(message->find(c.reason), std::string::npos) << *message;
    }
    if (geteuid() != 0) {
        fs::permissions(unmakeable.parent_path().parent_path(), fs::perms::owner_all);
    }
    // Entries can be removed only from a folder with write permission, so it is given back before
    // the temporary directory is cleaned up.
    fs::permissions(readOnlyFolder.parent_path(), fs::perms::owner_all);
}

// Writes a valid store of a few pages at path.
void makeStore(const std::filesystem::path& path) {
    RegistryStore store(path.string());
    Registry registry(store);
    ASSERT_TRUE(registry.openKey(kSettings, true));
    // Twenty values of 1000 characters make at least 20000 bytes, so the file is certain to go
    // past the 8192 bytes that the damaged page case overwrites up to.
    for (int i = 0; i < 20; ++i) {
        registry.writeString("value" + std::to_string(i), std::string(1000, 'x'));
    }
}

// Makes a perfectly valid SQLite file with a table of its own, so that being readable as a
// database is not enough to be accepted as a store.
void makeForeignDatabase(const std::filesystem::path& path) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE notes(text TEXT); INSERT INTO notes VALUES('mine')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
}

TEST_F(RegistryTest, FilesThatAreNoStoreAreRefusedAndLeftAlone) {
    // make creates the file at the given path, and problem is a part of the message expected when
    // that file is opened as a store.
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> make;
        const char* problem;
    };
    const Case cases[] = {
        {"text file", [](const auto& p) { writeFile(p, "[HKEY_CURRENT_USER]\nnot a database\n"); },
         "damaged or not a settings store"},
        {"another program's database", makeForeignDatabase, "is not a settings store"},
        {"store with a damaged page",
         [](const auto& p) {
             makeStore(p);
             std::string bytes = readFile(p);
             ASSERT_GT(bytes.size(), 8192u);
             // Bytes 4096 to 8191 are the second page at a page size of 4096. The first page with
             // the file header stays intact, so the file still looks like a database at first
             // sight.
             for (size_t i = 4096; i < 8192; ++i) {
                 bytes[i] = static_cast<char>(0xA5);
             }
             writeFile(p, bytes);
         },
         "is damaged"},
        {"truncated store",
         [](const auto& p) {
             makeStore(p);
             // SQLite's file header is 100 bytes long, so the header remains and everything after
             // it is cut off.
             writeFile(p, readFile(p).substr(0, 100));
         },
         "is damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::path path = dir_ / (std::string(c.what) + ".sqlite");
        c.make(path);
        std::string before = readFile(path);

        // Merely building the store must throw, before any key is opened. The message has to name
        // the file and stay on one line.
        std::string message = test::errorMessage([&] { RegistryStore store(path.string()); });
        EXPECT_NE(message.find("\"" + path.string() + "\""), std::string::npos) << message;
        EXPECT_NE(message.find(c.problem), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        // The refused file is compared byte for byte, so no repair, new table or other change may
        // have touched it.
        EXPECT_EQ(readFile(path), before);
    }
}

TEST_F(RegistryTest, DefaultPathFollowsTheEnvironment) {
    const char* saved = std::getenv("ZEMBRA_REGISTRY_FILE");
    // The value is copied because the pointer from getenv may not stay valid once the environment
    // is changed below.
    std::string savedFile = saved ? saved : "";

    setenv("ZEMBRA_REGISTRY_FILE", "/some/where.sqlite", 1);
    EXPECT_EQ(RegistryStore::defaultPath(), "/some/where.sqlite");
    // The variables are tried in order, and this one wins while it is set. It has to go before the
    // next can show its effect, and the same holds for XDG_CONFIG_HOME before HOME.
    unsetenv("ZEMBRA_REGISTRY_FILE");
    setenv("XDG_CONFIG_HOME", "/xdg/config", 1);
    EXPECT_EQ(RegistryStore::defaultPath(), "/xdg/config/zembra/registry.sqlite");
    unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(RegistryStore::defaultPath(), "/home/someone/.config/zembra/registry.sqlite");

    if (saved) {
        setenv("ZEMBRA_REGISTRY_FILE", savedFile.c_str(), 1);
    }
}

TEST_F(RegistryTest, ExportListsEveryKeyAndValue) {
    RegistryStore store(storePath());
    Registry registry(store);
    ASSERT_TRUE(registry.openKey(kSettings, true));
    registry.writeString("cleanNFO", "clean\\tolvane98.nfo");
    registry.writeInteger("WindowState", 42);
    registry.setRootKey(RegistryRoot::ClassesRoot);
    ASSERT_TRUE(registry.openKey("\\Directory\\shell\\pack\\command", true));
    registry.writeString("", "\"/opt/zembra\" \"%1\"");

    // Keys without values still get their own heading, so the ones created on the way are listed
    // too. 42 comes out as eight hex digits, 0000002a, the unnamed value is written as @, and
    // backslashes and quotes inside text get a backslash in front.
    EXPECT_EQ(store.exportText(),
              "[HKEY_CURRENT_USER\\Software]\n\n"
              "[HKEY_CURRENT_USER\\Software\\Vintrel]\n\n"
              "[HKEY_CURRENT_USER\\Software\\Vintrel\\zembra]\n\n"
              "[HKEY_CURRENT_USER\\Software\\Vintrel\\zembra\\Settings]\n"
              "\"cleanNFO\"=\"clean\\\\tolvane98.nfo\"\n"
              "\"WindowState\"=dword:0000002a\n\n"
              "[HKEY_CLASSES_ROOT\\Directory]\n\n"
              "[HKEY_CLASSES_ROOT\\Directory\\shell]\n\n"
              "[HKEY_CLASSES_ROOT\\Directory\\shell\\pack]\n\n"
              "[HKEY_CLASSES_ROOT\\Directory\\shell\\pack\\command]\n"
              "@=\"\\\"/opt/zembra\\\" \\\"%1\\\"\"\n\n");
}

// Several processes write at the same moment into one store file; none may fail and no write
// may be lost.
TEST_F(RegistryTest, ConcurrentProcessesLoseNoWrite) {
    constexpr int kProcesses = 6;
    constexpr int kWritesEach = 25;
    std::filesystem::path path = dir_ / "shared" / "registry.sqlite";

    // The pipe serves only as a starting gate; no byte is ever written to it.
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // A child inherits the write end too. If it kept it open, its own read below would
            // never see the end of the pipe and it would wait forever.
            close(gate[1]);
            char byte;
            // Every child waits here until the parent closes the pipe, so all start together.
            while (read(gate[0], &byte, 1) > 0) {
            }
            int failures = 0;
            try {
                // The first writers also race to create the file and its tables.
                RegistryStore store(path.string());
                Registry registry(store);
                for (int i = 0; i < kWritesEach; ++i) {
                    // The key is opened anew for each round, so opening with create competes with
                    // the other processes as well as the writes do.
                    if (!registry.openKey(kSettings, true)) {
                        ++failures;
                        continue;
                    }
                    std::string name = "p" + std::to_string(p) + "_" + std::to_string(i);
                    registry.writeString(name, name + "-text");
                    // Numbers stay distinct because i is below 1000: process 3 writes 3007 in
                    // round 7. A value that ended up under another process's name would therefore
                    // show.
                    registry.writeInteger(name + "_n", p * 1000 + i);
                }
            } catch (const std::exception& error) {
                std::fprintf(stderr, "writer %d: %s\n", p, error.what());
                ++failures;
            }
            // The child must leave here, or it would go on with the parent's loop and fork
            // children of its own.
            _exit(failures == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    close(gate[0]);
    // With the last write end closed, the waiting reads return 0 and the children start.
    close(gate[1]);
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    // Opened only after the children have ended, so it reads what reached the file. It also keeps
    // the parent from holding a SQLite connection across a fork, which SQLite does not allow.
    RegistryStore store(path.string());
    Registry registry(store);
    ASSERT_TRUE(registry.openKey(kSettings, false));
    // 6 processes times 25 rounds times 2 values makes 300 names. A lost write would lower the
    // count, and the loop below then checks that each value is the right one.
    EXPECT_EQ(registry.valueNames().size(), size_t{kProcesses * kWritesEach * 2});
    for (int p = 0; p < kProcesses; ++p) {
        for (int i = 0; i < kWritesEach; ++i) {
            std::string name = "p" + std::to_string(p) + "_" + std::to_string(i);
            EXPECT_EQ(registry.readString(name), name + "-text");
            EXPECT_EQ(registry.readInteger(name + "_n"), p * 1000 + i);
        }
    }
}

}  // namespace
}  // namespace zembra
