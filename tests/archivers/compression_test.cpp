/*
 * Tests the ARJ, RAR and ACE drivers without starting an archiver: a recording runner keeps each
 * request, and the tests compare its command line, working folder and status text.
 * createInnerPackage() also gives a driver its target folder and inner name, which the volume
 * queries then use to look for files on disk. Option lists are filled from and saved to a registry
 * store in a temporary folder, one subkey for each archiver. An index chosen in those lists is the
 * same number that createInnerPackage() takes, which ties the two halves together.
 */
#include <gtest/gtest.h>

#include <functional>

#include "archivers/archiver_compression.h"
#include "archivers/archiver_fakes.h"
#include "platform/two_digit_number.h"
#include "support/test_support.h"

namespace zembra {
namespace {

namespace fs = std::filesystem;
using test::FakeOptionList;
using test::FakeOptionText;
using test::RecordingRunner;
using test::RecordingStatusLine;
using test::TempDir;

// Members are built in the order written here: store_ needs the folder of dir_, and runner_ needs
// status_. Keep that order when adding to them.
class CompressionTest : public ::testing::Test {
  protected:
    // Makes a new driver on each call, over the shared status line, runner and store. Whatever
    // survives from one call to the next has therefore passed through the store.
    std::unique_ptr<TCompression> driver(Archiver archiver) {
        return makeCompression(archiver, status_, runner_, store_);
    }

