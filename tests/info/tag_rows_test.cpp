/*
 * Exercises the grid of name and value rows that supplies the tags: how rows are loaded, looked
 * up, changed and reported to a handler. Two lists go in, names and values, and are paired by
 * position; later lookups go by name and stop at the first match. The settings tests feed the same
 * loading from a registry store, with defaults where nothing is stored. The date tests format a
 * calendar date and put it into the date row.
 */
#include "info/tag_rows.h"

#include <gtest/gtest.h>

#include "info/tag_list.h"
#include "packaging/info_settings.h"
#include "settings/reg_storage.h"
#include "support/test_support.h"

namespace zembra {
namespace {

using Items = std::vector<std::string>;

// Each call starts with a fresh grid, so no cell from an earlier load can show up in the result.
std::vector<TagRow> rowsOf(const Items& names, const Items& values) {
    TagRows rows;
    rows.load(names, values);
    return rows.rows();
}

TEST(TagRowsTest, LookupsFindTheFirstRowWhoseWholeNameMatchesInAnyCase) {
    TagRows rows;
    rows.load({"Release-Name", "OS", "os", "Disks", "Größe", "ДИСК"},
              {"Foo", "first", "second", "03", "10 MB", "1"});
    struct Case {
        const char* name;
        const char* found;
    };
    // Case is ignored beyond ASCII, as "диск" finds "ДИСК", but ß does not equal SS, so "GRÖSSE"
    // misses. Blanks count, so "disks " misses too. A miss returns the fallback "-".
    const Case cases[] = {
        {"DISKS", "03"}, {"disks", "03"},    {"os", "first"},    {"OS", "first"},
        {"GRÖSSE", "-"}, {"größe", "10 MB"}, {"GRÖßE", "10 MB"}, {"диск", "1"},
        {"disk", "-"},   {"disks ", "-"},    {"release", "-"},   {"", "-"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rows.getTag(c.name, "-"), c.found) << c.name;
    }

    EXPECT_TRUE(rows.changeTag("OS", "Linux"));
    // Only the value changes; the row keeps its own spelling of the name, and the second "os" row
    // is left alone.
    EXPECT_EQ(rows.row(1), (TagRow{"OS", "Linux"}));
    EXPECT_EQ(rows.row(2), (TagRow{"os", "second"}));
}

TEST(TagRowsTest, ChangingAMissingTagChangesNothing) {
    TagRows rows;
    rows.load({"Release-Name", "Disks"}, {"Foo", "02"});
    const auto before = rows.rows();
    int notified = 0;
    rows.setChangeHandler([&](int) { ++notified; });

    EXPECT_FALSE(rows.changeTag("date", "12/21/98"));
    EXPECT_EQ(rows.rows(), before);
    EXPECT_EQ(notified, 0);
}

TEST(TagRowsTest, LoadingPutsValuesInByPositionAndKeepsCellsBeyondTheLastValue) {
    // The default rows: Disks has no default value.
    EXPECT_EQ(rowsOf(readTagList(kDefaultTagFields), readTagList(kDefaultTagValues)),
              (std::vector<TagRow>{{"Release-Name", ""},
                                   {"Date", ""},
                                   {"Supplier", "Team Tolvane"},
                                   {"Cracker", "Team Tolvane"},
                                   {"Packager", "Team Tolvane"},
                                   {"Protection", "serial"},
                                   {"OS", "Win32"},
                                   {"Disks", ""}}));
    // Surplus values are dropped; a missing value leaves the cell empty on a fresh grid.
    EXPECT_EQ(rowsOf({"A", "B"}, {"x"}), (std::vector<TagRow>{{"A", "x"}, {"B", ""}}));
    EXPECT_EQ(rowsOf({"A"}, {"x", "y", "z"}), (std::vector<TagRow>{{"A", "x"}}));
    // The grid keeps at least one row.
    EXPECT_EQ(rowsOf({}, {}), (std::vector<TagRow>{{"", ""}}));

    // Loading again (after the options dialog) keeps what the user typed beyond the values.
    TagRows rows;
    rows.load(readTagList(kDefaultTagFields), readTagList(kDefaultTagValues));
    // The default lists give eight names but seven values, so row 7 lies beyond the values and
    // keeps "05". Row 0 has an empty value in the list, which still counts as a value and wipes
    // "Typed.Name".
    rows.setValue(7, "05");
    rows.setValue(0, "Typed.Name");
    rows.load(readTagList(kDefaultTagFields), readTagList(kDefaultTagValues));
    EXPECT_EQ(rows.getTag("disks", "-"), "05");
    EXPECT_EQ(rows.getTag("release-name", "-"), "");
}

TEST(TagRowsTest, EveryChangeIsReported) {
    TagRows rows;
    std::vector<int> changed;
    rows.setChangeHandler([&](int row) { changed.push_back(row); });
    rows.load({"Date", "Disks"}, {});
    rows.changeTag("disks", "03");
    rows.setValue(0, "12/21/98");
    rows.setValue(5, "ignored");
    // A load is reported once for the whole grid, not once per row. Row 5 does not exist in a grid
    // of two, so setting it is neither stored nor reported.
    EXPECT_EQ(changed, (std::vector<int>{TagRows::kAllRows, 1, 0}));
}

class TagRowsSettingsTest : public ::testing::Test {
  protected:
    void store(const char* name, const std::string& text) {
        Registry registry(store_);
        ASSERT_TRUE(registry.openKey(kSettingsKey, true));
        registry.writeString(name, text);
    }

