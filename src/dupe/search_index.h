#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "dupe/database_connection.h"
#include "dupe/dupe_query.h"

namespace zembra {

// The search index of a kit's dupe database: a bigram full-text index (Mroonga) that finds the
// candidate rows of a search, on which the search's own LIKE conditions and order then run, so
// that the result is exactly the plain scan's.
//
// Tables beside DUPES:
//   DUPES_SEARCH_0 ... DUPES_SEARCH_7
//                       Mroonga, the names made only of characters whose matching the index
//                       is known to follow (printable ASCII, Latin-1 and Latin Extended-A
//                       letters), each with the full-text index DUPES_NGRAM. A name's CRC-32
//                       decides its table, so that one name is always in the same one; the
//                       tables are built at the same time, each on a connection of its own
//                       (one index takes over five minutes for 20,000,000 names).
//   DUPES_SEARCH_OTHER  InnoDB, every other name with its date, indexed newest first as DUPES
//                       is; a search reads them with its own conditions, as the scan reads
//                       DUPES, without joining them to DUPES.
//   DUPES_INDEX_STATE   InnoDB, one row: VERSION counts the changes of DUPES (its triggers, and
//                       the import tool once per import), INDEXED_VERSION the change the index
//                       was built at, INDEXED_ROWS the rows it holds. The index is used only
//                       while both versions agree.
inline constexpr int kSearchShards = 8;
// "DUPES_SEARCH_<shard>".
std::string searchShardTable(int shard);
// The table of a name as stored (its bytes' CRC-32, as the server's CRC32() reckons it).
int searchShardOf(std::string_view name);

// Opens another administrator connection to the dupe database, for work done at the same time;
// throws std::runtime_error with the reason when it cannot.
using AdminConnector = std::function<std::unique_ptr<DatabaseConnection>()>;

// A new index built beside the one in use, then put in use in its place. The new tables are
// dropped again unless installed, also after a failure, so a search never meets a half-built
// index. Failures throw SearchIndexError with the server's reason.
class SearchIndexError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};
class SearchIndexBuild {
  public:
    // Whether the server can hold the index: the Mroonga engine is loaded (throws when the
    // database then lacks DUPES_INDEX_STATE).
    static bool supported(DatabaseConnection& admin);

    // The work goes to first and, with a connector, to as many more connections as there are
    // tables to work on at once (none: one table after another on first).
    SearchIndexBuild(DatabaseConnection& first, AdminConnector connector);
    ~SearchIndexBuild();
    SearchIndexBuild(const SearchIndexBuild&) = delete;
    SearchIndexBuild& operator=(const SearchIndexBuild&) = delete;

    // Makes the new tables and fills them with the names of table (DUPES, or the table that is
    // about to become DUPES); then builds their full-text indexes, which reads only them.
    void fill(const std::string& table);
    // Or, for names that come from elsewhere (an import's own), makes the new tables empty for
    // loads of every name into newTable(searchShardOf(name)), and afterwards moves the names
    // the index may not answer for into the other table and checks that exactly the names
    // given, each in its table, are there.
    void create();
    static std::string newTable(int shard);
    // table: the one the names are loaded into, which gives the other names their dates.
    void sortOut(uint64_t names, const std::string& table);
    void index();
    // Puts the new tables in use as the index of DUPES at change version, unless DUPES_INDEX_STATE
    // already counts another change (then false, and they are dropped).
    bool install(const std::string& version);

  private:
    void drop();
    void makeTables();
    // Mroonga notes every write for its crash recovery in one table of the database, which
    // makes the writes of several connections wait for each other and costs two thirds of the
    // time of filling a table. New tables need no recovery (a build after a crash starts anew),
    // so it is switched off while they are filled, where the account may, and put back.
    void recordOperations(bool on);
    // Runs task(connection, i) for i from 0 to tasks - 1, as many at once as there are
    // processors (one at a time without a connector); throws the first failure.
    void inParallel(size_t tasks, const std::function<void(DatabaseConnection&, size_t)>& task);

