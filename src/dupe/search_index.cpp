#include "dupe/search_index.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "platform/parallel.h"
#include "platform/processors.h"
#include "zip/crc32.h"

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
constexpr const char* kOtherColumns =
    "DUPES_DATE DATE NULL, PRIMARY KEY (DUPES_DIR), KEY BY_DATE (DUPES_DATE, DUPES_DIR)";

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

void run(DatabaseConnection& admin, const std::string& statement) {
    if (!admin.execute(statement)) {
        throw SearchIndexError(admin.error());
    }
}

std::string value(DatabaseConnection& admin, const std::string& statement) {
    std::optional<std::string> text = singleValue(admin, statement);
    if (!text) {
        throw SearchIndexError(admin.errorCode() != 0 ? admin.error()
                                                      : "no answer to " + statement);
    }
    return *text;
}

bool mroongaServed(DatabaseConnection& admin) {
    const std::optional<std::string> engine = singleValue(
        admin, "SELECT SUPPORT FROM information_schema.ENGINES WHERE ENGINE = 'Mroonga'");
    return engine && (*engine == "YES" || *engine == "DEFAULT");
}

bool otherTableHasDates(DatabaseConnection& connection) {
    const std::optional<std::string> columns = singleValue(
        connection,
        "SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND "
        "TABLE_NAME = 'DUPES_SEARCH_OTHER' AND COLUMN_NAME = 'DUPES_DATE'");
    return columns && *columns == "1";
}

bool tableExists(DatabaseConnection& admin, const std::string& name) {
    return value(admin,
                 "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()"
                 " AND TABLE_NAME = '" +
                     name + "'") != "0";
}

// The names of the index's tables, those in use with suffix "", a build's with "_NEW", the
// ones it replaces with "_OLD".
std::vector<std::string> indexTables(const std::string& suffix) {
    std::vector<std::string> tables;
    for (int shard = 0; shard < kSearchShards; ++shard) {
        tables.push_back("DUPES_SEARCH" + suffix + "_" + std::to_string(shard));
    }
    tables.push_back("DUPES_SEARCH_OTHER" + suffix);
    return tables;
}

std::string commaList(const std::vector<std::string>& items) {
    std::string list;
    for (const std::string& item : items) {
        list += (list.empty() ? "" : ", ") + item;
    }
    return list;
}

// Whether a name of DUPES (the column) is one the index may answer for. Most names are plain
// ASCII, which a simpler pattern finds five times faster.
const std::string kPlainAscii = "CAST(DUPES_DIR AS BINARY) NOT REGEXP '[^\\\\x20-\\\\x7E]'";
const std::string kIndexable =
    "(" + kPlainAscii + " OR CAST(DUPES_DIR AS BINARY) REGEXP " + kIndexableName + ")";
const std::string kOtherCondition = "NOT " + kIndexable;

// The condition that a name of DUPES belongs in the given table of the index: by the CRC-32 of
// its bytes (those of the stored spelling, so that every import puts it in the same table).
std::string shardCondition(int shard) {
    return "CRC32(DUPES_DIR) % " + std::to_string(kSearchShards) + " = " + std::to_string(shard) +
           " AND " + kIndexable;
}

}  // namespace

std::string searchShardTable(int shard) {
    return "DUPES_SEARCH_" + std::to_string(shard);
}

int searchShardOf(std::string_view name) {
    return static_cast<int>(crc32(0, name.data(), name.size()) % kSearchShards);
}

std::string SearchIndexBuild::newTable(int shard) {
    return indexTables("_NEW").at(static_cast<size_t>(shard));
}

void SearchIndexBuild::recordOperations(bool on) {
    if (!on && !recordingOff_) {
        const std::optional<std::string> setting =
            singleValue(first_, "SELECT @@GLOBAL.mroonga_enable_operations_recording");
        recordingOff_ = setting && *setting == "1" &&
                        first_.execute("SET GLOBAL mroonga_enable_operations_recording = OFF");
    } else if (on && recordingOff_) {
        first_.execute("SET GLOBAL mroonga_enable_operations_recording = ON");
        recordingOff_ = false;
    }
}