    // The declaration order matters: the store opens a file in the directory, and the settings
    // refer to the store.
    test::TempDir dir_;
    RegistryStore store_{(dir_ / "registry.sqlite").string()};
    TRegStorage settings_{store_};
};

TEST_F(TagRowsSettingsTest, WithoutSettingsTheDefaultRowsLoad) {
    TagRows rows;
    loadTagRows(rows, settings_);
    EXPECT_EQ(rows.rowCount(), 8);
    EXPECT_EQ(rows.row(2), (TagRow{"Supplier", "Team Tolvane"}));
    EXPECT_EQ(rows.row(7), (TagRow{"Disks", ""}));
}

TEST_F(TagRowsSettingsTest, StoredListsGiveTheRows) {
    store("tagFields", "A,B");
    store("tagValues", "x");
    TagRows rows;
    loadTagRows(rows, settings_);
    EXPECT_EQ(rows.rows(), (std::vector<TagRow>{{"A", "x"}, {"B", ""}}));
    // The stored names have no date row, so there is nowhere to put the date and the call returns
    // false.
    EXPECT_FALSE(putTodaysDate(rows, FixedClock({1998, 12, 21}), "/"));
}

TEST_F(TagRowsSettingsTest, AWrongTypedSettingIsAClearError) {
    Registry registry(store_);
    ASSERT_TRUE(registry.openKey(kSettingsKey, true));
    registry.writeInteger("tagFields", 3);
    TagRows rows;
    EXPECT_THROW(loadTagRows(rows, settings_), RegistryError);
    // The error comes before the grid is touched, which still has the single row it started with.
    EXPECT_EQ(rows.rowCount(), 1);
}

TEST(TagDateTest, TodaysDateIsMonthDayTwoDigitYear) {
    struct Case {
        CalendarDate date;
        const char* separator;
        const char* text;
    };
    // Month and day are padded to two digits and the year is cut to its last two, so 2000 gives
    // "00".
    const Case cases[] = {
        {{1998, 12, 21}, "/", "12/21/98"},
        {{2007, 1, 5}, ".", "01.05.07"},
        {{2000, 10, 1}, "-", "10-01-00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tagDateText(c.date, c.separator), c.text);
    }

    TagRows rows;
    rows.load({"Release-Name", "DATE", "date"}, {});
    EXPECT_TRUE(putTodaysDate(rows, FixedClock({1998, 12, 21}), "/"));
    EXPECT_EQ(rows.row(1).value, "12/21/98");
    // With two date rows in different case, the first takes the date and the second stays empty.
    EXPECT_EQ(rows.row(2).value, "");
}

}  // namespace
}  // namespace zembra
