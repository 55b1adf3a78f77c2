// Loading a release set and NFO files into DUPES and NFO_DATA: small imports in one
// transaction, large ones into a new table swapped in whole.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "dupe/database_connection.h"
#include "dupe/import_progress.h"
#include "dupe/release_lines.h"
#include "dupe/release_set.h"
#include "dupe/search_index.h"

namespace zembra {

// One import on a connection that may stream local data; a failure leaves DUPES as it was.
class ReleaseImporter {
  public:
    static constexpr unsigned kNoSuchTable = 1146;

    ReleaseImporter(DatabaseConnection& connection, const ConnectionOptions& options,
                    ImportProgress& progress)
        : connection_(connection), options_(options), progress_(progress) {}

    // After run(): whether the import has brought the search index up to date (a large import
    // builds it with its new table), and why it could not.
    bool searchIndexDone() const { return searchIndexDone_ || searchFailure_.has_value(); }

    const std::optional<std::string>& searchIndexFailure() const { return searchFailure_; }

    // More connections like this one, for the search index.
    AdminConnector connector() const;

    // Loads everything; returns the number of releases as the database holds them.
    // Merged names are reported on notes; with strict they fail the import.
    size_t run(ReleaseSet& releases, const std::vector<NfoFile>& nfos, bool strict,
               std::ostream& notes);

  private:
    // The tables an import makes beside DUPES; a killed import may leave them, the next one
    // removes them first.
    static constexpr const char* kScratchTable = "DUPES_import_lines";
    static constexpr const char* kNewTable = "DUPES_import";
    static constexpr const char* kOldTable = "DUPES_replaced";

    // One import at a time into a database: they share the scratch tables. The wait lets
    // the server notice that a killed import's connection has gone.
    void lock();

    void logged(bool on);

    void dropScratchTables();

    size_t importReleases(ReleaseSet& releases, const std::vector<NfoFile>& nfos, bool strict,
                          std::ostream& notes);

    // A build of the search index on a connection of its own, if the server has the engine; a
    // database without the index's state table is noted as the failure.
    std::unique_ptr<SearchIndexBuild> newSearchIndexBuild();

    // One change of the releases for the search index; returns the count it made. A database
    // without the index's tables has nothing to count.
    std::optional<std::string> countChange();

    // CREATE TRIGGER statements of the triggers of DUPES, in the order they run.
    std::vector<std::string> triggerDefinitions();

    // Loads the lines into the new table over several connections at once, each a range of
    // the order: the server spends its time finding each row's place, and the ranges go
    // into different parts of the table. With a search index build, the names go into its
    // tables as well (a failure there fails only that build). Returns how many lines met a
    // name already there.
    uint64_t loadNewTable(const ReleaseSet& releases, const SearchIndexBuild* search,
                          bool& searchLoaded);

    // How many connections work on the new table at once.
    static size_t workers(size_t lines);

    // Runs work(connection, part) for parts 0 to parts - 1, up to parts at once, on this
    // connection and connections of their own; after the first failure no further part
    // starts, and that failure is rethrown.
    void inParallel(size_t parts, const std::function<void(DatabaseConnection&, size_t)>& work);

    // Conditions on a key column that split it into ranges of about equal size, from names
    // of the import put in the server's own order, so that the ranges never overlap.
    std::vector<std::string> keyRanges(const ReleaseSet& releases, const std::string& column);

    static constexpr const char* kLoadFormat =
        "CHARACTER SET utf8mb4 FIELDS TERMINATED BY '\\t' ESCAPED BY '\\\\'"
        " LINES TERMINATED BY '\\n'";

    // Every line with its sequence number into the scratch table.
    void loadScratchTable(ReleaseSet& releases);

    // The scratch table's lines into table, in the order of its key, the later of equal
    // names last; returns how many met a row of the same name, stored or of this import.
    uint64_t insertScratchLines(const std::string& table);

    // After a LOAD DATA LOCAL, which skips a row whose name is taken: the number of rows
    // skipped so. Any other warning fails the import, as the row would differ from its line.
    static uint64_t onlyDuplicateWarnings(DatabaseConnection& connection, const std::string& what);

    // The first warnings of the last statement.
    std::string warnings() { return warnings(connection_); }
    static std::string warnings(DatabaseConnection& connection);

    void reportMerged(const std::vector<std::string>& merged, bool strict, std::ostream& notes);

    void importNfos(const std::vector<NfoFile>& nfos);

    static std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

    static std::string storedNote(const std::string& place, std::string_view name,
                                  std::string_view stored);

    // With the scratch table: names the database compares as equal to another of the
    // import, or to a stored release spelled otherwise (in DUPES as it was), one note each,
    // in the order of the lines; and the number of different names of the import. The server
    // itself decides what is equal.
    std::vector<std::string> mergedNames(ReleaseSet& releases, size_t& distinct);

    // With the new table holding exactly the import's lines: those whose stored release is
    // spelled otherwise, in the order of the lines.
    std::vector<std::string> storedSpellings(const ReleaseSet& releases);

    std::optional<ResultSet> query(const std::string& statement);

    // From the server's "Records: N  Duplicates: D  Warnings: W".
    uint64_t duplicatesOfLastInsert();

    std::string literal(std::string_view text) { return "'" + connection_.escape(text) + "'"; }

    void execute(const std::string& statement);

    DatabaseConnection& connection_;
    const ConnectionOptions& options_;
    ImportProgress& progress_;
    bool scratchUnlogged_ = false;
    bool storedSpellingsDiffer_ = false;
    bool searchIndexDone_ = false;
    std::optional<std::string> searchFailure_;
    std::unique_ptr<DatabaseConnection> searchConnection_;
};

}  // namespace zembra