bool SearchIndexBuild::supported(DatabaseConnection& admin) {
    if (!mroongaServed(admin)) {
        return false;
    }
    if (!tableExists(admin, "DUPES_INDEX_STATE")) {
        throw SearchIndexError(
            "the database has no table DUPES_INDEX_STATE (start it with the kit's "
            "scripts/dupe-db.sh, which adds it)");
    }
    return true;
}

SearchIndexBuild::SearchIndexBuild(DatabaseConnection& first, AdminConnector connector)
    : first_(first), connector_(std::move(connector)) {}

SearchIndexBuild::~SearchIndexBuild() {
    recordOperations(true);
    if (made_) {
        try {
            drop();
        } catch (const SearchIndexError&) {
            // The next build removes them.
        }
    }
}

void SearchIndexBuild::drop() {
    run(first_, "DROP TABLE IF EXISTS " + commaList(indexTables("_NEW")));
    made_ = false;
}

void SearchIndexBuild::inParallel(size_t tasks,
                                  const std::function<void(DatabaseConnection&, size_t)>& task) {
    // More than the processors would only make the tables wait for each other.
    const size_t workers = connector_ ? std::min(tasks, static_cast<size_t>(processorCount())) : 1;
    while (more_.size() + 1 < workers) {
        try {
            more_.push_back(connector_());
        } catch (const std::exception& error) {
            throw SearchIndexError(error.what());
        }
    }
    try {
        parallelFor(tasks, workers, [&](size_t worker, size_t i) {
            task(worker == 0 ? first_ : *more_[worker - 1], i);
        });
    } catch (const std::exception& error) {
        throw SearchIndexError(error.what());
    }
}

void SearchIndexBuild::makeTables() {
    drop();
    made_ = true;
    const std::vector<std::string> tables = indexTables("_NEW");
    for (int shard = 0; shard < kSearchShards; ++shard) {
        run(first_, "CREATE TABLE " + tables[shard] + " (" + kNameColumn +
                        ") ENGINE = Mroonga DEFAULT CHARSET = utf8mb4");
    }
    // The other names with their dates and an index newest first of their own, so that a
    // search reads them as the plain scan reads DUPES, stopping at the hit limit, and never
    // joins them to DUPES.
    run(first_, "CREATE TABLE " + tables.back() + " (" + kNameColumn + ", " + kOtherColumns +
                    ") ENGINE = InnoDB DEFAULT CHARSET = utf8mb4");
}

void SearchIndexBuild::fill(const std::string& table) {
    makeTables();
    // Filled first and indexed afterwards: building an index in one go is several times
    // faster than row by row.
    recordOperations(false);
    const std::vector<std::string> tables = indexTables("_NEW");
    inParallel(tables.size(), [&](DatabaseConnection& connection, size_t i) {
        const bool other = i + 1 == tables.size();
        run(connection, "INSERT INTO " + tables[i] + " SELECT DUPES_DIR" +
                            (other ? ", DUPES_DATE" : "") + " FROM " + table + " WHERE " +
                            (other ? kOtherCondition : shardCondition(static_cast<int>(i))));
    });
    recordOperations(true);
}

void SearchIndexBuild::create() {
    makeTables();
    recordOperations(false);
}

