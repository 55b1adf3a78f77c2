#include "dupe/search_index.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace zembra {

namespace {

// The names the index may answer for: every character printable ASCII, or a letter of
// Latin-1 or Latin Extended-A. Under the table's collation (accents matter, letter case does
// not) none of these letters equals an ASCII character, and none changes or merges with its
// neighbours in the index's normalization (NFKC and lower case), so an ASCII run of a pattern
// is found in them exactly where LIKE finds it (a test checks both against the server). Left
// out: the signs x and / of Latin-1 (U+00D7, U+00F7), and the letters that the normalization
// turns into others: L with middle dot (U+013F, U+0140), n with apostrophe (U+0149), the long
// s (U+017F). Every other name (control characters,
// combining marks, full-width letters, other scripts' digits...) is looked at without the
// index. As a byte pattern of the name's UTF-8, with the backslashes of an SQL literal.
constexpr const char* kIndexableName =
    "'^(?:[\\\\x20-\\\\x7E]|\\\\xC3[\\\\x80-\\\\x96\\\\x98-\\\\xB6\\\\xB8-\\\\xBF]"
    "|\\\\xC4[\\\\x80-\\\\xBE]|\\\\xC5[\\\\x81-\\\\x88\\\\x8A-\\\\xBE])*$'";

constexpr const char* kNameColumn =
    "DUPES_DIR VARCHAR(255) CHARACTER SET utf8mb4 COLLATE utf8mb4_uca1400_as_ci NOT NULL";

// Bigrams of letters, digits and symbols alike, folded as NFKC in lower case.
constexpr const char* kFullTextIndex =
    "FULLTEXT INDEX DUPES_NGRAM (DUPES_DIR) COMMENT "
    "'tokenizer \"TokenBigramSplitSymbolAlphaDigit\", normalizer \"NormalizerAuto\"'";

// Costs in rows of the plain newest-first scan, measured on the kit's server with 20,000,000
// releases: a row holding a phrase that the index looks for, and a candidate row that it finds
// (fetched, joined to DUPES, tested and sorted).
constexpr double kPhraseCost = 2.0;
constexpr double kCandidateCost = 40.0;

// Printable ASCII, but for LIKE's wildcards and escape character and the phrase's quote.
bool belongsToRun(char c) {
    return c > ' ' && c < 0x7F && c != '%' && c != '_' && c != '\\' && c != '"';
}

std::optional<std::string> singleValue(DatabaseConnection& connection,
                                       const std::string& statement) {
    std::optional<ResultSet> result = connection.query(statement);
    ResultSet::Row row;
    if (!result || !result->fetchRow(row) || row.empty() || !row[0]) {
        return std::nullopt;
    }
    return row[0];
}

class Failure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

void run(DatabaseConnection& admin, const std::string& statement) {
    if (!admin.execute(statement)) {
        throw Failure(admin.error());
    }
}

std::string value(DatabaseConnection& admin, const std::string& statement) {
    std::optional<std::string> text = singleValue(admin, statement);
    if (!text) {
        throw Failure(admin.errorCode() != 0 ? admin.error() : "no answer to " + statement);
    }
    return *text;
}

bool tableExists(DatabaseConnection& admin, const std::string& name) {
    return value(admin,
                 "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()"
                 " AND TABLE_NAME = '" +
                     name + "'") != "0";
}

}  // namespace

