// The drivers with a real child process: the installed arj, and stand-ins for rar and ace.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "archivers/archiver_compression.h"
#include "archivers/archiver_fakes.h"
#include "support/test_support.h"

namespace zembra {
namespace {

namespace fs = std::filesystem;
using test::RecordingRunner;
using test::RecordingStatusLine;
using test::ScopedEnvironmentVariable;
using test::TempDir;

using Tree = std::map<std::string, std::string>;  // relative path -> contents

// The generator's sequence is fixed by the C++ standard, so a seed gives the same bytes in each
// run. Each byte is the low eight bits of one output, which leaves nothing for an archiver to
// compress.
std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(generator());
    }
    return bytes;
}

// Parent folders are created for each file, so a tree lists only files; for a top-level name the
// parent is the root itself.
void writeTree(const fs::path& root, const Tree& tree) {
    for (const auto& [path, contents] : tree) {
        fs::create_directories((root / path).parent_path());
        test::writeFile(root / path, contents);
    }
}

// Relative path -> size and hash of the contents, short enough to show when they differ.
using Fingerprints = std::map<std::string, std::string>;

// The hash value is only compared with others made in the same process, as std::hash promises no
// stable value between program runs.
std::string fingerprint(const std::string& contents) {
    return std::to_string(contents.size()) + " bytes, hash " +
           std::to_string(std::hash<std::string>{}(contents));
}

// What an extracted archive should hold. Without subfolders only paths that have no slash stay:
// "README" is kept and "sub dir/noext" is dropped.
Fingerprints fingerprints(const Tree& tree, bool withSubfolders) {
    Fingerprints result;
    for (const auto& [path, contents] : tree) {
        if (withSubfolders || path.find('/') == std::string::npos) {
            result[path] = fingerprint(contents);
        }
    }
    return result;
}

// Keys are paths relative to the root, as in a Tree, so both maps compare directly. Folders are
// skipped, so an empty folder on disk makes no difference.
Fingerprints fingerprintsOnDisk(const fs::path& root) {
    Fingerprints result;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            result[fs::relative(entry.path(), root).string()] =
                fingerprint(test::readFile(entry.path()));
        }
    }
    return result;
}

// Does not descend, and lists folders as well as files, so anything unexpected beside the volumes
// breaks a comparison.
std::set<std::string> filesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

std::vector<std::string> logLines(const std::string& logFile, const std::string& key) {
    std::vector<std::string> values;
    std::istringstream in(test::readFile(logFile));
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(key + ": ")) {
            values.push_back(line.substr(key.size() + 2));
        }
    }
    return values;
}

// Gives each test its own folders, registry store and child runner. The drivers get runner_, which
// passes requests on to childRunner_ and keeps the outcomes for the assertions.
class ArchiverRunTest : public ::testing::Test {
  protected:
    ArchiverRunTest() {
        for (const char* folder : {"program", "logs", "source", "empty"}) {
            fs::create_directories(dir_ / folder);
        }
        childRunner_.setProgramFolder(dir_ / "program");
        childRunner_.setLogFolder(dir_ / "logs");
    }

    fs::path source() const { return dir_ / "source"; }

    // Both links lead to the same program, which decides by the name it was started under whether
    // to act as rar or ace.
    void installStandIns() {
        for (const char* name : {"rar", "ace"}) {
            fs::create_symlink(ARCHIVER_STAND_IN, dir_ / "program" / name);
        }
    }

    // Runs one of the archiver's own commands (no shell) and gives its exit status.
    int runArj(const std::string& commandLine) {
        // Goes to the child runner directly, so that runner_.runs() holds the drivers' requests
        // only and back() stays the driver's last run.
        ProcessOutcome outcome = childRunner_.run({commandLine, dir_.path().string(), ""});
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and
        // cannot be used in a function that returns int.
        EXPECT_TRUE(outcome.started) << commandLine;
        return outcome.exitCode;
    }

    // Declared first, so it exists before the store opens its file in it and is destroyed after
    // the members below.
    TempDir dir_;
    RegistryStore store_{(dir_ / "registry.sqlite").string()};
    RecordingStatusLine status_;
    ChildProcessRunner childRunner_;
    // Must stay below status_ and childRunner_, which it refers to.
    RecordingRunner runner_{status_, &childRunner_};
};

