/*
 * Converts between CP437 bytes, code points and UTF-8, and makes text fit for a terminal. The
 * UTF-8 readers share one decoder that moves a position through the text and always advances it,
 * so their loops end on malformed input too. They differ in what they do with a bad sequence or a
 * character without a CP437 byte: replace it, or refuse the whole text. The two directions of the
 * CP437 mapping use the same table, the reverse one by searching it.
 */
#include "platform/cp437.h"

#include <array>

namespace zembra {

namespace {

constexpr std::array<char16_t, 256> kCp437 = {
#include "platform/cp437_table.inc"
};

// Decodes one UTF-8 sequence at text[pos]; advances pos. Nothing for a malformed sequence
// (pos then moves past its first byte).
std::optional<char32_t> decodeUtf8(std::string_view text, size_t& pos) {
    // Goes through unsigned char, since a plain char may be negative from 0x80 on and would spoil
    // the mask tests.
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(pos);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    int length = 0;
    char32_t cp = 0;
    // The smallest code point that needs this length; a longer form than necessary falls below it
    // and is refused, as C0 80 does with cp 0 against 0x80.
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, cp = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, cp = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, cp = lead & 0x07, minimum = 0x10000;
    } else {
        ++pos;
        return std::nullopt;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (pos + length > text.size()) {
        ++pos;
        return std::nullopt;
    }
    for (int i = 1; i < length; ++i) {
        unsigned char next = byte(pos + i);
        if ((next & 0xC0) != 0x80) {
            ++pos;
            return std::nullopt;
        }
        // Each following byte adds six bits: C3 A9 starts with cp 3 and gives (3 << 6) | 0x29 =
        // 0xE9.
        cp = (cp << 6) | (next & 0x3F);
    }
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++pos;
        return std::nullopt;
    }
    pos += length;
    return cp;
}

// The reverse of decodeUtf8, without its checks: 0xE9 becomes 0xC0 | 3 and 0x80 | 0x29, the bytes
// C3 A9. The caller must pass a code point that UTF-8 allows.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

char32_t cp437ToCodePoint(unsigned char byte) {
    return kCp437[byte];
}

std::optional<unsigned char> codePointToCp437(char32_t codePoint) {
    // ASCII, control codes included, keeps its value without a look at the table; only the upper
    // half has to be searched.
    if (codePoint < 0x80) {
        return static_cast<unsigned char>(codePoint);
    }
    for (int b = 0x80; b < 256; ++b) {
        if (kCp437[b] == codePoint) {
            return static_cast<unsigned char>(b);
        }
    }
    return std::nullopt;
}

std::string cp437ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        appendUtf8(out, cp437ToCodePoint(static_cast<unsigned char>(c)));
    }
    return out;
}

char32_t controlSymbol(char32_t codePoint) {
    static constexpr char16_t kSymbols[32] = {
        0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
        0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
        0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
    if (codePoint < 0x20) {
        return kSymbols[codePoint];
    }
    return codePoint == 0x7F ? char32_t(0x2302) : codePoint;
}

std::string terminalSafeUtf8(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t pos = 0; pos < utf8.size();) {
        const std::optional<char32_t> cp = decodeUtf8(utf8, pos);
        // C1 controls are caught here because controlSymbol leaves them as they are.
        if (!cp || (*cp >= 0x80 && *cp < 0xA0)) {
            appendUtf8(out, 0xFFFD);
        } else if (*cp == '\t' || *cp == '\n' || *cp == '\r') {
            out += static_cast<char>(*cp);
        } else {
            // An escape (0x1B) is replaced by entry 27 of the symbols, so the terminal gets a
            // character to draw and no start of a sequence.
            appendUtf8(out, controlSymbol(*cp));
        }
    }
    return out;
}

std::string cp437ToTerminalUtf8(std::string_view bytes) {
    return terminalSafeUtf8(cp437ToUtf8(bytes));
}

std::string utf8ToCp437(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t pos = 0; pos < utf8.size();) {
        std::optional<char32_t> cp = decodeUtf8(utf8, pos);
        std::optional<unsigned char> b = cp ? codePointToCp437(*cp) : std::nullopt;
        // A malformed sequence is skipped one byte at a time, so several bad bytes in a row give
        // one "?" each.
        out += b ? static_cast<char>(*b) : '?';
    }
    return out;
}

bool isValidUtf8(std::string_view bytes) {
    for (size_t pos = 0; pos < bytes.size();) {
        if (!decodeUtf8(bytes, pos)) {
            return false;
        }
    }
    return true;
}

std::optional<std::string> utf8ToCp437Exact(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t pos = 0; pos < utf8.size();) {
        std::optional<char32_t> cp = decodeUtf8(utf8, pos);
        if (!cp) {
            return std::nullopt;
        }
        std::optional<unsigned char> b = codePointToCp437(*cp);
        if (!b) {
            return std::nullopt;
        }
        out += static_cast<char>(*b);
    }
    return out;
}

}  // namespace zembra
