/*
 * Checks that the date separator is taken from a locale's short date format, for four fixed
 * locales and for the variant that takes no locale.
 */
#include <gtest/gtest.h>
#include <QLocale>

#include "platform/qt/locale.h"

namespace zembra {
namespace {

TEST(DateSeparatorTest, ComesFromTheLocalesShortDateFormat) {
    struct Case {
        QLocale locale;
        const char* separator;
    };
    const Case cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), "/"},
        {QLocale(QLocale::German, QLocale::Germany), "."},
        {QLocale(QLocale::Swedish, QLocale::Sweden), "-"},
        {QLocale::c(), "/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dateSeparator(c.locale), c.separator)
            << c.locale.name().toStdString() << " "
            << c.locale.dateFormat(QLocale::ShortFormat).toStdString();
    }
    // The result depends on the machine's settings, so only its length is checked.
    EXPECT_EQ(localeDateSeparator().size(), 1u);
}

}  // namespace
}  // namespace zembra
