/*
 * Runs zembra-zip as a separate program on a small folder tree and judges it by its exit status,
 * its printed text and the files it leaves behind. Each test gets a fixture of its own, so no
 * archive passes from one test to another, but the runs within a test often build on the archive
 * of the run before. Entry names are read through test::pythonZipMembers instead of the tool's own
 * listing, so a mistake shared by its writing and listing would still show. The exit statuses
 * pinned here are 0 for success, 1 for a failed run, 2 for wrong arguments, 12 for nothing to do
 * and 18 for names skipped.
 */
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.h"
#include "zip/archive_check.h"

namespace zembra {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::writeFile;

class ZembraZipTool : public ::testing::Test {
  protected:
    // The tests rely on these names and sizes: a.txt has 5 bytes, which the progress line must
    // show, and c.txt is the one file below a subfolder, which tells the recursion and path
    // options apart.
    void SetUp() override {
        fs::create_directories(dir / "tree/sub");
        writeFile(dir / "tree/a.txt", "alpha");
        writeFile(dir / "tree/b.dat", std::string(3000, 'b'));
        writeFile(dir / "tree/sub/c.txt", "charlie");
    }

    // Takes the arguments by value because the program's path is put in front of them; callers
    // pass only what follows it.
    test::ProgramResult run(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), (test::programDir() / "zembra-zip").string());
        return test::runProgram(arguments);
    }

    // Keeps the order in which the entries are reported, so a caller that doesn't care about order
    // has to sort.
    std::vector<std::string> members(const fs::path& archive) {
        std::vector<std::string> names;
        for (const test::MemberInfo& m : test::pythonZipMembers(archive)) {
            names.push_back(m.name);
        }
        return names;
    }

    // Must stay above archive and root: members are initialised in the order of declaration, and
    // both paths are built from dir.
    TempDir dir;
    std::string archive = (dir / "out.zip").string();
    std::string root = (dir / "tree").string();
};

TEST_F(ZembraZipTool, WritesWithTheWriterOptions) {
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> names;
        std::vector<std::string> members;
    };
    const Case cases[] = {
        {{"-9"}, {"a.txt", "b.dat"}, {"a.txt", "b.dat"}},
        {{"--level", "0", "-r"}, {"*.txt"}, {"a.txt", "c.txt"}},
        {{"--relative"}, {"*.txt"}, {"a.txt", "sub/c.txt"}},
        {{"-r", "-p"}, {"*.txt"}, {"a.txt", "sub/c.txt"}},
    };
    for (const Case& c : cases) {
        // Without this a case would update the archive of the case before, and its old entries
        // would turn up in the comparison. Removing a file that isn't there is no error, so the
        // first case passes too.
        fs::remove(archive);
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {"-q", "--root", root, archive});
        arguments.insert(arguments.end(), c.names.begin(), c.names.end());
        const test::ProgramResult result = run(arguments);
        ASSERT_EQ(result.exitCode, 0) << result.output;
        std::vector<std::string> names = members(archive);
        std::sort(names.begin(), names.end());
        std::vector<std::string> stored;
        for (std::string name : names) {
            // -r -p stores the whole folder of each file below the root's own path.
            const std::string rootPrefix = root.substr(1) + "/";
            stored.push_back(name.starts_with(rootPrefix) ? name.substr(rootPrefix.size()) : name);
        }
        EXPECT_EQ(stored, c.members);
        test::expectIndependentReadersAccept(archive);
    }
}

