#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dupe/database_connection.h"
#include "dupe/dupe_query.h"

namespace zembra {

// The search index of a kit's dupe database: a bigram full-text index (Mroonga) that finds the
// candidate rows of a search, on which the search's own LIKE conditions and order then run, so
// that the result is exactly the plain scan's.
//
// Tables beside DUPES:
//   DUPES_SEARCH        Mroonga, the names made only of characters whose matching the index
//                       is known to follow (printable ASCII, Latin-1 and Latin Extended-A
//                       letters), with the full-text index DUPES_NGRAM.
//   DUPES_SEARCH_OTHER  InnoDB, every other name; a search always looks at all of them.
//   DUPES_INDEX_STATE   InnoDB, one row: VERSION counts the changes of DUPES (its triggers, and
//                       the import tool once per import), INDEXED_VERSION the change the index
//                       was built at, INDEXED_ROWS the rows it holds. The index is used only
//                       while both versions agree.

// Builds the index anew from DUPES and swaps it in; needs an administrator connection with the
// dupe database selected. A server without the Mroonga engine gets none (not an error: the
// searches scan). Returns the failure's text, or none.
std::optional<std::string> refreshSearchIndex(DatabaseConnection& admin);

// What a server offers for a search: read once per connection.
struct SearchIndexState {
    bool present = false;  // the tables exist and the engine is loaded
    bool fresh = false;    // built at the table's current change
    uint64_t rows = 0;     // rows of DUPES when it was built
};
SearchIndexState readSearchIndexState(DatabaseConnection& connection);
// Only the freshness, for a connection that knows the index is there.
bool searchIndexIsFresh(DatabaseConnection& connection, uint64_t* rows);

// The full-text query that finds a superset of the rows meeting the trimmed mask's conditions,
// or none when no pattern has a run of at least two ASCII letters or digits (the index then
// cannot narrow the search). Only such runs reach the query, so none of its characters is an
// operator of the full-text syntax.
std::optional<std::string> fullTextQuery(std::string_view trimmedMask);

// The search statement of searchStatement() with the candidates taken from the index.
std::string indexedSearchStatement(std::string_view trimmedMask, const std::string& fullText,
                                   int maxHits, const LiteralEscaper& escape);

// How many of the newest sampleRows releases meet the mask's conditions.
std::string sampleStatement(std::string_view trimmedMask, uint64_t sampleRows,
                            const LiteralEscaper& escape);

// The plain search statement, stopped by the server after the given time.
std::string boundedSearchStatement(std::string_view trimmedMask, int maxHits, double seconds,
                                   const LiteralEscaper& escape);

// The server's error for a statement stopped by its time limit.
inline constexpr unsigned kStatementTimeoutError = 1969;

// Whether the index is cheaper than the plain newest-first scan, from the hits among the
// newest sampled rows of a table of tableRows.
bool indexIsCheaper(uint64_t sampleHits, uint64_t sampleRows, uint64_t tableRows, int maxHits);

}  // namespace zembra
