/*
 * Brings releases and NFO files into the database, either into DUPES in place or through a new
 * table swapped in for it. run takes the lock and clears the working tables, and importReleases
 * picks the way by size and engine. Both ways turn to the scratch table's exact comparison when
 * names clash. Failures reach run as exceptions, and it rolls back and drops the working tables;
 * trouble with the search index is mostly kept in searchFailure_ and lets the import go on.
 */
#include "dupe/release_import.h"

#include <algorithm>
#include <atomic>
#include <span>
#include <sstream>
#include <thread>

#include "dupe/import_streams.h"
#include "platform/parallel.h"
#include "platform/processors.h"

namespace zembra {
namespace {

// An import of at least this many lines, and at least a quarter of the stored rows, builds
// a new table; a smaller one changes DUPES in one transaction.
constexpr uint64_t kRebuildLines = 100'000;
// A new table is loaded over up to this many connections, each taking at least so many lines.
constexpr unsigned kMaxLoaders = 4;
constexpr size_t kLinesPerLoader = 50'000;

// The secondary indexes of a table as its own definition states them ("KEY `A` (...)",
// "FULLTEXT KEY `B` (...) COMMENT ..."): unique ones stay, as they decide what goes in.
struct IndexDefinition {
    std::string name;
    std::string definition;
};

// Reads SHOW CREATE TABLE line by line, without the indent and the closing comma. The name keeps
// its backquotes, ready for DROP INDEX. PRIMARY KEY and UNIQUE KEY lines begin otherwise and are
// passed over, so these keys still catch duplicates during the load.
std::vector<IndexDefinition> secondaryIndexes(const std::string& createTable) {
    std::vector<IndexDefinition> indexes;
    std::istringstream lines(createTable);
    std::string line;
    while (std::getline(lines, line)) {
        std::string_view text = line;
        while (!text.empty() && text.front() == ' ') {
            text.remove_prefix(1);
        }
        if (text.ends_with(',')) {
            text.remove_suffix(1);
        }
        if (!(text.starts_with("KEY `") || text.starts_with("FULLTEXT KEY `") ||
              text.starts_with("SPATIAL KEY `"))) {
            continue;
        }
        const size_t open = text.find('`');
        const size_t close = text.find('`', open + 1);
        if (close == std::string_view::npos) {
            throw ImportError("cannot read the index definition \"" + std::string(text) + "\"");
        }
        indexes.push_back({std::string(text.substr(open, close - open + 1)), std::string(text)});
    }
    return indexes;
}

}  // namespace

// Returns how many distinct releases went in, or 0 for an import of NFO files alone, which needs
// no scratch tables.
size_t ReleaseImporter::run(ReleaseSet& releases, const std::vector<NfoFile>& nfos, bool strict,
                            std::ostream& notes) {
    lock();
    if (releases.records().empty()) {
        execute("START TRANSACTION");
        try {
            importNfos(nfos);
            execute("COMMIT");
        } catch (...) {
            connection_.execute("ROLLBACK");
            throw;
        }
        return 0;
    }
    try {
        // Tables left by a run that was cut off would make CREATE TABLE fail.
        dropScratchTables();
        const size_t imported = importReleases(releases, nfos, strict, notes);
        dropScratchTables();
        return imported;
    } catch (...) {
        progress_.finish(false);
        // Comes before the tables are dropped, as DROP TABLE commits an open transaction in MySQL
        // and would keep half an import.
        connection_.execute("ROLLBACK");
        dropScratchTables();
        throw;
    }
}

void ReleaseImporter::lock() {
    std::optional<ResultSet> locked =
        query("SELECT GET_LOCK(CONCAT('zembra-dupe-import.', DATABASE()), 30)");
    ResultSet::Row row;
    // GET_LOCK gives 1 when the lock is taken, 0 after the wait and NULL on an error; the last two
    // are both refused here. The lock belongs to the session and holds until connection_ closes.
    if (!locked->fetchRow(row) || row[0] != "1") {
        throw ImportError("another import into this database is running (waited 30 s)");
    }
    // The scratch table of the lines never reaches a replica: the rows it gives are
    // logged as rows where they go in. Without the right to choose that, everything is
    // logged, which a replica takes as well.
    scratchUnlogged_ = connection_.execute("SET SESSION binlog_format = 'ROW'");
    connection_.execute("SET SESSION sort_buffer_size = 268435456");
}

void ReleaseImporter::logged(bool on) {
    if (scratchUnlogged_) {
        execute(on ? "SET SESSION sql_log_bin = 1" : "SET SESSION sql_log_bin = 0");
    }
}

// Goes through connection_.execute, whose failure is a return value, since run calls this while
// handling an exception and a throw here would hide the first error.
void ReleaseImporter::dropScratchTables() {
    if (scratchUnlogged_) {
        connection_.execute("SET SESSION sql_log_bin = 0");
    }
    connection_.execute(std::string("DROP TABLE IF EXISTS ") + kScratchTable);
    if (scratchUnlogged_) {
        connection_.execute("SET SESSION sql_log_bin = 1");
    }
    // One at a time: one that cannot go must not keep the other.
    connection_.execute(std::string("DROP TABLE IF EXISTS ") + kNewTable);
    connection_.execute(std::string("DROP TABLE IF EXISTS ") + kOldTable);
}

size_t ReleaseImporter::importReleases(ReleaseSet& releases, const std::vector<NfoFile>& nfos,
                                       bool strict, std::ostream& notes) {
    const uint64_t lines = releases.records().size();
    // TABLE_ROWS is an estimate for InnoDB, good enough to weigh the sizes but not to tell an
    // empty table, hence the EXISTS.
    std::optional<ResultSet> table = query(
        "SELECT ENGINE, TABLE_ROWS, EXISTS (SELECT 1 FROM DUPES) FROM information_schema.TABLES"
        " WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'DUPES'");
    ResultSet::Row row;
    if (!table->fetchRow(row)) {
        throw ImportError("the database has no table DUPES");
    }
    // With InnoDB, 100'000 lines against 400'000 stored rows rebuild the table, as 100'000 * 4
    // reaches them; against 400'001 they go in place.
    const uint64_t stored = std::stoull(row[1].value_or("0"));
    const bool storedAny = row[2] == "1";
    // Only InnoDB takes back a transaction of many rows; a large import is faster into
    // a table of its own.
    const bool rebuild = row[0] != "InnoDB" || (lines >= kRebuildLines && lines * 4 >= stored);
    size_t imported = lines;
    if (!rebuild) {
        // Each statement's result is looked at, so nothing goes in twice.
        loadScratchTable(releases);
        execute("START TRANSACTION");
        progress_.begin("putting the releases into the table");
        // A count above 0 may come from nothing more than stored releases with a new date, so the
        // notes can turn out empty. mergedNames also sets imported to the number of distinct
        // names.
        if (insertScratchLines("DUPES") > 0) {
            // The names are compared with the table as it was.
            execute("ROLLBACK");
            reportMerged(mergedNames(releases, imported), strict, notes);
            execute("START TRANSACTION");
            progress_.begin("putting the releases into the table");
            insertScratchLines("DUPES");
        }
        progress_.begin("storing the NFO files");
        importNfos(nfos);
        // Done before the COMMIT, so that a failure to count takes the rows back too.
        countChange();
        execute("COMMIT");
        progress_.finish();
        return imported;
    }

    std::optional<ResultSet> create = query("SHOW CREATE TABLE DUPES");
    if (!create->fetchRow(row) || row.size() < 2 || !row[1]) {
        throw ImportError("the database did not show the table DUPES");
    }
    const std::vector<IndexDefinition> indexes = secondaryIndexes(*row[1]);
    // LIKE copies the columns and indexes but neither rows nor triggers. The secondary indexes
    // come off here and go back on once the rows are in, so the load does not have to keep them up
    // row by row.
    execute(std::string("CREATE TABLE ") + kNewTable + " LIKE DUPES");
    std::string drop;
    for (const IndexDefinition& index : indexes) {
        drop += (drop.empty() ? "" : ", ") + std::string("DROP INDEX ") + index.name;
    }
    if (!drop.empty()) {
        execute(std::string("ALTER TABLE ") + kNewTable + " " + drop);
    }

    // Into an empty table, the names go into the search index's new tables at the same
    // time, from memory.
    std::unique_ptr<SearchIndexBuild> search;
    if (!storedAny) {
        search = newSearchIndexBuild();
        if (search) {
            search->create();
        }
    }
    bool searchLoaded = false;
    // Counts the lines skipped over a key already there. Which of two clashing lines got in
    // depends on how the parallel loads ran, so a single skip makes the table's content a matter
    // of chance and the exact way below starts afresh.
    const uint64_t taken = loadNewTable(releases, search.get(), searchLoaded);
    if (taken > 0 || !searchLoaded) {
        // Then it takes its names from the table.
        search.reset();
    }
    if (taken > 0) {
        // Names the database takes for one: the exact way, which keeps the first
        // spelling and the last date, and says which lines they are.
        execute(std::string("TRUNCATE TABLE ") + kNewTable);
        loadScratchTable(releases);
        reportMerged(mergedNames(releases, imported), strict, notes);
        progress_.begin("putting the releases into the table");
        insertScratchLines(kNewTable);
    } else if (storedAny) {
        progress_.begin("comparing the names with the stored ones");
        reportMerged(storedSpellings(releases), strict, notes);
    }
    if (storedAny) {
        // Stored releases the import does not name stay; those it names keep their
        // stored spelling and take the import's date.
        progress_.begin("adding the other stored releases");
        const std::vector<std::string> ranges = keyRanges(releases, "DUPES_DIR");
        inParallel(ranges.size(), [&](DatabaseConnection& connection, size_t part) {
            // IGNORE leaves out a stored row whose name the new table already has, so the import's
            // date wins. The UPDATE below then puts the stored spelling back, which is the same
            // key to the server.
            if (!connection.execute(std::string("INSERT IGNORE INTO ") + kNewTable +
                                    " SELECT * FROM DUPES WHERE " + ranges[part])) {
                throw ImportError("the database refused the import: " + connection.error());
            }
        });
        if (storedSpellingsDiffer_) {
            execute(std::string("UPDATE ") + kNewTable +
                    " AS n JOIN DUPES AS d ON d.DUPES_DIR = n.DUPES_DIR"
                    " SET n.DUPES_DIR = d.DUPES_DIR"
                    " WHERE CAST(d.DUPES_DIR AS BINARY) <> CAST(n.DUPES_DIR AS BINARY)");
        }
    }

    bool searchFilled = false;
    if (search) {
        try {
            progress_.begin("sorting out the search index");
            search->sortOut(lines, kNewTable);
            searchFilled = true;
        } catch (const std::exception&) {
            // Once more from the table, which says why if it fails again.
            search.reset();
        }
    }
    // Otherwise the search index comes from the new table, whose names are copied before
    // its other indexes are built, as reading the table would hold up the end of their
    // build.
    if (!searchFilled) {
        search = newSearchIndexBuild();
        if (search) {
            progress_.begin("filling the search index");
            try {
                search->fill(kNewTable);
            } catch (const std::exception& error) {
                searchFailure_ =
                    std::string("the search index could not be built: ") + error.what();
                search.reset();
            }
        }
    }
    // Then each index is built from its own tables, at the same time.
    std::string add;
    for (const IndexDefinition& index : indexes) {
        add += (add.empty() ? "" : ", ") + std::string("ADD ") + index.definition;
    }
    {
        std::thread searchIndexing;
        // Declared after the thread and so destroyed before it: it waits for the index build also
        // when the ALTER TABLE below throws, as destroying a thread still joinable ends the
        // program.
        const struct Join {
            std::thread& thread;
            ~Join() {
                if (thread.joinable()) {
                    thread.join();
                }
            }
        } join{searchIndexing};
        if (search) {
            searchIndexing = std::thread([&] {
                try {
                    search->index();
                } catch (const std::exception& error) {
                    searchFailure_ =
                        std::string("the search index could not be built: ") + error.what();
                }
            });
        }
        progress_.begin(search ? "building the indexes and the search index"
                               : "building the indexes");
        if (!add.empty()) {
            execute(std::string("ALTER TABLE ") + kNewTable + " " + add);
        }
    }
    // Looked at past the block that joins the thread, which may have written it.
    if (searchFailure_) {
        search.reset();
    }
    // The triggers of DUPES go with the old table; they are made again on the new one.
    const std::vector<std::string> triggers = triggerDefinitions();
    progress_.begin("storing the NFO files and swapping the tables");
    execute("START TRANSACTION");
    importNfos(nfos);
    execute("COMMIT");
    // Counted before the swap, so that no search trusts the index built for the old table,
    // and after it, so that no index built in between counts as current.
    countChange();
    execute(std::string("RENAME TABLE DUPES TO ") + kOldTable + ", " + kNewTable + " TO DUPES");
    const std::optional<std::string> version = countChange();
    if (!triggers.empty()) {
        // Trigger names are unique in a schema and moved along with the old table, so it has to go
        // before they can be made again. Without triggers, run drops it at the end.
        execute(std::string("DROP TABLE ") + kOldTable);
        for (const std::string& trigger : triggers) {
            if (!connection_.execute(trigger)) {
                throw ImportError(
                    "the releases went in, but a trigger of DUPES could not be "
                    "made again: " +
                    connection_.error() + " (" + trigger + ")");
            }
        }
    }
    if (search && version) {
        progress_.begin("putting the search index in use");
        try {
            // Not when DUPES has changed since the swap: then it is built anew.
            searchIndexDone_ = search->install(*version);
        } catch (const std::exception& error) {
            searchFailure_ = std::string("the search index could not be built: ") + error.what();
        }
    }
    progress_.finish();
    return imported;
}

// Adds one to the count of changes and returns the new value, or nothing when the table or its row
// is missing. LAST_INSERT_ID with an argument keeps the value for this session: from 7 the UPDATE
// stores 8 and the SELECT gives 8, even if another session has counted on to 9 by then.
std::optional<std::string> ReleaseImporter::countChange() {
    if (!connection_.execute("UPDATE DUPES_INDEX_STATE SET VERSION = LAST_INSERT_ID(VERSION + "
                             "1) WHERE ID = 1")) {
        if (connection_.errorCode() != kNoSuchTable) {
            throw ImportError("the database refused the import: " + connection_.error());
        }
        return std::nullopt;
    }
    if (connection_.affectedRows() != 1) {
        return std::nullopt;
    }
    ResultSet::Row row;
    if (!query("SELECT LAST_INSERT_ID()")->fetchRow(row) || !row.at(0)) {
        throw ImportError("the database did not say the count of changes");
    }
    return row[0];
}

// The order by event, timing and place lets the triggers be made again in the order they fire. The
// names are read out in full before the first SHOW CREATE TRIGGER goes over the same connection.
std::vector<std::string> ReleaseImporter::triggerDefinitions() {
    std::vector<std::string> names;
    std::optional<ResultSet> list = query(
        "SELECT TRIGGER_NAME FROM information_schema.TRIGGERS"
        " WHERE EVENT_OBJECT_SCHEMA = DATABASE() AND EVENT_OBJECT_TABLE = 'DUPES'"
        " ORDER BY EVENT_MANIPULATION, ACTION_TIMING, ACTION_ORDER");
    ResultSet::Row row;
    while (list->fetchRow(row)) {
        names.push_back(row[0].value_or(""));
    }
    std::vector<std::string> definitions;
    for (std::string& name : names) {
        // Doubles a backquote inside the name, so that it does not end the quoting; at moves on by
        // 2 past the pair, or the loop would find the same one for ever.
        for (size_t at = 0; (at = name.find('`', at)) != std::string::npos; at += 2) {
            name.insert(at, 1, '`');
        }
        std::optional<ResultSet> shown = query("SHOW CREATE TRIGGER `" + name + "`");
        // Trigger, sql_mode, SQL Original Statement, ...
        if (!shown->fetchRow(row) || row.size() < 3 || !row[2]) {
            throw ImportError("the database did not show the trigger " + name);
        }
        definitions.push_back(*row[2]);
    }
    return definitions;
}

// Loads kNewTable over several connections and returns the number of lines skipped. With a search
// build, its shard tables fill at the same time from the same records; searchLoaded is true only
// if each of them took its names without a warning, and a failure there does not stop the import.
uint64_t ReleaseImporter::loadNewTable(const ReleaseSet& releases, const SearchIndexBuild* search,
                                       bool& searchLoaded) {
    progress_.begin("loading the releases in order");
    const std::vector<ReleaseRecord>& records = releases.records();
    const size_t parts = workers(records.size());
    struct Part {
        std::unique_ptr<DatabaseConnection> own;
        DatabaseConnection* connection = nullptr;
        std::span<const ReleaseRecord> records;
        uint64_t skipped = 0;
        std::exception_ptr failure;
    };
    std::vector<Part> work(parts);
    for (size_t i = 0; i < parts; ++i) {
        // Both ends are rounded down by the same formula, so the parts meet without gap or
        // overlap: 200'003 records in 4 parts start at 0, 50'000, 100'001 and 150'002.
        work[i].records = std::span(records).subspan(
            records.size() * i / parts,
            records.size() * (i + 1) / parts - records.size() * i / parts);
        if (i == 0) {
            work[i].connection = &connection_;
            continue;
        }
        work[i].own = std::make_unique<DatabaseConnection>();
        if (!work[i].own->open(options_)) {
            throw ImportError("cannot connect to the database: " + work[i].own->error());
        }
        if (scratchUnlogged_) {
            work[i].own->execute("SET SESSION binlog_format = 'ROW'");
        }
        work[i].connection = work[i].own.get();
    }
    std::atomic<size_t> sent{0};
    auto load = [&](Part& part) {
        try {
            ReleaseStream stream(part.records, false, sent, records.size(), progress_);
            if (!part.connection->loadLocalData(
                    std::string("LOAD DATA LOCAL INFILE 'releases' INTO TABLE ") + kNewTable + " " +
                        kLoadFormat + " (DUPES_DIR, DUPES_DATE)",
                    stream)) {
                throw ImportError("the database refused the import: " + part.connection->error());
            }
            // Must follow the load directly, as the server's note and warnings are those of the
            // connection's last statement.
            part.skipped = onlyDuplicateWarnings(*part.connection, "the releases");
        } catch (...) {
            // An exception leaving a thread would end the program, so it is kept here until all
            // the threads are joined.
            part.failure = std::current_exception();
        }
    };
    std::vector<std::unique_ptr<DatabaseConnection>> searchConnections;
    // The elements are char because vector<bool> packs its values into shared bytes, and the
    // threads write theirs at the same time. With no search connections the zeros stay, and
    // searchLoaded comes out false.
    std::vector<char> shardLoaded(kSearchShards, 0);
    try {
        for (int shard = 0; search && shard < kSearchShards; ++shard) {
            searchConnections.push_back(connector()());
        }
    } catch (const std::exception&) {
        searchConnections.clear();
    }
    // A load that fails leaves the search index to be built from the table.
    auto loadShard = [&](int shard) {
        try {
            ShardNameStream stream(records, shard);
            DatabaseConnection& connection = *searchConnections[shard];
            shardLoaded[shard] =
                connection.loadLocalData(std::string("LOAD DATA LOCAL INFILE 'names' INTO TABLE ") +
                                             SearchIndexBuild::newTable(shard) + " " + kLoadFormat +
                                             " (DUPES_DIR)",
                                         stream) &&
                connection.warningCount() == 0;
        } catch (const std::exception&) {
            shardLoaded[shard] = 0;
        }
    };
    std::vector<std::thread> threads;
    for (size_t i = 1; i < parts; ++i) {
        threads.emplace_back(load, std::ref(work[i]));
    }
    for (size_t shard = 0; shard < searchConnections.size(); ++shard) {
        threads.emplace_back(loadShard, static_cast<int>(shard));
    }
    load(work[0]);
    for (std::thread& thread : threads) {
        thread.join();
    }
    searchLoaded = std::all_of(shardLoaded.begin(), shardLoaded.end(),
                               [](char loaded) { return loaded != 0; });
    uint64_t skipped = 0;
    for (Part& part : work) {
        if (part.failure) {
            std::rethrow_exception(part.failure);
        }
        skipped += part.skipped;
    }
    return skipped;
}

// One worker for every 50'000 lines, at least 1 and at most half the processors, with 4 as the
// ceiling: 120'000 lines on 16 processors give 2, a million give 4, and on 2 processors it is 1
// for either.
size_t ReleaseImporter::workers(size_t lines) {
    return std::clamp<size_t>(
        lines / kLinesPerLoader, 1,
        std::clamp(static_cast<unsigned>(processorCount()) / 2, 1u, kMaxLoaders));
}

// Gives each worker a connection to itself, since a connection carries one statement at a time.
// They are opened before the work starts, so a failed connect stops the import before any part has
// begun.
void ReleaseImporter::inParallel(size_t parts,
                                 const std::function<void(DatabaseConnection&, size_t)>& work) {
    std::vector<std::unique_ptr<DatabaseConnection>> own;
    for (size_t i = 1; i < parts; ++i) {
        own.push_back(std::make_unique<DatabaseConnection>());
        if (!own.back()->open(options_)) {
            throw ImportError("cannot connect to the database: " + own.back()->error());
        }
        if (scratchUnlogged_) {
            own.back()->execute("SET SESSION binlog_format = 'ROW'");
        }
    }
    parallelFor(parts, parts, [&](size_t worker, size_t part) {
        work(worker == 0 ? connection_ : *own[worker - 1], part);
    });
}

// Cuts the names into ranges that together cover the whole table, one for each call of
// inParallel's work. kNewTable must hold the import already, as the bounds are read from it.
std::vector<std::string> ReleaseImporter::keyRanges(const ReleaseSet& releases,
                                                    const std::string& column) {
    const std::vector<ReleaseRecord>& records = releases.records();
    const size_t parts = workers(records.size());
    if (parts == 1) {
        return {"TRUE"};
    }
    std::string names;
    for (size_t i = 1; i < parts; ++i) {
        names +=
            (names.empty() ? "" : ", ") + literal(records[records.size() * i / parts].nameView());
    }
    // The server sorts the bounds, as its collation and not the set's order decides what "less"
    // means in the ranges. Names it takes for one come back once, which only makes fewer ranges.
    std::optional<ResultSet> sorted =
        query(std::string("SELECT DISTINCT DUPES_DIR FROM ") + kNewTable + " WHERE DUPES_DIR IN (" +
              names + ") ORDER BY DUPES_DIR");
    std::vector<std::string> bounds;
    ResultSet::Row row;
    while (sorted->fetchRow(row)) {
        bounds.push_back(literal(row[0].value_or("")));
    }
    std::vector<std::string> ranges;
    // The ranges are half-open, so a name falls into exactly one: bounds b and m give "< b", ">= b
    // AND < m" and ">= m". No bounds at all give TRUE.
    for (size_t i = 0; i <= bounds.size(); ++i) {
        std::string range;
        if (i > 0) {
            range = column + " >= " + bounds[i - 1];
        }
        if (i < bounds.size()) {
            range += (range.empty() ? "" : " AND ") + column + " < " + bounds[i];
        }
        ranges.push_back(range.empty() ? "TRUE" : range);
    }
    return ranges;
}

// Called outside a transaction, as CREATE TABLE would commit it. A throw in here leaves logging
// off; dropScratchTables, called by run, turns it on again.
void ReleaseImporter::loadScratchTable(ReleaseSet& releases) {
    logged(false);
    // No index: the lines go in as they come, and are sorted once on the way out. The
    // columns are those of DUPES, so the name is held and compared exactly as there.
    execute(std::string("CREATE TABLE ") + kScratchTable +
            " (SEQ INT UNSIGNED NOT NULL DEFAULT 0) ENGINE = MyISAM"
            " SELECT DUPES_DIR AS NAME, DUPES_DATE AS DATE FROM DUPES WHERE FALSE");
    progress_.begin("sending the releases");
    std::atomic<size_t> sent{0};
    ReleaseStream stream(releases.records(), true, sent, releases.records().size(), progress_);
    if (!connection_.loadLocalData(std::string("LOAD DATA LOCAL INFILE 'releases' INTO TABLE ") +
                                       kScratchTable + " " + kLoadFormat + " (SEQ, NAME, DATE)",
                                   stream)) {
        throw ImportError("the database refused the import: " + connection_.error());
    }
    if (connection_.warningCount() > 0) {
        throw ImportError("the database changed the releases on the way in: " + warnings());
    }
    if (connection_.affectedRows() != releases.records().size()) {
        throw ImportError("the database took " + std::to_string(connection_.affectedRows()) +
                          " of " + std::to_string(releases.records().size()) + " lines");
    }
    logged(true);
    progress_.finish();
}

// The ORDER BY brings names equal to the server together in line order: the first inserts its
// spelling, the later ones only change the date. If the collation ignores case, SEQ 3 "Foo" and
// SEQ 9 "foo" leave Foo with the date of SEQ 9.
uint64_t ReleaseImporter::insertScratchLines(const std::string& table) {
    execute("INSERT INTO " + table + " (DUPES_DIR, DUPES_DATE) SELECT NAME, DATE FROM " +
            kScratchTable +
            " ORDER BY NAME, SEQ ON DUPLICATE KEY UPDATE DUPES_DATE = VALUES(DUPES_DATE)");
    if (connection_.warningCount() > 0) {
        throw ImportError("the database changed the releases on the way in: " + warnings());
    }
    return duplicatesOfLastInsert();
}

// LOAD DATA LOCAL skips a duplicate key with a warning instead of failing. The caller gets the
// number of such lines to deal with; a warning of another kind among those read means altered data
// and throws.
uint64_t ReleaseImporter::onlyDuplicateWarnings(DatabaseConnection& connection,
                                                const std::string& what) {
    const std::string info = connection.info();
    const size_t at = info.find("Skipped: ");
    if (at == std::string::npos) {
        throw ImportError("the database did not say how the rows went in: \"" + info + "\"");
    }
    // Starts past the 9 characters of the label: "Skipped: 2  Warnings: 2" gives 2, as stoull
    // stops at the space.
    const uint64_t skipped = std::stoull(info.substr(at + 9));
    const unsigned count = connection.warningCount();
    if (count == 0) {
        return skipped;
    }
    std::optional<ResultSet> list = connection.query("SHOW WARNINGS LIMIT 20");
    ResultSet::Row row;
    bool onlyDuplicates = skipped == count && list;
    while (list && list->fetchRow(row)) {
        // The second column is the code, and 1062 is MySQL's number for a duplicate entry.
        onlyDuplicates = onlyDuplicates && row.size() >= 2 && row[1] == "1062";
    }
    if (!onlyDuplicates) {
        throw ImportError("the database changed " + what +
                          " on the way in: " + warnings(connection));
    }
    return skipped;
}

std::string ReleaseImporter::warnings(DatabaseConnection& connection) {
    std::string reasons;
    if (std::optional<ResultSet> list = connection.query("SHOW WARNINGS LIMIT 3")) {
        ResultSet::Row row;
        while (list->fetchRow(row)) {
            reasons += (reasons.empty() ? "" : "; ") + row.back().value_or("");
        }
    }
    return reasons.empty() ? "no reason given" : reasons;
}

void ReleaseImporter::importNfos(const std::vector<NfoFile>& nfos) {
    for (const NfoFile& nfo : nfos) {
        execute("INSERT INTO NFO_DATA (NFO_DATA_DIR, NFO_DATA_INFO) VALUES (" + literal(nfo.name) +
                ", " + literal(nfo.text) +
                ") ON DUPLICATE KEY UPDATE NFO_DATA_INFO = VALUES(NFO_DATA_INFO)");
    }
}

// Never returns an empty optional, so callers use the result unchecked. It serves connection_
// only; parallel work has to check its own connection.
std::optional<ResultSet> ReleaseImporter::query(const std::string& statement) {
    std::optional<ResultSet> result = connection_.query(statement);
    if (!result) {
        throw ImportError("the database refused the import: " + connection_.error());
    }
    return result;
}

// To be called right after the INSERT, as the next statement replaces the server's note.
uint64_t ReleaseImporter::duplicatesOfLastInsert() {
    const std::string info = connection_.info();
    if (info.empty()) {
        // A single row gives no note: 1 row changed is an insert, 2 or 0 an update.
        return connection_.affectedRows() == 1 ? 0 : 1;
    }
    const size_t at = info.find("Duplicates: ");
    if (at == std::string::npos) {
        throw ImportError("the database did not say how the rows went in: \"" + info + "\"");
    }
    return std::stoull(info.substr(at + 12));
}

void ReleaseImporter::execute(const std::string& statement) {
    if (!connection_.execute(statement)) {
        throw ImportError("the database refused the import: " + connection_.error());
    }
}

}  // namespace zembra