void SearchIndexBuild::sortOut(uint64_t names, const std::string& table) {
    recordOperations(true);
    const std::vector<std::string> tables = indexTables("_NEW");
    std::vector<uint64_t> counts(kSearchShards);
    inParallel(kSearchShards, [&](DatabaseConnection& connection, size_t shard) {
        const std::string& shardTable = tables[shard];
        std::optional<ResultSet> sums = connection.query(
            "SELECT COUNT(*), COALESCE(SUM(NOT " + kIndexable + "), 0), COALESCE(SUM(CRC32(" +
            "DUPES_DIR) % " + std::to_string(kSearchShards) + " <> " + std::to_string(shard) +
            "), 0) FROM " + shardTable);
        ResultSet::Row row;
        if (!sums || !sums->fetchRow(row) || row.size() != 3) {
            throw SearchIndexError(connection.error());
        }
        counts[shard] = std::stoull(row[0].value_or("0"));
        if (row[2] != "0") {
            throw SearchIndexError(shardTable + " holds names of other tables");
        }
        if (row[1] != "0") {
            // With their dates from the table they are names of.
            run(connection, "INSERT INTO " + tables.back() +
                                " SELECT t.DUPES_DIR, t.DUPES_DATE FROM (SELECT DUPES_DIR FROM " +
                                shardTable + " WHERE " + kOtherCondition + ") AS s JOIN " + table +
                                " AS t ON t.DUPES_DIR = s.DUPES_DIR");
            run(connection, "DELETE FROM " + shardTable + " WHERE " + kOtherCondition);
        }
    });
    uint64_t total = 0;
    for (uint64_t count : counts) {
        total += count;
    }
    if (total != names) {
        throw SearchIndexError("the search tables took " + std::to_string(total) + " of " +
                               std::to_string(names) + " names");
    }
}

void SearchIndexBuild::index() {
    const std::vector<std::string> tables = indexTables("_NEW");
    inParallel(kSearchShards, [&](DatabaseConnection& connection, size_t i) {
        run(connection, "ALTER TABLE " + tables[i] + " ADD " + kFullTextIndex);
    });
}

bool SearchIndexBuild::install(const std::string& version) {
    if (value(first_, "SELECT VERSION FROM DUPES_INDEX_STATE WHERE ID = 1") != version) {
        drop();
        return false;
    }
    const std::vector<std::string> fresh = indexTables("_NEW");
    const std::vector<std::string> inUse = indexTables("");
    const std::vector<std::string> old = indexTables("_OLD");
    std::string rowsStatement = "SELECT 0";
    for (const std::string& table : fresh) {
        rowsStatement += " + (SELECT COUNT(*) FROM " + table + ")";
    }
    const std::string rows = value(first_, rowsStatement);
    run(first_, "DROP TABLE IF EXISTS " + commaList(old));
    // One statement, so that a search sees either the old tables or the new ones.
    bool allInUse = true;
    for (const std::string& table : inUse) {
        allInUse = allInUse && tableExists(first_, table);
    }
    std::string renames;
    for (size_t i = 0; i < fresh.size(); ++i) {
        if (allInUse) {
            renames += (renames.empty() ? "" : ", ") + inUse[i] + " TO " + old[i];
        }
        renames += (renames.empty() ? "" : ", ") + fresh[i] + " TO " + inUse[i];
    }
    if (!allInUse) {
        run(first_, "DROP TABLE IF EXISTS " + commaList(inUse));
    }
    run(first_, "RENAME TABLE " + renames);
    made_ = false;
    // With them the single table of earlier versions, which searches no longer read.
    run(first_, "DROP TABLE IF EXISTS " + commaList(old) +
                    ", DUPES_SEARCH, DUPES_SEARCH_NEW, DUPES_SEARCH_OLD");
    // A change committed since the version was read leaves the versions apart, and the
    // searches scan until the next build.
    run(first_, "UPDATE DUPES_INDEX_STATE SET INDEXED_VERSION = " + version +
                    ", INDEXED_ROWS = " + rows + " WHERE ID = 1");
    return true;
}

std::optional<std::string> refreshSearchIndex(DatabaseConnection& admin,
                                              const AdminConnector& connector) {
    try {
        if (!SearchIndexBuild::supported(admin)) {
            return std::nullopt;
        }
        // A change of DUPES during the build shows as a new version; then it is built again.
        for (int attempt = 0; attempt < 3; ++attempt) {
            const std::string version =
                value(admin, "SELECT VERSION FROM DUPES_INDEX_STATE WHERE ID = 1");
            SearchIndexBuild build(admin, connector);
            build.fill("DUPES");
            build.index();
            if (build.install(version)) {
                return std::nullopt;
            }
        }
        return "the releases kept changing while the search index was built";
    } catch (const SearchIndexError& failure) {
        return std::string("the search index could not be built: ") + failure.what();
    }
}

