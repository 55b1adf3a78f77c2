/*
 * Checks the text form of a list of tag names or values. writeTagList joins the items with commas
 * and quotes those that need it; readTagList takes such text apart and also accepts looser forms.
 */
#include "info/tag_list.h"

#include <gtest/gtest.h>

namespace zembra {
namespace {

using Items = std::vector<std::string>;

struct WriteCase {
    Items items;
    std::string text;
};

// A comma, quote, blank or control character puts an item in quotes. A single empty item becomes
// two quotes, since empty text already means an empty list.
TEST(TagListTest, WritesItemsAsText) {
    const WriteCase cases[] = {
        {{"a", "", "x,y"}, R"(a,,"x,y")"},
        {{"b\"c"}, R"("b""c")"},
        {{""}, R"("")"},
        {{}, ""},
        {{"Team Tolvane", "tab\there", "ctrl\x01", "\xE4nd"},
         "\"Team Tolvane\",\"tab\there\",\"ctrl\x01\",\xE4nd"},
        {{"", ""}, ","},
        {{"Release-Name", "Date"}, "Release-Name,Date"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(writeTagList(c.items), c.text) << c.text;
    }
}

struct ReadCase {
    std::string text;
    Items items;
};

// Blanks separate items as commas do, and a closing quote ends an item even without a separator.
// An open quote runs to the end of the text.
TEST(TagListTest, ReadsTextAsItems) {
    const ReadCase cases[] = {
        {"a,,b", {"a", "", "b"}},
        {",,x,", {"", "", "x"}},
        {"Release Name", {"Release", "Name"}},
        {"  \t ", {}},
        {"", {}},
        {R"("")", {""}},
        {",", {""}},
        {R"("b""c")", {"b\"c"}},
        {R"("x,y" , z)", {"x,y", "z"}},
        {R"("open, never closed)", {"open, never closed"}},
        {R"("ends in doubled "")", {"ends in doubled \""}},
        {R"("a"b)", {"a", "b"}},
        {" a ,\n b\r\n", {"a", "b"}},
        // Bytes above 127 are ordinary characters, not blanks.
        {"\xE4\xA0x,\xFF", {"\xE4\xA0x", "\xFF"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(readTagList(c.text), c.items) << c.text;
    }
}

TEST(TagListTest, DefaultsReadAsTheDefaultRows) {
    EXPECT_EQ(readTagList(kDefaultTagFields), (Items{"Release-Name", "Date", "Supplier", "Cracker",
                                                     "Packager", "Protection", "OS", "Disks"}));
    // Seven values stand against eight names: Disks, the last, has none.
    EXPECT_EQ(readTagList(kDefaultTagValues),
              (Items{"", "", "Team Tolvane", "Team Tolvane", "Team Tolvane", "serial", "Win32"}));
}

TEST(TagListTest, WrittenListsReadBackUnlessTheLastItemIsEmpty) {
    const Items lists[] = {
        {"Release-Name", "Date", "Disks"},
        {"", "", "Team Tolvane", "with \"quotes\", commas", "serial"},
        {""},
        {"  padded  "},
        {},
    };
    for (const auto& items : lists) {
        EXPECT_EQ(readTagList(writeTagList(items)), items) << writeTagList(items);
    }
    // The stored form has no room for an empty last item among several.
    EXPECT_EQ(readTagList(writeTagList({"a", ""})), Items{"a"});
}

}  // namespace
}  // namespace zembra