    TempDir dir_;
    RegistryStore store_{(dir_ / "registry.sqlite").string()};
    RecordingStatusLine status_;
    RecordingRunner runner_{status_};
};

// Two digits are the least width, not a limit: 7 becomes "07", while 123 stays whole. The free
// function and the static method must agree.
TEST(TwoDigitNumber, PadsBelowTen) {
    const std::pair<int, std::string> cases[] = {{0, "00"},  {7, "07"},    {9, "09"},   {10, "10"},
                                                 {99, "99"}, {100, "100"}, {123, "123"}};
    for (const auto& [number, text] : cases) {
        EXPECT_EQ(twoDigitNumber(number), text);
        EXPECT_EQ(TCompression::twoDigitNumber(number), text);
    }
}

// The separator added is a slash, whatever the method's name says. The root "/" already ends in
// one and must not become "//".
TEST(AddTrailingBackslash, AppendsTheSeparatorOnce) {
    EXPECT_EQ(TCompression::addTrailingBackslash("/rel/out"), "/rel/out/");
    EXPECT_EQ(TCompression::addTrailingBackslash("/rel/out/"), "/rel/out/");
    EXPECT_EQ(TCompression::addTrailingBackslash("src"), "src/");
    EXPECT_EQ(TCompression::addTrailingBackslash("/"), "/");
}

// Both indexes are positions in the option lists, with -1 for nothing selected. The volume index
// is looked up as a size, while the compression index itself is written after "-m".
struct CommandLineCase {
    Archiver archiver;
    bool recurse;
    std::string otherParams;
    int volumeSizeIndex;
    int compressionIndex;
    std::string commandLine;
};

// The pieces keep a fixed order. RAR without recursion, with "-s", volume index 3 and compression
// 5 gives "a", two blanks, "-y", "-v15000k", "-m5", "-s" and the quoted archive. Only RAR has a
// "k" after the size. Empty other options leave two blanks before the archive.
TEST_F(CompressionTest, BuildsTheCommandLineFromItsPieces) {
    const CommandLineCase cases[] = {
        {Archiver::Arj, true, "", 1, 1, "arj.exe a -r -y -v1440 -m1  \"/REL/OUT/myrel.arj\" *"},
        {Archiver::Rar, true, "", 1, 3, "rar.exe a -r -y -v2880k -m3  \"/REL/OUT/myrel.rar\" *"},
        {Archiver::Ace, true, "", 1, 3, "ace.exe a -r -y -v2880 -m3  \"/REL/OUT/myrel.ace\" *"},
        // Recursion off leaves two blanks after "a"; other options sit between -m and the
        // archive, exactly as typed.
        {Archiver::Arj, false, "-jm  -hm", 0, 4,
         "arj.exe a  -y -v1440 -m4 -jm  -hm \"/REL/OUT/myrel.arj\" *"},
        {Archiver::Rar, false, "-s", 3, 5,
         "rar.exe a  -y -v15000k -m5 -s \"/REL/OUT/myrel.rar\" *"},
        {Archiver::Ace, false, "-d4096", 2, 0,
         "ace.exe a  -y -v8000 -m0 -d4096 \"/REL/OUT/myrel.ace\" *"},
        // ARJ ignores the volume size; nothing selected (-1) and indexes past the list give
        // 1440; the compression index goes in unchecked.
        {Archiver::Arj, true, "", 3, -1, "arj.exe a -r -y -v1440 -m-1  \"/REL/OUT/myrel.arj\" *"},
        {Archiver::Arj, true, "", -1, 9, "arj.exe a -r -y -v1440 -m9  \"/REL/OUT/myrel.arj\" *"},
        {Archiver::Rar, true, "", -1, -1, "rar.exe a -r -y -v1440k -m-1  \"/REL/OUT/myrel.rar\" *"},
        {Archiver::Rar, true, "", 4, 3, "rar.exe a -r -y -v1440k -m3  \"/REL/OUT/myrel.rar\" *"},
        {Archiver::Ace, true, "", -1, 3, "ace.exe a -r -y -v1440 -m3  \"/REL/OUT/myrel.ace\" *"},
        {Archiver::Ace, true, "", 17, 3, "ace.exe a -r -y -v1440 -m3  \"/REL/OUT/myrel.ace\" *"},
    };
    for (const CommandLineCase& c : cases) {
        // A runner for each case, so that runs()[0] is always the run of this case.
        RecordingRunner runner(status_);
        auto compression = makeCompression(c.archiver, status_, runner, store_);
        compression->createInnerPackage("/REL/OUT/", "myrel", "/REL/SRC", c.otherParams,
                                        c.volumeSizeIndex, c.compressionIndex, c.recurse);
        // Stops here if nothing was run, since the next line reads the first entry.
        ASSERT_EQ(runner.runs().size(), 1u);
        EXPECT_EQ(runner.runs()[0].request.commandLine, c.commandLine);
    }
}

// The runner notes the status text during the run, because afterwards the line already shows
// "Ready..." again.
TEST_F(CompressionTest, RunShowsItsStatusThenCompletes) {
    const std::pair<Archiver, std::string> cases[] = {
        {Archiver::Arj, "Running arj.exe to create inner files..."},
        {Archiver::Rar, "Running rar.exe to create inner files..."},
        {Archiver::Ace, "Running ace.exe to create inner files..."},
    };
    for (const auto& [archiver, runningText] : cases) {
        RecordingRunner runner(status_);
        auto compression = makeCompression(archiver, status_, runner, store_);
        EXPECT_FALSE(compression->isCreated());
        compression->createInnerPackage("/REL/OUT/", "myrel", "/REL/SRC", "", 0, 0, true);
        ASSERT_EQ(runner.runs().size(), 1u);
        EXPECT_EQ(runner.runs()[0].statusWhileRunning, runningText);
        // The source folder does not appear in the command line: it is the working folder, in
        // which the archiver resolves the "*".
        EXPECT_EQ(runner.runs()[0].request.workingFolder, "/REL/SRC/");
        EXPECT_EQ(runner.runs()[0].request.title, "creating inner archives...");
        EXPECT_EQ(status_.statusText(), "Ready...");
        // Becomes true although the recording runner writes no archive: it tells that a run was
        // completed, not that files exist.
        EXPECT_TRUE(compression->isCreated());
        EXPECT_EQ(compression->innerName(), "myrel");

        // A second run replaces folder and name and stays created.
        compression->createInnerPackage("/OTHER", "second", "src/", "", 0, 0, true);
        EXPECT_EQ(compression->targetFolder(), "/OTHER/");
        EXPECT_EQ(compression->innerName(), "second");
        EXPECT_EQ(runner.runs()[1].request.workingFolder, "src/");
        EXPECT_TRUE(compression->isCreated());
    }
}

TEST_F(CompressionTest, TargetFolderIsMadeAbsoluteAndSourceFolderOnlyGetsItsSeparator) {
    // The current folder belongs to the whole process. It is put back before the first assertion,
    // so that a failing ASSERT cannot leave later tests in a temporary folder that is about to be
    // removed.
    fs::path saved = fs::current_path();
    fs::current_path(dir_.path());
    auto compression = driver(Archiver::Rar);
    // The archiver works in the source folder, so a relative target would be looked for there. It
    // is resolved against the current folder of the caller instead: "rel/out" becomes dir_
    // followed by "/rel/out/".
    compression->createInnerPackage("rel/out", "myrel", "rel/src", "", 0, 3, false);
    // The ".." is folded away too: "/my rel/out dir/../out dir" ends up as "/my rel/out dir/".
    compression->createInnerPackage("/my rel/out dir/../out dir", "myrel", "/my rel/src", "", 0, 3,
                                    false);
    fs::current_path(saved);

    ASSERT_EQ(runner_.runs().size(), 2u);
    std::string absoluteTarget = (dir_ / "rel" / "out").string() + "/";
    EXPECT_EQ(runner_.runs()[0].request.commandLine,
              "rar.exe a  -y -v1440k -m3  \"" + absoluteTarget + "myrel.rar\" *");
    EXPECT_EQ(runner_.runs()[0].request.workingFolder, "rel/src/");
    // Blanks stay inside the quotes: the archive is one argument.
    EXPECT_EQ(runner_.runs()[1].request.commandLine,
              "rar.exe a  -y -v1440k -m3  \"/my rel/out dir/myrel.rar\" *");
    // Entry 5 follows rar.exe, a, -y, -v1440k and -m3, so the doubled blanks make no empty
    // arguments.
    EXPECT_EQ(splitCommandLine(runner_.runs()[1].request.commandLine)[5],
              "/my rel/out dir/myrel.rar");
    EXPECT_EQ(compression->targetFolder(), "/my rel/out dir/");
}

// Index 0 is the archive itself. From 1 on, ARJ uses the index, while RAR and ACE use the index
// less one: its last two digits, with the letter moving on after each hundred. Index 250 gives
// 249, so RAR goes two letters on from r to ".t49" and ACE from c to ".e49".
TEST_F(CompressionTest, VolumeExtensionsFollowEachArchiversScheme) {
    struct NameCase {
        int index;
        std::string arj, rar, ace;
    };
    const NameCase cases[] = {
        {0, ".arj", ".rar", ".ace"},
        {1, ".a01", ".r00", ".c00"},
        {2, ".a02", ".r01", ".c01"},
        {10, ".a10", ".r09", ".c09"},
        {11, ".a11", ".r10", ".c10"},
        {99, ".a99", ".r98", ".c98"},
        // As the archivers go on: ARJ's number becomes the extension, RAR and ACE take the
        // next letter.
        {100, ".100", ".r99", ".c99"},
        {101, ".101", ".s00", ".d00"},
        {250, ".250", ".t49", ".e49"},
    };
    TArjCompression arj(status_, runner_, store_);
    TRarCompression rar(status_, runner_, store_);
    TAceCompression ace(status_, runner_, store_);
    for (const NameCase& c : cases) {
        EXPECT_EQ(arj.volumeExtension(c.index), c.arj);
        EXPECT_EQ(rar.volumeExtension(c.index), c.rar);
        EXPECT_EQ(ace.volumeExtension(c.index), c.ace);
    }
}

// Counting starts at volume 0 and stops at the first name not found. With .arj, .a01 and .a03 the
// count is 2, because .a02 is missing; without .arj it is 0, whatever else is there.
TEST_F(CompressionTest, VolumesAreCountedUpToTheFirstGap) {
    struct CountCase {
        Archiver archiver;
        // The counted files come first and in volume order, since volumeName(i) is compared with
        // entry i.
        std::vector<std::string> files;
        int count;
    };
    const CountCase cases[] = {
        {Archiver::Arj, {"myrel.arj", "myrel.a01", "myrel.a03"}, 2},
        {Archiver::Arj, {"myrel.a01", "myrel.a02"}, 0},
        {Archiver::Arj, {"myrel.arj", "myrel.a00", "myrel.r00"}, 1},
        {Archiver::Rar, {"myrel.rar", "myrel.r00", "myrel.r01", "myrel.r03"}, 3},
        {Archiver::Rar, {"myrel.rar", "myrel.r01", "other.r00"}, 1},
        {Archiver::Ace, {"myrel.ace", "myrel.c00", "myrel.a01"}, 2},
        {Archiver::Ace, {}, 0},
    };
    int round = 0;
    for (const CountCase& c : cases) {
        // Each case gets its own folder, or files of an earlier case would be counted too.
        fs::path target = dir_ / ("out" + std::to_string(round++));
        fs::create_directories(target);
        for (const std::string& file : c.files) {
            test::writeFile(target / file, "v");
        }
        auto compression = driver(c.archiver);
        // Called only to give the driver its folder and name; the files written above stand for
        // the archiver's output.
        compression->createInnerPackage(target.string(), "myrel", "src", "", 0, 0, true);
        EXPECT_EQ(compression->volumeCount(), c.count) << target;
        for (int i = 0; i < c.count; ++i) {
            EXPECT_EQ(compression->volumeName(i), target.string() + "/" + c.files[i]);
        }
        // The index after the last counted volume is the gap itself, so its name is empty, as it
        // is for a negative index.
        EXPECT_EQ(compression->volumeName(c.count), "");
        EXPECT_EQ(compression->volumeName(-1), "");
    }
}

TEST_F(CompressionTest, VolumeQueriesLookAtTheDiskAfresh) {
    fs::path target = dir_ / "out";
    fs::create_directories(target / "myrel.a01");  // a folder is not a volume
    test::writeFile(target / "myrel.arj", "v");
    auto compression = driver(Archiver::Arj);
    EXPECT_EQ(compression->volumeCount(), 0);  // fresh: no folder, no name yet
    compression->createInnerPackage(target.string(), "myrel", "src", "", 0, 0, true);
    EXPECT_EQ(compression->volumeCount(), 1);
    // The folder has to go first, as a file cannot be written under its name.
    fs::remove(target / "myrel.a01");
    test::writeFile(target / "myrel.a01", "v");
    EXPECT_EQ(compression->volumeCount(), 2);
    fs::remove(target / "myrel.arj");
    EXPECT_EQ(compression->volumeCount(), 0);
    // A name depends only on its own file: volume 1 is still found although the count is 0 without
    // volume 0.
    EXPECT_EQ(compression->volumeName(1), (target / "myrel.a01").string());
}

// The lists expected for one archiver; name is its subkey under the archivers key.
struct ListCase {
    Archiver archiver;
    std::string name;
    std::vector<std::string> volumeSizes;
    std::vector<std::string> compressions;
    int defaultCompression;
};

// The order is part of the meaning, because the position goes into the command line: "good
// compression (default)" at 3 becomes "-m3". In ARJ's own list it stands at 1 and becomes "-m1".
const std::vector<std::string> kSixCompressions = {
    "store (no compression)",     "low compression",   "better compression",
    "good compression (default)", "great compression", "extreme compression"};
const std::vector<std::string> kFourSizes = {"1440kb", "2880kb", "8000kb", "15000kb"};

const ListCase kListCases[] = {
    {Archiver::Arj,
     "arj",
     {"1440kb"},
     {"store (no compression)", "good compression (default)", "less memory and compression",
      "FAST! less compression", "FASTEST! least compression"},
     1},
    {Archiver::Rar, "rar", kFourSizes, kSixCompressions, 3},
    {Archiver::Ace, "ace", kFourSizes, kSixCompressions, 3},
};

TEST_F(CompressionTest, MissingSubkeyIsCreatedAndGivesTheDefaults) {
    for (const ListCase& c : kListCases) {
        Registry registry(store_);
        // Makes sure that the subkey is really missing, so the values below are defaults and not
        // stored ones.
        ASSERT_FALSE(registry.keyExists(archiverSettingsKey(c.name)));
        FakeOptionList sizes, compressions;
        FakeOptionText other;
        driver(c.archiver)->fillOptionLists(sizes, compressions, other);

        // The path is written out here instead of being built by archiverSettingsKey(), so a
        // change to that function shows up as well.
        EXPECT_TRUE(
            registry.keyExists("\\Software\\Vintrel\\zembra\\Settings\\archivers\\" + c.name));
        EXPECT_EQ(sizes.captions(), c.volumeSizes);
        EXPECT_EQ(compressions.captions(), c.compressions);
        EXPECT_EQ(sizes.selected(), 0);
        EXPECT_EQ(compressions.selected(), c.defaultCompression);
        EXPECT_EQ(compressions.captions()[c.defaultCompression], "good compression (default)");
        EXPECT_EQ(other.text(), "");
        // Depth 0 means that each begin of an update was matched by its end.
        EXPECT_EQ(sizes.updateDepth(), 0);
        EXPECT_EQ(compressions.updateDepth(), 0);
    }
}

// All three are saved before any is read back. They use the same value names, so only the separate
// subkeys keep one archiver from overwriting another. A saved -1 comes back as nothing selected,
// not as the default.
TEST_F(CompressionTest, SavedOptionsComeBackPerArchiver) {
    driver(Archiver::Arj)->saveOptions("-jm", 0, 4);
    driver(Archiver::Rar)->saveOptions("-s -ep1", 2, 5);
    driver(Archiver::Ace)->saveOptions("", -1, -1);

    struct Expected {
        Archiver archiver;
        std::string other;
        int size, compression;
    };
    const Expected expected[] = {{Archiver::Arj, "-jm", 0, 4},
                                 {Archiver::Rar, "-s -ep1", 2, 5},
                                 {Archiver::Ace, "", -1, -1}};
    for (const Expected& e : expected) {
        FakeOptionList sizes, compressions;
        FakeOptionText other;
        driver(e.archiver)->fillOptionLists(sizes, compressions, other);
        EXPECT_EQ(other.text(), e.other);
        EXPECT_EQ(sizes.selected(), e.size);
        EXPECT_EQ(compressions.selected(), e.compression);
    }

    Registry registry(store_);
    ASSERT_TRUE(registry.openKey(archiverSettingsKey("rar"), false));
    // The type matters as much as the value: otherParams must be text and the indexes numbers, or
    // reading them back fails or falls back to defaults.
    EXPECT_EQ(registry.dataType("otherParams"), RegistryDataType::String);
    EXPECT_EQ(registry.readInteger("volumeSize"), 2);
    EXPECT_EQ(registry.readInteger("compressionType"), 5);
}

// Two outcomes are kept apart. A value of the wrong type, or none, gives RAR's default, 0 for the
// size and 3 for the compression. A number past the end of its list selects nothing, which reads
// as -1.
TEST_F(CompressionTest, UnusableStoredIndexesFallBackOrSelectNothing) {
    struct StoredCase {
        std::string description;
        std::function<void(Registry&)> store;
        int size, compression;
    };
    const StoredCase cases[] = {
        {"volumeSize stored as text is ignored, compressionType still read",
         [](Registry& r) {
             // The text "2" is not converted: the expected size is the default 0, not 2.
             r.writeString("volumeSize", "2");
             r.writeInteger("compressionType", 0);
         },
         0, 0},
        {"compressionType stored as text is ignored, volumeSize still read",
         [](Registry& r) {
             r.writeInteger("volumeSize", 3);
             r.writeString("compressionType", "");
         },
         3, 3},
        {"only otherParams stored", [](Registry& r) { r.writeString("otherParams", "-s"); }, 0, 3},
        {"indexes past the lists select nothing",
         [](Registry& r) {
             // The first indexes past the end: four sizes use 0 to 3, six compressions 0 to 5.
             r.writeInteger("volumeSize", 4);
             r.writeInteger("compressionType", 6);
         },
         -1, -1},
    };
    for (const StoredCase& c : cases) {
        TempDir dir;
        // A store of its own for each case, so that no value of the case before remains under the
        // same subkey.
        RegistryStore store((dir / "registry.sqlite").string());
        Registry registry(store);
        // Creates the subkey, so the driver finds it present and meets just the values that the
        // case stores.
        ASSERT_TRUE(registry.openKey(archiverSettingsKey("rar"), true));
        c.store(registry);
        FakeOptionList sizes, compressions;
        FakeOptionText other;
        TRarCompression(status_, runner_, store).fillOptionLists(sizes, compressions, other);
        EXPECT_EQ(sizes.selected(), c.size) << c.description;
        EXPECT_EQ(compressions.selected(), c.compression) << c.description;
    }
}

// Unlike the two indexes, other options of the wrong type are not ignored: the error reaches the
// caller. The lists must still be out of update mode by then, or their update would stay open
// after the failure.
TEST_F(CompressionTest, OtherOptionsStoredAsNumberRaiseAndListsLeaveUpdateMode) {
    Registry registry(store_);
    ASSERT_TRUE(registry.openKey(archiverSettingsKey("ace"), true));
    registry.writeInteger("otherParams", 1);
    FakeOptionList sizes, compressions;
    FakeOptionText other;
    EXPECT_EQ(test::errorMessage(
                  [&] { driver(Archiver::Ace)->fillOptionLists(sizes, compressions, other); }),
              "Invalid data type for 'otherParams'");
    EXPECT_EQ(sizes.updateDepth(), 0);
    EXPECT_EQ(compressions.updateDepth(), 0);
}

}  // namespace
}  // namespace zembra
