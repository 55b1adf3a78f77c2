// The kit that hosts a dupe database: the read-only account, the import tool, the server
// script.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>

#include "dupe/database_connection.h"
#include "dupe/dupe_check.h"
#include "dupe/dupe_session.h"
#include "dupe/search_index.h"
#include "dupe_test_server.h"
#include "support/test_support.h"

namespace zembra {
namespace {

using Rows = std::vector<ResultSet::Row>;

// Runs one query and collects its whole result. A refused query is recorded as a test failure with
// the statement and the server's message, but the caller goes on with an empty list. That is why
// tests assert the number of rows before they index into them.
Rows selectAll(DatabaseConnection& connection, const std::string& statement) {
    std::optional<ResultSet> result = connection.query(statement);
    EXPECT_TRUE(result) << statement << ": " << connection.error();
    Rows rows;
    ResultSet::Row row;
    while (result && result->fetchRow(row)) {
        rows.push_back(row);
    }
    return rows;
}

// What SHOW TABLES (or, with types, SHOW FULL TABLES) lists in a kit's database with its
// search index, with the other tables given.
Rows kitTables(std::vector<std::pair<std::string, std::string>> others = {}, bool types = false) {
    // The type is given here for each table, though it is dropped again when types is false. A
    // caller that compares with plain SHOW TABLES may therefore pass an empty type, as the test
    // with the WRITES table does.
    others.emplace_back("DUPES", "BASE TABLE");
    others.emplace_back("DUPES_INDEX_STATE", "BASE TABLE");
    // The number and names of the shard tables come from the search index's own constant and
    // function, so a change of the shard count needs no change here.
    for (int shard = 0; shard < kSearchShards; ++shard) {
        others.emplace_back(searchShardTable(shard), "BASE TABLE");
    }
    others.emplace_back("DUPES_SEARCH_OTHER", "BASE TABLE");
    others.emplace_back("NFO_DATA", "BASE TABLE");
    // The rows are compared in order, so extra tables have to be sorted in among the kit's own.
    // The order is by bytes: DUPES_replaced comes after DUPES_SEARCH_OTHER because lower-case
    // letters follow upper-case ones.
    std::sort(others.begin(), others.end());
    Rows rows;
    for (const auto& [name, type] : others) {
        // SHOW TABLES gives one column and SHOW FULL TABLES two. The rows must have the same width
        // as the server's to compare equal.
        rows.push_back(types ? ResultSet::Row{name, type} : ResultSet::Row{name});
    }
    return rows;
}

// A path as one word of a shell command line.
std::string shellWord(const std::filesystem::path& path) {
    // Inside single quotes the shell leaves all characters alone except the single quote itself.
    // That one closes the word, adds an escaped quote and opens the word again: it's becomes
    // 'it'\''s'.
    std::string word = "'";
    for (char c : path.string()) {
        word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return word + "'";
}

// An administrator connection to the kit's server of a folder, through its socket.
ConnectionOptions adminOptions(const std::filesystem::path& folder) {
    // Sets no user and no password, so the defaults of ConnectionOptions apply to both.
    ConnectionOptions options;
    options.socket = (folder / "mysqld.sock").string();
    options.database = "divadevira";
    return options;
}

// Tries writes, schema changes, account changes and a file export as the account that searches
// use, over TCP as a client would. Afterwards it checks that the release count still fits the
// fixture and that the account's grants are the two expected ones. It needs the fixture's server
// with its data set loaded.
TEST(DupeAccountTest, ZembraMayOnlyRead) {
    const test::DupeServer server = test::fixtureServer();
    ConnectionOptions options;
    options.host = "127.0.0.1";
    options.port = server.port;
    options.user = "zembra";
    options.password = server.password;
    options.database = "divadevira";
    DatabaseConnection zembra;
    ASSERT_TRUE(zembra.open(options)) << zembra.error();

    const char* statements[] = {
        "INSERT INTO DUPES VALUES ('Written-GRP', '1998-12-21')",
        "UPDATE DUPES SET DUPES_DATE = NULL",
        "DELETE FROM DUPES",
        "REPLACE INTO NFO_DATA VALUES ('Nfo.Present-GRP', 'changed')",
        "TRUNCATE TABLE NFO_DATA",
        "DROP TABLE DUPES",
        "ALTER TABLE DUPES ADD COLUMN EXTRA INT",
        "CREATE TABLE OTHER (X INT)",
        "CREATE INDEX BY_NAME ON DUPES (DUPES_DIR)",
        "CREATE DATABASE other_database",
        "DROP DATABASE divadevira",
        "CREATE USER 'intruder'@'%'",
        "GRANT ALL ON divadevira.* TO 'zembra'@'%'",
        // Changing one's own password needs no privilege; the server being read-only stops it.
        "SET PASSWORD = PASSWORD('changed')",
        "ALTER USER CURRENT_USER() IDENTIFIED BY 'changed'",
        "SELECT 'x' INTO OUTFILE '/tmp/zembra-dupe-outfile'",
    };
    // A non-fatal check, so that one accepted statement does not hide the result of those after
    // it.
    for (const char* statement : statements) {
        EXPECT_FALSE(zembra.execute(statement)) << statement;
    }

    // Matches only while no statement above removed or added a release and while the names in
    // knownReleases() are all different for the database, which stores one row for names it takes
    // as equal.
    Rows count = selectAll(zembra, "SELECT COUNT(*) FROM DUPES");
    ASSERT_EQ(count.size(), 1u);
    EXPECT_EQ(count[0][0], std::to_string(test::knownReleases().size()));
    // The first row stands for the global level, where USAGE means no privilege at all, and the
    // second for the one database. Exactly two rows therefore also rule out a grant on a further
    // database or table. Only the beginnings are compared, because account details such as the
    // password hash can follow.
    Rows grants = selectAll(zembra, "SHOW GRANTS");
    ASSERT_EQ(grants.size(), 2u);
    EXPECT_TRUE(grants[0][0]->starts_with("GRANT USAGE ON *.* TO `zembra`")) << *grants[0][0];
    EXPECT_TRUE(grants[1][0]->starts_with("GRANT SELECT ON `divadevira`.* TO `zembra`"))
        << *grants[1][0];
}

// A database of its own with the kit's tables, removed afterwards, for one test's imports.
class DupeImportTest : public ::testing::Test {
  protected:
    // Creates the database, selects it and runs the kit's schema file in it. Failures here are
    // non-fatal, so a test body still runs after one; the first messages in its output are then
    // the ones that matter.
    DupeImportTest() {
        // Shared by all tests of the process, while the process id keeps parallel test processes
        // apart. The first database of process 4711 is import_check_4711_0.
        static std::atomic<int> counter{0};
        database_ = "import_check_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
        EXPECT_TRUE(admin_.open(server_.adminOptions())) << admin_.error();
        EXPECT_TRUE(admin_.execute("CREATE DATABASE " + database_ +
                                   " CHARACTER SET utf8mb4 COLLATE utf8mb4_uca1400_as_ci"));
        // The connection was opened without naming a database. This has to come before the schema,
        // and the tests' own statements with plain table names rely on it as well.
        EXPECT_TRUE(admin_.selectDatabase(database_));
        EXPECT_TRUE(admin_.execute(test::readFile(ZEMBRA_DUPE_SCHEMA))) << admin_.error();
    }
    // The body runs before the members are destroyed, so the connection is still open here.
    ~DupeImportTest() override { admin_.execute("DROP DATABASE " + database_); }

    // Runs the real import tool against this test's database. The arguments go into the command
    // line as they are, so callers must put each path through shellWord. The database name needs
    // no quoting, being made of letters, digits and underscores.
    test::CommandResult import(const std::string& arguments) {
        return test::runCommand(shellWord(ZEMBRA_DUPE_IMPORT) + " --socket " +
                                shellWord(server_.socket) + " --database " + database_ + " " +
                                arguments);
    }

    // Writes the same releases.txt each time. A test can afterwards call import() with that path
    // to load the last given lines again under other options.
    test::CommandResult importReleases(const std::string& lines) {
        // Sorted by the names' collation below: "Ä" goes with "A".
        test::writeFile(dir_ / "releases.txt", lines);
        return import("--releases " + shellWord(dir_ / "releases.txt"));
    }

    // Sorted by the column's collation, which ignores letter case, so expected rows must be listed
    // in that order and not by bytes. A release without a date comes back with an empty optional.
    Rows releases() {
        return selectAll(admin_, "SELECT DUPES_DIR, DUPES_DATE FROM DUPES ORDER BY DUPES_DIR");
    }
    // The same for the NFO texts. They are compared as whole strings, including zero bytes and
    // line ends.
    Rows nfos() {
        return selectAll(admin_,
                         "SELECT NFO_DATA_DIR, NFO_DATA_INFO FROM NFO_DATA ORDER BY NFO_DATA_DIR");
    }

    test::DupeServer server_ = test::fixtureServer();
    DatabaseConnection admin_;
    std::string database_;
    test::TempDir dir_;
};

// Covers the accepted forms of input in one import: both line ends, an empty line, blanks around
// the name, commas inside it, a missing date, quotes, a backslash, letters beyond ASCII and a last
// line without a line end. Two smaller imports then show that stored rows are updated in place.
TEST_F(DupeImportTest, LoadsReleasesAndNfoFilesAndReplacesThemOnTheNextImport) {
    std::string allBytes;
    // All 256 byte values in one NFO, among them zero, the quotes and the backslash, which would
    // damage the text if it went into a statement unescaped or through a conversion of character
    // sets.
    for (int byte = 0; byte < 256; ++byte) {
        allBytes += static_cast<char>(byte);
    }
    std::filesystem::create_directory(dir_ / "nfo");
    test::writeFile(dir_ / "nfo" / "Every.Byte-GRP.nfo", allBytes);
    // The extension counts whatever its letter case, and the line end in the text must be stored
    // as it is.
    test::writeFile(dir_ / "nfo" / "Upper.Case-GRP.NFO", "upper\r\n");
    // Must be passed over when the folder is read; otherwise the summary below would count four
    // NFO files.
    test::writeFile(dir_ / "nfo" / "readme.txt", "not an NFO");
    // Lies outside the nfo folder, so it is loaded only because it is named itself.
    test::writeFile(dir_ / "Single-GRP.nfo", "single");
    // Sorted by the names' collation below: "Ä" goes with "A".
    test::writeFile(dir_ / "releases.txt",
                    "Plain.Release-GRP, 1998-12-21\r\n"
                    "\r\n"
                    "  Name, With, Commas-GRP ,2000-02-29\n"
                    "No.Date-GRP,\n"
                    "It's.\"Quoted\"\\-GRP, 1999-01-01\n"
                    "Zero.Byte-GRP, 1999-01-02\n"
                    "Ärger.日本-GRP, 1999-01-03");

    // The option --nfo may be repeated and takes a folder as well as a single file. The folder
    // gives two NFO files and the single one makes three. The releases file has seven lines, one
    // of them empty, which leaves six releases.
    test::CommandResult result =
        import("--releases " + shellWord(dir_ / "releases.txt") + " --nfo " +
               shellWord(dir_ / "nfo") + " --nfo " + shellWord(dir_ / "Single-GRP.nfo"));
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("6 releases and 3 NFO files imported into " + database_),
              std::string::npos)
        << result.output;
    // The last comma of a line separates name and date, and blanks around the name are dropped: "
    // Name, With, Commas-GRP ,2000-02-29" gives the name "Name, With, Commas-GRP". An empty date
    // is stored as NULL.
    EXPECT_EQ(releases(), (Rows{
                              {"Ärger.日本-GRP", "1999-01-03"},
                              {"It's.\"Quoted\"\\-GRP", "1999-01-01"},
                              {"Name, With, Commas-GRP", "2000-02-29"},
                              {"No.Date-GRP", std::nullopt},
                              {"Plain.Release-GRP", "1998-12-21"},
                              {"Zero.Byte-GRP", "1999-01-02"},
                          }));
    EXPECT_EQ(nfos(), (Rows{
                          {"Every.Byte-GRP", allBytes},
                          {"Single-GRP", "single"},
                          {"Upper.Case-GRP", "upper\r\n"},
                      }));

    // A second import replaces what it names and keeps the rest.
    test::writeFile(dir_ / "Single-GRP.nfo", "changed");
    // Both lines name releases that are already stored, the first in another letter case, so the
    // table must stay at six rows.
    result = importReleases("PLAIN.RELEASE-GRP, 2001-01-01\nNo.Date-GRP, 2002-02-02\n");
    ASSERT_EQ(result.status, 0) << result.output;
    result = import("--nfo " + shellWord(dir_ / "Single-GRP.nfo"));
    ASSERT_EQ(result.status, 0) << result.output;
    const Rows after = releases();
    // Guards the fixed positions used next. In the collation's order "No.Date-GRP" is at 3 and
    // "Plain.Release-GRP" at 4.
    ASSERT_EQ(after.size(), 6u);
    EXPECT_EQ(after[3], (ResultSet::Row{"No.Date-GRP", "2002-02-02"}));
    // Names are one release whatever their letter case.
    EXPECT_EQ(after[4], (ResultSet::Row{"Plain.Release-GRP", "2001-01-01"}));
    EXPECT_EQ(nfos()[1], (ResultSet::Row{"Single-GRP", "changed"}));
}

// Checks the wording of the summary for a count of one, where both nouns lose their plural form.
TEST_F(DupeImportTest, TheSummaryCountsOneReleaseAndOneNfoInTheSingular) {
    test::writeFile(dir_ / "releases.txt", "Single-GRP, 1998-12-21\n");
    test::writeFile(dir_ / "Single-GRP.nfo", "single");
    test::CommandResult result = import("--releases " + shellWord(dir_ / "releases.txt") +
                                        " --nfo " + shellWord(dir_ / "Single-GRP.nfo"));
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("1 release and 1 NFO file imported into " + database_),
              std::string::npos)
        << result.output;
}

// Each bad file must end the import with status 1 and a message that names the file and line, and
// must leave the table empty. Then come the longest name that still fits, an NFO file with a bad
// name, a missing file and a server that does not answer.
TEST_F(DupeImportTest, BadInputIsReportedWithItsPlaceAndLoadsNothing) {
    // Put before each bad line. If the import stored lines as it read them, this release would be
    // in the table afterwards, so the check for an empty table shows that a file goes in as a
    // whole or not at all.
    const std::string good = "Good.Release-GRP, 1998-12-21\n";
    // 510 bytes in all. By itself it is just within the limit; one more character in front makes
    // 256 and must be refused.
    std::string wide;  // 255 characters of two bytes each
    for (int i = 0; i < 255; ++i) {
        wide += "ä";
    }
    // The line numbers in the messages start at 1 and count empty lines: the good line, an empty
    // one and ", 1998-12-21" give releases.txt:3. The line with the zero byte is built with its
    // length of 26, since a string made from the literal alone would end at that byte. 1998-02-29
    // is refused because 1998 was no leap year, while 2000-02-29 is accepted in the test above.
    const struct {
        std::string lines;
        std::string message;
    } cases[] = {
        {good + "No.Comma.Here-GRP\n", "releases.txt:2: expected \"name, date\""},
        {good + "\n, 1998-12-21\n", "releases.txt:3: the release name is empty"},
        {good + "Leap-GRP, 1998-02-29\n", "releases.txt:2: \"1998-02-29\" is not a date"},
        {good + "Month-GRP, 1998-13-01\n", "releases.txt:2: \"1998-13-01\" is not a date"},
        {good + "Other.Form-GRP, 21.12.1998\n", "releases.txt:2: \"21.12.1998\" is not a date"},
        {good + "Bad\xC3\x28Utf8-GRP, 1998-12-21\n",
         "releases.txt:2: the release name is not UTF-8"},
        {good + "Latin1\xE4-GRP, 1998-12-21\n", "releases.txt:2: the release name is not UTF-8"},
        {good + std::string(256, 'a') + ", 1998-12-21\n",
         "releases.txt:2: the release name is longer than 255"},
        {good + "ä" + wide + ", 1998-12-21\n",
         "releases.txt:2: the release name is longer than 255"},
        // Control characters inside a name: the database would take it for the name without
        // them, while a search would not find it by that name.
        {good + std::string("Zero\0Byte-GRP, 1998-12-21\n", 26),
         "releases.txt:2: the release name holds the control character U+0000"},
        {good + good + "Tab\tInside-GRP, 1998-12-21\n",
         "releases.txt:3: the release name holds the control character U+0009"},
        {good + "Start\x01Heading-GRP, 1998-12-21\n",
         "releases.txt:2: the release name holds the control character U+0001"},
        {good + "Carriage\rReturn-GRP, 1998-12-21\n",
         "releases.txt:2: the release name holds the control character U+000D"},
        {good + "Escape\x1B-GRP, 1998-12-21\n",
         "releases.txt:2: the release name holds the control character U+001B"},
        {good + "Delete\x7F-GRP, 1998-12-21\n",
         "releases.txt:2: the release name holds the control character U+007F"},
        {good + "Next\xC2\x85Line-GRP, 1998-12-21\n",
         "releases.txt:2: the release name holds the control character U+0085"},
    };
    for (const auto& c : cases) {
        // Names the case in the output, as the checks below are the same for all of them.
        SCOPED_TRACE(c.message);
        const test::CommandResult result = importReleases(c.lines);
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
        EXPECT_TRUE(releases().empty());
    }

    // The limit counts characters, not bytes.
    const test::CommandResult fits = importReleases(wide + ", 1998-12-21\n");
    // This is also the proof that the cases above fail because of their bad lines and not because
    // this setup could not import at all.
    EXPECT_EQ(fits.status, 0) << fits.output;
    ASSERT_EQ(releases().size(), 1u);
    // Empties the table again, so that the checks at the end speak of the failing imports that
    // follow. The file releases.txt still holds the valid long name.
    admin_.execute("DELETE FROM DUPES");

    // NFO files and the connection.
    test::writeFile(dir_ / "Bad\xFF.nfo", "x");
    // The release name of an NFO comes from its file name, so it has to pass the same UTF-8 check.
    // The releases file given with it is valid, yet must not be loaded either.
    test::CommandResult result = import("--releases " + shellWord(dir_ / "releases.txt") +
                                        " --nfo " + shellWord(dir_ / "Bad\xFF.nfo"));
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.output.find("the release name is not UTF-8"), std::string::npos)
        << result.output;
    result = import("--releases " + shellWord(dir_ / "missing.txt"));
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.output.find("missing.txt: not a file"), std::string::npos) << result.output;
    result = test::runCommand(shellWord(ZEMBRA_DUPE_IMPORT) + " --host 127.0.0.1 --port " +
                              test::closedServerAddress().substr(10) + " --releases " +
                              shellWord(dir_ / "releases.txt"));
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.output.find("cannot connect to the database"), std::string::npos)
        << result.output;
    // Covers the failing imports since the table was emptied, two of which were given a good
    // releases file.
    EXPECT_TRUE(releases().empty());
    EXPECT_TRUE(nfos().empty());
}

