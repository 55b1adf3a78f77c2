#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace zembra {

// The statements the dupe worker sends. User text reaches them only inside string literals,
// escaped by the connection it is sent on.

// Makes text safe inside a quoted string literal (mysql_real_escape_string on the connection).
using LiteralEscaper = std::function<std::string(std::string_view)>;

// The dupe database, its releases and their NFO texts.
inline constexpr const char* kDupeDatabase = "divadevira";

// The text without the characters of code 0 to 32 at either end.
std::string_view trimBlanks(std::string_view text);
// The mask so trimmed.
std::string trimMask(std::string_view mask);

// The condition that DUPES_DIR contains every blank-separated pattern of the trimmed mask;
// "%" and "_" keep their meaning as wildcards, every other character stands for itself.
std::string searchCondition(std::string_view trimmedMask, const LiteralEscaper& escape);

// The newest releases meeting the search condition, at most maxHits of them: DUPES_DATE and
// DUPES_DIR, newest first and, on equal dates, in descending name order.
std::string searchStatement(std::string_view trimmedMask, int maxHits,
                            const LiteralEscaper& escape);

// The releases named exactly releaseName (as the database's collation compares), newest first.
std::string exactNameStatement(std::string_view releaseName, const LiteralEscaper& escape);

// The NFO text stored for exactly this release name.
std::string nfoStatement(std::string_view releaseName, const LiteralEscaper& escape);

}  // namespace zembra
