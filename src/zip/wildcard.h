#pragma once

#include <string>
#include <string_view>

#include "platform/text_case.h"

namespace zembra {

// The answer of MatchWildcard; only Valid means a match.
enum class MatchResult : int {
    Valid = 1,    // pattern and text match
    End = 2,      // the pattern ended while text remained
    Abort = 3,    // the text ended while the pattern needed more
    Range = 4,    // a character was not accepted by a set
    Literal = 5,  // a character differed from the pattern's
    Pattern = 6,  // a set is malformed
};

// True when name holds any of the wildcard characters "*", "?", "[" and "]".
bool isWildcardName(std::string_view name);

// Matches text against pattern, ignoring the letter case of A to Z. "*" matches any run of
// characters, "?" any one character, "[...]" one character of a set of characters and ranges
// ("a-f"; a reversed range such as "c-a" accepts nothing), "[!...]" or "[^...]" one character
// outside the set.
MatchResult MatchWildcard(std::string_view pattern, std::string_view text);

}  // namespace zembra
