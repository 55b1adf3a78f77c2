// The search index: an index-backed search lists exactly what the plain scan lists, in the same
// order, on a server of the test's own with the Mroonga engine; without the engine, or with an
// index older than the table, searches scan.
#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <set>

#include "dupe/dupe_session.h"
#include "dupe/search_index.h"
#include "dupe_test_server.h"
#include "support/test_support.h"

namespace zembra {
namespace {

using Plan = DupeSession::SearchPlan;

struct Outcome {
    std::vector<DupeHit> hits;
    std::string way;
};

Outcome search(const test::DupeServer& server, Plan plan, const std::string& mask, int maxHits) {
    DupeSession session({server.address(), "zembra", server.password});
    session.setSearchPlan(plan);
    Outcome outcome;
    EXPECT_FALSE(session.open());
    std::optional<ResultSet> result = session.search(trimMask(mask), maxHits);
    EXPECT_TRUE(result) << mask << ": " << session.failure();
    ResultSet::Row row;
    while (result && result->fetchRow(row)) {
        outcome.hits.push_back({row[0].value_or(""), row[1].value_or("")});
    }
    outcome.way = session.lastSearchWay();
    return outcome;
}

std::string describe(const std::vector<DupeHit>& hits) {
    std::string text;
    for (const DupeHit& hit : hits) {
        text += hit.date + " " + hit.name + "\n";
    }
    return text;
}

// Names of the usual shape, with the characters that the index must not be trusted with.
std::vector<std::string> releaseNames() {
    const std::vector<std::string> words = {
        "Photo",  "Studio",   "Power",  "Media",  "Player", "Great", "Tool",  "Office",
        "Dragon", "Quest",    "Night",  "Zürich", "Ärger",  "Café",  "Señor", "Öl",
        "Kraków", "Ångström", "Straße", "Über",   "SUITE",  "suite", "Pro",   "v1",
        "2003",   "x264",     "DVDRip", "日本語", "Σοφία",  "Москва"};
    const std::vector<std::string> groups = {"VLT", "TPC", "RZR", "RiSE", "CORE"};
    std::mt19937 random(21);
    // Distinct also without regard to letter case, as the table's key compares them.
    std::set<std::string> keys;
    std::vector<std::string> result;
    while (result.size() < 3000) {
        std::string name = words[random() % words.size()];
        const int parts = 1 + static_cast<int>(random() % 3);
        for (int i = 0; i < parts; ++i) {
            name += random() % 7 == 0 ? " " : ".";
            name += words[random() % words.size()];
        }
        name += ".v" + std::to_string(random() % 20) + "-";
        name += groups[random() % groups.size()];
        std::string key = name;
        for (char& c : key) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        if (keys.insert(key).second) {
            result.push_back(name);
        }
    }
    // Characters that the collation matches otherwise than the index's folding would, and
    // characters with a meaning in a statement or a full-text query.
    for (const char* special : {
             "Ｐｈｏｔｏ.Ｓｔｕｄｉｏ-ＦＷ",  // full-width letters
             "Tool.v٠١-ARAB",                 // Arabic-Indic digits
             "Pho\u00ADto.Soft.Hyphen-GRP",   // soft hyphen
             "Bar\u0308.Combining-GRP",       // a combining mark after an ASCII letter
             "Ma\u017Fter.Long.S-GRP",        // long s
             "\u212Aelvin.Sign-GRP",          // Kelvin sign
             "Tab\tInside-GRP",
             "Photo\x01Control-GRP",
             "100%.Pure_Tool-GRP",
             "Back\\Slash.Tool-GRP",
             "It's.\"Quoted\".Tool-GRP",
             "Plus+Minus-Star*Tool-GRP",
             "(Paren).~Tilde<Less>@At-GRP",
             "Sym!#$&'()*+,-./:;<=>?@[]^`{|}~Bols-GRP",
             "SYM!#$&'()*+,-./:;<=>?@[]^`{|}~BOLS.Again-GRP",
             "PHOTO.STUDIO.UPPER-GRP",
             "photo.studio.lower-grp",
         }) {
        result.push_back(special);
    }
    result.push_back(std::string("Zero\0Photo-GRP", 14));
    return result;
}

std::string dateFor(size_t index) {
    if (index % 97 == 0) {
        return "NULL";  // undated releases sort last
    }
    char date[32];
    // Few distinct dates, so that equal dates are ordered by name.
    std::snprintf(date, sizeof date, "'20%02zu-%02zu-01'", index % 25, 1 + index % 12);
    return date;
}

class SearchIndexTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        names_ = new std::vector<std::string>(releaseNames());
        server_ = new test::PrivateDupeServer({});
        DatabaseConnection admin;
        ASSERT_TRUE(admin.open(server_->server().adminOptions("divadevira"))) << admin.error();
        std::string insert = "INSERT INTO DUPES VALUES ";
        for (size_t i = 0; i < names_->size(); ++i) {
            insert +=
                (i == 0 ? "('" : ", ('") + admin.escape((*names_)[i]) + "', " + dateFor(i) + ")";
        }
        ASSERT_TRUE(admin.execute(insert)) << admin.error();
        ASSERT_EQ(refreshSearchIndex(admin), std::nullopt);
        // The names are spread over every table of the index, which a search asks each.
        for (int shard = 0; shard < kSearchShards; ++shard) {
            std::optional<ResultSet> count =
                admin.query("SELECT COUNT(*) FROM " + searchShardTable(shard));
            ResultSet::Row row;
            ASSERT_TRUE(count && count->fetchRow(row)) << admin.error();
            ASSERT_GT(std::stoi(row[0].value_or("0")), 200) << searchShardTable(shard);
        }
        ready_ = true;
    }
    // A failed set-up fails every test instead of skipping it.
    void SetUp() override { ASSERT_TRUE(ready_) << "the server of the tests was not set up"; }
    static void TearDownTestSuite() {
        delete server_;
        delete names_;
    }

