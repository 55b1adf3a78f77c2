/*
 * Reads the date separator out of a locale's short date pattern, without formatting a date.
 */
#include "platform/qt/locale.h"

#include <QLocale>
#include <QString>

namespace zembra {

namespace {

bool isFieldLetter(QChar c) {
    return c == u'd' || c == u'M' || c == u'y';
}

}  // namespace

std::string dateSeparator(const QLocale& locale) {
    const QString format = locale.dateFormat(QLocale::ShortFormat);
    qsizetype pos = 0;
    // In "yyyy-MM-dd" the first scan stops at 0 and the second at 4, which gives "-".
    while (pos < format.size() && !isFieldLetter(format[pos])) {
        ++pos;
    }
    while (pos < format.size() && isFieldLetter(format[pos])) {
        ++pos;
    }
    // The end test comes first because a pattern without a field, or ending in its first one,
    // leaves no character to look at.
    if (pos >= format.size() || format[pos].isLetter() || format[pos].isSpace() ||
        format[pos] == u'\'') {
        return "/";
    }
    // A character outside the basic plane is a surrogate pair.
    qsizetype length = format[pos].isHighSurrogate() && pos + 1 < format.size() ? 2 : 1;
    return format.mid(pos, length).toStdString();
}

std::string localeDateSeparator() {
    return dateSeparator(QLocale::system());
}

}  // namespace zembra
