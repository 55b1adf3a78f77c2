#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zembra {

// Code page 437: templates, NFO and file_id.diz are CP437 bytes; ZIP entry names are stored
// in it where they can be. Every byte maps to one code point and back.

char32_t cp437ToCodePoint(unsigned char byte);

// The CP437 byte of a code point, or nothing when CP437 lacks the character.
std::optional<unsigned char> codePointToCp437(char32_t codePoint);

// CP437 bytes to UTF-8 text.
std::string cp437ToUtf8(std::string_view bytes);

// UTF-8 text to CP437 bytes; every character CP437 lacks (and every byte that is not valid
// UTF-8) becomes "?".
std::string utf8ToCp437(std::string_view utf8);

// Whether bytes are well-formed UTF-8 (no overlong forms, surrogates or code points past
// U+10FFFF).
bool isValidUtf8(std::string_view bytes);

// UTF-8 text to CP437 bytes only when every character exists in CP437 and the text is valid
// UTF-8; otherwise nothing.
std::optional<std::string> utf8ToCp437Exact(std::string_view utf8);

}  // namespace zembra