TEST_F(ZembraZipTool, UpdatesListsAndReportsProgress) {
    test::ProgramResult result = run({"--root", root, archive, "a.txt", "b.dat"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // 5 is the length of "alpha"; the compressed size after the arrow is left open.
    EXPECT_NE(result.output.find("adding: " + root + "/a.txt (5 -> "), std::string::npos)
        << result.output;

    // Freshen adds no new names and a.txt hasn't changed since the first run, so nothing is
    // compressed and the two entries remain. The replace run below does add c.txt.
    result = run({"--root", root, "--action", "freshen", archive, "a.txt", root + "/sub/c.txt"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("0 files compressed, 2 entries"), std::string::npos)
        << result.output;
    result =
        run({"--root", root, "--action", "replace", "-q", archive, "a.txt", root + "/sub/c.txt"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // Compared unsorted on purpose of the check: replaced a.txt keeps its place and c.txt comes
    // last, stored without its folder although it was named by its full path.
    EXPECT_EQ(members(archive), (std::vector<std::string>{"a.txt", "b.dat", "c.txt"}));

    result = run({"-l", archive});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    for (const char* expected : {"Length", "CRC-32", "a.txt", "b.dat", "c.txt", "3 entries"}) {
        EXPECT_NE(result.output.find(expected), std::string::npos) << expected;
    }
}

TEST_F(ZembraZipTool, EveryJobCountWritesTheSameArchiveAndReport) {
    // Gives the jobs uneven work: a run of one letter that packs well, then random bytes that
    // don't. File 0 is empty; file 59 has 12449 times 'h' and 2700 random bytes.
    for (int i = 0; i < 60; ++i) {
        writeFile(dir / "tree/sub" / ("f" + std::to_string(i) + ".txt"),
                  std::string(static_cast<size_t>(i * 211), static_cast<char>('a' + i % 26)) +
                      test::randomBytes(static_cast<size_t>(i % 7) * 900, i));
    }
    std::vector<std::string> archives;
    std::vector<std::string> reports;
    for (const char* jobs : {"1", "3"}) {
        const std::string name = (dir / ("jobs" + std::string(jobs) + ".zip")).string();
        const test::ProgramResult result =
            run({"--jobs", jobs, "-r", "--root", dir.path().string(), name, "tree"});
        ASSERT_EQ(result.exitCode, 0) << result.output;
        archives.push_back(test::readFile(name));
        // The two archives have different names, so each report is cut at the last mention of its
        // own; the text before it must match exactly.
        reports.push_back(result.output.substr(0, result.output.rfind(name)));
    }
    // EXPECT_EQ would print both binary archives when they differ.
    EXPECT_TRUE(archives[0] == archives[1]);
    EXPECT_EQ(reports[0], reports[1]);
    EXPECT_NE(reports[0].find("adding: " + root + "/sub/f59.txt"), std::string::npos);
    test::expectIndependentReadersAccept(dir / "jobs3.zip");
}

TEST_F(ZembraZipTool, WritesAndListsBlockVolumes) {
    // Random bytes hardly shrink, so 5000 of them in blocks of 2000 need at least three volumes.
    writeFile(dir / "tree/big.bin", test::randomBytes(5000, 1));
    test::ProgramResult result =
        run({"-q", "--blocks", "2000", "--root", root, archive, "big.bin", "a.txt"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_TRUE(fs::exists(dir / "out.001"));
    EXPECT_TRUE(fs::exists(dir / "out.003"));
    EXPECT_FALSE(fs::exists(archive));
    // Listing starts from a later volume and must still find the entries of the whole set.
    result = run({"-l", (dir / "out.003").string()});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("2 entries"), std::string::npos) << result.output;
}

TEST_F(ZembraZipTool, WrongArgumentsAndFailuresHaveTheirExitStatus) {
    // In order: no arguments, an unknown option, a level out of range, an unknown action, a block
    // size that is no number, zero jobs, and a name too many after -l. The first inner pair of
    // braces is an empty argument list.
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{},
                                               {"--bogus", archive},
                                               {"--level", "12", archive, "a.txt"},
                                               {"--action", "sometimes", archive},
                                               {"--blocks", "many", archive},
                                               {"--jobs", "0", archive, "a.txt"},
                                               {"-l", archive, "more"}}) {
        const test::ProgramResult result = run(arguments);
        EXPECT_EQ(result.exitCode, 2) << result.output;
        // One line, and where to read more.
        EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 1) << result.output;
        EXPECT_NE(result.output.find("zembra-zip --help"), std::string::npos) << result.output;
    }
    const test::ProgramResult version = run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(version.output.starts_with("zembra-zip ")) << version.output;
    const test::ProgramResult help = run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* option :
         {"--level", "--recurse", "--store-paths", "--relative", "--root", "--action", "--blocks",
          "--first-block", "--temp", "--jobs", "--list"}) {
        EXPECT_NE(help.output.find(option), std::string::npos) << option;
    }
    EXPECT_NE(help.output.find("usage: zembra-zip"), std::string::npos);

    // An existing file that is no archive must make the update fail with 1, not 2, as the
    // arguments are fine, and must keep its content.
    writeFile(dir / "broken.zip", "no archive");
    const test::ProgramResult failed =
        run({"--root", root, (dir / "broken.zip").string(), "a.txt"});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_NE(failed.output.find("Incomplete Zip File"), std::string::npos) << failed.output;
    EXPECT_EQ(test::readFile(dir / "broken.zip"), "no archive");
}

TEST_F(ZembraZipTool, CommandLineAsInfoZipUsersExpectIt) {
    // -r recurses into a named folder, storing paths; options bundle.
    test::ProgramResult result = run({"-9rq", "--root", dir.path().string(), archive, "tree"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    std::vector<std::string> names = members(archive);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"tree/a.txt", "tree/b.dat", "tree/sub/c.txt"}));

    // Nothing to add: exit 12, no archive written.
    const std::string none = (dir / "none.zip").string();
    // A plain name that doesn't exist and a pattern without a match count alike.
    result = run({"--root", root, none, "missing.txt", "*.none"});
    EXPECT_EQ(result.exitCode, 12) << result.output;
    EXPECT_NE(result.output.find("nothing to do"), std::string::npos) << result.output;
    EXPECT_FALSE(fs::exists(none));
    // An archive name with no files after it is also nothing to do, not a wrong argument.
    EXPECT_EQ(run({none}).exitCode, 12);

    // Some names missing: the rest is written, one summary line, exit 18; -v lists them.
    const std::string some = (dir / "some.zip").string();
    result = run({"-q", "--root", root, some, "a.txt", "gone1.txt", "gone2.txt"});
    EXPECT_EQ(result.exitCode, 18) << result.output;
    EXPECT_EQ(members(some), (std::vector<std::string>{"a.txt"}));
    EXPECT_NE(result.output.find("2 names skipped"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("gone1.txt"), std::string::npos) << result.output;
    // This updates some.zip from the run above. The v in the bundle brings back the skipped names
    // even though q is given with it, and the status stays 18.
    result = run({"-qv", "--root", root, some, "b.dat", "gone1.txt", "gone2.txt"});
    EXPECT_EQ(result.exitCode, 18) << result.output;
    EXPECT_NE(result.output.find("gone1.txt: no such file or folder"), std::string::npos);
    EXPECT_NE(result.output.find("gone2.txt: no such file or folder"), std::string::npos);

    // -l finds the block volumes from the archive's own name and escapes control characters.
    writeFile(dir / "tree/big.bin", test::randomBytes(5000, 1));
    // A hex escape in C++ takes in every hex digit that follows; the dot ends this one, where a
    // letter from a to f would become part of it.
    writeFile(dir / "tree/bell\x07.txt", "ring");
    const std::string set = (dir / "set.zip").string();
    ASSERT_EQ(
        run({"-q", "--blocks", "2000", "--root", root, set, "big.bin", "bell\x07.txt"}).exitCode,
        0);
    // With no set.zip on disk, the listing below can only succeed by going from that name to the
    // volumes.
    ASSERT_FALSE(fs::exists(set));
    result = run({"-l", set});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("2 entries"), std::string::npos) << result.output;
    // The doubled backslash makes this the four visible characters \x07; the check after it makes
    // sure the raw control byte is nowhere in the output.
    EXPECT_NE(result.output.find("bell\\x07.txt"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find('\x07'), std::string::npos);
}

}  // namespace
}  // namespace zembra