    static std::vector<std::string>* names_;
    static test::PrivateDupeServer* server_;
    static bool ready_;
};
bool SearchIndexTest::ready_ = false;
std::vector<std::string>* SearchIndexTest::names_ = nullptr;
test::PrivateDupeServer* SearchIndexTest::server_ = nullptr;

// Cut at whole characters of UTF-8.
std::string substringOf(const std::string& name, std::mt19937& random, size_t maxLength) {
    std::vector<size_t> starts;
    for (size_t i = 0; i < name.size(); ++i) {
        if ((static_cast<unsigned char>(name[i]) & 0xC0) != 0x80) {
            starts.push_back(i);
        }
    }
    starts.push_back(name.size());
    const size_t first = random() % (starts.size() - 1);
    const size_t count = 1 + random() % std::min(maxLength, starts.size() - 1 - first);
    return name.substr(starts[first], starts[first + count] - starts[first]);
}

std::vector<std::string> masks(const std::vector<std::string>& names) {
    std::mt19937 random(1998);
    std::vector<std::string> result = {
        // whole words, in other letter cases and accents
        "Photo",
        "photo studio",
        "PHOTO STUDIO",
        "Zürich",
        "ZÜRICH",
        "zurich",
        "Arger",
        "ärger",
        "Straße",
        "STRASSE",
        "strasse",
        "Café",
        "cafe",
        "Kraków",
        "krakow",
        "Ångström",
        "日本語",
        "Σοφία",
        "ΣΟΦΊΑ",
        "москва",
        // characters that the index cannot be trusted with, in the rows or the masks
        "photo",
        "Ｐｈｏｔｏ",
        "v01",
        "Tool.v01",
        "٠١",
        "Photo.Soft",
        "Pho",
        "Bar",
        "ba",
        "Master",
        "maſter",
        "Kelvin",
        "kelvin",
        "Zero",
        "ZeroPhoto",
        "PhotoControl",
        "TabInside",
        "Tab\tInside",
        // wildcards of LIKE and of other syntaxes
        "100%",
        "100%.Pure",
        "Pure_Tool",
        "Pure_",
        "Ph_to",
        "Pho%dio",
        "Photo%Studio%VLT",
        "%",
        "_",
        "__",
        "*",
        "?",
        "Pho*",
        "Ph?to",
        "Photo*",
        // operators of the full-text syntax and quotes
        "+Photo -Studio",
        "\"Photo Studio\"",
        "\"Photo",
        "(Tool)*",
        "~Tilde",
        "<Less>",
        "@At",
        "Plus+Minus-Star*Tool",
        "+ - \" * ( ) ~ < > @",
        "It's",
        "\"Quoted\"",
        "'",
        "\\",
        "Back\\Slash",
        "Back\\\\Slash",
        "\\%",
        "a\"b",
        "x'y\\z\"",
        // runs of ASCII symbols
        "!#$&",
        "()*+,-./",
        ":;<=>?@[",
        "]^`{|}~",
        "$&'(",
        "m!#",
        "~bols",
        "~Bols.Again",
        "..",
        "-GRP",
        ".v1",
        // short words and blanks
        "a",
        "Ph",
        "v1",
        "Ph St",
        "  Photo  ",
        "Photo  Studio",
        "",
        "-",
        ".",
        // nothing found
        "Zzqx",
        "Nothing.Like.This",
    };
    while (result.size() < 200) {
        const std::string& name = names[random() % names.size()];
        switch (random() % 4) {
            case 0:  // a random piece of a name
                result.push_back(substringOf(name, random, 12));
                break;
            case 1:  // several pieces
                result.push_back(substringOf(name, random, 6) + " " +
                                 substringOf(names[random() % names.size()], random, 6));
                break;
            case 2: {  // a piece with a wildcard in it
                std::string piece = substringOf(name, random, 10);
                const char* wildcards[] = {"%", "_", "*", "?"};
                piece.insert(random() % (piece.size() + 1), wildcards[random() % 4]);
                result.push_back(piece);
                break;
            }
            default: {  // a piece in other letter case
                std::string piece = substringOf(name, random, 10);
                for (char& c : piece) {
                    if (c >= 'a' && c <= 'z') {
                        c = static_cast<char>(c - 'a' + 'A');
                    } else if (c >= 'A' && c <= 'Z' && random() % 2 == 0) {
                        c = static_cast<char>(c - 'A' + 'a');
                    }
                }
                result.push_back(piece);
            }
        }
    }
    return result;
}