std::optional<std::string> refreshSearchIndex(DatabaseConnection& admin) {
    try {
        const std::optional<std::string> engine = singleValue(
            admin, "SELECT SUPPORT FROM information_schema.ENGINES WHERE ENGINE = 'Mroonga'");
        if (!engine || (*engine != "YES" && *engine != "DEFAULT")) {
            return std::nullopt;
        }
        if (!tableExists(admin, "DUPES_INDEX_STATE")) {
            return "the database has no table DUPES_INDEX_STATE (start it with the kit's "
                   "scripts/dupe-db.sh, which adds it)";
        }
        // A change of DUPES during the build shows as a new version; then it is built again.
        for (int attempt = 0; attempt < 3; ++attempt) {
            const std::string version =
                value(admin, "SELECT VERSION FROM DUPES_INDEX_STATE WHERE ID = 1");
            run(admin, "DROP TABLE IF EXISTS DUPES_SEARCH_NEW, DUPES_SEARCH_OTHER_NEW");
            run(admin, std::string("CREATE TABLE DUPES_SEARCH_NEW (") + kNameColumn +
                           ") ENGINE = Mroonga DEFAULT CHARSET = utf8mb4");
            run(admin, std::string("CREATE TABLE DUPES_SEARCH_OTHER_NEW (") + kNameColumn +
                           ", PRIMARY KEY (DUPES_DIR)) ENGINE = InnoDB DEFAULT CHARSET = utf8mb4");
            // Filled first and indexed afterwards: building the index in one go is several
            // times faster than row by row.
            run(admin, std::string("INSERT INTO DUPES_SEARCH_NEW SELECT DUPES_DIR FROM DUPES WHERE "
                                   "CAST(DUPES_DIR AS BINARY) REGEXP ") +
                           kIndexableName);
            run(admin, std::string("INSERT INTO DUPES_SEARCH_OTHER_NEW SELECT DUPES_DIR FROM DUPES "
                                   "WHERE NOT CAST(DUPES_DIR AS BINARY) REGEXP ") +
                           kIndexableName);
            run(admin, std::string("ALTER TABLE DUPES_SEARCH_NEW ADD ") + kFullTextIndex);
            if (value(admin, "SELECT VERSION FROM DUPES_INDEX_STATE WHERE ID = 1") != version) {
                continue;
            }
            const std::string rows = value(admin,
                                           "SELECT (SELECT COUNT(*) FROM DUPES_SEARCH_NEW) + "
                                           "(SELECT COUNT(*) FROM DUPES_SEARCH_OTHER_NEW)");
            run(admin, "DROP TABLE IF EXISTS DUPES_SEARCH_OLD, DUPES_SEARCH_OTHER_OLD");
            if (tableExists(admin, "DUPES_SEARCH") && tableExists(admin, "DUPES_SEARCH_OTHER")) {
                run(admin,
                    "RENAME TABLE DUPES_SEARCH TO DUPES_SEARCH_OLD, DUPES_SEARCH_NEW TO "
                    "DUPES_SEARCH, DUPES_SEARCH_OTHER TO DUPES_SEARCH_OTHER_OLD, "
                    "DUPES_SEARCH_OTHER_NEW TO DUPES_SEARCH_OTHER");
            } else {
                run(admin, "DROP TABLE IF EXISTS DUPES_SEARCH, DUPES_SEARCH_OTHER");
                run(admin,
                    "RENAME TABLE DUPES_SEARCH_NEW TO DUPES_SEARCH, DUPES_SEARCH_OTHER_NEW TO "
                    "DUPES_SEARCH_OTHER");
            }
            run(admin, "DROP TABLE IF EXISTS DUPES_SEARCH_OLD, DUPES_SEARCH_OTHER_OLD");
            // A change committed since the version was read leaves the versions apart, and
            // the searches scan until the next build.
            run(admin, "UPDATE DUPES_INDEX_STATE SET INDEXED_VERSION = " + version +
                           ", INDEXED_ROWS = " + rows + " WHERE ID = 1");
            return std::nullopt;
        }
        return "the releases kept changing while the search index was built";
    } catch (const Failure& failure) {
        admin.execute("DROP TABLE IF EXISTS DUPES_SEARCH_NEW, DUPES_SEARCH_OTHER_NEW");
        return std::string("the search index could not be built: ") + failure.what();
    }
}

