// An import of known releases and their NFO files into a dupe database, as
// zembra-dupe-import runs it.
//
// A releases file holds one release a line: "name, date", the date as YYYY-MM-DD or empty
// for none; blank lines are skipped. An NFO file is named after its release, with the
// extension ".nfo"; a folder gives every such file in it. A release or NFO already in the
// database is replaced. A bad line or file loads nothing. Names that the database takes for
// one release (letter case, control characters), within the import or with a stored release
// of another spelling, are reported with their lines; they become one release, and strict
// refuses them instead.
//
// Large imports: the lines are streamed to the server (LOAD DATA LOCAL, from this program's
// memory, never a file the server names) into a scratch table, and go into DUPES sorted by
// its key. An import of many rows builds a new table beside DUPES without its secondary
// indexes, adds them afterwards, and swaps it in with one RENAME TABLE, so searches see the
// old table until the new one is complete and a failure leaves the old one as it was.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "dupe/database_connection.h"

namespace zembra {

struct DupeImportCounts {
    size_t releases = 0;  // as the database holds them
    size_t nfoFiles = 0;
};

// Reads and checks every file, then loads them into the database that options name and
// brings its search index up to date. Progress, merged names and warnings go to log, on a
// terminal as one line rewritten in place. Throws ImportError (or another exception) with the
// cause when nothing or not everything was imported.
DupeImportCounts importDupes(ConnectionOptions options,
                             const std::vector<std::string>& releaseFiles,
                             const std::vector<std::string>& nfoPaths, bool strict,
                             std::ostream& log, bool terminal);

}  // namespace zembra
