#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zembra {

// The text with only A to Z lowered, byte by byte: the rule of names that are compared
// without regard to case in the registry, in placeholders and in ZIP entry names.
std::string lowerAscii(std::string_view text);

// Letter case of UTF-8 text by Unicode's simple case mappings (as the window's lower-case
// name fields change typed letters), whatever the process's locale. Bytes that are not valid
// UTF-8 stay as they are.
std::string utf8ToLower(std::string_view text);
std::string utf8ToUpper(std::string_view text);

// The length in bytes of the character that starts at text[pos] (1 for a byte that does not
// start a valid sequence).
std::size_t utf8CharacterLength(std::string_view text, std::size_t pos);

// "1 release", "2 releases": the count and the noun, which takes an "s" unless the count is one
// (or the plural given).
std::string counted(std::size_t count, std::string_view noun, std::string_view plural = {});

// The number of characters of UTF-8 text (each byte that is not valid UTF-8 counts as one).
std::size_t utf8Length(std::string_view text);

}  // namespace zembra
