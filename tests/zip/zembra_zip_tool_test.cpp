/*
 * Runs the built zembra-zip program as a separate process and checks what its user would see: the
 * exit status, the output text and the files left on disk. Each test gets a small fresh tree from
 * the fixture, starts the tool on it and reads the result back through other readers such as
 * Python or 7z. Exit 0 stands for success, 1 for a failure, 2 for wrong arguments, 12 for nothing
 * to do and 18 for skipped names. An archive already at the given path is updated rather than
 * replaced, so the order of runs within a test matters, and a test that wants a fresh archive
 * removes the old one first.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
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

// Gives each test its own tree of three files, one of them in a subfolder, and keeps the archive
// beside the tree rather than inside it, so a recursive search of the tree does not meet the
// archive.
class ZembraZipTool : public ::testing::Test {
  protected:
    // Also called by hand in the exit status test to rebuild the tree after deleting it, so it
    // must work more than once on the same folder. The sizes matter to callers: a.txt has 5 bytes,
    // which one test looks for in the progress report.
    void SetUp() override {
        fs::create_directories(dir / "tree/sub");
        writeFile(dir / "tree/a.txt", "alpha");
        writeFile(dir / "tree/b.dat", std::string(3000, 'b'));
        writeFile(dir / "tree/sub/c.txt", "charlie");
    }

    // The list is taken by value, so putting the program's path in front leaves the caller's
    // arguments unchanged and ready for another run.
    test::ProgramResult run(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), (test::programDir() / "zembra-zip").string());
        return test::runProgram(arguments);
    }

    // Returns the names in the order Python reports them, unsorted. Tests that compare with a
    // fixed list sort first, unless the order itself is expected.
    std::vector<std::string> members(const fs::path& archive) {
        std::vector<std::string> names;
        for (const test::MemberInfo& m : test::pythonZipMembers(archive)) {
            names.push_back(m.name);
        }
        return names;
    }

    // Must stay the first field: fields are initialised in the order of declaration, and the two
    // paths below are built from it.
    TempDir dir;
    std::string archive = (dir / "out.zip").string();
    std::string root = (dir / "tree").string();
};

// Runs one small search with different path options and compares the stored names. Without a path
// option only the bare file name is stored, so sub/c.txt becomes c.txt; --relative keeps the path
// below the root, and -p the whole path.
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
        // Without this the next run would update the previous archive, and b.dat of the first case
        // would still be a member in the later ones.
        fs::remove(archive);
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {"-q", "--root", root, archive});
        arguments.insert(arguments.end(), c.names.begin(), c.names.end());
        const test::ProgramResult result = run(arguments);
        ASSERT_EQ(result.exitCode, 0) << result.output;
        std::vector<std::string> names = members(archive);
        std::sort(names.begin(), names.end());
        std::vector<std::string> stored;
        // Only the -p case is changed here. With a root of /tmp/x/tree the prefix is tmp/x/tree/,
        // without the leading slash, so the stored tmp/x/tree/sub/c.txt is compared as sub/c.txt.
        // Names without the prefix pass as they are.
        for (std::string name : names) {
            // -r -p stores the whole folder of each file below the root's own path.
            const std::string rootPrefix = root.substr(1) + "/";
            stored.push_back(name.starts_with(rootPrefix) ? name.substr(rootPrefix.size()) : name);
        }
        EXPECT_EQ(stored, c.members);
        test::expectIndependentReadersAccept(archive);
    }
}

// Three runs build on one archive: create it, freshen it without effect, then replace and add.
// Each step relies on the state the one before it left.
TEST_F(ZembraZipTool, UpdatesListsAndReportsProgress) {
    test::ProgramResult result = run({"--root", root, archive, "a.txt", "b.dat"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // The 5 is the length of "alpha". The size after the arrow is left open, since it depends on
    // the compression.
    EXPECT_NE(result.output.find("adding: " + root + "/a.txt (5 -> "), std::string::npos)
        << result.output;

    // Nothing newer to freshen: nothing to do, and the archive is not rewritten.
    const std::string before = test::readFile(archive);
    const fs::file_time_type written = fs::last_write_time(archive);
    // Freshening touches only entries the archive already has. a.txt is there but no newer on
    // disk, and c.txt is not there at all, so neither gives any work and the exit status is 12.
    result = run({"--root", root, "--action", "freshen", archive, "a.txt", root + "/sub/c.txt"});
    ASSERT_EQ(result.exitCode, 12) << result.output;
    EXPECT_NE(result.output.find("nothing to do"), std::string::npos) << result.output;
    // Comparing inside EXPECT_TRUE keeps a failure from printing two whole binary archives, as
    // EXPECT_EQ would do.
    EXPECT_TRUE(test::readFile(archive) == before);
    // The time catches a rewrite that happens to produce the same bytes, which the comparison
    // above cannot see.
    EXPECT_EQ(fs::last_write_time(archive), written);
    result =
        run({"--root", root, "--action", "replace", "-q", archive, "a.txt", root + "/sub/c.txt"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // b.dat was not named in this run and must survive it, while c.txt is new and is added under
    // its bare name.
    EXPECT_EQ(members(archive), (std::vector<std::string>{"a.txt", "b.dat", "c.txt"}));

    result = run({"-l", archive});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    for (const char* expected : {"Length", "CRC-32", "a.txt", "b.dat", "c.txt", "3 entries"}) {
        EXPECT_NE(result.output.find(expected), std::string::npos) << expected;
    }
}

// Compresses the same tree with one job and with three, and demands equal bytes and equal reports,
// so neither the order of entries nor that of the messages may depend on which job finishes first.
TEST_F(ZembraZipTool, EveryJobCountWritesTheSameArchiveAndReport) {
    // Sizes and contents vary so that jobs take unequal time. File 0 is empty, file 1 has 211
    // times 'b' and 900 random bytes, and file 59 has 12449 times 'h' and 2700 random bytes. The
    // second argument of randomBytes differs per file.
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
        // The two archives have different names, so the report is cut at the last mention of its
        // own archive's name and only the text before it is compared. Should the name not occur,
        // rfind gives npos and the whole output is kept.
        reports.push_back(result.output.substr(0, result.output.rfind(name)));
    }
    EXPECT_TRUE(archives[0] == archives[1]);
    EXPECT_EQ(reports[0], reports[1]);
    EXPECT_NE(reports[0].find("adding: " + root + "/sub/f59.txt"), std::string::npos);
    test::expectIndependentReadersAccept(dir / "jobs3.zip");
}

// Random data does not shrink, so 5000 bytes at 2000 a volume need at least three volumes. They
// take the archive's name with a number as extension, and out.zip itself must not appear.
TEST_F(ZembraZipTool, WritesAndListsBlockVolumes) {
    writeFile(dir / "tree/big.bin", test::randomBytes(5000, 1));
    test::ProgramResult result =
        run({"-q", "--blocks", "2000", "--root", root, archive, "big.bin", "a.txt"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_TRUE(fs::exists(dir / "out.001"));
    EXPECT_TRUE(fs::exists(dir / "out.003"));
    EXPECT_FALSE(fs::exists(archive));
    // Starts from the third volume, not the first, and still has to report both entries of the
    // set.
    result = run({"-l", (dir / "out.003").string()});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("2 entries"), std::string::npos) << result.output;
}

// Separates two kinds of failure: arguments the tool cannot accept end with 2 and a fixed two-line
// message, while a run that starts and then fails ends with 1.
TEST_F(ZembraZipTool, WrongArgumentsAndFailuresHaveTheirExitStatus) {
    // Covers no arguments at all, an unknown option, values out of range or of the wrong kind for
    // --level, --action, --blocks and --jobs, and an operand too many after -l.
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
        // The tools' one wording: one line naming the problem, one saying where to read more.
        EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 2) << result.output;
        EXPECT_TRUE(result.output.starts_with("zembra-zip: ")) << result.output;
        EXPECT_TRUE(result.output.ends_with("\nTry 'zembra-zip --help' for more information.\n"))
            << result.output;
    }
    const test::ProgramResult version = run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(version.output.starts_with("zembra-zip ")) << version.output;
    const test::ProgramResult help = run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    // Only the presence of each long option is checked, so the help may be reworded freely as long
    // as none of these disappears.
    for (const char* option :
         {"--level", "--recurse", "--store-paths", "--relative", "--root", "--action", "--blocks",
          "--first-block", "--temp", "--jobs", "--list"}) {
        EXPECT_NE(help.output.find(option), std::string::npos) << option;
    }
    EXPECT_NE(help.output.find("usage: zembra-zip"), std::string::npos);

    // Ten bytes of text are too short even for the 22-byte end record of a ZIP file, so the update
    // cannot find an archive here.
    writeFile(dir / "broken.zip", "no archive");
    const test::ProgramResult failed =
        run({"--root", root, (dir / "broken.zip").string(), "a.txt"});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_NE(failed.output.find("Incomplete Zip File"), std::string::npos) << failed.output;
    // A failed update must leave the file it could not read exactly as it was, even though that
    // file is no archive.
    EXPECT_EQ(test::readFile(dir / "broken.zip"), "no archive");
}

// Goes through habits of Info-ZIP's command line one after another, using a separate archive for
// each group so that no group inherits members from another.
TEST_F(ZembraZipTool, CommandLineAsInfoZipUsersExpectIt) {
    // -r recurses into a named folder, storing paths; options bundle.
    test::ProgramResult result = run({"-9rq", "--root", dir.path().string(), archive, "tree"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    std::vector<std::string> names = members(archive);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"tree/a.txt", "tree/b.dat", "tree/sub/c.txt"}));

    // Nothing to add: exit 12, no archive written.
    const std::string none = (dir / "none.zip").string();
    result = run({"--root", root, none, "missing.txt", "*.none"});
    EXPECT_EQ(result.exitCode, 12) << result.output;
    EXPECT_NE(result.output.find("nothing to do"), std::string::npos) << result.output;
    EXPECT_FALSE(fs::exists(none));
    // An archive name with no file names after it is not an argument error: it ends with 12, like
    // a search that finds nothing.
    EXPECT_EQ(run({none}).exitCode, 12);

    // Some names missing: the rest is written, one summary line, exit 18; -v lists them.
    const std::string some = (dir / "some.zip").string();
    result = run({"-q", "--root", root, some, "a.txt", "gone1.txt", "gone2.txt"});
    EXPECT_EQ(result.exitCode, 18) << result.output;
    EXPECT_EQ(members(some), (std::vector<std::string>{"a.txt"}));
    EXPECT_NE(result.output.find("2 names skipped"), std::string::npos) << result.output;
    // Without -v only the count of skipped names is shown, so the names themselves must be absent.
    EXPECT_EQ(result.output.find("gone1.txt"), std::string::npos) << result.output;
    // This updates the archive of the run before. It also shows that -q and -v do not cancel each
    // other: the list of skipped names appears although progress is silenced.
    result = run({"-qv", "--root", root, some, "b.dat", "gone1.txt", "gone2.txt"});
    EXPECT_EQ(result.exitCode, 18) << result.output;
    EXPECT_NE(result.output.find("gone1.txt: no such file or folder"), std::string::npos);
    EXPECT_NE(result.output.find("gone2.txt: no such file or folder"), std::string::npos);

    // -l finds the block volumes from the archive's own name and escapes control characters.
    writeFile(dir / "tree/big.bin", test::randomBytes(5000, 1));
    // The hex escape ends at the dot, which is no hex digit, so the name holds the single control
    // character 7 between "bell" and ".txt".
    writeFile(dir / "tree/bell\x07.txt", "ring");
    const std::string set = (dir / "set.zip").string();
    ASSERT_EQ(
        run({"-q", "--blocks", "2000", "--root", root, set, "big.bin", "bell\x07.txt"}).exitCode,
        0);
    // Makes sure the listing below cannot simply open set.zip and has to find the volumes from
    // that name.
    ASSERT_FALSE(fs::exists(set));
    result = run({"-l", set});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("2 entries"), std::string::npos) << result.output;
    // The doubled backslash in the source stands for one in the output: the listing shows four
    // printable characters, \x07, where the name has one control byte.
    EXPECT_NE(result.output.find("bell\\x07.txt"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find('\x07'), std::string::npos);
}

// Each case says the same thing in another way: short options bundled or apart, values joined by =
// or given as the next argument. All cases of one level must produce identical archives, and the
// two levels must differ.
TEST_F(ZembraZipTool, EverySpellingOfAnOptionWritesTheSameArchive) {
    writeFile(dir / "tree/-dash.txt", "dash");
    // Text that levels 1 and 9 compress differently.
    std::string words;
    // A small fixed generator picks pieces of text, so the 20000 bytes are the same in every run.
    // The remainder by 6 times 5 gives an offset from 0 to 25, and five characters are always left
    // in the 31-character string: offset 5 gives " beta". The seed is unsigned, so the
    // multiplication wraps instead of overflowing.
    for (unsigned i = 0, seed = 7; i < 4000; ++i) {
        seed = seed * 1103515245u + 12345u;
        words += std::string("alpha beta gamma delta epsilon ").substr((seed >> 16) % 6 * 5, 5);
    }
    writeFile(dir / "tree/words.txt", words);
    const std::string rootOption = "--root=" + root;
    struct Case {
        std::vector<std::string> arguments;
        int level;  // the one that wins
    };
    // Where a level is given twice, the later one counts whatever its spelling: -1 followed by
    // --level 9 gives 9, and --level=9 followed by the 1 inside -q1r gives 1.
    const std::vector<Case> cases{
        {{"-9", "-r", "-q", "--root", root}, 9},
        {{"-r9q", rootOption}, 9},
        {{"--level=9", "--recurse", "--quiet", rootOption}, 9},
        {{"-1", "--level", "9", "-rq", "--root", root}, 9},
        {{"-9", "-1", "-rq", "--root", root}, 1},
        {{"--level=9", "-q1r", "--root", root}, 1},
        {{"--level", "1", "-q", "--root=" + root, "--recurse"}, 1},
    };
    std::map<int, std::string> archives;  // by level
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string name = (dir / ("spelled" + std::to_string(i) + ".zip")).string();
        std::vector<std::string> arguments = cases[i].arguments;
        // The -- ends the options. Without it the file name -dash.txt would be read as a bundle of
        // options.
        for (const char* operand : {"--", name.c_str(), "sub", "words.txt", "-dash.txt"}) {
            arguments.push_back(operand);
        }
        const test::ProgramResult result = run(arguments);
        ASSERT_EQ(result.exitCode, 0) << i << "\n" << result.output;
        std::vector<std::string> names = members(name);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"-dash.txt", "sub/c.txt", "words.txt"})) << i;
        const std::string bytes = test::readFile(name);
        // emplace stores the bytes only for a level not seen yet, and otherwise returns the entry
        // already there. The first case of each level is therefore the reference, compared with
        // itself, and later ones are compared with it.
        auto [known, added] = archives.emplace(cases[i].level, bytes);
        EXPECT_TRUE(known->second == bytes) << i << ": another archive than the same options";
    }
    // Must come before the lookups below: operator[] would create an empty string for a missing
    // level, and the two would then differ for the wrong reason.
    ASSERT_EQ(archives.size(), 2u);
    EXPECT_FALSE(archives[1] == archives[9]) << "levels 1 and 9 wrote the same archive";
}

// The exit statuses the help lists, by number.
std::map<int, std::string> helpExitStatuses(const std::string& help) {
    std::map<int, std::string> statuses;
    // A help without this section gives an empty map, which the caller notices by the number of
    // statuses it expects.
    const size_t section = help.find("Exit status:\n");
    if (section == std::string::npos) {
        return statuses;
    }
    // "  N   text" lines, up to the end of the help.
    std::istringstream lines(help.substr(section));
    for (std::string line; std::getline(lines, line);) {
        int status = 0;
        char text[200] = {};
        // Both the number and the text must be read for a line to count, so the heading and lines
        // without a leading number are passed over. The width of 199 leaves room in the buffer for
        // the terminating zero.
        if (std::sscanf(line.c_str(), "  %d %199[^\n]", &status, text) == 2) {
            statuses[status] = text;
        }
    }
    return statuses;
}

// Ties the help to the behaviour in both directions: every exit status met must be listed in the
// help, and every status listed there must be reached by some case. A new status in the help
// therefore needs a case here.
TEST_F(ZembraZipTool, ExitStatusesFollowTheHelpForEveryWayANameIsNotArchived) {
    const std::map<int, std::string> listed = helpExitStatuses(run({"--help"}).output);
    ASSERT_EQ(listed.size(), 5u) << run({"--help"}).output;
    struct Case {
        const char* what;
        // Called only after the archive is gone and the tree is rebuilt, so it may change files or
        // create an archive first. In the wrong-arguments case its result goes before the archive
        // instead.
        std::function<std::vector<std::string>()> prepare;  // the arguments after the archive
        int status;
        std::vector<std::string> output;   // texts the output must hold
        std::vector<std::string> members;  // the archive afterwards (sorted)
        bool rewritten = true;             // false: an existing archive keeps its bytes and time
    };
    const std::string d = dir.path().string();
    // Creates an archive for cases that need one beforehand. The ASSERT returns only from this
    // lambda, which must return void for it to compile; the test itself goes on.
    auto existing = [&](std::vector<std::string> names) {
        std::vector<std::string> arguments = {"-q", "--root", root, archive};
        arguments.insert(arguments.end(), names.begin(), names.end());
        ASSERT_EQ(run(arguments).exitCode, 0);
    };
    const Case cases[] = {
        {"all added", [&] { return std::vector<std::string>{"a.txt"}; }, 0, {}, {"a.txt"}},
        {"two files of one bare name",
         [&] {
             fs::create_directories(dir / "d1");
             fs::create_directories(dir / "d2");
             writeFile(dir / "d1/x", "one");
             writeFile(dir / "d2/x", "two");
             // Both files would be stored as x. The first named keeps the name, and the second is
             // skipped with a message that names both paths.
             return std::vector<std::string>{d + "/d1/x", d + "/d2/x"};
         },
         18,
         {"1 name skipped: " + d + "/d2/x: has the stored name \"x\" of \"" + d + "/d1/x\""},
         {"x"}},
        {"the same file twice is archived once",
         [&] {
             // The relative and the full path lead to one file. That is a repetition and not a
             // clash of names, so nothing is reported and the status stays 0.
             return std::vector<std::string>{"a.txt", root + "/a.txt"};
         },
         0,
         {},
         {"a.txt"}},
        {"a folder named without -r, nothing else",
         [&] { return std::vector<std::string>{"sub"}; },
         12,
         {"nothing to do", "1 name skipped: " + root + "/sub: is a folder"},
         {}},
        {"a folder named without -r beside a file",
         [&] {
             return std::vector<std::string>{"sub", "a.txt"};
         },
         18,
         {"1 name skipped: " + root + "/sub: is a folder"},
         {"a.txt"}},
        {"an update with nothing newer",
         [&] {
             existing({"a.txt"});
             return std::vector<std::string>{"a.txt"};
         },
         12,
         {"nothing to do"},
         {"a.txt"},
         false},
        {"a replacement that became a folder",
         [&] {
             // a.txt is an entry of the archive but a folder on disk by the time of the update.
             // The old entry must stay, and new.txt gives the run something to write, so it ends
             // with 18 and not 12.
             existing({"a.txt", "b.dat"});
             fs::remove(dir / "tree/a.txt");
             fs::create_directory(dir / "tree/a.txt");
             writeFile(dir / "tree/new.txt", "new");
             return std::vector<std::string>{"a.txt", "new.txt"};
         },
         18,
         {"1 name skipped: " + root + "/a.txt: is a folder"},
         {"a.txt", "b.dat", "new.txt"}},
        {"the archive among its own inputs",
         [&] {
             // The archive has to exist already, so that the tool meets it as a real file among
             // its inputs.
             existing({"b.dat"});
             return std::vector<std::string>{archive, "a.txt"};
         },
         18,
         {"1 name skipped: " + archive + ": is the archive being written"},
         {"a.txt", "b.dat"}},
        {"a FIFO named",
         [&] {
             // EXPECT and not ASSERT, because this lambda returns a value and ASSERT can only be
             // used where the function returns void.
             EXPECT_EQ(::mkfifo((dir / "tree/pipe").c_str(), 0600), 0);
             return std::vector<std::string>{"pipe", "a.txt"};
         },
         18,
         {"1 name skipped: " + root + "/pipe: is a FIFO (named pipe)"},
         {"a.txt"}},
        {"nothing found",
         [&] { return std::vector<std::string>{"gone.txt"}; },
         12,
         {"nothing to do", "1 name skipped: " + root + "/gone.txt: no such file or folder"},
         {}},
        {"a damaged archive",
         [&] {
             writeFile(archive, "no archive");
             return std::vector<std::string>{"a.txt"};
         },
         1,
         {"Incomplete Zip File"},
         {},
         false},
        {"wrong arguments",
         [&] {
             // These two words are placed ahead of the archive, where they are read as an option
             // and its value.
             return std::vector<std::string>{"--level", "12"};
         },
         2,
         {},
         {}},
    };
    std::set<int> seen;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous case left before rebuilding the tree. remove_all is needed for
        // the tree because cases may have added a folder or a FIFO there.
        fs::remove_all(archive);
        fs::remove_all(dir / "tree");
        SetUp();
        const std::vector<std::string> names = c.prepare();
        // Looked up after prepare(), which may have just created the archive; asked earlier, the
        // answer would be no for every case.
        const bool existed = fs::exists(archive);
        const std::string before = existed ? test::readFile(archive) : "";
        std::vector<std::string> arguments = {"--root", root, archive};
        if (c.status == 2) {
            arguments = {"--root", root, names[0], names[1], archive, "a.txt"};
        } else {
            arguments.insert(arguments.end(), names.begin(), names.end());
        }
        const test::ProgramResult result = run(arguments);
        EXPECT_EQ(result.exitCode, c.status) << result.output;
        seen.insert(result.exitCode);
        EXPECT_TRUE(listed.count(result.exitCode)) << result.exitCode << " is not in the help";
        for (const std::string& text : c.output) {
            EXPECT_NE(result.output.find(text), std::string::npos) << text << "\n" << result.output;
        }
        if (existed && !c.rewritten) {
            EXPECT_TRUE(test::readFile(archive) == before);
        }
        // Members can be read only where an archive is expected: after a write, or after a run
        // with nothing to do on an archive that was there before. In the other cases, one that did
        // not exist must still not exist.
        if (c.status == 0 || c.status == 18 || (existed && c.status == 12)) {
            std::vector<std::string> names = members(archive);
            std::sort(names.begin(), names.end());
            EXPECT_EQ(names, c.members);
        } else if (!existed) {
            EXPECT_FALSE(fs::exists(archive));
        }
        // No temporary file is left, and no empty archive written.
        for (const auto& file : fs::directory_iterator(dir.path())) {
            EXPECT_FALSE(file.path().filename().string().starts_with("ZTW")) << file.path();
        }
        // -v names every skipped name with its reason too.
        if (c.status == 18) {
            // Repeats the run without the old archive, so entries already stored cannot affect it.
            // Only the common beginning of a skip line is checked, not the status or the reason.
            arguments.insert(arguments.begin(), "-v");
            fs::remove(archive);
            const test::ProgramResult verbose = run(arguments);
            EXPECT_NE(verbose.output.find("zembra-zip: skipped "), std::string::npos)
                << verbose.output;
        }
    }
    // Every status of the help is one that some case ends with.
    for (const auto& [status, text] : listed) {
        EXPECT_TRUE(seen.count(status)) << status << " " << text;
    }
}

// Plants one obstacle of each kind in a tree, namely a FIFO, a dangling link, an unreadable folder
// and a path that is too long, and expects a recursive run to name each, archive the ordinary
// files and end with 18.
TEST_F(ZembraZipTool, EverythingARecursiveSearchPassesOverIsNamedCountedAndExits18) {
    fs::create_directories(dir / "tree/locked");
    writeFile(dir / "tree/locked/hidden.txt", "inside");
    ASSERT_EQ(::mkfifo((dir / "tree/sub/fifo").c_str(), 0600), 0);
    fs::create_symlink(dir / "tree/nowhere", dir / "tree/dangling");
    // A file below the path limit of the system: its path cannot be looked up.
    const std::string part(200, 'd');
    std::vector<int> folders = {::open((dir / "tree").c_str(), O_RDONLY | O_DIRECTORY)};
    // Each step works from the descriptor of the folder above, so no call is given more than one
    // 200-character name. The 24 levels add 24 * 201 = 4824 characters to the path, beyond the
    // 4096 that Linux accepts in a single call.
    for (int depth = 0; depth < 24; ++depth) {
        ASSERT_EQ(::mkdirat(folders.back(), part.c_str(), 0755), 0);
        folders.push_back(::openat(folders.back(), part.c_str(), O_RDONLY | O_DIRECTORY));
        ASSERT_GE(folders.back(), 0);
    }
    const int deepFile = ::openat(folders.back(), "deep.txt", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(deepFile, 0);
    ::close(deepFile);
    // Taken apart from the bottom up afterwards: its path is too long for a plain removal.
    struct DeepRemover {
        // References to the locals above, which are declared earlier and so outlive this object.
        // Its destructor also runs when a later ASSERT leaves the test early.
        std::vector<int>& folders;
        const std::string& part;
        ~DeepRemover() {
            ::unlinkat(folders.back(), "deep.txt", 0);
            // A folder can be removed only when empty, and through the descriptor of its parent,
            // so the loop goes from the deepest up. It stops before index 0, which is the tree
            // itself and is only closed.
            for (size_t i = folders.size() - 1; i > 0; --i) {
                ::close(folders[i]);
                ::unlinkat(folders[i - 1], part.c_str(), AT_REMOVEDIR);
            }
            ::close(folders[0]);
        }
    } removeDeep{folders, part};
    // The tool runs without privileges, for which the locked folder cannot be read.
    ::chmod(dir.path().c_str(), 0755);
    fs::permissions(dir / "tree/locked", fs::perms::none);
    std::vector<std::string> arguments = {"-rv", "--root", dir.path().string(), archive, "tree"};
    // Root may read any folder whatever its permissions, so the locked folder would be no
    // obstacle. In that case setpriv starts the tool under an ordinary user id.
    if (::geteuid() == 0) {
        fs::permissions(dir.path(), fs::perms::all);  // where the archive is written
        arguments.insert(arguments.begin(),
                         {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
        // setpriv and its three options take the places 0 to 3, so the program goes to place 4,
        // before its own arguments. run() cannot be used for this, as it puts the program first.
        arguments.insert(arguments.begin() + 4, (test::programDir() / "zembra-zip").string());
    }
    const test::ProgramResult result =
        ::geteuid() == 0 ? test::runProgram(arguments) : run(arguments);
    // An ordinary user cannot empty a folder without permissions, so access is given back as soon
    // as the tool has ended.
    fs::permissions(dir / "tree/locked", fs::perms::owner_all);
    EXPECT_EQ(result.exitCode, 18) << result.output;
    const std::string tree = dir.path().string() + "/tree/";
    // The last text is made a std::string explicitly because all elements of the list must have
    // one type, and the others are already strings.
    for (const std::string& text :
         {"skipped " + tree + "sub/fifo: is a FIFO (named pipe), not a regular file",
          "skipped " + tree + "dangling: is a symbolic link to nothing",
          "skipped " + tree + "locked: is a folder that cannot be searched: Permission denied",
          "/" + part + ": cannot be looked up: its path is longer than the system allows",
          std::string("names skipped")}) {
        EXPECT_NE(result.output.find(text), std::string::npos) << text << "\n" << result.output;
    }
    std::vector<std::string> names = members(archive);
    std::sort(names.begin(), names.end());
    // Neither hidden.txt in the locked folder nor deep.txt at the bottom of the long path may
    // appear among the members.
    EXPECT_EQ(names, (std::vector<std::string>{"tree/a.txt", "tree/b.dat", "tree/sub/c.txt"}));
}

// Opening a FIFO waits for a partner at the other end, so the tool must recognise it without such
// an open. Were it to hang, timeout would end it with status 124 and not the expected 1.
TEST_F(ZembraZipTool, AFifoInTheArchivesPlaceIsRefusedAndNothingWaitsForIt) {
    ASSERT_EQ(::mkfifo(archive.c_str(), 0600), 0);
    // timeout only ends a run that would block on the FIFO forever.
    const test::ProgramResult result =
        test::runProgram({"timeout", "60", (test::programDir() / "zembra-zip").string(), "--root",
                          root, archive, "a.txt"});
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find("is not a regular file"), std::string::npos) << result.output;
    struct stat st {};
    // lstat looks at the entry itself without opening it, which shows that the FIFO was neither
    // removed nor replaced by a regular file.
    ASSERT_EQ(::lstat(archive.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(ZembraZipTool, ANameHoldingABackslashCannotClimbInOtherExtractors) {
    // On Unix a backslash is an ordinary character, so this creates one file directly in the tree,
    // not a path that leads upwards.
    writeFile(dir / "tree/..\\..\\evil.txt", "evil");
    const test::ProgramResult result = run({"-q", "--root", root, archive, "..\\..\\evil.txt"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const test::RawArchive raw = test::parseRawArchive(test::readFile(archive));
    ASSERT_EQ(raw.centrals.size(), 1u);
    EXPECT_EQ(raw.centrals[0].versionMadeBy >> 8, 3) << "made on Unix, where \\ is no separator";
    // Python's and 7-Zip's view of the name: one file name, no folders.
    EXPECT_EQ(members(archive), (std::vector<std::string>{"..\\..\\evil.txt"}));
    const test::ProgramResult listing = test::runProgram({"7z", "l", "-slt", "-ba", archive});
    EXPECT_NE(listing.output.find("Path = ..\\..\\evil.txt"), std::string::npos) << listing.output;
    // Two levels below out, so that a name taken as a path would land in a place the test can look
    // at: climbing twice from out/a/b leads to out, climbing once to out/a.
    const fs::path out = dir / "out/a/b";
    fs::create_directories(out);
    test::runProgram({"7z", "x", "-y", "-o" + out.string(), archive});
    EXPECT_FALSE(fs::exists(dir / "out/evil.txt"));
    EXPECT_FALSE(fs::exists(dir / "out/a/evil.txt"));
    EXPECT_TRUE(fs::exists(out / "..\\..\\evil.txt"));
}

TEST_F(ZembraZipTool, AFileSizeLimitFailsTheWriteWithItsCauseAndLeavesNothing) {
    // Random data cannot be compressed below the limit set next, so the write is bound to hit it.
    writeFile(dir / "tree/big.bin", test::randomBytes(300000, 4));
    // The limit applies only to the shell started here and its children. Shells count it in blocks
    // of 512 or 1024 bytes, at most 102400 bytes in all, well below the 300000 needed. Going past
    // it raises SIGXFSZ, which by default ends the process, so the tool can report the cause only
    // if that signal does not kill it.
    const test::CommandResult result =
        test::runCommand("ulimit -f 100; " + (test::programDir() / "zembra-zip").string() +
                         " -q --root '" + root + "' '" + archive + "' big.bin");
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_NE(result.output.find("File too large"), std::string::npos) << result.output;
    EXPECT_FALSE(fs::exists(archive));
    for (const auto& file : fs::directory_iterator(dir.path())) {
        EXPECT_FALSE(file.path().filename().string().starts_with("ZTW")) << file.path();
    }
}

// The largest 32-bit value cannot be stored as a plain size, as ZIP64 uses it to say that the real
// size is elsewhere. The whole run fails, although a.txt beside it could have been archived.
TEST_F(ZembraZipTool, ASizeOfExactly0xFFFFFFFFIsRefusedAsTooLarge) {
    // Sparse: no data on the disk. Its 32-bit size would be read as the ZIP64 marker.
    {
        std::FILE* file = std::fopen((dir / "tree/m1.bin").c_str(), "wb");
        ASSERT_NE(file, nullptr);
        // Sets the length to 4294967295 bytes without writing any, which leaves a hole that file
        // systems with sparse files do not store.
        ASSERT_EQ(::ftruncate(::fileno(file), 0xFFFFFFFFll), 0);
        std::fclose(file);
    }
    const test::ProgramResult result = run({"-q", "--root", root, archive, "m1.bin", "a.txt"});
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find("0xFFFFFFFF"), std::string::npos) << result.output;
    EXPECT_FALSE(fs::exists(archive));
}

// A leftover counts as this archive's only if it carries the archive's name and a suffix of the
// right form. The three files planted here are one that matches, one for another archive and one
// whose suffix has seven characters instead of six.
TEST_F(ZembraZipTool, TheNextRunRemovesAndNamesTheTemporaryFilesAKilledRunLeft) {
    ASSERT_EQ(run({"-q", "--root", root, archive, "a.txt"}).exitCode, 0);
    writeFile(dir / "ZTW-out.zip-Ab12Cd", "left by a killed run");
    writeFile(dir / "ZTW-other.zip-Ab12Cd", "another archive's");
    writeFile(dir / "ZTW-out.zip-notours", "not a name the writer makes");
    const test::ProgramResult result = run({"-q", "--root", root, archive, "b.dat"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    // The removal is reported even though the run was given -q.
    EXPECT_NE(result.output.find("removed " + (dir / "ZTW-out.zip-Ab12Cd").string()),
              std::string::npos)
        << result.output;
    EXPECT_FALSE(fs::exists(dir / "ZTW-out.zip-Ab12Cd"));
    EXPECT_TRUE(fs::exists(dir / "ZTW-other.zip-Ab12Cd"));
    EXPECT_TRUE(fs::exists(dir / "ZTW-out.zip-notours"));
    const std::string help = run({"--help"}).output;
    for (const char* text : {"ZTW-<name>-XXXXXX", "--temp, $TMPDIR or /tmp", "removed"}) {
        EXPECT_NE(help.find(text), std::string::npos) << text;
    }
}

// Little-endian field writers for the damaged archives below.
void put16(std::string& bytes, size_t at, uint16_t value) {
    // The low byte goes first, so 0x1234 is stored as 34 12. Existing bytes are overwritten and
    // the length stays the same; the caller makes sure that both positions lie inside the string.
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>(value >> 8);
}
// Two 16-bit halves, the low one first, so 7 becomes 07 00 00 00. Four bytes from the given
// position must exist.
void put32(std::string& bytes, size_t at, uint32_t value) {
    put16(bytes, at, static_cast<uint16_t>(value & 0xFFFF));
    put16(bytes, at + 2, static_cast<uint16_t>(value >> 16));
}

// Damages a good archive in several ways, each time leaving its data intact but making the end
// record disagree with the central directory. Listing and updating must both refuse it for the
// same reason, since an update based on a partial directory could lose entries.
TEST_F(ZembraZipTool, ADirectoryThatIsNotTheWholeArchiveIsRefusedAlikeByTheListerAndTheUpdate) {
    writeFile(dir / "tree/d.txt", "delta");
    writeFile(dir / "tree/n.txt", "new");
    ASSERT_EQ(run({"-q", "--root", root, archive, "a.txt", "b.dat", root + "/sub/c.txt", "d.txt"})
                  .exitCode,
              0);
    const std::string good = test::readFile(archive);
    const test::RawArchive raw = test::parseRawArchive(good);
    ASSERT_EQ(raw.centrals.size(), 4u);
    const size_t end = raw.end.offset;
    // Nothing lies between the fourth record and the end record, so the distance between them is
    // the fourth record's length.
    const uint32_t lastRecordSize = static_cast<uint32_t>(end - raw.centrals[3].offset);
    struct Case {
        const char* what;
        std::function<std::string()> damage;
        const char* problem;
    };
    // Positions are relative to the end record: the count for this disk is at 8, the total count
    // at 10, the directory's size at 12, its offset at 16 and the comment's length at 20.
    const Case cases[] = {
        {"the end record counts 3 of the 4 records",
         [&] {
             // Both counts are lowered together so that they agree with each other. The size still
             // covers four records, which is the only contradiction left.
             std::string bytes = good;
             put16(bytes, end + 8, 3);
             put16(bytes, end + 10, 3);
             return bytes;
         },
         "the 3 records it counts take"},
        {"count and size leave the fourth record out",
         [&] {
             std::string bytes = good;
             put16(bytes, end + 8, 3);
             put16(bytes, end + 10, 3);
             // With the size reduced as well, count and size agree on three records, and only the
             // unexplained bytes before the end record give the fourth away.
             put32(bytes, end + 12, raw.end.centralDirSize - lastRecordSize);
             return bytes;
         },
         "bytes lie before the end record, beginning with another record"},
        {"a second end record in the comment",
         [&] {
             std::string bytes = good;
             // The copy has an empty comment and ends exactly at the end of the file, while the
             // real record now declares a 22-byte comment that covers it. Both look valid, but
             // taking the copy leaves the real record as stray bytes between it and the directory.
             const std::string fake = good.substr(end, 22);
             put16(bytes, end + 20, 22);
             return bytes + fake;
         },
         "bytes lie before the end record"},
        {"the directory is not where the end record puts it",
         [&] {
             std::string bytes = good;
             put32(bytes, end + 16, raw.end.centralDirOffset + 3);
             return bytes;
         },
         "its central directory could not be found"},
        {"the directory further on than the end record puts it, as behind a stub",
         [&] {
             std::string bytes = good;
             // The offset is now smaller than the real one, which is how an archive looks when
             // other data was put in front of it.
             put32(bytes, end + 16, 7);
             return bytes;
         },
         "is not where it would then begin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string damaged = c.damage();
        writeFile(archive, damaged);
        const test::ProgramResult listed = run({"-l", archive});
        EXPECT_EQ(listed.exitCode, 1) << listed.output;
        EXPECT_NE(listed.output.find("cannot be listed: "), std::string::npos) << listed.output;
        EXPECT_NE(listed.output.find(c.problem), std::string::npos) << listed.output;
        const test::ProgramResult updated = run({"-q", "--root", root, archive, "n.txt"});
        EXPECT_EQ(updated.exitCode, 1) << updated.output;
        EXPECT_NE(updated.output.find("cannot be updated: "), std::string::npos) << updated.output;
        EXPECT_NE(updated.output.find(c.problem), std::string::npos) << updated.output;
        // The same reason, word for word, and the archive untouched.
        const auto reason = [](const std::string& output) {
            const size_t at = output.find(": its ");
            return at == std::string::npos ? output : output.substr(at);
        };
        EXPECT_EQ(reason(listed.output), reason(updated.output));
        EXPECT_TRUE(test::readFile(archive) == damaged);
    }
    // 0xFFFFFFFF as a size, either of them, without a ZIP64 field: the size is not known.
    for (const size_t field : {size_t{20}, size_t{24}}) {
        SCOPED_TRACE(field == 20 ? "compressed size" : "uncompressed size");
        std::string bytes = good;
        put32(bytes, raw.centrals[0].offset + field, 0xFFFFFFFF);
        writeFile(archive, bytes);
        const test::ProgramResult listed = run({"-l", archive});
        EXPECT_EQ(listed.exitCode, 1) << listed.output;
        EXPECT_NE(listed.output.find("cannot be listed: the entry \"a.txt\" has a size or offset "
                                     "of 0xFFFFFFFF"),
                  std::string::npos)
            << listed.output;
        const test::ProgramResult updated = run({"-q", "--root", root, archive, "n.txt"});
        EXPECT_EQ(updated.exitCode, 1) << updated.output;
        EXPECT_NE(updated.output.find("cannot be updated: the entry \"a.txt\" has a size or "
                                      "offset of 0xFFFFFFFF"),
                  std::string::npos)
            << updated.output;
        EXPECT_TRUE(test::readFile(archive) == bytes);
    }

    // An archive without entries is no damage: listed, and updated.
    fs::remove(archive);
    ASSERT_EQ(
        test::runProgram({"python3", "-c",
                          "import zipfile,sys; zipfile.ZipFile(sys.argv[1],'w').close()", archive})
            .exitCode,
        0);
    EXPECT_EQ(run({"-l", archive}).exitCode, 0);
    EXPECT_EQ(run({"-q", "--root", root, archive, "n.txt"}).exitCode, 0);
    // The empty archive is a valid starting point for an update, which must end with exactly the
    // one new member.
    EXPECT_EQ(members(archive), (std::vector<std::string>{"n.txt"}));
}

}  // namespace
}  // namespace zembra