// A round trip through the real archiver: the driver packs, arj itself tests and extracts, and the
// result is compared with the tree that was written.
TEST_F(ArchiverRunTest, RealArjPacksTheTreeIntoVolumesThatArjReadsBack) {
    // About 5 MB that does not compress, so 1440 KB volumes are needed. The hidden file lies
    // in a subfolder: arj 3.10 for Linux never ends when a top-level name starts with a dot.
    const Tree tree = {
        {"big file.bin", randomBytes(2'000'000, 1)},
        {"README", "no extension\n"},
        {"notes.txt", "some notes\n"},
        {"sub dir/noext", randomBytes(1'500'000, 2)},
        {"sub dir/deep/.hidden", randomBytes(1'300'000, 3)},
        {"sub dir/deep/data.dat", randomBytes(200'000, 4)},
        {"empty/zero length", ""},
    };
    writeTree(source(), tree);

    struct RecursionCase {
        bool recurse;
        int fewestVolumes;
    };
    // A volume holds 1440 * 1024 = 1,474,560 bytes. The whole tree has a little over 5,000,000,
    // which needs 4 volumes; the top level alone has a little over 2,000,000, which needs 2. These
    // are lower bounds because arj adds headers of its own.
    const RecursionCase cases[] = {{true, 4}, {false, 2}};
    for (const RecursionCase& c : cases) {
        SCOPED_TRACE(c.recurse ? "recursion on" : "recursion off");
        // The blank in the folder name makes the run depend on the archive path being quoted.
        fs::path target = dir_ / (c.recurse ? "out dir recursive" : "out dir flat");
        fs::create_directories(target);
        TArjCompression arj(status_, runner_, store_);
        arj.createInnerPackage(target.string(), "myrel", source().string(), "", 0, 1, c.recurse);
        EXPECT_EQ(runner_.runs().back().outcome.exitCode, 0);

        int count = arj.volumeCount();
        EXPECT_GE(count, c.fewestVolumes);
        std::set<std::string> counted;
        for (int i = 0; i < count; ++i) {
            // volumeName gives a full path, while filesIn lists bare names.
            counted.insert(fs::path(arj.volumeName(i)).filename().string());
        }
        EXPECT_EQ(filesIn(target), counted);  // every file arj left is a counted volume
        EXPECT_EQ(arj.volumeName(0), (target / "myrel.arj").string());
        EXPECT_EQ(arj.volumeName(1), (target / "myrel.a01").string());

        std::string archive = "\"" + (target / "myrel.arj").string() + "\"";
        // Here -v makes arj go on from the first volume to the next ones, so the whole set is
        // tested and not just myrel.arj.
        EXPECT_EQ(runArj("arj t -v -y " + archive), 0);
        fs::path extracted = dir_ / (c.recurse ? "extracted recursive" : "extracted flat");
        // The slash before the closing quote tells arj that this argument is the folder to extract
        // to, not a file to pick from the archive.
        EXPECT_EQ(runArj("arj x -v -y " + archive + " \"" + extracted.string() + "/\""), 0);
        // Comparing whole maps catches missing, additional and changed files alike. With recursion
        // off it also proves that nothing from the subfolders was packed.
        EXPECT_EQ(fingerprintsOnDisk(extracted), fingerprints(tree, c.recurse));
    }
}

TEST_F(ArchiverRunTest, StandInsReceiveTheArgumentsAndTheirVolumesAreCounted) {
    installStandIns();
    // 3 MB in the source folder itself, 2 MB below it.
    writeTree(source(), {{"top.bin", std::string(3'000'000, 't')},
                         {"sub/below.bin", std::string(2'000'000, 'b')}});
    struct StandInCase {
        Archiver archiver;
        int volumeSizeIndex;
        bool recurse;
        std::vector<std::string> switches;
        std::string extension;
        std::set<std::string> volumes;
    };
    const StandInCase cases[] = {
        {Archiver::Rar,
         0,
         true,
         {"-r", "-y", "-v1440k", "-m3"},
         ".rar",
         {"myrel.rar", "myrel.r00", "myrel.r01", "myrel.r02"}},
        {Archiver::Rar, 1, false, {"-y", "-v2880k", "-m3"}, ".rar", {"myrel.rar", "myrel.r00"}},
        {Archiver::Ace,
         0,
         true,
         {"-r", "-y", "-v1440", "-m3"},
         ".ace",
         {"myrel.ace", "myrel.c00", "myrel.c01", "myrel.c02"}},
        {Archiver::Ace, 3, true, {"-r", "-y", "-v15000", "-m3"}, ".ace", {"myrel.ace"}},
    };
    int round = 0;
    for (const StandInCase& c : cases) {
        // A fresh folder for each case keeps volumes of earlier cases out of the count. The blank
        // in its name checks that the archive path arrives as one argument.
        fs::path target = dir_ / ("out " + std::to_string(round++));
        fs::create_directories(target);
        auto compression = makeCompression(c.archiver, status_, runner_, store_);
        compression->createInnerPackage(target.string(), "myrel", source().string(), "-extra",
                                        c.volumeSizeIndex, 3, c.recurse);
        // Refers into the runner's vector, so it is valid only until the next run is recorded.
        const ProcessOutcome& outcome = runner_.runs().back().outcome;
        // Has to hold before going on, as the checks below read the log of the started process.
        ASSERT_TRUE(outcome.started);
        EXPECT_EQ(outcome.exitCode, 0);

        // The first logged argument is argv[0], the program name as the driver wrote it, although
        // the link in the program folder is called rar or ace.
        std::vector<std::string> expected = {c.extension == ".rar" ? "rar.exe" : "ace.exe", "a"};
        expected.insert(expected.end(), c.switches.begin(), c.switches.end());
        // The "*" must arrive as typed: no shell stands between to expand it to file names.
        expected.insert(expected.end(), {"-extra", target.string() + "/myrel" + c.extension, "*"});
        EXPECT_EQ(logLines(outcome.logFile, "arg"), expected);
        // getcwd reports the folder without a trailing separator, so the plain source path is
        // expected.
        EXPECT_EQ(logLines(outcome.logFile, "cwd"), std::vector<std::string>{source().string()});
        EXPECT_EQ(filesIn(target), c.volumes);
        EXPECT_EQ(compression->volumeCount(), static_cast<int>(c.volumes.size()));
    }
}

// Runs the RAR driver against both naming schemes and checks that count and names agree with what
// is on disk, also after the first volume is gone.
TEST_F(ArchiverRunTest, RarVolumesAreFoundInEitherNaming) {
    installStandIns();
    struct NamingCase {
        const char* naming;  // what the stand-in writes
        int volumes;
        std::vector<std::string> someNames;  // volume 0, 1 and the last
    };
    // In the last case volume 101 is the 101st after the first: its number is 100, which passes 99
    // and so moves from "r" to the next letter, giving ".s00". With 12 volumes the part numbers
    // are padded to two digits, with 3 they are not.
    const NamingCase cases[] = {
        {"classic", 3, {"myrel.rar", "myrel.r00", "myrel.r01"}},
        {"part", 3, {"myrel.part1.rar", "myrel.part2.rar", "myrel.part3.rar"}},
        {"part", 12, {"myrel.part01.rar", "myrel.part02.rar", "myrel.part12.rar"}},
        {"classic", 102, {"myrel.rar", "myrel.r00", "myrel.s00"}},
    };
    int round = 0;
    for (const NamingCase& c : cases) {
        SCOPED_TRACE(std::string(c.naming) + " naming, " + std::to_string(c.volumes) + " volumes");
        // Set in the test's own environment, from where the child process inherits it, so it has
        // to be in place before the run.
        ScopedEnvironmentVariable naming("ARCHIVER_STAND_IN_RAR_NAMING", c.naming);
        // The stand-in only counts bytes: a sparse file of the size that fills the volumes.
        const fs::path folder = dir_ / ("source " + std::to_string(round));
        fs::create_directories(folder);
        std::ofstream(folder / "data.bin").close();
        fs::resize_file(folder / "data.bin", static_cast<std::uintmax_t>(c.volumes) * 1440 * 1024);
        // The counter moves on only here, so the source and target folders of a round share its
        // number.
        const fs::path target = dir_ / ("out " + std::to_string(round++));
        fs::create_directories(target);

        TRarCompression rar(status_, runner_, store_);
        rar.createInnerPackage(target.string(), "myrel", folder.string(), "", 0, 3, false);
        ASSERT_EQ(runner_.runs().back().outcome.exitCode, 0);
        EXPECT_EQ(rar.volumeCount(), c.volumes);
        EXPECT_EQ(filesIn(target).size(), static_cast<std::size_t>(c.volumes));
        EXPECT_EQ(rar.volumeName(0), (target / c.someNames[0]).string());
        EXPECT_EQ(rar.volumeName(1), (target / c.someNames[1]).string());
        EXPECT_EQ(rar.volumeName(c.volumes - 1), (target / c.someNames[2]).string());
        // The index equal to the count is the first one past the end.
        EXPECT_EQ(rar.volumeName(c.volumes), "");

        // A volume zipped and deleted leaves the later ones at their index.
        fs::remove(target / c.someNames[0]);
        EXPECT_EQ(rar.volumeName(0), "");
        // In the part cases this name has to come out right although ".part1.rar" is no longer
        // there to show the scheme.
        EXPECT_EQ(rar.volumeName(1), (target / c.someNames[1]).string());
    }
}

// Feeds shell syntax through the free-text options. A command that got executed would leave a file
// named x behind.
TEST_F(ArchiverRunTest, TypedOptionsOnlyEverBecomeArguments) {
    installStandIns();
    test::writeFile(source() / "file.txt", "x");
    // Separators, substitutions, pipes, a redirection and a line break, some with a quote meant to
    // end the quoting early.
    const std::string attempts[] = {
        "; touch x",    "$(touch x)",        "\"&& touch x",  "`touch x`", "| touch x",
        "&& touch x &", "\" ; touch x ; \"", "\\\"; touch x", "> x",       "-y\ntouch x",
    };
    for (const std::string& otherParams : attempts) {
        TRarCompression rar(status_, runner_, store_);
        rar.createInnerPackage((dir_ / "out").string(), "myrel", source().string(), otherParams, 0,
                               3, true);
        EXPECT_TRUE(runner_.runs().back().outcome.started) << otherParams;
        // Covers the places a relative "touch x" could write to: the test's folder, the child's
        // working folder, the target and the current folder of the test process.
        for (const fs::path& folder : {dir_.path(), source(), dir_ / "out", fs::current_path()}) {
            EXPECT_FALSE(fs::exists(folder / "x")) << otherParams << " in " << folder;
        }
    }
}

// Regression: a run that never started used to count as created, and the outer package then
// went ahead with nothing.
TEST_F(ArchiverRunTest, MissingArchiverComesBackInTheOutcomeAndIsNotACompletedRun) {
    // Nothing beside the program and nothing on PATH.
    ScopedEnvironmentVariable path("PATH", (dir_ / "empty").string());
    // Each driver gets a plain child runner of its own, whose program folder is empty, instead of
    // the fixture's runner_.
    for (Archiver archiver : {Archiver::Arj, Archiver::Rar, Archiver::Ace}) {
        ChildProcessRunner runner;
        runner.setProgramFolder(dir_ / "empty");
        runner.setLogFolder(dir_ / "logs");
        auto compression = makeCompression(archiver, status_, runner, store_);
        const ProcessOutcome outcome = compression->createInnerPackage(
            (dir_ / "out").string(), "myrel", source().string(), "", 0, 3, true);
        EXPECT_FALSE(outcome.started);
        EXPECT_EQ(outcome.startError, ENOENT);
        EXPECT_EQ(outcome.notStartedMessage, "Fatal: Process could not be started.");
        EXPECT_FALSE(compression->isCreated());
        // The running text must not stay behind when the start fails.
        EXPECT_EQ(status_.statusText(), "Ready...");
        // The name is kept even though nothing was created, so isCreated is what tells a failed
        // run from a completed one.
        EXPECT_EQ(compression->innerName(), "myrel");
        EXPECT_EQ(compression->volumeCount(), 0);
    }
    // A start that fails must leave no log file either.
    EXPECT_TRUE(filesIn(dir_ / "logs").empty());
}

TEST_F(ArchiverRunTest, OverlongCommandLineStartsNothing) {
    installStandIns();
    test::writeFile(source() / "file.txt", "x");
    TRarCompression rar(status_, runner_, store_);
    // The options alone have the maximum length, so the program name, switches and archive path
    // around them push the line over the limit whatever its value.
    const ProcessOutcome outcome =
        rar.createInnerPackage((dir_ / "out").string(), "myrel", source().string(),
                               std::string(kMaxCommandLineLength, 'o'), 0, 3, true);
    EXPECT_FALSE(outcome.started);
    EXPECT_EQ(outcome.notStartedMessage, kCommandLineTooLongMessage);
    EXPECT_FALSE(rar.isCreated());
    EXPECT_EQ(rar.volumeCount(), 0);
}

}  // namespace
}  // namespace zembra