// Names that differ only in letter case are one release for the database. The test gives such
// names within one file and against a stored release, first with --strict, which must change
// nothing, and then without it, where each clash is reported and the import goes on.
TEST_F(DupeImportTest, NamesTheDatabaseTakesForOneAreReportedAndStrictRefusesThem) {
    ASSERT_EQ(importReleases("Stored.Release-GRP, 1998-12-21\n").status, 0);
    const std::string lines =
        "case.test-vlt, 1999-01-01\n"
        "Other-GRP, 1999-01-02\n"
        "CASE.TEST-VLT, 1999-01-03\n"
        "STORED.RELEASE-GRP, 1999-01-04\n"
        "Stored.Release-GRP, 1999-01-05\n";
    // The notes name the file by the path that was passed to the tool, so the expected texts are
    // built from the whole path.
    const std::string file = (dir_ / "releases.txt").string();

    test::writeFile(dir_ / "releases.txt", lines);
    test::CommandResult result = import("--strict --releases " + shellWord(dir_ / "releases.txt"));
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.output.find("nothing was imported"), std::string::npos) << result.output;
    // The old date shows that the stored release was not touched, and the single row that the
    // harmless line "Other-GRP" was held back too.
    EXPECT_EQ(releases(), (Rows{{"Stored.Release-GRP", "1998-12-21"}}));

    result = importReleases(lines);
    ASSERT_EQ(result.status, 0) << result.output;
    for (const std::string& note : {
             file + ":3: \"CASE.TEST-VLT\" is the same release as \"case.test-vlt\" (" + file +
                 ":1)",
             file + ":5: \"Stored.Release-GRP\" is the same release as \"STORED.RELEASE-GRP\" (" +
                 file + ":4)",
             file + ":4: \"STORED.RELEASE-GRP\" is the same release as \"Stored.Release-GRP\" in "
                    "the database",
         }) {
        EXPECT_NE(result.output.find(note), std::string::npos) << note << "\n" << result.output;
    }
    // The count is what the database holds afterwards, not the number of lines.
    EXPECT_NE(result.output.find(" 3 releases and 0 NFO files imported"), std::string::npos)
        << result.output;
    EXPECT_EQ(releases(), (Rows{{"case.test-vlt", "1999-01-03"},
                                {"Other-GRP", "1999-01-02"},
                                {"Stored.Release-GRP", "1999-01-05"}}));
}