TEST_F(SearchIndexTest, IndexBackedSearchesListWhatTheScanLists) {
    const test::DupeServer& server = server_->server();
    int indexed = 0;
    const int limits[] = {10, 20, 9999};
    int round = 0;
    for (const std::string& mask : masks(*names_)) {
        SCOPED_TRACE("mask \"" + mask + "\"");
        const int maxHits = limits[round++ % 3];
        const Outcome scan = search(server, Plan::scan, mask, maxHits);
        const Outcome index = search(server, Plan::index, mask, maxHits);
        const Outcome automatic = search(server, Plan::automatic, mask, maxHits);
        EXPECT_EQ(scan.way, "scan");
        EXPECT_EQ(index.way, fullTextRuns(trimMask(mask)).empty() ? "scan" : "index");
        indexed += index.way == "index";
        EXPECT_EQ(describe(index.hits), describe(scan.hits));
        EXPECT_EQ(describe(automatic.hits), describe(scan.hits));
    }
    // Most masks have a run of letters or digits that the index can look for.
    EXPECT_GT(indexed, 120);
}

TEST_F(SearchIndexTest, FullTextQueryHoldsOnlyQuotedRunsOfPlainCharacters) {
    const struct {
        const char* mask;
        const char* query;
    } cases[] = {
        {"Photo Studio", "+\"Photo\" +\"Studio\""},
        {"Dragon.Quest.v9.9", "+\"Dragon.Quest.v9.9\""},
        {"+Photo -Studio (Tool)* ~ab <cd> @ef 'gh'",
         "+\"+Photo\" +\"-Studio\" +\"(Tool)*\" "
         "+\"~ab\" +\"<cd>\" +\"@ef\" +\"'gh'\""},
        {"say\"hi\"there back\\slash", "+\"say\" +\"hi\" +\"there\" +\"back\" +\"slash\""},
        {"Ph%to_ol", "+\"Ph\" +\"to\" +\"ol\""},
        {"Zürich", "+\"rich\""},
        {"a b c", ""},
        {"%_*?", "+\"*?\""},
        {"日本語", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fullTextQuery(fullTextRuns(c.mask)), c.query) << c.mask;
    }
}

