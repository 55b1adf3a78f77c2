/*
 * Pins down how placeholders in a text template are filled. replaceTag puts a value over a
 * bracketed placeholder and keeps the line's length, while insertNotes replaces a placeholder line
 * by as many wrapped lines as the notes need; both change the passed lines in place. Several tests
 * are tables of input and exact result, padding included. Where the layout leaves room, the wrap
 * width is the placeholder's width with both brackets, plus 4, minus its column counted from 1,
 * and the block is four characters wider than that.
 */
#include "info/info_fill.h"

#include <gtest/gtest.h>

namespace zembra {
namespace {

// The bracket stands in column 3 and the placeholder is 15 wide, so the wrap width is 15 + 4 - 3 =
// 16. A filled line has 2 + 20 + 1 = 23 characters, four more than the frame lines.
const TextLines kFrame = {
    "+-----------------+",
    "| [release-notes] |",
    "+-----------------+",
};

// The block lines between the frame lines of kFrame (wrap width 16, block width 20).
TextLines framedNotes(const TextLines& notes) {
    TextLines text = kFrame;
    insertNotes(text, "release-notes", notes);
    EXPECT_EQ(text.front(), kFrame.front());
    EXPECT_EQ(text.back(), kFrame.back());
    // Cutting one line off each end relies on both frame lines still being there. Empty notes
    // would remove the middle line and give an empty block.
    return TextLines(text.begin() + 1, text.end() - 1);
}

// The placeholder's width, brackets included, is the width of the field: [date    ] has 10
// characters, so 12/21/98 gets two blanks, and [os] has 4, so Win32 is cut to Win3. Text to the
// right keeps its column.
TEST(ReplaceTagTest, ValuesFillTheirPlaceholdersExactly) {
    TextLines text = {
        "Name: [release-name      ] Date: [date    ]",
        "OS  : [os] Disks: [disks]",
    };
    replaceTag(text, "release-name", "Foo.Bar.1.02", ' ');
    replaceTag(text, "date", "12/21/98", ' ');
    replaceTag(text, "os", "Win32", ' ');
    replaceTag(text, "disks", "03", ' ');
    EXPECT_EQ(text, (TextLines{
                        "Name: Foo.Bar.1.02         Date: 12/21/98  ",
                        "OS  : Win3 Disks: 03     ",
                    }));
}

// The name is lowered and then looked for right after an opening bracket, without regard to what
// follows it. So RELEASE-NAME fills [release-name  ], [Release-Name  ] stays, and os also takes
// [ostype    ]. Of two matches in one line only the first is filled.
TEST(ReplaceTagTest, Placeholders) {
    struct Case {
        const char* line;
        const char* name;
        const char* value;
        const char* result;
    };
    const Case cases[] = {
        {"<[date    ]>", "date", "", "<          >"},
        {"[Release-Name  ] stays", "Release-Name", "x", "[Release-Name  ] stays"},
        {"[release-name  ]", "RELEASE-NAME", "x", "x               "},
        {"[os] and [os]", "os", "AB", "AB   and [os]"},
        {"[ostype    ]", "os", "Win32", "Win32       "},
        {"[os without end", "os", "Win32", "[os without end"},
        {"no placeholder", "os", "Win32", "no placeholder"},
        {"[disks ]", "disks", "[xx/03]", "[xx/03] "},
        {"[disks]", "disks", "[xx/123]", "[xx/123"},
        {"[dis] [disks]", "disks", "1", "[dis] 1      "},
        // A nameless row has no placeholder.
        {"[date]", "", "x", "[date]"},
        {"", "os", "x", ""},
    };
    for (const auto& c : cases) {
        TextLines text = {c.line};
        replaceTag(text, c.name, c.value, ' ');
        EXPECT_EQ(text, TextLines{c.result}) << c.line << " / " << c.name;
    }
}

// The order of the calls matters: supplier writes [cracker ] into the line, and only a later call
// for cracker can find it there. That placeholder is 10 wide, so Tolvane gets three blanks and the
// line keeps its 24 characters.
TEST(ReplaceTagTest, LaterTagsFillPlaceholdersThatEarlierValuesBrought) {
    TextLines text = {"[supplier              ]"};
    replaceTag(text, "supplier", "by [cracker ]", ' ');
    replaceTag(text, "cracker", "Tolvane", ' ');
    EXPECT_EQ(text, TextLines{"by Tolvane              "});
}

// An empty count becomes xx, so the text has the same 7 characters as with a two-digit count, just
// enough for a plain [disks].
TEST(DiskCounterTest, NamesTheDiskCountOrLeavesItOpen) {
    EXPECT_EQ(diskCounter("03"), "[xx/03]");
    EXPECT_EQ(diskCounter(""), "[xx/xx]");
}

// At wrap width 16 a line breaks at the last blank among its first 16 characters, or stays full
// when a blank comes right after them. Without such a blank 15 characters are cut off. What is
// left is carried to the front of the next note line, and an empty note line first puts out the
// carried text.
TEST(InsertNotesTest, WrapsNotesIntoTheFrame) {
    struct Case {
        const char* what;
        TextLines notes;
        TextLines block;
    };
    // In the last case the blank after x is carried along, so the next cut of 15 characters holds
    // that blank and 14 others, and the cut after it holds 15 letters.
    const Case cases[] = {
        {"one paragraph",
         {"The quick brown fox jumps over the lazy dog"},
         {
             "| The quick brown     |",
             "| fox jumps over      |",
             "| the lazy dog        |",
         }},
        {"carried text goes before the empty line",
         {"One two three four five six seven", "", "Paragraph two"},
         {
             "| One two three       |",
             "| four five six       |",
             "| seven               |",
             "|                     |",
             "| Paragraph two       |",
         }},
        {"carried text meets the next line with one blank between",
         {"aaa bbb ccc ddd eee fff", "ggg hhh"},
         {
             "| aaa bbb ccc ddd     |",
             "| eee fff ggg         |",
             "| hhh                 |",
         }},
        {"pre-wrapped notes keep their words apart",
         {"Packaged in", "Debian. See PEP-668", "for the rules"},
         {
             "| Packaged in         |",
             "| Debian. See         |",
             "| PEP-668 for the     |",
             "| rules               |",
         }},
        {"no second blank when the carried text ends with one or the next line starts with "
         "one",
         {"aaa bbb ccc ddd eee ", "fff", "0123456789abcdef", " ggg"},
         {
             "| aaa bbb ccc ddd     |",
             "| eee fff             |",
             "| 0123456789abcde     |",
             "| f ggg               |",
         }},
        {"a word longer than the width is cut hard",
         {"abcdefghijklmnopqrstuvwxyz"},
         {
             "| abcdefghijklmno     |",
             "| pqrstuvwxyz         |",
         }},
        {"a line of exactly the width breaks at its last space",
         {"abcd efghijklmno"},
         {
             "| abcd                |",
             "| efghijklmno         |",
         }},
        {"a space just beyond the width keeps a full line",
         {"abcdefghijklmnop qrs"},
         {
             "| abcdefghijklmnop    |",
             "| qrs                 |",
         }},
        {"indentation is lost and short lines stay",
         {"   indented", "short"},
         {
             "| indented            |",
             "| short               |",
         }},
        {"the carried blank counts in the hard break that follows",
         {"x 0123456789abcdefghijklmnopqrstuvwxyz"},
         {
             "| x                   |",
             "| 0123456789abcd      |",
             "| efghijklmnopqrs     |",
             "| tuvwxyz             |",
         }},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(framedNotes(c.notes), c.block) << c.what;
    }
}

TEST(InsertNotesTest, PlaceholderLines) {
    struct Case {
        const char* what;
        TextLines text;
        TextLines notes;
        TextLines result;
    };
    const Case cases[] = {
        {"empty notes remove the first placeholder line only",
         {"a", "[install-notes]", "b", "[install-notes]"},
         {},
         {"a", "b", "[install-notes]"}},
        {"no closing bracket: the line stays",
         {"| [install-notes |"},
         {"text"},
         {"| [install-notes |"}},
        {"capitals are not found", {"[Install-Notes]"}, {"text"}, {"[Install-Notes]"}},
        {"the character after the bracket is dropped, the rest kept",
         {"<<[install-notes]#>>"},
         {"hi"},
         // column 3, width 15: wrap width 16, block width 20
         {"<<hi                  >>"}},
        {"both placeholders of the name are filled",
         {"[install-notes]", "--", "[install-notes]"},
         {"one"},
         // column 1, width 15: wrap width 18, block width 22
         {"one" + std::string(19, ' '), "--", "one" + std::string(19, ' ')}},
        {"block lines pushed beyond the original lines are not examined",
         {"[install-notes]", "[install-notes]"},
         {"a", "[install-notes]", "[install-notes]"},
         // Line 1, the second block line, is examined and expanded in turn (its right part
         // is its padding beyond the bracket's next character); what it pushes down is not.
         {"a" + std::string(21, ' '), "a" + std::string(27, ' '),
          "[install-notes]" + std::string(13, ' '), "[install-notes]" + std::string(13, ' '),
          "[install-notes]" + std::string(7, ' '), "[install-notes]"}},
    };
    for (const auto& c : cases) {
        TextLines text = c.text;
        insertNotes(text, "install-notes", c.notes);
        EXPECT_EQ(text, c.result) << c.what;
    }
}

TEST(InsertNotesTest, APlaceholderTooFarRightForItsWidthWrapsAtItsOwnWidth) {
    // "[" in column 21 with width 15 would give a wrap width of -2.
    const std::string left(20, '.');
    // The bar is the one character after the bracket that gets dropped, so no result line ends
    // with it.
    TextLines text = {left + "[release-notes]|"};
    insertNotes(text, "release-notes", {"The quick brown fox jumps over the lazy dog"});
    // Wrap width 15, block width 19.
    EXPECT_EQ(text, (TextLines{
                        left + "The quick brown    ",
                        left + "fox jumps over     ",
                        left + "the lazy dog       ",
                    }));
}

TEST(InsertNotesTest, WidthsAtTheEdgeOfTheLayoutEnd) {
    // "[" in column 17 with width 15: wrap width 2, the smallest that still takes a
    // character with every break; block width 6.
    const std::string left(16, ' ');
    TextLines text = {left + "[release-notes]"};
    // A hard cut takes only one character at this width. The blank carried after ab, and the one
    // after cd, is cut off alone and gives the empty lines between the words.
    insertNotes(text, "release-notes", {"ab cd", "e"});
    EXPECT_EQ(text, (TextLines{left + "ab    ", left + "      ", left + "cd    ", left + "      ",
                               left + "e     "}));
}

// No time is measured: work that grows with the square of the text would show as a test that
// hardly ends.
TEST(InsertNotesTest, LongNotesAndLongLinesEndQuickly) {
    // One megabyte of notes, words and one endless word, through a narrow block.
    std::string words;
    while (words.size() < 1'000'000) {
        words += "word ";
    }
    const std::string endless(1'000'000, 'x');
    TextLines text = kFrame;
    insertNotes(text, "release-notes", {words, "", endless, "tail"});
    // A line takes at most 16 characters of the notes, so the endless word alone needs at least
    // 62,500 lines besides the two of the frame.
    ASSERT_GT(text.size(), 2 + 1'000'000 / 16);
    for (size_t i = 1; i + 1 < text.size(); ++i) {
        ASSERT_EQ(text[i].size(), 23u) << i;
    }
    // Hard cuts of 15 leave 1,000,000 - 66,666 * 15 = 10 characters. They are carried and joined
    // with tail, so the last block line starts with x.
    EXPECT_EQ(text[text.size() - 2].substr(0, 7), "| xxxxx");

    // A placeholder in a one-megabyte template line.
    std::string line(1'000'000, '=');
    // The 15 characters replaced are as many as the placeholder has, so the line keeps its length.
    // The bracket is far beyond column 17, so the wrap width is the placeholder's own 15, and the
    // note fits in one line.
    line.replace(500'000, 15, "[release-notes]");
    TextLines wide = {line};
    insertNotes(wide, "release-notes", {"short"});
    ASSERT_EQ(wide.size(), 1u);
    EXPECT_EQ(wide[0].substr(500'000, 5), "short");
}

}  // namespace
}  // namespace zembra