// Enough lines that the import builds a new table and swaps it in.
constexpr int kLargeImport = 120'000;

std::string largeImportLine(int number) {
    return "Large.Import." + std::to_string(number) + "-GRP, 2003-04-05\n";
}

// The swap puts another table in the place of DUPES, so anything attached to the old one could get
// lost. The test adds a full-text index and a trigger, imports over three stored releases and then
// checks definition, rows, indexes, leftover tables and trigger.
TEST_F(DupeImportTest, ALargeImportSwapsInANewTableWithEveryIndexAndKeepsStoredReleases) {
    // A full-text index as well, which the import must build again like any other.
    ASSERT_TRUE(admin_.execute("ALTER TABLE DUPES ADD FULLTEXT KEY DUPES_WORDS (DUPES_DIR)"))
        << admin_.error();
    // And a trigger, which must stay with the table.
    ASSERT_TRUE(
        admin_.execute("CREATE TABLE WRITES (N INT NOT NULL); INSERT INTO WRITES VALUES (0);"
                       " CREATE TRIGGER DUPES_WRITTEN AFTER INSERT ON DUPES FOR EACH ROW"
                       " UPDATE WRITES SET N = N + 1"))
        << admin_.error();
    // Taken after the full-text index was added, so the comparison after the import covers that
    // key together with the columns, the other keys and the table options.
    const Rows definitionBefore = selectAll(admin_, "SHOW CREATE TABLE DUPES");
    // Three stored releases for three outcomes: one that the large file does not name, one that it
    // names in another spelling, and one that it names exactly.
    ASSERT_EQ(importReleases("Stored.Only-GRP, 1990-01-01\nSTORED.SPELLING-GRP, 1990-01-02\n"
                             "Large.Import.7-GRP, 1990-01-03\n")
                  .status,
              0);

    std::string lines;
    for (int number = 0; number < kLargeImport; ++number) {
        lines += largeImportLine(number);
    }
    lines += "Stored.Spelling-GRP, 2004-01-01\n";
    test::CommandResult result = importReleases(lines);
    ASSERT_EQ(result.status, 0) << result.output;
    const std::string file = (dir_ / "releases.txt").string();
    EXPECT_NE(result.output.find(file + ":" + std::to_string(kLargeImport + 1) +
                                 ": \"Stored.Spelling-GRP\" is the same release as "
                                 "\"STORED.SPELLING-GRP\" in the database"),
              std::string::npos)
        << result.output;
    // Progress comes as plain lines when nobody watches on a terminal.
    EXPECT_NE(result.output.find("zembra-dupe-import: loading the releases in order ("),
              std::string::npos)
        << result.output;
    // Counts the releases the file named, 120,000 and one more, and not the whole table.
    EXPECT_NE(result.output.find(" " + std::to_string(kLargeImport + 1) + " releases and 0 NFO"),
              std::string::npos)
        << result.output;

    EXPECT_EQ(selectAll(admin_, "SHOW CREATE TABLE DUPES"), definitionBefore);
    // One more than the summary: "Stored.Only-GRP" was not in the file and must have been carried
    // over into the new table. The other two stored releases are among the imported ones and add
    // no rows.
    EXPECT_EQ(selectAll(admin_, "SELECT COUNT(*) FROM DUPES"),
              (Rows{{std::to_string(kLargeImport + 2)}}));
    // The clashing release shows the rule for the swap to be the same as for a small import: the
    // stored spelling with the new date.
    EXPECT_EQ(selectAll(admin_,
                        "SELECT DUPES_DIR, DUPES_DATE FROM DUPES WHERE DUPES_DIR IN"
                        " ('Stored.Only-GRP', 'Stored.Spelling-GRP', 'Large.Import.7-GRP')"
                        " ORDER BY DUPES_DIR"),
              (Rows{{"Large.Import.7-GRP", "2003-04-05"},
                    {"Stored.Only-GRP", "1990-01-01"},
                    {"STORED.SPELLING-GRP", "2004-01-01"}}));
    // The indexes answer: the full-text one and the one a search reads newest first.
    EXPECT_EQ(selectAll(admin_,
                        "SELECT COUNT(*) FROM DUPES WHERE MATCH (DUPES_DIR) AGAINST"
                        " ('Spelling')"),
              (Rows{{"1"}}));
    // FORCE INDEX makes the server use the rebuilt index where it can, instead of choosing another
    // way to the rows. The newest date is 2004-01-01, as the generated lines all have 2003-04-05.
    EXPECT_EQ(selectAll(admin_,
                        "SELECT DUPES_DIR FROM DUPES FORCE INDEX (DUPES_BY_DATE)"
                        " ORDER BY DUPES_DATE DESC, DUPES_DIR DESC LIMIT 1"),
              (Rows{{"STORED.SPELLING-GRP"}}));
    // Beyond the kit's own tables only WRITES may be there, so no working table of the import is
    // left.
    EXPECT_EQ(selectAll(admin_, "SHOW TABLES"), kitTables({{"WRITES", ""}}));
    // The counter is set back first, since earlier inserts may have raised it. One insert must
    // then bring it to exactly 1: at 0 the trigger would be gone, at 2 it would have fired twice.
    ASSERT_TRUE(
        admin_.execute("UPDATE WRITES SET N = 0; INSERT INTO DUPES VALUES ('After-GRP', NULL)"));
    EXPECT_EQ(selectAll(admin_, "SELECT N FROM WRITES"), (Rows{{"1"}}));
}

