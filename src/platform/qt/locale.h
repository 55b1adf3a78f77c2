#pragma once

#include <string>

class QLocale;

namespace zembra {

// The date separator of a locale's short date format ("/" for en_US, "." for de_DE, "-" for
// sv_SE): the character right after the first day, month or year field. "/" when that is a
// letter, a blank or a quote, as in the C locale's "d MMM yyyy".
std::string dateSeparator(const QLocale& locale);

// The date separator of the user's regional settings (QLocale::system()).
std::string localeDateSeparator();

}  // namespace zembra
