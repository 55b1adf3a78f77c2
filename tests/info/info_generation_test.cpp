/*
 * Follows a text template from raw bytes to finished output: the bytes are split into lines,
 * bracketed placeholders are filled from tag rows at their own width, and notes are then laid out
 * for the NFO or a disk counter put in for the DIZ. The first tests feed lines from memory or
 * small files. The settings tests take template paths and default tags from a registry store in a
 * temporary directory and fill the templates that ship with the program. Expected results are
 * CP437 bytes, where one byte is one column, so string sizes double as widths.
 */
#include "info/info_generation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "info/info_fill.h"
#include "info/tag_list.h"
#include "info/tag_rows.h"
#include "packaging/info_settings.h"
#include "platform/cp437.h"
#include "platform/error.h"
#include "settings/reg_storage.h"
#include "support/test_support.h"

namespace zembra {
namespace {

using test::TempDir;

TEST(SplitTextLinesTest, LineEndsAndZeroBytes) {
    struct Case {
        std::string bytes;
        TextLines lines;
    };
    // CR LF counts as one line end, but LF followed by CR counts as two, so "a\n\rb" yields an
    // empty line in the middle. A final line end adds no empty line. A zero byte ends the text:
    // "ab\0cd\r\nef" leaves just "ab", and a leading zero leaves no lines.
    const Case cases[] = {
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\rb\nc\r\n\r\nd", {"a", "b", "c", "", "d"}},
        {"a\n\rb", {"a", "", "b"}},
        {"\r\n", {""}},
        {"", {}},
        {std::string("ab\0cd\r\nef", 9), {"ab"}},
        {std::string("\0abc", 4), {}},
        {"\xC9\xCD\xBB\r\n\xB0\xB1\xB2", {"\xC9\xCD\xBB", "\xB0\xB1\xB2"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(splitTextLines(c.bytes), c.lines);
    }
    // The last line gets its CR LF too, so splitting the joined text gives the same three lines
    // back.
    EXPECT_EQ(joinTextLines({"a", "", "b"}), "a\r\n\r\nb\r\n");
}

class TemplateFileTest : public ::testing::Test {
  protected:
    std::string file(const std::string& name, const std::string& bytes) {
        test::writeFile(dir_ / name, bytes);
        return (dir_ / name).string();
    }

    TempDir dir_;
};

TEST_F(TemplateFileTest, LoadsBytesUpToTheFirstZero) {
    EXPECT_EQ(loadTemplate(file("mixed.nfo", "one\r\ntwo\rthree\nfour")),
              (TextLines{"one", "two", "three", "four"}));
    EXPECT_EQ(loadTemplate(file("empty.nfo", "")), TextLines{});
    // The zero byte lies beyond the first read buffer's end.
    std::string big(100'000, 'x');
    // The explicit length of 11 keeps the leading zero byte, at which a plain C string would end.
    // The cut has to fall there although a line end and more text follow.
    big += std::string("\0tail\r\nmore", 11);
    EXPECT_EQ(loadTemplate(file("zero.nfo", big)), TextLines{std::string(100'000, 'x')});
}

TEST_F(TemplateFileTest, BinaryAndHugeTemplatesLoadWhole) {
    std::mt19937 random(7);
    std::string binary;
    for (int i = 0; i < 200'000; ++i) {
        // The sum runs from 1 to 255, never 0, because a zero byte would end the template early.
        binary += static_cast<char>(1 + random() % 255);
    }
    const std::string path = file("binary.nfo", binary);
    TextLines lines = loadTemplate(path);
    size_t bytes = 0;
    for (const auto& line : lines) {
        bytes += line.size();
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
    }
    // Two of the 255 byte values are line ends and vanish in the split, about 1,600 of 200,000
    // bytes. Roughly 198,400 should remain, so the bound fails if the loader drops a large piece.
    EXPECT_GT(bytes, 190'000u);

    std::string megabyteLine(1 << 20, '=');
    // The placeholder is nine characters long and overwrites nine, so the line stays at 1,048,576
    // bytes. "Win32" is then padded to the same nine, which keeps the text behind it in its
    // column.
    megabyteLine.replace(1000, 9, "[os     ]");
    TextLines huge = loadTemplate(file("huge.nfo", megabyteLine + "\r\n"));
    ASSERT_EQ(huge.size(), 1u);
    replaceTag(huge, "os", "Win32", ' ');
    EXPECT_EQ(huge[0].size(), megabyteLine.size());
    EXPECT_EQ(huge[0].substr(1000, 9), "Win32    ");
}

TEST_F(TemplateFileTest, AFileThatCannotBeReadNamesItself) {
    const std::string missing = (dir_ / "missing.nfo").string();
    const std::string folder = dir_.path().string();
    // A folder exists but cannot be read as a template, and it has to give the same message as a
    // missing file.
    for (const std::string& path : {missing, folder}) {
        try {
            loadTemplate(path);
            ADD_FAILURE() << path;
        } catch (const Error& error) {
            EXPECT_EQ(std::string(error.what()), "Cannot open file " + path);
        }
    }
}

TagRows exampleTags() {
    TagRows tags;
    tags.load({"Release-Name", "Date", "OS", "Disks"}, {"Foo.Bar.1.02", "12/21/98", "Win32", "03"});
    return tags;
}

TEST(GenerateTest, FileIdDizGetsTheDiskCounter) {
    const TextLines diz = {"  [disks]  ", "[release-name] [os ]"};
    struct Case {
        TextLines rows;
        TextLines values;
        TextLines result;
    };
    // "[disks]" is seven wide, just like the counter "[xx/03]", so the line keeps its length. An
    // empty Disks value and a missing row both give "[xx/xx]". Other placeholders without a row
    // stay as they are, as "[os ]" does.
    const Case cases[] = {
        {{"Release-Name", "OS", "Disks"},
         {"Foo", "Linux", "03"},
         {"  [xx/03]  ", "Foo            Linux"}},
        {{"Release-Name", "DISKS"}, {"Foo", ""}, {"  [xx/xx]  ", "Foo            [os ]"}},
        {{"Release-Name"}, {"Foo"}, {"  [xx/xx]  ", "Foo            [os ]"}},
    };
    for (const auto& c : cases) {
        TagRows tags;
        tags.load(c.rows, c.values);
        EXPECT_EQ(generateFileIdDiz(diz, tags), c.result);
    }
}

TEST(GenerateTest, NfoGetsTagsInGridOrderThenBothNotes) {
    const TextLines nfo = {
        "Name: [release-name      ] Date: [date    ]",
        "OS  : [os] Disks: [disks]",
        "+-----------------+",
        "| [release-notes] |",
        "+-----------------+",
        "| [install-notes] |",
    };
    // Values are cut or padded to the placeholder with its brackets: "[os]" is four wide, so
    // "Win32" becomes "Win3". The notes wrap within the 15 columns of "[release-notes]" but are
    // padded to 20, which moves the right border. Empty install notes remove their whole line.
    const TextLines result =
        generateNfo(nfo, exampleTags(), {"The quick brown fox jumps over the lazy dog"}, {});
    EXPECT_EQ(result, (TextLines{
                          "Name: Foo.Bar.1.02         Date: 12/21/98  ",
                          "OS  : Win3 Disks: 03     ",
                          "+-----------------+",
                          "| The quick brown     |",
                          "| fox jumps over      |",
                          "| the lazy dog        |",
                          "+-----------------+",
                      }));
}

TEST(GenerateTest, TypedTextEntersAsCp437) {
    TagRows tags;
    tags.load({"Größe", "OS"}, {"Ä → Ö", "Win32"});
    // The name in the template is in CP437 bytes while the tag name is typed text, so they match
    // only after conversion. The literal is split before "e" because a hex escape would take that
    // letter as another digit.
    const TextLines nfo = {
        "[gr\x94\xE1"
        "e     ] [os   ]",
        "[release-notes      ]"};
    const TextLines result = generateNfo(nfo, tags, {"Grüße ¢ ✓"}, {});
    ASSERT_EQ(result.size(), 2u);
    // Twelve and seven wide; the arrow has no CP437 byte.
    EXPECT_EQ(result[0], "\x8E ? \x99" + std::string(7, ' ') + " Win32  ");
    // Column 1, width 21: block width 28.
    EXPECT_EQ(result[1],
              "Gr\x81\xE1"
              "e \x9B ?" +
                  std::string(19, ' '));
}

class GenerateFromSettingsTest : public ::testing::Test {
  protected:
    void store(const char* name, const std::string& text) {
        Registry registry(store_);
        // A failed ASSERT leaves just this helper; the calling test goes on.
        ASSERT_TRUE(registry.openKey(kSettingsKey, true));
        registry.writeString(name, text);
    }

    // Loading comes first because it writes the default values by position. The three tags set
    // afterwards are the ones whose defaults are empty, and the fixed clock makes the date
    // independent of the day the test runs.
    TagRows defaultTags() {
        TagRows tags;
        loadTagRows(tags, settings_);
        tags.changeTag("release-name", "Foo.Bar.v1.02.Incl.Keymaker");
        putTodaysDate(tags, FixedClock({1998, 12, 21}), "/");
        tags.changeTag("disks", "03");
        return tags;
    }

    // Members are built in this order: the store needs the directory for its file, and the
    // settings need the store.
    TempDir dir_;
    RegistryStore store_{(dir_ / "registry.sqlite").string()};
    TRegStorage settings_{store_};
};

TEST_F(GenerateFromSettingsTest, ShippedTemplatesTakeEveryDefaultTag) {
    const TextLines clean = loadCleanNfo(settings_, test::programDir());
    const TextLines nfo =
        createNfo(cleanNfoPath(settings_, test::programDir()), defaultTags(),
                  {"A long paragraph of release notes that needs more than one line "
                   "of the block to fit, so it wraps."},
                  {"Unpack disk 01.", "", "Run setup."});
    const std::string text = joinTextLines(nfo);
    for (const char* expected : {"Foo.Bar.v1.02.Incl.Keymaker", "12/21/98", "Team Tolvane",
                                 "serial", "Win32", " 03 ", "A long paragraph", "Run setup."}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected;
    }
    // No opening bracket may be left at all, so a misspelled placeholder in the shipped template
    // fails here as well.
    EXPECT_EQ(text.find('['), std::string::npos) << "a placeholder was left";
    EXPECT_GT(nfo.size(), clean.size());
    for (const std::string& line : nfo) {
        EXPECT_LE(line.size(), 80u) << line;
    }
    // The notes blocks are as wide as the frame in the shipped template.
    for (const std::string& line : clean) {
        EXPECT_EQ(line.size() == 0 || line.size() <= 80, true);
    }
    const std::string frameSide = "\xBA";
    for (const std::string& line : nfo) {
        if (line.find("A long paragraph") != std::string::npos ||
            line.find("Run setup.") != std::string::npos) {
            // The notes must be padded so that the frame's right side stays in the last of 80
            // columns, index 79.
            EXPECT_EQ(line.size(), 80u);
            EXPECT_EQ(line.substr(79), frameSide);
        }
    }

    const TextLines diz =
        createFileIdDiz(cleanFileIdDizPath(settings_, test::programDir()), defaultTags());
    const std::string dizText = joinTextLines(diz);
    EXPECT_NE(dizText.find("[xx/03]"), std::string::npos);
    EXPECT_NE(dizText.find("Foo.Bar.v1.02.Incl.Keymaker"), std::string::npos);
    // Searching for a bare bracket would not work here, since the finished counter "[xx/03]" has
    // brackets of its own.
    EXPECT_EQ(dizText.find("[disks"), std::string::npos);
    for (const std::string& line : diz) {
        EXPECT_LE(line.size(), 45u) << line;
    }
}

TEST_F(GenerateFromSettingsTest, ShippedFilesAreCp437WithCrLf) {
    for (const char* name :
         {"clean/tolvane98.nfo", "clean/file_id.diz", "otherfiles/brask98.nfo", "readme.txt"}) {
        const std::string bytes = test::readFile(test::programDir() / name);
        ASSERT_FALSE(bytes.empty()) << name;
        EXPECT_EQ(bytes.find('\0'), std::string::npos) << name;
        for (size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] == '\n') {
                // The check for i > 0 comes first so that a file starting with LF does not read
                // before its first byte.
                ASSERT_TRUE(i > 0 && bytes[i - 1] == '\r') << name << " at " << i;
            }
        }
        EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n") << name;
    }
    const std::string nfo = test::readFile(test::programDir() / "clean/tolvane98.nfo");
    // The names have no closing bracket because blanks may stand before it to widen the field.
    for (const char* placeholder :
         {"[release-name", "[date", "[supplier", "[cracker", "[packager", "[protection", "[os",
          "[disks", "[release-notes", "[install-notes"}) {
        EXPECT_NE(nfo.find(placeholder), std::string::npos) << placeholder;
    }
    // These two bytes are a double corner and line in CP437. They cannot stand together in valid
    // UTF-8, so a template saved again as UTF-8 fails here.
    EXPECT_NE(nfo.find("\xC9\xCD"), std::string::npos) << "box drawing";
}

TEST_F(GenerateFromSettingsTest, TemplatesComeFromTheSettings) {
    test::writeFile(dir_ / "own.diz", "[release-name] [disks ]\r\n");
    store(setting::kCleanFileIdDiz.name, (dir_ / "own.diz").string());
    // The name fills 12 of 14 columns, and the seven-column counter gets one blank in "[disks ]",
    // which is eight wide.
    EXPECT_EQ(createFileIdDiz(cleanFileIdDizPath(settings_, test::programDir()), exampleTags()),
              TextLines{"Foo.Bar.1.02   [xx/03] "});

    const std::string missing = (dir_ / "gone.nfo").string();
    store(setting::kCleanNfo.name, missing);
    // The inner catch checks the message and throws again, so that EXPECT_THROW still sees the
    // exception and checks its type.
    EXPECT_THROW(
        {
            try {
                createNfo(cleanNfoPath(settings_, test::programDir()), exampleTags(), {}, {});
            } catch (const Error& error) {
                EXPECT_EQ(std::string(error.what()), "Cannot open file " + missing);
                throw;
            }
        },
        Error);
}

}  // namespace
}  // namespace zembra