TEST_F(DupeImportTest, ALargeImportWithNamesTakenForOneKeepsTheFirstSpellingAndTheLastDate) {
    std::string lines;
    for (int number = 0; number < kLargeImport; ++number) {
        lines += largeImportLine(number);
    }
    lines += "large.import.5-grp, 2011-11-11\n";
    test::CommandResult result = importReleases(lines);
    ASSERT_EQ(result.status, 0) << result.output;
    const std::string file = (dir_ / "releases.txt").string();
    EXPECT_NE(result.output.find(file + ":" + std::to_string(kLargeImport + 1) +
                                 ": \"large.import.5-grp\" is the same release as "
                                 "\"Large.Import.5-GRP\" (" +
                                 file + ":6)"),
              std::string::npos)
        << result.output;
    // 120,001 lines give 120,000 releases, because the repeated name counts once.
    EXPECT_NE(result.output.find(" " + std::to_string(kLargeImport) + " releases and 0 NFO"),
              std::string::npos)
        << result.output;
    // Asked in a third spelling, which the collation takes for the same name, so the answer shows
    // the spelling that was really stored.
    EXPECT_EQ(selectAll(admin_,
                        "SELECT DUPES_DIR, DUPES_DATE FROM DUPES"
                        " WHERE DUPES_DIR = 'LARGE.IMPORT.5-GRP'"),
              (Rows{{"Large.Import.5-GRP", "2011-11-11"}}));
    EXPECT_EQ(selectAll(admin_, "SELECT COUNT(*) FROM DUPES"),
              (Rows{{std::to_string(kLargeImport)}}));

    // The file is still in place from the import above. The refusal with --strict must also leave
    // no working table behind, which the list of tables checks.
    result = import("--strict --releases " + shellWord(dir_ / "releases.txt"));
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.output.find("nothing was imported"), std::string::npos) << result.output;
    EXPECT_EQ(selectAll(admin_, "SHOW TABLES"), kitTables());
}

