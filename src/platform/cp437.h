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

// What DOS screens show for a control code: the CP437 symbols for 1 to 31 and 127 (the IBM
// PC's character generator draws them), a blank for 0; other code points unchanged.
char32_t controlSymbol(char32_t codePoint);

// UTF-8 text that is safe to print on a terminal: control codes become their symbols as the
// NFO window draws them (so an escape sequence cannot set the title, clear the screen or
// change colours), except TAB, LF and CR; C1 controls and bytes that are not UTF-8 become
// U+FFFD.
std::string terminalSafeUtf8(std::string_view utf8);

// CP437 bytes as terminalSafeUtf8 prints them.
std::string cp437ToTerminalUtf8(std::string_view bytes);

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
