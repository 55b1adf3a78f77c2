#pragma once

#include <string>
#include <string_view>

#include "info/info_text.h"

namespace zembra {

// Placeholders in templates: "[" followed at once by a name in lower case, then any
// characters up to and including the first "]" after the "[". The placeholder's width is
// the number of characters from "[" through "]". All texts here are CP437 bytes.

// The name as templates spell it: A to Z become a to z, every other byte stays.
std::string placeholderName(std::string_view name);

// Fills the first placeholder of name in every line with value, cut or padded with fill to
// the placeholder's width, so each line keeps its length. A line without the placeholder, or
// without a "]" after its "[", stays. An empty name selects no placeholder.
void replaceTag(TextLines& lines, std::string_view name, std::string_view value, char fill);

// Replaces each notes placeholder line of name by the notes wrapped into a block: every block
// line is the text left of the "[", the wrapped line without its leading spaces padded to
// the block width, and the text after the character that follows the "]". For a placeholder
// of width W whose "[" stands in column p (from 1) the wrap width is W - p + 4, or W when
// that is below 2; block lines are four characters wider. Empty notes remove the first
// placeholder line and end the operation. Only the lines that were there at the start are
// examined: N steps over the text, one line each, whatever was inserted.
void insertNotes(TextLines& lines, std::string_view name, const TextLines& notes);

// The file_id.diz disk counter: "[xx/03]" for disks 03, "[xx/xx]" when disks is empty.
std::string diskCounter(std::string_view disks);

}  // namespace zembra