// Makes the exchange of the tables fail after the new one was built. The error must be reported
// without a success message, the old rows must still be there, and a later import must not be
// hindered by what the failed one did.
TEST_F(DupeImportTest, AnImportThatFailsAtTheLastStepLeavesTheStoredTableAsItWas) {
    // With a release stored, an untouched table can be told from one that was emptied or made
    // anew.
    ASSERT_EQ(importReleases("Stored.Release-GRP, 1998-12-21\n").status, 0);
    // Something the swap cannot move aside stands where the old table would go.
    ASSERT_TRUE(admin_.execute("CREATE VIEW DUPES_replaced AS SELECT 1 AS X")) << admin_.error();
    std::string lines;
    for (int number = 0; number < kLargeImport; ++number) {
        lines += largeImportLine(number);
    }
    // Has to be large, since a small import changes the rows in place and would never meet the
    // view.
    test::CommandResult result = importReleases(lines);
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_NE(result.output.find("the database refused the import"), std::string::npos)
        << result.output;
    EXPECT_EQ(result.output.find("releases and 0 NFO files imported"), std::string::npos)
        << result.output;
    EXPECT_EQ(releases(), (Rows{{"Stored.Release-GRP", "1998-12-21"}}));
    // Listed with types, so that the obstacle must still be a view and not a table put in its
    // place. Any leftover of the failed import would appear as a further row.
    EXPECT_EQ(selectAll(admin_, "SHOW FULL TABLES"), kitTables({{"DUPES_replaced", "VIEW"}}, true));

    // Once it is gone, the same import goes in.
    ASSERT_TRUE(admin_.execute("DROP VIEW DUPES_replaced"));
    // The 120,000 generated releases and the stored one make the 120,001 expected below.
    result = importReleases(lines);
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(selectAll(admin_, "SELECT COUNT(*) FROM DUPES"),
              (Rows{{std::to_string(kLargeImport + 1)}}));
}

// Ends the import tool with SIGKILL, which gives it no chance to clean up. The stored table must
// then be complete in its old or its new state, and the next import must succeed and remove the
// leftovers.
TEST_F(DupeImportTest, AnImportKilledWhileItLoadsLeavesTheStoredTableWhole) {
    ASSERT_EQ(importReleases("Stored.Release-GRP, 1998-12-21\n").status, 0);
    std::string lines;
    // 360,000 lines keep the tool busy for longer, so that the shell loop, which looks into the
    // log every 0.01 seconds, can catch it still at work.
    for (int number = 0; number < 3 * kLargeImport; ++number) {
        lines += largeImportLine(number);
    }
    test::writeFile(dir_ / "releases.txt", lines);
    // Killed once it has read and sorted the lines, while it sends them.
    const test::CommandResult killed = test::runCommand(
        "( " + shellWord(ZEMBRA_DUPE_IMPORT) + " --socket " + shellWord(server_.socket) +
        " --database " + database_ + " --releases " + shellWord(dir_ / "releases.txt") + " >" +
        shellWord(dir_ / "log") + " 2>&1 & pid=$!; until grep -q 'sorting the releases (' " +
        shellWord(dir_ / "log") + "; do kill -0 $pid || exit 1; sleep 0.01; done; kill -9 $pid )");
    // The status comes from the shell: 1 if the import had ended before its log showed the sorting
    // message, otherwise that of kill -9. The tool's own output went to the log, which is why the
    // log is shown on failure.
    ASSERT_EQ(killed.status, 0) << test::readFile(dir_ / "log");
    // Whatever it had done, the table is the old one or the new one, never a part of it.
    const Rows count = selectAll(admin_, "SELECT COUNT(*) FROM DUPES");
    ASSERT_EQ(count.size(), 1u);
    // Either the stored release alone or 360,001 rows with the generated ones. The kill comes at
    // no fixed point, so both are right, and any number between them would be a half-loaded table.
    EXPECT_TRUE(count[0][0] == "1" || count[0][0] == std::to_string(3 * kLargeImport + 1))
        << *count[0][0];
    // The count alone would not show a changed name or date in the one row.
    if (count[0][0] == "1") {
        EXPECT_EQ(releases(), (Rows{{"Stored.Release-GRP", "1998-12-21"}}));
    }

    // The next import clears what the killed one left.
    const test::CommandResult result = import("--releases " + shellWord(dir_ / "releases.txt"));
    ASSERT_EQ(result.status, 0) << result.output;
    // The total is the same whichever state the kill left, because importing a release that is
    // already stored adds no row.
    EXPECT_EQ(selectAll(admin_, "SELECT COUNT(*) FROM DUPES"),
              (Rows{{std::to_string(3 * kLargeImport + 1)}}));
    EXPECT_EQ(selectAll(admin_, "SHOW TABLES"), kitTables());
}

// Follows one folder through its whole life with the server script: first start, status, a search
// account with a time limit, an import, stop, a second start with data and port kept, a refused
// third start, and removal.
TEST(DupeServerScriptTest, KeepsTheDataAcrossRestartsAndTakesThePasswordGiven) {
    test::TempDir dir;
    const std::filesystem::path folder = dir / "server";
    const std::string script = shellWord(ZEMBRA_DUPE_SCRIPT);
    // Quotes and a backslash must reach the account as they are.
    const std::string password = "it's \"a\" \\pass";
    // The first line alone is the password, without its line end.
    test::writeFile(dir / "password", password + "\nsecond line is ignored\n");

    // Whatever the umask, nothing the kit makes is writable for others.
    test::CommandResult result =
        test::runCommand("umask 000 && " + script + " start --statement-time 1 --password-file " +
                         shellWord(dir / "password") + " " + shellWord(folder));
    ASSERT_EQ(result.status, 0) << result.output;
    // The whole output of the start is searched, as it may end up in a terminal or a log.
    EXPECT_EQ(result.output.find(password), std::string::npos) << "the password was shown";
    // Symbolic links are skipped because status() would report on their target, and sockets are
    // left out as well. The iterator does not return the folder itself, so that is checked
    // separately after the loop.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_symlink() && !entry.is_socket()) {
            EXPECT_EQ(entry.status().permissions() & std::filesystem::perms::others_write,
                      std::filesystem::perms::none)
                << entry.path();
        }
    }
    EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::others_write,
              std::filesystem::perms::none);

    // Reads server.env anew on each call, so after a restart it gives the port of the new server.
    // "PORT=" has 5 characters, and stoul stops at the end of the line.
    auto portOf = [&] {
        const std::string env = test::readFile(folder / "server.env");
        return static_cast<unsigned>(std::stoul(env.substr(env.find("PORT=") + 5)));
    };
    const unsigned port = portOf();
    result = test::runCommand(script + " status " + shellWord(folder));
    EXPECT_EQ(result.status, 0);
    // The whole output is compared, so any further line from the script would fail the test.
    EXPECT_EQ(result.output, "running on 127.0.0.1:" + std::to_string(port) + "\n");

    // Connects over TCP with the password from the file, as a search would, and asks for the port
    // at the time of the call. That lets the same function serve before and after the restart.
    auto connectAsZembra = [&](DatabaseConnection& connection) {
        ConnectionOptions options;
        options.host = "127.0.0.1";
        options.port = portOf();
        options.user = "zembra";
        options.password = password;
        options.database = "divadevira";
        return connection.open(options);
    };
    {
        // A statement of the account has a time limit.
        DatabaseConnection zembra;
        ASSERT_TRUE(connectAsZembra(zembra)) << zembra.error();
        // The server was started with --statement-time 1, so a sleep of 5 seconds must be cut off
        // with an error that names the limit.
        EXPECT_FALSE(zembra.query("SELECT SLEEP(5)"));
        EXPECT_NE(zembra.error().find("max_statement_time"), std::string::npos) << zembra.error();
    }
    test::writeFile(dir / "releases.txt", "Kept-GRP, 1998-12-21\n");
    // No --database is given. The release must land in the tool's default database, which is the
    // one the account reads after the restart.
    result = test::runCommand(shellWord(ZEMBRA_DUPE_IMPORT) + " --socket " +
                              shellWord(folder / "mysqld.sock") + " --releases " +
                              shellWord(dir / "releases.txt"));
    ASSERT_EQ(result.status, 0) << result.output;

    // Without --discard the data stays in the folder; only the server ends.
    ASSERT_EQ(test::runCommand(script + " stop " + shellWord(folder)).status, 0);
    result = test::runCommand(script + " status " + shellWord(folder));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "not running\n");
    // The file with port and process id describes a running server, so it must go when the server
    // stops.
    EXPECT_FALSE(std::filesystem::exists(folder / "server.env"));

    // The next start takes the same port, so that the dupeServer setting stays right.
    result = test::runCommand(script + " start --password-file " + shellWord(dir / "password") +
                              " " + shellWord(folder));
    // Starting over existing data with the same password file must leave both the data and the
    // account usable, which the query below shows.
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(portOf(), port);
    {
        DatabaseConnection zembra;
        ASSERT_TRUE(connectAsZembra(zembra)) << zembra.error();
        EXPECT_EQ(selectAll(zembra, "SELECT DUPES_DIR, DUPES_DATE FROM DUPES"),
                  (Rows{{"Kept-GRP", "1998-12-21"}}));
    }
    // A second server on the same folder is refused.
    result = test::runCommand(script + " start " + shellWord(folder));
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.output.find("a server is already running"), std::string::npos);

    // With --discard the server is stopped and the folder removed with all its data.
    ASSERT_EQ(test::runCommand(script + " stop --discard " + shellWord(folder)).status, 0);
    EXPECT_FALSE(std::filesystem::exists(folder));
}

