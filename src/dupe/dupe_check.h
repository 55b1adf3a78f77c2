#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dupe/dupe_session.h"

namespace zembra {

// The dupe check of a release about to be packed: is its target folder name known already?
// stop: a failed search ends the run too; warn: a failed search is reported and the run goes on.
enum class DupeCheckMode { Stop, Warn };

// "" (the bare option) and "stop" give Stop, "warn" gives Warn; anything else none.
std::optional<DupeCheckMode> parseDupeCheckMode(std::string_view value);

struct DupeCheckReport {
    bool stop = false;       // nothing may be made: a dupe, or a failed search in Stop mode
    bool failed = false;     // the search itself failed
    bool cancelled = false;  // the canceller stopped it; then failed and stop are set too
    std::vector<DupeHit> dupes;
    std::vector<std::string> lines;  // what to tell the user, one line each
};

// Searches for exactly releaseName (as the database compares names) and says what it found.
// A canceller stops the search on the server (an interrupt); nothing may be made then.
DupeCheckReport checkBeforePacking(const DupeAccount& account, std::string_view releaseName,
                                   DupeCheckMode mode, StatementCanceller* canceller = nullptr);

}  // namespace zembra