std::optional<std::string> updateSearchIndex(DatabaseConnection& admin,
                                             const std::vector<std::string_view>& importedNames) {
    // Beyond this many names, building it anew costs about as much.
    constexpr size_t kMostNamesAdded = 200'000;
    try {
        const std::optional<std::string> engine = singleValue(
            admin, "SELECT SUPPORT FROM information_schema.ENGINES WHERE ENGINE = 'Mroonga'");
        if (!engine || (*engine != "YES" && *engine != "DEFAULT")) {
            return std::nullopt;
        }
        if (importedNames.size() > kMostNamesAdded || !tableExists(admin, "DUPES_INDEX_STATE") ||
            !tableExists(admin, "DUPES_SEARCH") || !tableExists(admin, "DUPES_SEARCH_OTHER")) {
            return refreshSearchIndex(admin);
        }
        // One change since the build is the import's own: then the index lacks only its names.
        const std::string version =
            value(admin,
                  "SELECT IF(VERSION = INDEXED_VERSION + 1, VERSION, -1) FROM DUPES_INDEX_STATE "
                  "WHERE ID = 1");
        if (version == "-1") {
            return refreshSearchIndex(admin);
        }
        // The stored spelling of each name (the import may have written another one), sorted
        // into the two tables as a build does. A name added twice is harmless: the index only
        // proposes candidates.
        constexpr size_t kBatchBytes = 1024 * 1024;
        std::string list;
        auto flush = [&] {
            if (list.empty()) {
                return;
            }
            run(admin, "INSERT INTO DUPES_SEARCH SELECT DUPES_DIR FROM DUPES WHERE DUPES_DIR IN (" +
                           list + ") AND CAST(DUPES_DIR AS BINARY) REGEXP " + kIndexableName);
            run(admin,
                "INSERT IGNORE INTO DUPES_SEARCH_OTHER SELECT DUPES_DIR FROM DUPES WHERE "
                "DUPES_DIR IN (" +
                    list + ") AND NOT CAST(DUPES_DIR AS BINARY) REGEXP " + kIndexableName);
            list.clear();
        };
        for (std::string_view name : importedNames) {
            list += (list.empty() ? "'" : ", '") + admin.escape(name) + "'";
            if (list.size() >= kBatchBytes) {
                flush();
            }
        }
        flush();
        // Current only when still nothing else has changed.
        run(admin,
            "UPDATE DUPES_INDEX_STATE SET INDEXED_VERSION = VERSION, INDEXED_ROWS = "
            "INDEXED_ROWS + " +
                std::to_string(importedNames.size()) + " WHERE ID = 1 AND VERSION = " + version);
        if (admin.affectedRows() == 0) {
            return refreshSearchIndex(admin);
        }
        return std::nullopt;
    } catch (const Failure& failure) {
        return std::string("the search index could not be brought up to date: ") + failure.what();
    }
}

bool searchIndexIsFresh(DatabaseConnection& connection, uint64_t* rows) {
    std::optional<ResultSet> result = connection.query(
        "SELECT VERSION = INDEXED_VERSION, INDEXED_ROWS FROM DUPES_INDEX_STATE WHERE ID = 1");
    ResultSet::Row row;
    if (!result || !result->fetchRow(row) || row.size() < 2 || !row[0] || !row[1]) {
        return false;
    }
    if (rows != nullptr) {
        *rows = std::stoull(*row[1]);
    }
    return *row[0] == "1";
}

SearchIndexState readSearchIndexState(DatabaseConnection& connection) {
    SearchIndexState state;
    // The tables' engine reads as NULL when the server runs without the plugin.
    const std::optional<std::string> tables = singleValue(
        connection,
        "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND "
        "((TABLE_NAME = 'DUPES_SEARCH' AND ENGINE = 'Mroonga') OR "
        "(TABLE_NAME = 'DUPES_SEARCH_OTHER' AND ENGINE IS NOT NULL) OR "
        "(TABLE_NAME = 'DUPES_INDEX_STATE' AND ENGINE IS NOT NULL))");
    state.present = tables && *tables == "3";
    if (state.present) {
        state.fresh = searchIndexIsFresh(connection, &state.rows);
    }
    return state;
}

std::vector<std::string> fullTextRuns(std::string_view trimmedMask) {
    std::vector<std::string> runs;
    size_t runStart = 0;
    for (size_t i = 0; i <= trimmedMask.size(); ++i) {
        if (i < trimmedMask.size() && belongsToRun(trimmedMask[i])) {
            continue;
        }
        // Every other character ends a run: a blank between patterns, a wildcard, and any
        // character whose folding the index might not share with the collation.
        if (i - runStart >= 2) {
            runs.emplace_back(trimmedMask.substr(runStart, i - runStart));
        }
        runStart = i + 1;
    }
    return runs;
}