// Options of the first start hold for later ones until given again; a killed server does not
// block the next start; stop and status refuse a folder that is no dupe database.
TEST(DupeServerScriptTest, KeepsEveryOptionAndStartsAgainAfterTheServerWasKilled) {
    test::TempDir dir;
    const std::filesystem::path folder = dir / "server";
    const std::string script = shellWord(ZEMBRA_DUPE_SCRIPT);
    // Gives the text between the equals sign and the end of the line, or an empty string if the
    // name does not occur. For "PID=123" at the start of the file the value begins at 4 and is 7 -
    // 3 - 1 = 3 characters long.
    auto envValue = [&](const std::string& name) {
        const std::string env = test::readFile(folder / "server.env");
        const size_t at = env.find(name + "=");
        return at == std::string::npos
                   ? std::string()
                   : env.substr(at + name.size() + 1, env.find('\n', at) - at - name.size() - 1);
    };
    // What the running server was started with, asked through its socket.
    auto settings = [&] {
        // Opens a new connection on each call, since the server is another process after each
        // restart. The one row holds the account's statement time and connection limit, the size
        // of the buffer pool and whether the Mroonga engine is loaded, 0 meaning that it is not.
        DatabaseConnection admin;
        EXPECT_TRUE(admin.open(adminOptions(folder))) << admin.error();
        return selectAll(admin,
                         "SELECT MAX_STATEMENT_TIME, MAX_USER_CONNECTIONS, "
                         "@@innodb_buffer_pool_size, (SELECT COUNT(*) FROM "
                         "information_schema.ENGINES WHERE ENGINE = 'Mroonga') FROM mysql.user "
                         "WHERE User = 'zembra' AND Host = '%'");
    };
    test::CommandResult result =
        test::runCommand(script +
                         " start --statement-time 3 --max-connections 4 --buffer-pool 256M "
                         "--no-search-index " +
                         shellWord(folder));
    ASSERT_EQ(result.status, 0) << result.output;
    // The server reports the pool in bytes, so 256M appears as 256 << 20 = 268435456, and the
    // statement time with six decimals.
    const Rows first = {{"3.000000", "4", std::to_string(256 << 20), "0"}};
    EXPECT_EQ(settings(), first);
    EXPECT_EQ(envValue("SEARCH_INDEX"), "none");

    // Stopped and started without options: all of them as before.
    ASSERT_EQ(test::runCommand(script + " stop " + shellWord(folder)).status, 0);
    result = test::runCommand(script + " start " + shellWord(folder));
    ASSERT_EQ(result.status, 0) << result.output;
    // Equal in all four columns, so each option must have been kept in the folder and not just in
    // the stopped process.
    EXPECT_EQ(settings(), first);
    EXPECT_EQ(envValue("SEARCH_INDEX"), "none");

    // Killed: the pid file stays behind, and the process may stay a zombie for a while.
    const int pid = std::stoi(envValue("PID"));
    // The process id was read after the restart, so it is that of the server now running. SIGKILL
    // keeps that server from removing its own files.
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    result = test::runCommand(script + " status " + shellWord(folder));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "not running\n");
    // One option given anew changes that one only.
    result = test::runCommand(script + " start --statement-time 5 " + shellWord(folder));
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.output.find("already running"), std::string::npos) << result.output;
    EXPECT_EQ(settings(), (Rows{{"5.000000", "4", std::to_string(256 << 20), "0"}}));
    // The opposite check: now a server really runs, and a second start must be refused.
    result = test::runCommand(script + " start " + shellWord(folder));
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.output.find("a server is already running"), std::string::npos)
        << result.output;

    // --fresh forgets them with the data.
    result = test::runCommand(script + " start --fresh " + shellWord(folder));
    ASSERT_EQ(result.status, 0) << result.output;
    const Rows fresh = settings();
    ASSERT_EQ(fresh.size(), 1u);
    // The defaults, 30 seconds and 20 connections, in place of the 5 and 4 kept until then.
    EXPECT_EQ(fresh[0][0], "30.000000");
    EXPECT_EQ(fresh[0][1], "20");
    ASSERT_EQ(test::runCommand(script + " stop --discard " + shellWord(folder)).status, 0);

    // A folder that is not a dupe database (a typo): said so, exit 1, nothing removed.
    std::filesystem::create_directories(dir / "other");
    test::writeFile(dir / "other" / "keep.txt", "mine");
    // Tries each command on a folder that holds someone's file and on one that does not exist.
    // "stop --discard" matters most here, as it removes a whole folder when it accepts it.
    for (const char* command : {"stop", "stop --discard", "status"}) {
        for (const std::filesystem::path& wrong : {dir / "other", dir / "missing"}) {
            SCOPED_TRACE(std::string(command) + " " + wrong.string());
            result = test::runCommand(script + " " + command + " " + shellWord(wrong));
            EXPECT_EQ(result.status, 1);
            EXPECT_NE(result.output.find(wrong.string() + " is not a folder of a dupe database"),
                      std::string::npos)
                << result.output;
        }
    }
    EXPECT_EQ(test::readFile(dir / "other" / "keep.txt"), "mine");
    // The commands must not create the folder they were wrongly given.
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
    result = test::runCommand(script + " --help");
    EXPECT_NE(result.output.find("is kept for later starts"), std::string::npos) << result.output;
}

