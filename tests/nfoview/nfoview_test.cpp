/*
 * Checks the NFO viewer from decoded bytes to painted pixels. Bytes are decoded to text, split
 * into lines and drawn on a grid of equal cells, either into an image or by the editor widget;
 * most pixel checks count ink, meaning pixels that differ from the background. The default cell is
 * 8 x 16, and many expected numbers are multiples of it. The editor tests share a fixture that
 * shows the widget and drives it with key events, and the wrap fixture adds a document of prose,
 * art and a last line. Window and export tests come last.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include <queue>

#include "nfoview/cell_painter.h"
#include "nfoview/nfo_editor.h"
#include "nfoview/nfo_export.h"
#include "nfoview/nfo_text.h"
#include "nfoview/nfo_viewer_window.h"
#include "platform/qt/cp437_editor.h"
#include "support/test_support.h"

namespace zembra::test {
namespace {

const CellFont& defaultCells() {
    // Built at the first call rather than at program start, because Qt fonts need the application
    // object to exist.
    static const CellFont cells(nfoGridFont(zoomStepPixelSize(defaultZoomStep())));
    return cells;
}

QImage render(const QStringList& lines) {
    return renderNfoImage(lines, defaultCells(), classicColours());
}

bool isInk(const QImage& image, int x, int y) {
    return image.pixelColor(x, y) != classicColours().background;
}

int inkIn(const QImage& image, const QRect& rect) {
    int count = 0;
    // The right and bottom of a QRect are its last pixels, not one past them, hence the comparison
    // with <=.
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            count += isInk(image, x, y) ? 1 : 0;
        }
    }
    return count;
}

// Pieces of ink that touch each other (four neighbours).
int inkComponents(const QImage& image) {
    std::vector<bool> seen(size_t(image.width()) * size_t(image.height()));
    int components = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (!isInk(image, x, y) || seen[size_t(y) * size_t(image.width()) + size_t(x)]) {
                continue;
            }
            ++components;
            std::queue<QPoint> open;
            open.push({x, y});
            // A pixel is marked when it enters the queue, not when it leaves it, so neighbours
            // cannot queue it a second time.
            seen[size_t(y) * size_t(image.width()) + size_t(x)] = true;
            while (!open.empty()) {
                const QPoint p = open.front();
                open.pop();
                // Diagonal steps are left out, so two lines that meet just at a corner point count
                // as separate pieces.
                for (QPoint d : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
                    const QPoint n = p + d;
                    if (n.x() < 0 || n.y() < 0 || n.x() >= image.width() ||
                        n.y() >= image.height()) {
                        continue;
                    }
                    const size_t at = size_t(n.y()) * size_t(image.width()) + size_t(n.x());
                    if (!seen[at] && isInk(image, n.x(), n.y())) {
                        seen[at] = true;
                        open.push(n);
                    }
                }
            }
        }
    }
    return components;
}

QString fromCp437(std::string_view bytes) {
    return decodeNfo(bytes, NfoEncoding::Cp437);
}

TEST(CellGrid, DefaultCellsAre8By16AndZoomStepsStayOnWholePixels) {
    EXPECT_EQ(defaultCells().cellSize(), QSize(8, 16));
    QSize previous(0, 0);
    for (int step = 0; step < zoomStepCount(); ++step) {
        const CellFont cells(nfoGridFont(zoomStepPixelSize(step)));
        // The editor's layout must advance exactly one cell per character.
        QTextLayout layout(QString(40, QChar(0x2588)), cells.font());
        layout.beginLayout();
        QTextLine line = layout.createLine();
        layout.endLayout();
        EXPECT_DOUBLE_EQ(line.cursorToX(40), 40.0 * cells.cellWidth()) << "step " << step;
        // Each step has to widen the cell by at least one whole pixel, while the height may stay
        // the same between steps.
        EXPECT_GT(cells.cellWidth(), previous.width());
        EXPECT_GE(cells.cellHeight(), previous.height());
        previous = cells.cellSize();
    }
}

TEST(CellGrid, FullBlocksMakeOneSolidRectangle) {
    // A border of blank cells surrounds the block of 12 by 6 cells, so ink that spills over its
    // edge can be seen. The block is 96 x 96 pixels; the first count below finds gaps, the second
    // finds spill.
    QStringList lines{QString(14, ' ')};
    for (int row = 0; row < 6; ++row) {
        lines.append(' ' + fromCp437(std::string(12, '\xDB')) + ' ');
    }
    lines.append(QString(14, ' '));
    const QImage image = render(lines);
    ASSERT_EQ(image.size(), QSize(14 * 8, 8 * 16));
    const QRect block(8, 16, 12 * 8, 6 * 16);
    EXPECT_EQ(inkIn(image, block), block.width() * block.height()) << "no gap inside the block";
    EXPECT_EQ(inkIn(image, image.rect()), block.width() * block.height()) << "no ink outside it";
}

TEST(CellGrid, HalfBlocksAndQuadrantsTileTheCell) {
    // Upper and lower halves, left and right halves: each fills its half of the cell exactly.
    const QImage image = render({fromCp437("\xDF\xDC\xDD\xDE")});
    // The checks come in pairs. The first finds the half completely filled, with 64 pixels, and
    // the second finds no more than those 64 in the whole cell, so the other half must be empty.
    EXPECT_EQ(inkIn(image, QRect(0, 0, 8, 8)), 64);
    EXPECT_EQ(inkIn(image, QRect(0, 0, 8, 16)), 64);
    EXPECT_EQ(inkIn(image, QRect(8, 8, 8, 8)), 64);
    EXPECT_EQ(inkIn(image, QRect(8, 0, 8, 16)), 64);
    EXPECT_EQ(inkIn(image, QRect(16, 0, 4, 16)), 64);
    EXPECT_EQ(inkIn(image, QRect(16, 0, 8, 16)), 64);
    EXPECT_EQ(inkIn(image, QRect(28, 0, 4, 16)), 64);
    EXPECT_EQ(inkIn(image, QRect(24, 0, 8, 16)), 64);
    // Four quadrants meeting at one corner make a full block there.
    const QImage quadrants =
        render({QString(QChar(0x2597)) + QChar(0x2596), QString(QChar(0x259D)) + QChar(0x2598)});
    // Each quadrant is 4 x 8, or 32 pixels. The four lie around the point where the cells meet,
    // and together give 128 pixels in the one rectangle that starts at x 4, y 8.
    EXPECT_EQ(inkIn(quadrants, quadrants.rect()), 8 * 16);
    EXPECT_EQ(inkIn(quadrants, QRect(4, 8, 8, 16)), 8 * 16);
}

TEST(CellGrid, BoxLinesJoinAtCornersAndCrossings) {
    struct Case {
        const char* name;
        std::vector<std::string> art;
        int pieces;
    };
    // The number of pieces shows whether lines connect. A gap at a joint would raise it, and
    // strokes that wrongly touch inside a double line would lower it. In the mixed cases the
    // single strokes join the two strokes of each double line, so the whole drawing is one piece.
    const std::vector<Case> cases{
        {"single box", {"\xDA\xC4\xC4\xBF", "\xB3  \xB3", "\xC0\xC4\xC4\xD9"}, 1},
        {"single grid",
         {"\xDA\xC4\xC2\xC4\xBF", "\xB3 \xB3 \xB3", "\xC3\xC4\xC5\xC4\xB4", "\xB3 \xB3 \xB3",
          "\xC0\xC4\xC1\xC4\xD9"},
         1},
        // A double box is an outer and an inner ring; a double grid adds one ring per cell.
        {"double box", {"\xC9\xCD\xCD\xBB", "\xBA  \xBA", "\xC8\xCD\xCD\xBC"}, 2},
        {"double grid",
         {"\xC9\xCD\xCB\xCD\xBB", "\xBA \xBA \xBA", "\xCC\xCD\xCE\xCD\xB9", "\xBA \xBA \xBA",
          "\xC8\xCD\xCA\xCD\xBC"},
         5},
        {"double lines with single crossings",
         {"\xD5\xCD\xD1\xCD\xB8", "\xB3 \xB3 \xB3", "\xD4\xCD\xCF\xCD\xBE"},
         1},
        {"single lines with double crossings",
         {"\xD6\xC4\xD2\xC4\xB7", "\xBA \xBA \xBA", "\xD3\xC4\xD0\xC4\xBD"},
         1},
    };
    for (const Case& c : cases) {
        QStringList lines;
        for (const std::string& row : c.art) {
            lines.append(fromCp437(row));
        }
        const QImage image = render(lines);
        EXPECT_EQ(inkComponents(image), c.pieces) << c.name;
        // The top line reaches both edges of its cell: some row of the second cell is inked
        // in its first and its last column.
        bool edgeToEdge = false;
        for (int y = 0; y < 16; ++y) {
            edgeToEdge = edgeToEdge || (isInk(image, 8, y) && isInk(image, 15, y));
        }
        EXPECT_TRUE(edgeToEdge) << c.name;
    }
}

TEST(CellGrid, ShadesHaveIncreasingInkAndContinueAcrossCells) {
    // Each shade takes two cells across and two down, so both directions of a cell border can be
    // checked: light starts at x 0, medium at 16, dark at 32 and the full block at 48.
    const QImage image = render(
        {fromCp437("\xB0\xB0\xB1\xB1\xB2\xB2\xDB"), fromCp437("\xB0\xB0\xB1\xB1\xB2\xB2\xDB")});
    const int cell = 8 * 16;
    const int light = inkIn(image, QRect(0, 0, 8, 16));
    const int medium = inkIn(image, QRect(16, 0, 8, 16));
    const int dark = inkIn(image, QRect(32, 0, 8, 16));
    EXPECT_GT(light, 0);
    EXPECT_LT(light, medium);
    EXPECT_LT(medium, dark);
    EXPECT_LT(dark, cell);
    EXPECT_EQ(inkIn(image, QRect(48, 0, 8, 16)), cell);
    // A cell has 128 pixels, so light must have exactly 32 and medium 64; dark just has to lie
    // between medium and full.
    EXPECT_EQ(light, cell / 4);
    EXPECT_EQ(medium, cell / 2);
    // Two cells of a shade side by side or above each other look like one patch: the same
    // ink as the two cells taken apart, and a pattern that does not repeat a column.
    EXPECT_EQ(inkIn(image, QRect(16, 0, 16, 32)), 4 * medium);
    for (int x = 16; x < 32; ++x) {
        // Pixel rows 15 and 16 lie on either side of the border between the two text rows. In a
        // checkerboard neighbours differ, so equal pixels here would show as a seam.
        EXPECT_NE(isInk(image, x, 15), isInk(image, x, 16)) << "the checkerboard goes on, x " << x;
    }
}

TEST(CellGrid, ControlCharactersShowTheirSymbolsAndTabsTakeEightColumns) {
    EXPECT_EQ(shownCharacter(1), char32_t(0x263A));
    EXPECT_EQ(shownCharacter(0x7F), char32_t(0x2302));
    EXPECT_EQ(shownCharacter(0), char32_t(' '));
    // The tab moves to the next multiple of eight: "ab" fills columns 0 and 1, the tab reaches 8,
    // and "c" makes nine columns.
    EXPECT_EQ(lineColumns(u"ab\tc"), 9);
    EXPECT_EQ(lineColumns(u"\t\t"), 16);
    const QImage image = render({QString("\t") + QChar(0x2588)});
    EXPECT_EQ(image.width(), 9 * 8);
    EXPECT_EQ(inkIn(image, QRect(0, 0, 64, 16)), 0);
    EXPECT_EQ(inkIn(image, QRect(64, 0, 8, 16)), 8 * 16);
    EXPECT_GT(inkIn(render({QString(QChar(1))}), QRect(0, 0, 8, 16)), 0);
}

TEST(CellGrid, ScaleMultipliesEveryPixelAndHugePicturesAreRefused) {
    const QStringList art{fromCp437("\xDB\xB0 A")};
    const QImage one = render(art);
    const QImage three = renderNfoImage(art, defaultCells(), classicColours(), 3);
    ASSERT_EQ(three.size(), one.size() * 3);
    for (int y = 0; y < one.height(); ++y) {
        for (int x = 0; x < one.width(); ++x) {
            // The sampled pixel is inside the 3 x 3 square that stands for one source pixel, but
            // not at its top left, so a picture that is shifted or has gaps fails.
            ASSERT_EQ(three.pixel(3 * x + 2, 3 * y + 1), one.pixel(x, y));
        }
    }
    // At 8 pixels a column this line would be 800,000 pixels wide. The renderer then returns a
    // null image, and the reason is asked for separately.
    const QStringList wide{QString(100'000, 'x')};
    EXPECT_TRUE(render(wide).isNull());
    EXPECT_TRUE(imageTooLargeReason(wide, 1).contains("800000 x 16"));
    // Empty input still gives a picture of one blank cell, not a null image, which would mean
    // refusal.
    EXPECT_EQ(render({}).size(), QSize(8, 16));
}

TEST(NfoText, EncodingIsDetectedFromTheBytes) {
    struct Case {
        std::string bytes;
        NfoEncoding encoding;
        QString text;
    };
    // A byte order mark decides first and is not part of the text. In the UTF-16 cases the bytes
    // 88 25 and 25 88 are the same full block U+2588, in opposite byte order. The explicit length
    // of 6 keeps the zero byte of "h".
    const std::vector<Case> cases{
        {"\xDB\xB0 ok", NfoEncoding::Cp437, QString::fromUtf8("█░ ok")},
        {"plain", NfoEncoding::Cp437, "plain"},
        {"", NfoEncoding::Cp437, ""},
        {"\xE2\x96\x88 ok", NfoEncoding::Utf8, QString::fromUtf8("█ ok")},
        {"caf\xC3\xA9", NfoEncoding::Utf8, QString::fromUtf8("café")},
        // Valid UTF-8 by chance (U+06F0), but CP437 art.
        {"\xDB\xB0", NfoEncoding::Cp437, QString::fromUtf8("█░")},
        {"\xEF\xBB\xBFhi", NfoEncoding::Utf8, "hi"},
        {std::string("\xFF\xFEh\0\x88%", 6), NfoEncoding::Utf16LittleEndian,
         QString::fromUtf8("h█")},
        {std::string("\xFE\xFF\0h%\x88", 6), NfoEncoding::Utf16BigEndian, QString::fromUtf8("h█")},
        // Not valid UTF-8: CP437, where every byte is a character.
        {"\xC3(\xDB", NfoEncoding::Cp437, QString::fromUtf8("├(█")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(detectNfoEncoding(c.bytes), c.encoding) << c.bytes;
        EXPECT_EQ(decodeNfo(c.bytes, detectNfoEncoding(c.bytes)), c.text) << c.bytes;
    }
    // Forced UTF-8 on bytes that are not: the bad byte shows as U+FFFD, the rest stays.
    EXPECT_EQ(decodeNfo("a\xC3(b", NfoEncoding::Utf8), QString::fromUtf8("a\uFFFD(b"));
    // Encoding names are matched without regard to case, and an unknown one gives no value instead
    // of a default.
    EXPECT_EQ(nfoEncodingFromName("UTF-8"), NfoEncoding::Utf8);
    EXPECT_EQ(nfoEncodingFromName("ibm437"), NfoEncoding::Cp437);
    EXPECT_EQ(nfoEncodingFromName("utf-16be"), NfoEncoding::Utf16BigEndian);
    EXPECT_EQ(nfoEncodingFromName("latin9"), std::nullopt);
}

TEST(NfoText, LinesSplitAtEveryLineEndAndOnlyLongProseWraps) {
    EXPECT_EQ(splitNfoLines("a\r\nb\nc\rd\r\n"), (QStringList{"a", "b", "c", "d"}));
    // Two line ends make two empty lines, not three, since a line end closes a line and does not
    // open another.
    EXPECT_EQ(splitNfoLines("\n\n"), (QStringList{"", ""}));
    EXPECT_EQ(splitNfoLines(""), QStringList{});

    // The limit counts columns, and a line of exactly 80 still fits. Ten tabs and an "x" are just
    // 11 characters but 81 columns, so they wrap. A single box character is enough to make a line
    // art, which must not be broken.
    const struct {
        QString line;
        bool wraps;
    } cases[] = {
        {QString(81, 'x'), true},
        {QString(80, 'x'), false},
        {QString(10, '\t') + "x", true},
        {QString(100, QChar(0x2588)), false},
        {QString(100, 'x') + QChar(0x2502), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isLongProseLine(c.line, 80), c.wraps) << c.line.toStdString();
    }
}

class NfoEditorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        editor.resize(640, 400);
        editor.show();
        editor.activateWindow();
        editor.setFocus();
        // Pending show and resize events are handled here, so the tests measure a widget that
        // already has its final size.
        QApplication::processEvents();
    }
    // The viewport as painted.
    QImage painted() {
        // Waiting events run first, so changes to layout and scrolling are finished before the
        // picture is taken.
        QApplication::processEvents();
        return editor.viewport()->grab().toImage();
    }
    NfoEditor editor;
};

TEST_F(NfoEditorTest, EveryCp437CharacterSitsOnItsCell) {
    std::string all;
    // Starting at 32 leaves out the control bytes, among them the line ends, which would break up
    // the single line that the layout check needs.
    for (int byte = 32; byte < 256; ++byte) {
        all += char(byte);
    }
    editor.setPlainText(fromCp437(all) + "\n\tx");
    QTextLayout* layout = editor.document()->firstBlock().layout();
    ASSERT_EQ(layout->lineCount(), 1);
    const QTextLine line = layout->lineAt(0);
    // The loop includes the position after the last character, so the width of the last cell is
    // checked too.
    for (int i = 0; i <= int(all.size()); ++i) {
        ASSERT_DOUBLE_EQ(line.cursorToX(i), line.x() + 8.0 * i) << "character " << i;
    }
    QTextCursor cursor(editor.document()->lastBlock());
    cursor.movePosition(QTextCursor::NextCharacter);
    editor.setTextCursor(cursor);
    const QRect first = editor.cursorRect(QTextCursor(editor.document()->lastBlock()));
    EXPECT_EQ(editor.cursorRect().left() - first.left(), 8 * 8) << "a tab takes eight columns";
    EXPECT_EQ(editor.cursorRect().height(), 16);
}

TEST_F(NfoEditorTest, RowsOfFullBlocksPaintWithoutGaps) {
    editor.setPlainText(fromCp437("\xDB\xDB\xDB\xDB\n\xDB\xDB\xDB\xDB\n\xDB\xDB\xDB\xDB"));
    // At the end of the text the cursor stands to the right of the last block, outside the counted
    // rectangle, where it cannot change the count.
    editor.moveCursor(QTextCursor::End);
    const QImage image = painted();
    const QRect first = editor.cursorRect(QTextCursor(editor.document()->firstBlock()));
    const QRect art(first.left(), first.top(), 4 * 8, 3 * 16);
    int ink = 0;
    for (int y = art.top(); y <= art.bottom(); ++y) {
        for (int x = art.left(); x <= art.right(); ++x) {
            ink += image.pixelColor(x, y) == classicColours().foreground ? 1 : 0;
        }
    }
    EXPECT_EQ(ink, art.width() * art.height());
}

TEST_F(NfoEditorTest, EditingSelectionAndClipboardWorkOnTheGrid) {
    editor.setPlainText(fromCp437("\xC9\xCD\xBB"));
    editor.moveCursor(QTextCursor::End);
    QTest::keyClicks(&editor, " ok");
    QTest::keyClick(&editor, Qt::Key_Home, Qt::ShiftModifier);
    EXPECT_EQ(editor.textCursor().selectedText(), QString::fromUtf8("╔═╗ ok"));
    QTest::keyClick(&editor, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QString::fromUtf8("╔═╗ ok"));
    QTest::keyClick(&editor, Qt::Key_End);
    QTest::keyClick(&editor, Qt::Key_Return);
    // The copied text is pasted on the new line and Backspace takes off its last letter, so the
    // second line ends in "o".
    QTest::keyClick(&editor, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(&editor, Qt::Key_Backspace);
    EXPECT_EQ(editor.toPlainText(), QString::fromUtf8("╔═╗ ok\n╔═╗ o"));
    // The selection is painted in the selection colours.
    editor.selectAll();
    const QImage image = painted();
    const QRect cell = editor.cursorRect(QTextCursor(editor.document()->firstBlock()));
    // Column 4 holds the "o" of "ok". The pixel one in from the cell's top left corner is clear of
    // the letter and shows the background.
    EXPECT_EQ(image.pixelColor(cell.left() + 8 * 4 + 1, cell.top() + 1),
              classicColours().selectedBackground);
}

TEST_F(NfoEditorTest, ZoomKeysStepWholeCellsAndCtrlZeroRestores) {
    editor.setPlainText("abc");
    const QSize start = editor.cells().cellSize();
    QTest::keyClick(&editor, Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_EQ(editor.zoomStep(), defaultZoomStep() + 1);
    const QSize larger = editor.cells().cellSize();
    EXPECT_GT(larger.width(), start.width());
    EXPECT_EQ(editor.cursorRect().height(), larger.height());
    QTest::keyClick(&editor, Qt::Key_Minus, Qt::ControlModifier);
    // The second Minus is needed to get below the default, because the first one just undoes the
    // Plus.
    QTest::keyClick(&editor, Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_EQ(editor.zoomStep(), defaultZoomStep() - 1);
    QTest::keyClick(&editor, Qt::Key_0, Qt::ControlModifier);
    EXPECT_EQ(editor.cells().cellSize(), start);
    EXPECT_EQ(editor.font().pixelSize(), 13);
}

TEST_F(NfoEditorTest, DesktopColoursFollowThePalette) {
    editor.setPlainText(" ");
    // The text is a single blank, so the pixel shows the background and no part of a letter.
    EXPECT_EQ(painted().pixelColor(2, 2), classicColours().background);
    editor.setDesktopColours(true);
    EXPECT_EQ(painted().pixelColor(2, 2), editor.palette().color(QPalette::Base));
}

// Words of five letters and a blank, 120 columns.
QString proseOf120Columns() {
    // Each word starts at a multiple of six. The word at column 78 needs columns 78 to 82, so a
    // wrap at 80 has to break before it.
    return QString("prose ").repeated(20).trimmed() + ' ';
}

class NfoWrapTest : public NfoEditorTest {
  protected:
    void SetUp() override {
        NfoEditorTest::SetUp();
        // The window is 130 columns wide, more than the longest line, so a break at 80 can come
        // just from the wrap setting and not from the window's edge.
        editor.resize(130 * 8, 300);
        editor.setPlainText(text);
        QApplication::processEvents();
    }
    int screenLines(int blockNumber) {
        const QTextBlock block = editor.document()->findBlockByNumber(blockNumber);
        // Asking for the block's rectangle makes the layout bring that block up to date; without
        // this the line count could be stale.
        editor.document()->documentLayout()->blockBoundingRect(block);
        return block.layout()->lineCount();
    }
    // Whether the cell at the column and screen row holds ink.
    bool inkAt(const QImage& image, int column, int row) {
        // Position 0 marks the top left cell including the document margin. The fixed 8 x 16 cell
        // makes this helper and cursorRow valid at the default zoom alone.
        const QRect origin = editor.cursorRect(QTextCursor(editor.document()));
        const QRect cell(origin.left() + column * 8, origin.top() + row * 16, 8, 16);
        return inkIn(image, cell) > 0;
    }
    int cursorRow() {
        const QRect origin = editor.cursorRect(QTextCursor(editor.document()));
        return (editor.cursorRect().top() - origin.top()) / 16;
    }
    const QString prose = proseOf120Columns();
    const QString art = QString(120, QChar(0x2593));
    // This needs the two members above it to be built first. Block 0 is the prose, block 1 the art
    // and block 2 the word "end".
    const QString text = prose + '\n' + art + "\nend";
};

TEST_F(NfoWrapTest, OffByDefaultEveryLineIsOneScreenLine) {
    EXPECT_FALSE(editor.wrapLongLines());
    EXPECT_EQ(screenLines(0), 1);
    EXPECT_EQ(screenLines(1), 1);
    const QImage image = painted();
    EXPECT_TRUE(inkAt(image, 110, 0)) << "the prose runs past column 80";
    EXPECT_TRUE(inkAt(image, 0, 2)) << "the third line is on the third row";
}

TEST_F(NfoWrapTest, OnProseWrapsAtAWordAndArtNever) {
    // Taken before wrapping is switched on, to show below that the breaks exist on the screen and
    // never reach the saved bytes.
    const std::vector<std::string> bytesBefore = cp437Lines(editor);
    editor.setWrapLongLines(true);
    ASSERT_EQ(screenLines(0), 2);
    EXPECT_EQ(screenLines(1), 1) << "art keeps its one line";
    const QTextLine first = editor.document()->firstBlock().layout()->lineAt(0);
    EXPECT_LE(first.textLength(), 81);
    EXPECT_EQ(prose.mid(first.textStart() + first.textLength(), 6), "prose ")
        << "the second screen line starts with a word";

    const QImage image = painted();
    EXPECT_FALSE(inkAt(image, 100, 0)) << "nothing of the prose past column 80";
    EXPECT_TRUE(inkAt(image, 0, 1)) << "its rest on the second row";
    EXPECT_TRUE(inkAt(image, 119, 2)) << "the art whole on the third row";
    EXPECT_TRUE(inkAt(image, 0, 3)) << "the last line on the fourth row";
    // The prose takes two screen lines, the art and "end" one each, which makes four although the
    // document has three blocks.
    EXPECT_EQ(editor.document()->lineCount(), 4) << "the scroll range counts screen lines";

    EXPECT_EQ(cp437Lines(editor), bytesBefore) << "the text is not changed";
    EXPECT_EQ(editor.toPlainText(), text);
    editor.setWrapLongLines(false);
    EXPECT_EQ(screenLines(0), 1);
    EXPECT_TRUE(inkAt(painted(), 110, 0));
}

TEST_F(NfoWrapTest, CursorEditingAndUndoWorkOnTheWrappedLine) {
    editor.setWrapLongLines(true);
    // A new width lays every line out again; the wrap stays at 80 columns.
    editor.resize(100 * 8, 300);
    // The first call lays out the block for the new width; only then is the second screen line
    // there to be read.
    const int secondStart = [&] {
        screenLines(0);
        return editor.document()->firstBlock().layout()->lineAt(1).textStart();
    }();
    editor.moveCursor(QTextCursor::Start);
    QTest::keyClick(&editor, Qt::Key_End);
    EXPECT_EQ(cursorRow(), 0) << "End stays on the screen line";
    EXPECT_LT(editor.textCursor().position(), secondStart + 1);
    QTest::keyClick(&editor, Qt::Key_Down);
    EXPECT_EQ(cursorRow(), 1);
    EXPECT_EQ(editor.textCursor().blockNumber(), 0) << "down into the same line's rest";
    QTest::keyClick(&editor, Qt::Key_Home);
    EXPECT_EQ(editor.textCursor().position(), secondStart);
    QTest::keyClick(&editor, Qt::Key_End);
    EXPECT_EQ(editor.textCursor().position(), prose.size());
    QTest::keyClick(&editor, Qt::Key_Down);
    EXPECT_EQ(cursorRow(), 2);
    EXPECT_EQ(editor.textCursor().blockNumber(), 1);

    // A selection over the screen lines copies the line as it is.
    editor.moveCursor(QTextCursor::Start);
    QTest::keyClick(&editor, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(&editor, Qt::Key_End, Qt::ShiftModifier);
    QTest::keyClick(&editor, Qt::Key_C, Qt::ControlModifier);
    // The selection crosses the break on the screen, but the copied text has no line end or
    // missing blank there.
    EXPECT_EQ(QApplication::clipboard()->text(), prose);

    QTest::keyClick(&editor, Qt::Key_Home);
    QTest::keyClicks(&editor, "X");
    EXPECT_EQ(editor.document()->firstBlock().text(),
              prose.left(secondStart) + 'X' + prose.mid(secondStart));
    // Typing at the start of the second screen line must not turn the wrap into a real line end,
    // so there are still three blocks.
    EXPECT_EQ(editor.document()->blockCount(), 3);
    QTest::keyClick(&editor, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(editor.toPlainText(), text);
}

TEST_F(NfoWrapTest, ZoomKeepsTheWrapAt80Cells) {
    editor.setWrapLongLines(true);
    editor.setZoomStep(defaultZoomStep() + 2);
    ASSERT_EQ(screenLines(0), 2);
    EXPECT_EQ(screenLines(1), 1);
    const QTextLine first = editor.document()->firstBlock().layout()->lineAt(0);
    // The lower bound catches a wrap that stays at 640 pixels. Two steps up a cell is at least 10
    // pixels wide, which would leave room for just 64 characters.
    EXPECT_GE(first.textLength(), 70);
    EXPECT_LE(first.textLength(), 81);
}

TEST_F(NfoEditorTest, ScrollRangesFollowWhatIsShown) {
    // A view of 60 columns by 10 rows is smaller than the text both ways, so both scroll bars have
    // a range to compare.
    editor.resize(60 * 8, 10 * 16);
    QStringList lines(40, "x");
    lines[2] = proseOf120Columns().trimmed();
    editor.setPlainText(lines.join('\n'));
    // Called for the events it processes, so the ranges are current when they are read; the
    // picture itself is not used.
    painted();
    const int rows = editor.verticalScrollBar()->maximum();
    const int columns = editor.horizontalScrollBar()->maximum();
    editor.setWrapLongLines(true);
    painted();
    EXPECT_EQ(editor.verticalScrollBar()->maximum(), rows + 1);
    // The trimmed prose is 119 columns, so wrapping at 80 saves 39 columns, not the 40 written
    // here. The tolerance of 8 pixels covers that one cell.
    EXPECT_NEAR(editor.horizontalScrollBar()->maximum(), columns - 40 * 8, 8)
        << "wrapped prose is 80 columns wide";

    lines[5] = QString(120, QChar(0x2550));
    editor.setPlainText(lines.join('\n'));
    painted();
    // The prose still adds its one row. The art adds none because it does not wrap, and its 120
    // columns bring the horizontal range back.
    EXPECT_EQ(editor.verticalScrollBar()->maximum(), rows + 1);
    EXPECT_NEAR(editor.horizontalScrollBar()->maximum(), columns, 8) << "art is as wide as it is";
}

TEST_F(NfoEditorTest, WrappingAHugeLineCompletes) {
    // Both lines have 100,000 characters. The first has a blank after each word to break at, while
    // the second has none and must be broken inside the word.
    for (const QString& line : {QString("word ").repeated(20'000), QString(100'000, 'x')}) {
        editor.setPlainText(line);
        editor.setWrapLongLines(true);
        editor.moveCursor(QTextCursor::End);
        EXPECT_FALSE(painted().isNull());
        editor.document()->documentLayout()->blockBoundingRect(editor.document()->firstBlock());
        // With at most 80 columns on a screen line, 100,000 characters need at least 1,250 of
        // them.
        EXPECT_GE(editor.document()->firstBlock().layout()->lineCount(), 100'000 / 80);
        EXPECT_EQ(editor.toPlainText(), line);
        editor.setWrapLongLines(false);
    }
}

TEST_F(NfoEditorTest, ViewsWrapTheSameWayAndKeepTheirLines) {
    const QString prose = proseOf120Columns();
    editor.setReadOnly(true);
    editor.setViewLines({prose, "end"});
    editor.setWrapLongLines(true);
    EXPECT_EQ(editor.documentLines(), (QStringList{prose, "end"}));
    const QStringList shown = editor.shownLines();
    ASSERT_EQ(shown.size(), 3);
    // Joining the two screen lines gives the prose back exactly, including the blank at the break.
    // The line list checked above stays unwrapped.
    EXPECT_EQ(shown[0] + shown[1], prose);
    EXPECT_EQ(editor.renderImage().height(), 3 * 16) << "the picture shows what the screen shows";
}

TEST_F(NfoEditorTest, BadInputDisplaysWithoutTrouble) {
    std::string controls;
    for (int byte = 0; byte < 32; ++byte) {
        controls += char(byte);
    }
    // The inputs are a view without lines, the control characters including zero, a line far wider
    // than the window, and malformed UTF-8. The controls are not split first, so CR and LF reach
    // the editor inside one line.
    const std::vector<QStringList> inputs{
        {},
        {decodeNfo(controls + "\x7F", NfoEncoding::Cp437)},
        {QString(100'000, QChar(0x2588))},
        splitNfoLines(decodeNfo("\xC3(\xFF\xFE\x80", NfoEncoding::Utf8)),
    };
    for (const QStringList& lines : inputs) {
        editor.setViewLines(lines);
        editor.moveCursor(QTextCursor::End);
        EXPECT_FALSE(painted().isNull());
    }
}

TEST(NfoViewerWindow, ShowsTheLinesReadOnlyWithTheViewOptionsInItsMenus) {
    const QStringList lines{fromCp437("\xC9\xCD\xBB"), QString("bell") + QChar(7)};
    NfoViewerWindow window("a.nfo", lines, "Read as cp437");
    window.show();
    EXPECT_TRUE(window.view()->isReadOnly());
    EXPECT_EQ(window.view()->documentLines(), lines);
    QStringList entries;
    for (QAction* menu : window.menuBar()->actions()) {
        for (QAction* entry : menu->menu()->actions()) {
            entries.append(entry->text());
        }
    }
    for (const char* entry : {"Save as UTF-8 text...", "Export as PNG...", "Zoom in", "Zoom out",
                              "Actual size", "Desktop colours", "Wrap long lines"}) {
        EXPECT_TRUE(entries.contains(entry)) << entry;
    }
    EXPECT_TRUE(window.statusBar()->currentMessage().startsWith("Read as cp437"));
    // The exact comparison shows that no count of missing characters follows the text, as it does
    // in the next test.
    EXPECT_EQ(window.statusBar()->currentMessage(), "Read as cp437")
        << "the bell is drawn as its CP437 symbol: nothing is missing";
    EXPECT_GE(window.width(), 80 * 8);
}

// The status line counts what the cell font cannot draw, and says so.
TEST(NfoViewerWindow, NamesTheCharactersTheFontCannotDraw) {
    const QStringList lines{QString("bell") + QChar(7), QString::fromUtf8("\u4E00\u4E8C ok")};
    NfoViewerWindow window("a.nfo", lines, "Read as UTF-8");
    const QString font = window.view()->cells().font().family();
    // The counts below hold only if the font lacks this character, so the test stops here and
    // names the font if it has it.
    ASSERT_FALSE(window.view()->cells().canShow(U'\u4E00')) << font.toStdString();
    EXPECT_EQ(window.statusBar()->currentMessage(),
              "Read as UTF-8  2 characters that the font " + font + " cannot draw");
    // A single missing character needs the singular wording, which the window above cannot show.
    NfoViewerWindow one("b.nfo", {QString::fromUtf8("\u4E00")}, "Read as UTF-8");
    EXPECT_EQ(one.statusBar()->currentMessage(),
              "Read as UTF-8  1 character that the font " + font + " cannot draw");
}

TEST(NfoExport, Utf8TextKeepsEveryCharacterAndCountsTheUnshown) {
    TempDir dir;
    const QString path = QString::fromStdString((dir.path() / "nfo.txt").string());
    const QStringList lines{fromCp437("\xC9\xCD\xBB caf\x82"), QString("bell") + QChar(7),
                            QString::fromUtf8("bad \uFFFD")};
    ASSERT_EQ(saveUtf8Text(path, lines), std::nullopt);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Lines are joined with LF, and the last line gets one too. The bell and U+FFFD are written to
    // the file as they are.
    EXPECT_EQ(QString::fromUtf8(file.readAll()), lines.join('\n') + '\n');
    // The two are the bell and U+FFFD. This count includes the control character, although the
    // window's status line does not report it.
    EXPECT_EQ(unshownCharacterCount(lines, defaultCells()), 2);
    EXPECT_TRUE(savedUtf8Message(path, 2).contains("2 characters cannot be shown"));
    EXPECT_FALSE(savedUtf8Message(path, 0).contains("cannot"));
    // The folder does not exist and is not created; the failure comes back as a message in the
    // return value.
    EXPECT_NE(
        saveUtf8Text(QString::fromStdString((dir.path() / "no/such/dir/x.txt").string()), lines),
        std::nullopt);
}

TEST(NfoExport, PngReadsBackAsRendered) {
    TempDir dir;
    const QString path = QString::fromStdString((dir.path() / "nfo.png").string());
    const QImage image = render({fromCp437("\xDB\xB1 Zembra")});
    ASSERT_EQ(savePng(path, image), std::nullopt);
    // The PNG may load in another pixel format, and images of different formats compare as
    // unequal, so it is converted first.
    EXPECT_EQ(QImage(path).convertToFormat(QImage::Format_RGB32), image);
    // A null image, which the renderer returns for art that is too large, has to give an error.
    EXPECT_NE(savePng(path, QImage()), std::nullopt);
}

}  // namespace
}  // namespace zembra::test