std::optional<std::string> updateSearchIndex(DatabaseConnection& admin,
                                             const std::vector<std::string_view>& importedNames,
                                             const AdminConnector& connector) {
    // Beyond this many names, building it anew costs about as much.
    constexpr size_t kMostNamesAdded = 200'000;
    try {
        if (!mroongaServed(admin)) {
            return std::nullopt;
        }
        bool tablesThere = tableExists(admin, "DUPES_INDEX_STATE");
        for (const std::string& table : indexTables("")) {
            tablesThere = tablesThere && tableExists(admin, table);
        }
        // The other names' table of earlier versions lacks their dates: built anew.
        tablesThere = tablesThere && otherTableHasDates(admin);
        if (importedNames.size() > kMostNamesAdded || !tablesThere) {
            return refreshSearchIndex(admin, connector);
        }
        // One change since the build is the import's own: then the index lacks only its names.
        const std::string version =
            value(admin,
                  "SELECT IF(VERSION = INDEXED_VERSION + 1, VERSION, -1) FROM DUPES_INDEX_STATE "
                  "WHERE ID = 1");
        if (version == "-1") {
            return refreshSearchIndex(admin, connector);
        }
        // The stored spelling of each name (the import may have written another one), sorted
        // into the tables as a build does. A name added twice is harmless: it goes to the same
        // table, and the index only proposes candidates.
        constexpr size_t kBatchBytes = 1024 * 1024;
        std::string list;
        auto flush = [&] {
            if (list.empty()) {
                return;
            }
            for (int shard = 0; shard < kSearchShards; ++shard) {
                run(admin, "INSERT INTO " + searchShardTable(shard) +
                               " SELECT DUPES_DIR FROM DUPES WHERE DUPES_DIR IN (" + list +
                               ") AND " + shardCondition(shard));
            }
            // A name stored before takes the import's date.
            run(admin,
                "REPLACE INTO DUPES_SEARCH_OTHER SELECT DUPES_DIR, DUPES_DATE FROM DUPES WHERE "
                "DUPES_DIR IN (" +
                    list + ") AND " + kOtherCondition);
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
            return refreshSearchIndex(admin, connector);
        }
        return std::nullopt;
    } catch (const SearchIndexError& failure) {
        return std::string("the search index could not be brought up to date: ") + failure.what();
    }
}