// A primary and a replica of the kit on loopback ports, each in a folder of its own.
class DupeReplicaTest : public ::testing::Test {
  protected:
    // Stops the replica before the primary it reads from. The results are not checked, because a
    // test may have ended before one of the folders was made.
    ~DupeReplicaTest() override {
        test::runCommand(script_ + " stop --discard " + shellWord(replica_));
        test::runCommand(script_ + " stop --discard " + shellWord(primary_));
    }

    static unsigned portOf(const std::filesystem::path& folder) {
        const std::string env = test::readFile(folder / "server.env");
        return static_cast<unsigned>(std::stoul(env.substr(env.find("PORT=") + 5)));
    }
    static ConnectionOptions adminOf(const std::filesystem::path& folder) {
        ConnectionOptions options;
        options.socket = (folder / "mysqld.sock").string();
        options.database = "divadevira";
        return options;
    }
    // Imports on the primary only. What a test later finds on the replica must have come there by
    // replication.
    test::CommandResult importInto(const std::string& lines) {
        test::writeFile(dir_ / "releases.txt", lines);
        return test::runCommand(shellWord(ZEMBRA_DUPE_IMPORT) + " --socket " +
                                shellWord(primary_ / "mysqld.sock") + " --releases " +
                                shellWord(dir_ / "releases.txt"));
    }
    // Waits until the replica has applied everything the primary logged so far.
    void waitForReplica() {
        // Asks the primary for the position of its log and lets the replica wait for that
        // position, so it covers what was written before the call and nothing later. The
        // assertions return from this function only; the calling test goes on after a failure.
        DatabaseConnection primary;
        ASSERT_TRUE(primary.open(adminOf(primary_))) << primary.error();
        const Rows position = selectAll(primary, "SELECT @@gtid_binlog_pos");
        ASSERT_EQ(position.size(), 1u);
        DatabaseConnection replica;
        ConnectionOptions options = adminOf(replica_);
        // Longer than the 90 seconds the server may wait in the statement below. Otherwise the
        // client could give up before the server answers.
        options.readTimeoutSeconds = 120;
        ASSERT_TRUE(replica.open(options)) << replica.error();
        // The function returns 0 when the position was reached and -1 when the time ran out.
        EXPECT_EQ(selectAll(replica,
                            "SELECT MASTER_GTID_WAIT('" + position[0][0].value_or("") + "', 90)"),
                  (Rows{{"0"}}))
            << "the replica did not catch up";
    }
    // The account on the servers of the folders given, tried in that order.
    DupeAccount accountOn(const std::vector<std::filesystem::path>& folders) {
        DupeAccount account;
        for (const std::filesystem::path& folder : folders) {
            account.server += (account.server.empty() ? "" : ",") + std::string("127.0.0.1:") +
                              std::to_string(portOf(folder));
        }
        account.user = "zembra";
        // The primary's password serves for both servers, because the replica is started with this
        // very file. The line end is cut off, as it is not part of the password.
        account.password = test::readFile(primary_ / "zembra.password");
        account.password.erase(account.password.find('\n'));
        return account;
    }
    DupeSearchResult search(const std::filesystem::path& folder, const std::string& mask) {
        return searchDupes(accountOn({folder}), mask, 9999);
    }
    // The order is fixed: the command for the replica reads the primary's port and password files,
    // which exist once the primary has started.
    void startPrimaryAndReplica(const std::string& primaryOptions = "") {
        test::CommandResult result = test::runCommand(script_ + " start --primary " +
                                                      primaryOptions + " " + shellWord(primary_));
        ASSERT_EQ(result.status, 0) << result.output;
        result = test::runCommand(replicaCommand());
        ASSERT_EQ(result.status, 0) << result.output;
    }
    // Put together when called and not in advance, since the primary's port is known only while it
    // runs.
    std::string replicaCommand() {
        return script_ + " replica --from 127.0.0.1:" + std::to_string(portOf(primary_)) +
               " --replication-password-file " + shellWord(primary_ / "replication.password") +
               " --password-file " + shellWord(primary_ / "zembra.password") + " " +
               shellWord(replica_);
    }
    // Waits (as the administrator) until the replica's copy of the primary's heartbeat is more
    // than limit seconds old, or, with stale false, at most that old.
    void waitForHeartbeatAge(int limit, bool stale) {
        // Asks the replica directly as administrator, so the age is seen even while searches
        // refuse the replica for being behind.
        DatabaseConnection replica;
        ASSERT_TRUE(replica.open(adminOf(replica_))) << replica.error();
        // The age is compared in microseconds: a limit of 5 becomes "> 5000000" or "<= 5000000".
        // Whole seconds would be cut off, and an age of 5.9 would pass for 5.
        const std::string statement = "SELECT TIMESTAMPDIFF(MICROSECOND, BEAT, UTC_TIMESTAMP(6)) " +
                                      std::string(stale ? ">" : "<=") + " " +
                                      std::to_string(limit) + "000000 FROM DUPES_HEARTBEAT";
        // 1200 tries with a pause of 0.1 seconds give up after about two minutes.
        for (int attempt = 0; attempt < 1200; ++attempt) {
            if (selectAll(replica, statement) == Rows{{"1"}}) {
                return;
            }
            ::usleep(100'000);
        }
        FAIL() << "the replica's heartbeat did not become " << (stale ? "stale" : "current");
    }

    // Must stay ahead of the two paths, which are made from it when the members are initialised in
    // this order.
    test::TempDir dir_;
    std::filesystem::path primary_ = dir_ / "primary";
    std::filesystem::path replica_ = dir_ / "replica";
    std::string script_ = shellWord(ZEMBRA_DUPE_SCRIPT);
};

// Follows releases that reach the replica in different ways: stored before it existed, loaded by
// swapping a table, changed in place, and written while it was stopped. Search results, row count
// and the read-only setting are compared after the replica has caught up.
TEST_F(DupeReplicaTest, AnImportOnThePrimaryReachesTheReadOnlyReplica) {
    test::CommandResult result =
        test::runCommand(script_ + " start --primary " + shellWord(primary_));
    ASSERT_EQ(result.status, 0) << result.output;
    // Imported before the replica is set up, so this test starts the two servers itself instead of
    // using startPrimaryAndReplica().
    ASSERT_EQ(importInto("Before.The.Replica-GRP, 1999-09-09\n").status, 0);

    // The replica takes the primary's read password, so that one setting fits both.
    const std::string from = "127.0.0.1:" + std::to_string(portOf(primary_));
    const std::string replicaCommand =
        script_ + " replica --from " + from + " --replication-password-file " +
        shellWord(primary_ / "replication.password") + " --password-file " +
        shellWord(primary_ / "zembra.password") + " " + shellWord(replica_);
    result = test::runCommand(replicaCommand);
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("replica of " + from), std::string::npos) << result.output;

    // A large import swaps a new table in; a small one changes rows in place.
    std::string lines;
    for (int number = 0; number < kLargeImport; ++number) {
        lines += largeImportLine(number);
    }
    result = importInto(lines);
    ASSERT_EQ(result.status, 0) << result.output;
    // The first line changes the date of a release from the large import and the second adds one,
    // so the replica has to apply both an update and an insert after the swap.
    result = importInto("Large.Import.11-GRP, 2020-02-02\nSmall.Import-GRP, 2020-02-03\n");
    ASSERT_EQ(result.status, 0) << result.output;
    waitForReplica();

