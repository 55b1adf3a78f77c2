#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zembra {

// The tag list: the comma-separated text form in which the settings tagFields and tagValues
// store a list of names or values. Texts are bytes; a blank is any byte from 1 to 32.

// The stored defaults of the release tags (eight names, seven values: Disks has none).
inline constexpr std::string_view kDefaultTagFields =
    "Release-Name,Date,Supplier,Cracker,Packager,Protection,OS,Disks";
inline constexpr std::string_view kDefaultTagValues =
    R"(,,"Team Tolvane","Team Tolvane","Team Tolvane",serial,Win32,)";

// Items separated by commas. An item holding a blank, a double quote or a comma is written
// between double quotes with its quotes doubled; a list of one empty item is written as "".
// No items give empty text.
std::string writeTagList(const std::vector<std::string>& items);

// Reads every item; never fails. Blanks around items and separators are skipped, an
// unquoted item ends at a blank or a comma, a quoted one at its closing quote (or at the end
// of the text when none follows). A trailing comma adds no empty item, so a list whose last
// item is empty does not read back the same: "a," is the one item a.
std::vector<std::string> readTagList(std::string_view text);

}  // namespace zembra
