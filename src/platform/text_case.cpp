/*
 * Changes the letter case of UTF-8 text, counts its characters and puts a count together with its
 * noun. Both UTF-8 case functions run through one template that decodes, maps and re-encodes each
 * character under a C.UTF-8 locale, which it sets for the calling thread and puts back at the end.
 * Counting steps from lead byte to lead byte and needs no locale.
 */
#include "platform/text_case.h"

#include <locale.h>
#include <wctype.h>

#include <climits>
#include <cwchar>

namespace zembra {

namespace {

// The built-in C.UTF-8 locale carries the Unicode case mappings; without it only A to Z
// change.
locale_t utf8Locale() {
    // Made once, on first use, and kept for the life of the process; a failure leaves the null
    // locale_t that mapCase tests for.
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    return locale;
}

template <typename Map>
std::string mapCase(std::string_view text, Map map, char asciiFrom, char asciiTo) {
    std::string out;
    out.reserve(text.size());
    locale_t locale = utf8Locale();
    if (locale == locale_t{}) {
        for (char c : text) {
            // The two cases of an ASCII letter differ in bit 0x20 alone: 'A' 0x41 becomes 'a' 0x61
            // and the reverse.
            out += (c >= asciiFrom && c <= asciiTo) ? static_cast<char>(c ^ 0x20) : c;
        }
        return out;
    }
    locale_t previous = uselocale(locale);
    std::mbstate_t state{};
    for (size_t pos = 0; pos < text.size();) {
        wchar_t wide = 0;
        size_t length = std::mbrtowc(&wide, text.data() + pos, text.size() - pos, &state);
        // An invalid sequence (-1), one cut off by the end of the text (-2) and a NUL (0) each
        // copy one byte and decode afresh from the next. Without the NUL case pos would not
        // advance.
        if (length == static_cast<size_t>(-1) || length == static_cast<size_t>(-2) || length == 0) {
            out += text[pos];
            state = {};
            ++pos;
            continue;
        }
        char bytes[MB_LEN_MAX];
        std::mbstate_t outState{};
        size_t written = std::wcrtomb(bytes, static_cast<wchar_t>(map(wide, locale)), &outState);
        // A mapped character that cannot be encoded leaves the original bytes in place.
        if (written == static_cast<size_t>(-1)) {
            out.append(text.data() + pos, length);
        } else {
            out.append(bytes, written);
        }
        pos += length;
    }
    uselocale(previous);
    return out;
}

}  // namespace

std::string lowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

std::string utf8ToLower(std::string_view text) {
    return mapCase(
        text, [](wchar_t c, locale_t locale) { return towlower_l(static_cast<wint_t>(c), locale); },
        'A', 'Z');
}

std::string utf8ToUpper(std::string_view text) {
    return mapCase(
        text, [](wchar_t c, locale_t locale) { return towupper_l(static_cast<wint_t>(c), locale); },
        'a', 'z');
}

std::size_t utf8CharacterLength(std::string_view text, std::size_t pos) {
    auto lead = static_cast<unsigned char>(text[pos]);
    // The lead byte's high bits give the length: 0x41 gives 1, 0xC3 gives 2, 0xE2 gives 3. pos
    // must lie inside the text.
    size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 4;
    size_t end = pos + 1;
    while (end < text.size() && end < pos + length &&
           (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        ++end;
    }
    return end - pos;
}

std::size_t utf8Length(std::string_view text) {
    std::size_t count = 0;
    for (size_t pos = 0; pos < text.size(); pos += utf8CharacterLength(text, pos)) {
        ++count;
    }
    return count;
}

std::string counted(std::size_t count, std::string_view noun, std::string_view plural) {
    std::string text = std::to_string(count) + " ";
    if (count == 1) {
        return text.append(noun);
    }
    // counted(2, "entry", "entries") gives "2 entries"; without a plural, counted(0, "file") gives
    // "0 files".
    return plural.empty() ? text.append(noun).append("s") : text.append(plural);
}

}  // namespace zembra