// The names outside the sharded tables are read on their own, with their dates, not joined
// to DUPES row by row; and their number counts when the index competes with the scan.
TEST_F(SearchIndexTest, TheOtherNamesAreReadOnTheirOwnAndTheirCostIsCounted) {
    const test::DupeServer& server = server_->server();
    DatabaseConnection admin;
    ASSERT_TRUE(admin.open(server.adminOptions("divadevira"))) << admin.error();
    const std::string statement =
        indexedSearchStatement("Photo", fullTextQuery({"Photo"}), 20,
                               [&](std::string_view text) { return admin.escape(text); });
    std::optional<ResultSet> plan = admin.query("EXPLAIN " + statement);
    ASSERT_TRUE(plan) << admin.error();
    int readsOfDupes = 0;
    int readsOfOthers = 0;
    ResultSet::Row row;
    while (plan->fetchRow(row)) {
        ASSERT_GE(row.size(), 3u);
        readsOfDupes += row[2] == "DUPES";
        readsOfOthers += row[2] == "DUPES_SEARCH_OTHER";
    }
    EXPECT_EQ(readsOfOthers, 1);
    EXPECT_EQ(readsOfDupes, kSearchShards) << "only the sharded tables' candidates are joined";

    // Among 1,000,000 rows, a mask none of 10,000 sampled rows holds.
    const struct {
        uint64_t otherRows;
        bool index;
    } cases[] = {
        // A mask no sampled row meets: the scan is expected to read every row.
        {0, true},
        {20'000, true},  // 2 %
        {500'000, true},
        {1'000'000, false},  // every name outside the shards: the index reads more
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.otherRows);
        const std::optional<std::vector<std::string>> chosen =
            chooseIndexRuns({"Zzqx"}, 0, {0}, 10'000, 1'000'000, c.otherRows, 20, false);
        EXPECT_EQ(chosen.has_value(), c.index);
    }
    // A mask that fills the hit list after a few thousand rows of the scan: the index only
    // while the other names are fewer.
    EXPECT_TRUE(chooseIndexRuns({"Rare"}, 1, {1}, 10'000, 1'000'000, 0, 20, false));
    EXPECT_FALSE(chooseIndexRuns({"Rare"}, 1, {1}, 10'000, 1'000'000, 200'000, 20, false));
    // Two words of one name in a hundred each, together in none of the sample: still about
    // one in 10,000 by chance, which the scan finds soon; a word never seen makes a new name.
    EXPECT_FALSE(chooseIndexRuns({"Photo", "Studio"}, 0, {100, 100}, 10'000, 20'000'000, 444'000,
                                 20, false));
    EXPECT_TRUE(
        chooseIndexRuns({"Photo", "Zzqx"}, 0, {100, 0}, 10'000, 20'000'000, 444'000, 20, false));

    // After the quick scan: 3 hits among the newest 40,000 of 20,000,000 rows mean the scan
    // ends after about 270,000 rows, fewer than the 444,000 names outside the shards.
    EXPECT_FALSE(indexMayCostLess(3, 40'000, 20'000'000, 444'000, 20));
    EXPECT_TRUE(indexMayCostLess(3, 40'000, 20'000'000, 0, 20));
    // None found: most likely a new name, for which the scan reads everything.
    EXPECT_TRUE(indexMayCostLess(0, 40'000, 20'000'000, 444'000, 20));
    EXPECT_FALSE(indexMayCostLess(0, 40'000, 20'000'000, 20'000'000, 20));
}

TEST_F(SearchIndexTest, AChangeSinceTheBuildMakesSearchesScanUntilTheNextBuild) {
    const test::DupeServer& server = server_->server();
    DatabaseConnection admin;
    ASSERT_TRUE(admin.open(server.adminOptions("divadevira"))) << admin.error();
    ASSERT_TRUE(admin.execute("INSERT INTO DUPES VALUES ('Fresh.Photo.Studio-NEW', '2030-01-01')"));
    Outcome found = search(server, Plan::index, "Fresh.Photo", 20);
    EXPECT_EQ(found.way, "scan");
    ASSERT_EQ(found.hits.size(), 1u);
    EXPECT_EQ(found.hits[0].name, "Fresh.Photo.Studio-NEW");

    ASSERT_EQ(refreshSearchIndex(admin), std::nullopt);
    found = search(server, Plan::index, "Fresh.Photo", 20);
    EXPECT_EQ(found.way, "index");
    ASSERT_EQ(found.hits.size(), 1u);

    ASSERT_TRUE(admin.execute("DELETE FROM DUPES WHERE DUPES_DIR = 'Fresh.Photo.Studio-NEW'"));
    found = search(server, Plan::index, "Fresh.Photo", 20);
    EXPECT_EQ(found.way, "scan");
    EXPECT_TRUE(found.hits.empty());
    ASSERT_EQ(refreshSearchIndex(admin), std::nullopt);
}

TEST(SearchIndexWithoutEngineTest, APlainServerIsScannedWithTheSameResults) {
    test::PrivateDupeServer plain({"Photo.Studio-GRP", "Other.Tool-GRP"}, false);
    DatabaseConnection admin;
    ASSERT_TRUE(admin.open(plain.server().adminOptions("divadevira"))) << admin.error();
    // Nothing to build without the engine, and that is no failure.
    EXPECT_EQ(refreshSearchIndex(admin), std::nullopt);
    EXPECT_FALSE(readSearchIndexState(admin).present);
    for (Plan plan : {Plan::automatic, Plan::index}) {
        const Outcome outcome = search(plain.server(), plan, "photo", 20);
        EXPECT_EQ(outcome.way, "scan");
        ASSERT_EQ(outcome.hits.size(), 1u);
        EXPECT_EQ(outcome.hits[0].name, "Photo.Studio-GRP");
    }
    // A database of one's own holds only the releases and their NFOs.
    ASSERT_TRUE(admin.execute("DROP TABLE DUPES_INDEX_STATE")) << admin.error();
    EXPECT_FALSE(readSearchIndexState(admin).present);
    const Outcome outcome = search(plain.server(), Plan::automatic, "photo", 20);
    EXPECT_EQ(outcome.way, "scan");
    ASSERT_EQ(outcome.hits.size(), 1u);
    EXPECT_EQ(outcome.hits[0].name, "Photo.Studio-GRP");
}

}  // namespace
}  // namespace zembra

namespace zembra {
namespace {

// Imports lines releases named prefix.Import.<n>-GRP (in capitals with upperCase) with the
// import tool.
test::CommandResult importNumbered(const test::DupeServer& server, const std::string& prefix,
                                   int lines, bool upperCase = false) {
    std::string text;
    for (int i = 0; i < lines; ++i) {
        std::string name = prefix + ".Import." + std::to_string(i) + "-GRP";
        if (upperCase) {
            for (char& c : name) {
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
        }
        text += name + ", 2001-02-03\n";
    }
    test::writeFile(server.folder + "/releases.txt", text);
    return test::runCommand(std::string("'") + ZEMBRA_DUPE_IMPORT + "' --socket '" + server.socket +
                            "' --releases '" + server.folder + "/releases.txt'");
}

// The import tool counts each import as one change and brings the index up to date, in each of
// its ways: a large import into an empty table gives it its names while they are loaded, one
// over stored rows from its new table; rows added to the table are added to it.
TEST(SearchIndexImportTest, EveryImportLeavesAFreshIndexThatFindsItsReleases) {
    test::PrivateDupeServer server({});
    const struct {
        int lines;
        const char* prefix;
        bool upperCase;   // the names of an earlier import again, spelled otherwise
        const char* way;  // the step of the import that fills the index's new tables
    } imports[] = {{100'000, "Large", false, "sorting out the search index"},
                   {2000, "Small", false, nullptr},
                   {100'000, "Again", false, "filling the search index"},
                   {10, "Few", false, nullptr},
                   {10, "Few", true, nullptr}};
    for (const auto& import : imports) {
        if (std::string(import.prefix) == "Few" && !import.upperCase) {
            // A few names into a current index are added to it, not built anew, which would
            // drop this stand-in row.
            DatabaseConnection admin;
            ASSERT_TRUE(admin.open(server.server().adminOptions("divadevira")));
            ASSERT_TRUE(
                admin.execute("INSERT INTO DUPES_SEARCH_OTHER (DUPES_DIR) VALUES ('Kept-GRP')"));
        }
        SCOPED_TRACE(import.prefix);
        const test::CommandResult result =
            importNumbered(server.server(), import.prefix, import.lines, import.upperCase);
        ASSERT_EQ(result.status, 0) << result.output;
        EXPECT_EQ(result.output.find("warning"), std::string::npos) << result.output;
        if (import.way != nullptr) {
            EXPECT_NE(result.output.find(import.way), std::string::npos) << result.output;
        }

        DatabaseConnection admin;
        ASSERT_TRUE(admin.open(server.server().adminOptions("divadevira"))) << admin.error();
        const SearchIndexState state = readSearchIndexState(admin);
        EXPECT_TRUE(state.present);
        EXPECT_TRUE(state.fresh);
        // Once, in the stored spelling.
        const Outcome found =
            search(server.server(), Plan::index, std::string(import.prefix) + ".Import.7-", 20);
        EXPECT_EQ(found.way, "index");
        ASSERT_EQ(found.hits.size(), 1u) << describe(found.hits);
        EXPECT_EQ(found.hits[0].name, std::string(import.prefix) + ".Import.7-GRP");
    }
    DatabaseConnection admin;
    ASSERT_TRUE(admin.open(server.server().adminOptions("divadevira"))) << admin.error();
    std::optional<ResultSet> kept =
        admin.query("SELECT COUNT(*) FROM DUPES_SEARCH_OTHER WHERE DUPES_DIR = 'Kept-GRP'");
    ResultSet::Row row;
    ASSERT_TRUE(kept && kept->fetchRow(row));
    EXPECT_EQ(row[0], "1");
    // The swapped-in table still counts a change made by hand.
    ASSERT_TRUE(admin.execute("INSERT INTO DUPES VALUES ('By.Hand-GRP', NULL)")) << admin.error();
    EXPECT_FALSE(readSearchIndexState(admin).fresh);
}

// A build that fails, while the new tables are filled or when they are to replace those in use,
// leaves the import in place and says why; searches then scan, as the tables in use are those
// of the earlier build, and no new table is left behind. The next import builds it.
TEST(SearchIndexImportTest, AFailedBuildLeavesTheEarlierTablesUnusedAndSaysWhy) {
    test::PrivateDupeServer server({});
    DatabaseConnection admin;
    ASSERT_TRUE(admin.open(server.server().adminOptions("divadevira"))) << admin.error();
    auto importLines = [&](const std::string& prefix, int lines) {
        return importNumbered(server.server(), prefix, lines);
    };
    auto tables = [&] {
        std::vector<std::string> names;
        std::optional<ResultSet> list = admin.query("SHOW TABLES LIKE 'DUPES\\_SEARCH%'");
        ResultSet::Row row;
        while (list && list->fetchRow(row)) {
            names.push_back(row[0].value_or(""));
        }
        return names;
    };
    test::CommandResult result = importLines("First", 100'000);
    ASSERT_EQ(result.status, 0) << result.output;
    const std::vector<std::string> inUse = tables();
    ASSERT_EQ(inUse.size(), static_cast<size_t>(kSearchShards + 1));

    // What stands where a table of the build must go.
    for (const std::string blocker : {"DUPES_SEARCH_NEW_5", "DUPES_SEARCH_OLD_3"}) {
        SCOPED_TRACE(blocker);
        ASSERT_TRUE(admin.execute("CREATE VIEW " + blocker + " AS SELECT 1 AS X"));
        result = importLines(blocker, 100'000);
        ASSERT_EQ(result.status, 0) << result.output;
        EXPECT_NE(result.output.find("warning: the search index could not be built: Table '" +
                                     blocker + "' already exists"),
                  std::string::npos)
            << result.output;
        const SearchIndexState state = readSearchIndexState(admin);
        EXPECT_TRUE(state.present);
        EXPECT_FALSE(state.fresh);
        const Outcome found = search(server.server(), Plan::index, blocker + ".Import.7-", 20);
        EXPECT_EQ(found.way, "scan");
        ASSERT_EQ(found.hits.size(), 1u);
        ASSERT_TRUE(admin.execute("DROP VIEW " + blocker));
        EXPECT_EQ(tables(), inUse);
    }

    result = importLines("Last", 10);
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.output.find("warning"), std::string::npos) << result.output;
    EXPECT_TRUE(readSearchIndexState(admin).fresh);
    const Outcome found = search(server.server(), Plan::index, "OLD_3.Import.7-", 20);
    EXPECT_EQ(found.way, "index");
    EXPECT_EQ(found.hits.size(), 1u);
}

}  // namespace
}  // namespace zembra

namespace zembra {
namespace {

std::string utf8(char32_t code) {
    std::string text;
    if (code < 0x80) {
        text += static_cast<char>(code);
    } else {
        text += static_cast<char>(0xC0 | (code >> 6));
        text += static_cast<char>(0x80 | (code & 0x3F));
    }
    return text;
}

// What the index is trusted with, checked against the server itself: no letter of a name it
// indexes equals an ASCII character under the table's collation, and its normalizer changes
// none of them together with its neighbours, so that ASCII runs are where LIKE finds them.
TEST(SearchIndexTrustTest, IndexedLettersNeitherEqualAsciiNorMergeWithIt) {
    test::PrivateDupeServer server({});
    DatabaseConnection admin;
    ASSERT_TRUE(admin.open(server.server().adminOptions("divadevira"))) << admin.error();
    ASSERT_TRUE(admin.execute(
        "CREATE TEMPORARY TABLE ascii_chars (C VARCHAR(1) CHARACTER SET utf8mb4 COLLATE "
        "utf8mb4_uca1400_as_ci NOT NULL); CREATE TEMPORARY TABLE letters (C VARCHAR(1) "
        "CHARACTER SET utf8mb4 COLLATE utf8mb4_uca1400_as_ci NOT NULL);"
        "CREATE FUNCTION IF NOT EXISTS mroonga_normalize RETURNS STRING SONAME 'ha_mroonga.so'"))
        << admin.error();
    std::string asciiRows;
    for (char32_t c = 0x21; c < 0x7F; ++c) {
        if (c == '%' || c == '_' || c == '\\') {
            continue;  // LIKE's own; compared with = below
        }
        asciiRows += (asciiRows.empty() ? "('" : ", ('") + admin.escape(utf8(c)) + "')";
    }
    std::string letterRows;
    std::vector<std::string> letters;
    for (char32_t c = 0xC0; c <= 0x17F; ++c) {
        if (c == 0xD7 || c == 0xF7 || c == 0x13F || c == 0x140 || c == 0x149 || c == 0x17F) {
            continue;
        }
        letters.push_back(utf8(c));
        letterRows += (letterRows.empty() ? "('" : ", ('") + admin.escape(utf8(c)) + "')";
    }
    ASSERT_TRUE(admin.execute("INSERT INTO ascii_chars VALUES " + asciiRows +
                              "; INSERT INTO "
                              "letters VALUES " +
                              letterRows + ", ('" + utf8(0x17F) + "')"))
        << admin.error();
    auto rows = [&](const std::string& statement) {
        std::vector<std::string> found;
        std::optional<ResultSet> result = admin.query(statement);
        EXPECT_TRUE(result) << admin.error();
        ResultSet::Row row;
        while (result && result->fetchRow(row)) {
            found.push_back(row[0].value_or("NULL"));
        }
        return found;
    };
    // The comparison ignores letter case, as the searches do: a and A, b and B...
    EXPECT_EQ(rows("SELECT COUNT(*) FROM ascii_chars AS a JOIN ascii_chars AS b ON a.C LIKE b.C"
                   " AND CAST(a.C AS BINARY) <> CAST(b.C AS BINARY)"),
              std::vector<std::string>{"52"});
    EXPECT_TRUE(rows("SELECT l.C FROM letters AS l JOIN ascii_chars AS a ON l.C LIKE a.C").empty());
    EXPECT_TRUE(rows("SELECT C FROM letters WHERE C IN ('%', '_', '\\\\')").empty());

    for (const std::string& letter : letters) {
        SCOPED_TRACE(letter);
        const std::vector<std::string> alone =
            rows("SELECT mroonga_normalize('" + admin.escape(letter) + "', 'NormalizerAuto')");
        const std::vector<std::string> between =
            rows("SELECT mroonga_normalize('Ab" + admin.escape(letter) + "Cd', 'NormalizerAuto')");
        ASSERT_EQ(alone.size(), 1u);
        ASSERT_EQ(between.size(), 1u);
        EXPECT_EQ(between[0], "ab" + alone[0] + "cd");
    }
    admin.execute("DROP FUNCTION IF EXISTS mroonga_normalize");
}

}  // namespace
}  // namespace zembra
