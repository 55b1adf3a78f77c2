/*
 * Keeps the ordered name and value rows and looks them up by case-folded name. Lookups by name go
 * through find(), which folds both sides with foldedName(); changes end in notify(), which passes
 * the row number, or kAllRows after a load, to the handler if one is set. The functions at the end
 * work on top of this class, one of them formatting the date that goes into a row.
 */
#include "info/tag_rows.h"

#include <algorithm>
#include <clocale>
#include <cwchar>
#include <cwctype>

#include "info/tag_list.h"
#include "platform/two_digit_number.h"
#include "settings/reg_storage.h"

namespace zembra {

namespace {

// The built-in C.UTF-8 locale carries the Unicode case mappings whatever the process's
// locale is; without it only A to Z fold.
locale_t utf8Locale() {
    // Created at the first call and kept for the rest of the process, since every lookup needs it.
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    return locale;
}

// The name's characters in lower case. Bytes that are not valid UTF-8 are kept apart from
// every character (as values above the Unicode range), so they match only themselves.
std::u32string foldedName(std::string_view name) {
    std::u32string folded;
    locale_t locale = utf8Locale();
    if (locale == locale_t{}) {
        for (unsigned char c : name) {
            folded += (c >= 'A' && c <= 'Z') ? char32_t(c - 'A' + 'a') : char32_t(c);
        }
        return folded;
    }
    // mbrtowc decodes by the calling thread's current locale, so that is switched for the loop and
    // put back before returning; towlower_l takes the locale as an argument.
    locale_t previous = uselocale(locale);
    std::mbstate_t state{};
    size_t pos = 0;
    while (pos < name.size()) {
        wchar_t wide = 0;
        size_t length = std::mbrtowc(&wide, name.data() + pos, name.size() - pos, &state);
        if (length == static_cast<size_t>(-1) || length == static_cast<size_t>(-2)) {
            // A stray byte 0xFF becomes 0x1100FF, which no decoded character can equal. The state
            // is reset because a failed or cut-off sequence may leave it unusable, and decoding
            // resumes at the very next byte.
            folded += char32_t(0x110000) + static_cast<unsigned char>(name[pos]);
            state = {};
            ++pos;
            continue;
        }
        folded += static_cast<char32_t>(towlower_l(static_cast<wint_t>(wide), locale));
        pos += length == 0 ? 1 : length;  // 0: a zero byte
    }
    uselocale(previous);
    return folded;
}

}  // namespace

TagRows::TagRows() : rows_(1) {}

int TagRows::find(std::string_view name) const {
    const std::u32string wanted = foldedName(name);
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (foldedName(rows_[i].name) == wanted) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void TagRows::notify(int row) const {
    if (onChange_) {
        onChange_(row);
    }
}

std::string TagRows::getTag(std::string_view name, std::string_view defaultValue) const {
    int index = find(name);
    return index < 0 ? std::string(defaultValue) : rows_[static_cast<size_t>(index)].value;
}

bool TagRows::changeTag(std::string_view name, std::string value) {
    int index = find(name);
    if (index < 0) {
        return false;
    }
    setValue(index, std::move(value));
    return true;
}

void TagRows::setValue(int index, std::string value) {
    if (index < 0 || index >= rowCount()) {
        return;
    }
    rows_[static_cast<size_t>(index)].value = std::move(value);
    // The handler runs after the row is stored, so it reads the new value.
    notify(index);
}

void TagRows::load(const std::vector<std::string>& names, const std::vector<std::string>& values) {
    // resize leaves the surviving rows as they are, which is how a row without a new value keeps
    // its old one; added rows start empty.
    rows_.resize(std::max<size_t>(names.size(), 1));
    for (size_t i = 0; i < names.size(); ++i) {
        rows_[i].name = names[i];
    }
    for (size_t i = 0; i < values.size() && i < rows_.size(); ++i) {
        rows_[i].value = values[i];
    }
    notify(kAllRows);
}

void loadTagRows(TagRows& rows, TRegStorage& settings) {
    std::vector<std::string> names =
        readTagList(settings.readString(setting::kTagFields, std::string(kDefaultTagFields)));
    std::vector<std::string> values =
        readTagList(settings.readString(setting::kTagValues, std::string(kDefaultTagValues)));
    rows.load(names, values);
}

std::string tagDateText(const CalendarDate& date, std::string_view separator) {
    std::string text = twoDigitNumber(date.month);
    text += separator;
    text += twoDigitNumber(date.day);
    text += separator;
    // 1998 gives 98 and 2005 gives 05.
    text += twoDigitNumber(date.year % 100);
    return text;
}

bool putTodaysDate(TagRows& rows, const Clock& clock, std::string_view separator) {
    return rows.changeTag("date", tagDateText(clock.today(), separator));
}

}  // namespace zembra