std::string fullTextQuery(const std::vector<std::string>& runs) {
    std::string query;
    for (const std::string& run : runs) {
        if (!query.empty()) {
            query += ' ';
        }
        // A run holds neither quote nor backslash, so the phrase ends only at its own quote.
        query += "+\"" + run + "\"";
    }
    return query;
}

std::string indexedSearchStatement(std::string_view trimmedMask, const std::string& fullText,
                                   int maxHits, const LiteralEscaper& escape) {
    const std::string condition = searchCondition(trimmedMask, escape);
    const std::string order =
        " ORDER BY DUPES_DATE DESC, DUPES_DIR DESC LIMIT " + std::to_string(maxHits);
    const std::string head = "(SELECT DUPES_DATE, DUPES_DIR FROM DUPES WHERE DUPES_DIR IN ";
    return head +
           "(SELECT s.DUPES_DIR FROM DUPES_SEARCH AS s WHERE MATCH (s.DUPES_DIR) AGAINST ('" +
           escape(fullText) + "' IN BOOLEAN MODE)) AND " + condition + order + ") UNION ALL " +
           head + "(SELECT o.DUPES_DIR FROM DUPES_SEARCH_OTHER AS o) AND " + condition + order +
           ")" + order;
}

std::string sampleStatement(std::string_view trimmedMask, const std::vector<std::string>& runs,
                            uint64_t sampleRows, const LiteralEscaper& escape) {
    std::string statement = "SELECT COALESCE(SUM(" + searchCondition(trimmedMask, escape) + "), 0)";
    for (const std::string& run : runs) {
        statement += ", COALESCE(SUM(" + searchCondition(run, escape) + "), 0)";
    }
    return statement +
           " FROM (SELECT DUPES_DIR FROM DUPES ORDER BY DUPES_DATE DESC, DUPES_DIR DESC LIMIT " +
           std::to_string(sampleRows) + ") AS newest";
}

std::string boundedSearchStatement(std::string_view trimmedMask, int maxHits, double seconds,
                                   const LiteralEscaper& escape) {
    char limit[32];
    std::snprintf(limit, sizeof limit, "%.3f", seconds);
    return std::string("SET STATEMENT max_statement_time = ") + limit + " FOR " +
           searchStatement(trimmedMask, maxHits, escape);
}

std::optional<std::vector<std::string>> chooseIndexRuns(const std::vector<std::string>& runs,
                                                        uint64_t maskHits,
                                                        const std::vector<uint64_t>& runHits,
                                                        uint64_t sampleRows, uint64_t tableRows,
                                                        int maxHits, bool mustUseIndex) {
    if (runs.empty()) {
        return std::nullopt;
    }
    // Rows of the whole table, from the share among the sampled ones; none seen counts as
    // fewer than one.
    const double rows = static_cast<double>(std::max<uint64_t>(tableRows, 1));
    const double sample = static_cast<double>(std::max<uint64_t>(sampleRows, 1));
    auto estimate = [&](uint64_t hits) {
        return (static_cast<double>(hits) + 0.5) / sample * rows;
    };
    size_t rarest = 0;
    double phrasesCost = 0;
    for (size_t i = 0; i < runs.size(); ++i) {
        phrasesCost += kPhraseCost * estimate(runHits.at(i));
        if (runHits.at(i) < runHits.at(rarest)) {
            rarest = i;
        }
    }
    const double maskRows = estimate(maskHits);
    const double allCost = phrasesCost + kCandidateCost * maskRows;
    const double rarestCost = (kPhraseCost + kCandidateCost) * estimate(runHits.at(rarest));
    const double scannedRows = std::min(rows, static_cast<double>(maxHits) / maskRows * rows);
    if (!mustUseIndex && std::min(allCost, rarestCost) >= scannedRows) {
        return std::nullopt;
    }
    if (rarestCost < allCost) {
        return std::vector<std::string>{runs[rarest]};
    }
    return runs;
}

}  // namespace zembra