    // The last mask finds nothing. The empty failure texts show that this is a real answer and not
    // an error.
    for (const char* mask : {"Large.Import.11", "Before", "Small.Import", "nowhere"}) {
        SCOPED_TRACE(mask);
        const DupeSearchResult onPrimary = search(primary_, mask);
        const DupeSearchResult onReplica = search(replica_, mask);
        ASSERT_EQ(onPrimary.failure, "");
        ASSERT_EQ(onReplica.failure, "");
        // Fatal, because the loop below uses the same index for both lists.
        ASSERT_EQ(onReplica.hits.size(), onPrimary.hits.size());
        for (size_t i = 0; i < onPrimary.hits.size(); ++i) {
            EXPECT_EQ(onReplica.hits[i].name, onPrimary.hits[i].name);
            EXPECT_EQ(onReplica.hits[i].date, onPrimary.hits[i].date);
        }
    }
    EXPECT_EQ(search(replica_, "Large.Import.11-GRP").hits.size(), 1u);
    DatabaseConnection replica;
    ASSERT_TRUE(replica.open(adminOf(replica_))) << replica.error();
    // (Asked on its own: next to a COUNT(*) the server answers 0.)
    EXPECT_EQ(selectAll(replica, "SELECT @@global.read_only"), (Rows{{"1"}}));
    // 120,000 generated releases, the one from before the replica and the one from the small
    // import. "Large.Import.11-GRP" was only changed.
    EXPECT_EQ(selectAll(replica, "SELECT COUNT(*) FROM DUPES"),
              (Rows{{std::to_string(kLargeImport + 2)}}));

    // Restarted, the replica goes on from where it was.
    ASSERT_EQ(test::runCommand(script_ + " stop " + shellWord(replica_)).status, 0);
    // Written while the replica is down, so it can arrive only if the restarted replica resumes
    // from its old position.
    ASSERT_EQ(importInto("While.Stopped-GRP, 2021-01-01\n").status, 0);
    // The same command as for the first start must also work on a folder that already holds the
    // replica's data.
    result = test::runCommand(replicaCommand);
    ASSERT_EQ(result.status, 0) << result.output;
    waitForReplica();
    EXPECT_EQ(search(replica_, "While.Stopped").hits.size(), 1u);
}

// A replica that does not follow its primary must not answer "no dupe": the request goes to
// the next server, and fails with the reason when there is none.
TEST_F(DupeReplicaTest, AReplicaBehindItsPrimaryPassesTheRequestOn) {
    // Stops the replica from applying changes and checks that searches, the check before packing
    // and the NFO lookup do not take its old data for an answer. The primary takes over where the
    // account lists it. At the end replication runs again and the replica must answer as before.
    startPrimaryAndReplica("--max-lag 5");
    ASSERT_EQ(importInto("Before.The.Stop-GRP, 2001-01-01\n").status, 0);
    waitForReplica();
    // The replica has to be within the 5 seconds before the first search, or the primary would
    // answer and the release stored on the replica alone would not be found.
    waitForHeartbeatAge(5, false);
    {
        // A release only the replica holds shows which server answered.
        DatabaseConnection replica;
        ASSERT_TRUE(replica.open(adminOf(replica_))) << replica.error();
        // Not counted as a change (as an import does), so that the replica's own state of the
        // search index stays the primary's, which replication goes on changing.
        ASSERT_TRUE(replica.execute("SET @zembra_dupes_import = 1"));
        ASSERT_TRUE(replica.execute("INSERT INTO DUPES VALUES ('Replica.Only-GRP', '2001-01-02')"))
            << replica.error();
    }
    // The replica comes first, so a search that finds "Replica.Only-GRP" was answered by it, and
    // one that does not was passed on to the primary.
    const DupeAccount both = accountOn({replica_, primary_});
    DupeSearchResult result = searchDupes(both, "Replica.Only", 20);
    EXPECT_EQ(result.failure, "");
    EXPECT_EQ(result.hits.size(), 1u) << "a current replica answers first";

    // The replica stops applying what the primary writes.
    {
        DatabaseConnection replica;
        ASSERT_TRUE(replica.open(adminOf(replica_))) << replica.error();
        // Stops just the thread that applies changes. The server still accepts connections and
        // queries, but its copy of the heartbeat no longer advances and grows old.
        ASSERT_TRUE(replica.execute("STOP SLAVE SQL_THREAD")) << replica.error();
    }
    ASSERT_EQ(importInto("After.The.Stop-GRP, 2002-02-02\n").status, 0);
    // The replica counts as behind only after more than 5 seconds without a new heartbeat; a
    // search made earlier could still be answered from its old data.
    waitForHeartbeatAge(5, true);

    result = searchDupes(both, "After.The.Stop", 20);
    EXPECT_EQ(result.failure, "");
    ASSERT_EQ(result.hits.size(), 1u) << "the primary must answer";
    EXPECT_EQ(result.hits[0].name, "After.The.Stop-GRP");
    // The release exists on the replica alone, so an empty result confirms that the primary
    // answered.
    EXPECT_TRUE(searchDupes(both, "Replica.Only", 20).hits.empty());
    // The dupe is known to the primary only. If the stale replica had been believed, packing would
    // have gone on; the report must ask to stop and must not count as failed.
    const DupeCheckReport check =
        checkBeforePacking(both, "After.The.Stop-GRP", DupeCheckMode::Stop);
    EXPECT_TRUE(check.stop);
    EXPECT_FALSE(check.failed);
    EXPECT_EQ(check.dupes.size(), 1u);
    // Given the replica alone, the lookup has no server to pass on to and must say why it failed.
    const DupeNfoResult nfo = fetchReleaseNfo(accountOn({replica_}), "After.The.Stop-GRP");
    EXPECT_NE(nfo.failure.find("behind its primary"), std::string::npos) << nfo.failure;

    // The replica alone: a failure with the reason, never an empty result.
    result = searchDupes(accountOn({replica_}), "After.The.Stop", 20);
    // Empty hits together with a failure text let a caller tell "could not ask" from "no dupe".
    EXPECT_TRUE(result.hits.empty());
    EXPECT_TRUE(result.failure.starts_with("Server not available. (its data is "))
        << result.failure;
    EXPECT_NE(result.failure.find("more than the 5 s allowed"), std::string::npos)
        << result.failure;

    // Following again, it answers again.
    {
        DatabaseConnection replica;
        ASSERT_TRUE(replica.open(adminOf(replica_))) << replica.error();
        ASSERT_TRUE(replica.execute("START SLAVE SQL_THREAD")) << replica.error();
    }
    // First the missed changes are applied, then the heartbeat must be recent again. Both are
    // needed before the replica may answer.
    waitForReplica();
    waitForHeartbeatAge(5, false);
    result = searchDupes(both, "Replica.Only", 20);
    EXPECT_EQ(result.failure, "");
    // Found again, so the replica is back in first place, and the row added to it by hand was not
    // disturbed by the changes it caught up on.
    EXPECT_EQ(result.hits.size(), 1u);
}

}  // namespace
}  // namespace zembra