    DatabaseConnection& first_;
    AdminConnector connector_;
    std::vector<std::unique_ptr<DatabaseConnection>> more_;
    bool made_ = false;
    bool recordingOff_ = false;
};

// Builds the index anew from DUPES and swaps it in; needs an administrator connection with the
// dupe database selected (and a connector for more, to build the tables at the same time). A
// server without the Mroonga engine gets none (not an error: the searches scan). Returns the
// failure's text, or none.
std::optional<std::string> refreshSearchIndex(DatabaseConnection& admin,
                                              const AdminConnector& connector = {});

// After an import that counted one change and wrote the releases named: when the index was
// current before it, adds those releases to it (an import of a few names into a large table
// then takes seconds, not minutes); otherwise, or when more has changed, builds it anew.
std::optional<std::string> updateSearchIndex(DatabaseConnection& admin,
                                             const std::vector<std::string_view>& importedNames,
                                             const AdminConnector& connector = {});

// What a server offers for a search, read in one statement before each search (an import
// may have come since the last one).
struct SearchIndexState {
    bool present = false;    // the tables exist and the engine is loaded
    bool fresh = false;      // built at the table's current change
    uint64_t rows = 0;       // rows of DUPES when it was built
    uint64_t otherRows = 0;  // about how many names DUPES_SEARCH_OTHER holds
};
// Raises only for a connection that failed (the client library's errors, 2000 and up); a
// server without the index's tables reads as not present.
SearchIndexState readSearchIndexState(DatabaseConnection& connection);

// The runs of the trimmed mask that the index can look for: stretches of at least two printable
// ASCII characters other than the wildcards "%" and "_", the backslash and the double quote,
// within one pattern. Every row meeting the mask's conditions contains each run.
std::vector<std::string> fullTextRuns(std::string_view trimmedMask);

// The full-text query (boolean mode) for rows containing every one of the runs, each a quoted
// phrase, so that none of their characters acts as an operator of the full-text syntax.
std::string fullTextQuery(const std::vector<std::string>& runs);

// The search statement of searchStatement() with the candidates taken from the index.
std::string indexedSearchStatement(std::string_view trimmedMask, const std::string& fullText,
                                   int maxHits, const LiteralEscaper& escape);

// Among the newest sampleRows releases: how many meet the mask's conditions, then how many
// contain each run (one row, 1 + runs.size() columns).
std::string sampleStatement(std::string_view trimmedMask, const std::vector<std::string>& runs,
                            uint64_t sampleRows, const LiteralEscaper& escape);

// What the sample says: the runs to ask the index for, or none when the plain newest-first
// scan is expected to cost less. A phrase costs about as much as the rows holding it, a
// candidate row (fetched, joined, tested, sorted) many scanned rows, and the otherRows names
// outside the sharded tables one scanned row each; the choice is between all runs and the
// rarest alone. With mustUseIndex the index is taken anyway.
std::optional<std::vector<std::string>> chooseIndexRuns(
    const std::vector<std::string>& runs, uint64_t maskHits, const std::vector<uint64_t>& runHits,
    uint64_t sampleRows, uint64_t tableRows, uint64_t otherRows, int maxHits, bool mustUseIndex);

// The plain search statement, stopped by the server after it has read the given number of
// rows (MariaDB's LIMIT ROWS EXAMINED); then the server warns, and the hits are those among
// the newest rows read.
std::string boundedSearchStatement(std::string_view trimmedMask, int maxHits, uint64_t rows,
                                   const LiteralEscaper& escape);

// Whether the index could cost less than the plain scan, given windowHits hits among the
// newest windowRows rows: even at best it reads the otherRows names outside the sharded tables
// and fetches every row meeting the mask.
bool indexMayCostLess(uint64_t windowHits, uint64_t windowRows, uint64_t tableRows,
                      uint64_t otherRows, int maxHits);

}  // namespace zembra