SearchIndexState readSearchIndexState(DatabaseConnection& connection) {
    // The tables' engine reads as NULL when the server runs without the plugin. The other
    // names' count is the server's estimate: counting them would cost as much as reading
    // them. Without the state table the statement fails: there is no index then.
    std::string shards;
    for (int shard = 0; shard < kSearchShards; ++shard) {
        shards += (shard == 0 ? "'" : ", '") + searchShardTable(shard) + "'";
    }
    std::optional<ResultSet> result = connection.query(
        "SELECT (SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() "
        "AND ((TABLE_NAME IN (" +
        shards +
        ") AND ENGINE = 'Mroonga') OR (TABLE_NAME = 'DUPES_SEARCH_OTHER' AND ENGINE IS NOT "
        "NULL) OR (TABLE_NAME = 'DUPES_INDEX_STATE' AND ENGINE IS NOT NULL))), "
        // The other names' table of earlier versions, without their dates, is no index to use.
        "(SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND "
        "TABLE_NAME = 'DUPES_SEARCH_OTHER' AND COLUMN_NAME = 'DUPES_DATE'), "
        "(SELECT TABLE_ROWS FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND "
        "TABLE_NAME = 'DUPES_SEARCH_OTHER'), "
        "state.VERSION = state.INDEXED_VERSION, state.INDEXED_ROWS "
        "FROM (SELECT 1) AS one LEFT JOIN DUPES_INDEX_STATE AS state ON state.ID = 1");
    SearchIndexState state;
    ResultSet::Row row;
    if (!result) {
        if (connection.errorCode() >= 2000) {
            throw std::runtime_error(connection.error());
        }
        return state;
    }
    if (!result->fetchRow(row) || row.size() != 5) {
        return state;
    }
    state.present = row[0] == std::to_string(kSearchShards + 2) && row[1] == "1";
    state.fresh = state.present && row[3] == "1";
    state.rows = row[4] ? std::stoull(*row[4]) : 0;
    state.otherRows = row[2] ? std::stoull(*row[2]) : 0;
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
    // Each name is in one table, so no row comes twice.
    std::string statement;
    for (int shard = 0; shard < kSearchShards; ++shard) {
        statement += head + "(SELECT s.DUPES_DIR FROM " + searchShardTable(shard) +
                     " AS s WHERE MATCH (s.DUPES_DIR) AGAINST ('" + escape(fullText) +
                     "' IN BOOLEAN MODE)) AND " + condition + order + ") UNION ALL ";
    }
    // The other names are read as the scan reads DUPES, newest first along their own index.
    return statement + "(SELECT DUPES_DATE, DUPES_DIR FROM DUPES_SEARCH_OTHER WHERE " + condition +
           order + ")" + order;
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

std::string boundedSearchStatement(std::string_view trimmedMask, int maxHits, uint64_t rows,
                                   const LiteralEscaper& escape) {
    return searchStatement(trimmedMask, maxHits, escape) + " ROWS EXAMINED " + std::to_string(rows);
}

bool indexMayCostLess(uint64_t windowHits, uint64_t windowRows, uint64_t tableRows,
                      uint64_t otherRows, int maxHits) {
    const double rows = static_cast<double>(std::max<uint64_t>(tableRows, 1));
    const double window = static_cast<double>(std::max<uint64_t>(windowRows, 1));
    const double hits = static_cast<double>(windowHits);
    const double scannedRows =
        windowHits == 0 ? rows : std::min(rows, static_cast<double>(maxHits) * window / hits);
    // The index reads the other names and fetches every row meeting the mask, whatever its
    // phrases cost on top.
    const double indexFloor =
        static_cast<double>(otherRows) + kCandidateCost * (hits + 0.5) / window * rows;
    return indexFloor < scannedRows;
}

std::optional<std::vector<std::string>> chooseIndexRuns(
    const std::vector<std::string>& runs, uint64_t maskHits, const std::vector<uint64_t>& runHits,
    uint64_t sampleRows, uint64_t tableRows, uint64_t otherRows, int maxHits, bool mustUseIndex) {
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
    // Every indexed search also reads the other names, as the scan reads rows (a rare mask:
    // all of them).
    const double otherCost = static_cast<double>(otherRows);
    const double allCost = phrasesCost + kCandidateCost * maskRows + otherCost;
    const double rarestCost =
        (kPhraseCost + kCandidateCost) * estimate(runHits.at(rarest)) + otherCost;
    // A mask none of the sampled rows meets has its share guessed from its runs' as if they
    // came together by chance: two common words still end the scan early, while a run the
    // sample never saw makes it a new name, for which the scan reads the whole table.
    double maskShare = (static_cast<double>(maskHits) + 0.5) / sample;
    if (maskHits == 0) {
        maskShare = 1;
        for (uint64_t hits : runHits) {
            maskShare *= static_cast<double>(hits) / sample;
        }
    }
    const double scannedRows =
        maskShare <= 0 ? rows : std::min(rows, static_cast<double>(maxHits) / maskShare);
    if (!mustUseIndex && std::min(allCost, rarestCost) >= scannedRows) {
        return std::nullopt;
    }
    if (rarestCost < allCost) {
        return std::vector<std::string>{runs[rarest]};
    }
    return runs;
}

}  // namespace zembra
