/*
 * Draws text on a grid of equal cells and can render a whole text into an image. CellFont derives
 * the cell size from font metrics, and CellPainter walks a line cell by cell: box and block
 * characters are painted as rectangles, lines or a pattern so that they join across cells, while
 * font glyphs are collected and drawn together. The collected glyphs share one colour, so they
 * must be flushed before the colour changes and at the end of the line. The zoom steps and
 * onWholePixels supply fonts whose advance fits whole pixels.
 */
#include "nfoview/cell_painter.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <QGlyphRun>
#include <QPainter>
#include <QTextLayout>

#include "nfoview/nfo_text.h"
#include "platform/cp437.h"

namespace zembra {

namespace {

constexpr std::array<int, 9> zoomPixelSizes{9, 11, 13, 16, 20, 26, 32, 40, 52};
constexpr int defaultStep = 2;  // 13 px: 8x16 cells

// One entry for each of U+2500 to U+257F; paintBox reads four digits from it, the Weight of the
// up, right, down and left arm.
constexpr const char* boxArms[128] = {
#include "nfoview/box_arms.inc"
};

// The natural advance of one character and the height of a laid-out line of the font.
std::pair<qreal, qreal> layoutMetrics(const QFont& font, qreal* ascent = nullptr) {
    // Measuring 40 characters and dividing by 40 spreads any rounding of the line's end over all
    // of them.
    QTextLayout layout(QString(40, 'M'), font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLeadingIncluded(true);
    layout.endLayout();
    if (ascent) {
        *ascent = line.ascent();
    }
    return {line.cursorToX(40) / 40, line.height()};
}

enum Weight { None = 0, Light = 1, Heavy = 2, Double = 3 };

// A half-open pixel range: to is the first pixel after it, so to - from is its thickness.
struct Span {
    int from;
    int to;
};

}  // namespace

int zoomStepCount() {
    return int(zoomPixelSizes.size());
}
int defaultZoomStep() {
    return defaultStep;
}
int zoomStepPixelSize(int step) {
    return zoomPixelSizes[std::clamp(step, 0, zoomStepCount() - 1)];
}

QFont nfoGridFont(int pixelSize) {
    QFont font("DejaVu Sans Mono");
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPixelSize(pixelSize);
    return onWholePixels(font);
}

QFont onWholePixels(QFont font) {
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    qreal spacing = 0;
    // The spacing is kept in 1/64 pixels, so a second measure corrects its rounding.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const qreal advance = layoutMetrics(font).first;
        // An advance of 7.83 px is missing 0.17 px to reach 8. The tolerance of 0.005 keeps an
        // advance just above a whole pixel from growing by a full one: 8.003 gives -0.003 and
        // shrinks to 8 instead of widening to 9.
        const qreal missing = std::ceil(advance - 0.005) - advance;
        if (std::abs(missing) < 0.001) {
            break;
        }
        // Setting the letter spacing replaces the earlier value, so the corrections are summed
        // here.
        spacing += missing;
        font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    }
    return font;
}

CellFont::CellFont(const QFont& font) : font_(font), raw_(QRawFont::fromFont(font)) {
    qreal ascent = 0;
    const auto [advance, height] = layoutMetrics(font_, &ascent);
    cellWidth_ = std::max(1, int(std::lround(advance)));
    // The 0.01 absorbs rounding noise, so a height of 16.004 stays 16 rather than becoming 17.
    // Both sides are at least 1, which keeps column positions advancing in paintLine.
    cellHeight_ = std::max(1, int(std::ceil(height - 0.01)));
    ascent_ = int(std::lround(ascent));
}

bool CellFont::canShow(char32_t c) const {
    // Shape characters are drawn without the font, so it is not asked about them. The tab has to
    // be accepted before the control character test below, which would reject it.
    if (c == ' ' || c == '\t' || isShapeCharacter(c)) {
        return true;
    }
    if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0xFFFD) {
        return false;
    }
    return raw_.supportsCharacter(uint(c));
}

CellColours classicColours() {
    return {QColor(0xAA, 0xAA, 0xAA), QColor(0, 0, 0), QColor(0, 0, 0), QColor(0xAA, 0xAA, 0xAA)};
}

// Box drawing and block elements. paintShape and paintBox index their tables by the offset into
// this range, so widening it needs new entries and branches there.
bool isShapeCharacter(char32_t c) {
    return c >= 0x2500 && c <= 0x259F;
}

char32_t shownCharacter(char32_t c) {
    return controlSymbol(c);
}

// Judges the characters as they stand in the text, while undrawnCharacterCount first maps them as
// the painter does. Both count code points, so a surrogate pair counts once.
int unshownCharacterCount(const QStringList& lines, const CellFont& cells) {
    int count = 0;
    for (const QString& line : lines) {
        for (char32_t c : line.toUcs4()) {
            if (!cells.canShow(c)) {
                ++count;
            }
        }
    }
    return count;
}

int undrawnCharacterCount(const QStringList& lines, const CellFont& cells) {
    int count = 0;
    for (const QString& line : lines) {
        for (char32_t c : line.toUcs4()) {
            const char32_t shown = shownCharacter(c);
            if (shown != ' ' && shown != '\t' && !cells.canShow(shown)) {
                ++count;
            }
        }
    }
    return count;
}

CellPainter::CellPainter(QPainter& painter, const CellFont& cells, const CellColours& colours)
    : painter_(painter), cells_(cells), colours_(colours) {}

// The selection is a half-open range of UTF-16 indexes into text, and the clip limits are x
// positions in the same coordinates as origin. Only selected cells get a background here; the
// caller must have filled the rest.
void CellPainter::paintLine(QPoint origin, QStringView text, int clipLeft, int clipRight,
                            qsizetype selectedFrom, qsizetype selectedTo) {
    const int width = cells_.cellWidth_;
    const int height = cells_.cellHeight_;
    const QColor* current = nullptr;
    int column = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        // Taken before the low surrogate is skipped, so a pair is selected or not by its first
        // unit.
        const qsizetype index = i;
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(char16_t(c), text[i + 1].unicode());
            ++i;
        }
        // A tab reaches to the next multiple of 8: at column 3 it spans 5 cells, at column 8 it
        // spans 8.
        const int span = c == '\t' ? 8 - column % 8 : 1;
        const int x = origin.x() + column * width;
        column += span;
        // Cells only move to the right, so nothing after this one can be visible. Cells left of
        // the clip are merely skipped, because their columns still count for later tabs.
        if (x >= clipRight) {
            break;
        }
        if (x + span * width <= clipLeft) {
            continue;
        }
        const bool selected = index >= selectedFrom && index < selectedTo;
        const QColor& colour = selected ? colours_.selectedForeground : colours_.foreground;
        // Colours are compared by value, so equal normal and selected colours stay in one run.
        // Otherwise the waiting glyphs are drawn now, with the pen they were collected for.
        if (current && *current != colour) {
            flushGlyphs(*current);
        }
        current = &colour;
        const QRect cell(x, origin.y(), span * width, height);
        if (selected) {
            painter_.fillRect(cell, colours_.selectedBackground);
        }
        if (c != '\t') {
            paintCell(cell, c, colour);
        }
    }
    if (current) {
        flushGlyphs(*current);
    }
}

void CellPainter::paintCell(const QRect& cell, char32_t codePoint, const QColor& colour) {
    const char32_t c = shownCharacter(codePoint);
    if (c == ' ') {
        return;
    }
    if (isShapeCharacter(c)) {
        paintShape(cell, c, colour);
        return;
    }
    quint32 glyph = 0;
    int glyphCount = 1;
    // A single QChar holds no code point above U+FFFF; those keep glyph 0, the missing glyph, and
    // go to the fallback below.
    if (c <= 0xFFFF) {
        const QChar ch{char16_t(c)};
        cells_.raw_.glyphIndexesForChars(&ch, 1, &glyph, &glyphCount);
    }
    if (glyph != 0 && glyphCount == 1) {
        // Only collected here; nothing appears until flushGlyphs runs. The position is the
        // baseline, hence the ascent added to the cell's top.
        glyphs_.append(glyph);
        positions_.append(QPointF(cell.x(), cell.y() + cells_.ascent_));
        return;
    }
    // Not in the font: whatever the system's fallback has, kept inside the cell.
    painter_.save();
    // A fallback glyph can be wider than the cell; the clip keeps it off its neighbours, and
    // restore() undoes clip, pen and font.
    painter_.setClipRect(cell);
    painter_.setPen(colour);
    painter_.setFont(cells_.font_);
    painter_.drawText(cell, Qt::AlignCenter, QString::fromUcs4(&c, 1));
    painter_.restore();
}

void CellPainter::flushGlyphs(const QColor& colour) {
    if (glyphs_.isEmpty()) {
        return;
    }
    QGlyphRun run;
    run.setRawFont(cells_.raw_);
    run.setGlyphIndexes(glyphs_);
    run.setPositions(positions_);
    painter_.setPen(colour);
    // The positions are already absolute, so the run is drawn at the origin. Both lists are
    // cleared together because they are matched by index.
    painter_.drawGlyphRun(QPointF(0, 0), run);
    glyphs_.clear();
    positions_.clear();
}

void CellPainter::paintShape(const QRect& cell, char32_t c, const QColor& colour) {
    if (c < 0x2580) {
        paintBox(cell, c, colour);
        return;
    }
    const int x = cell.x();
    const int y = cell.y();
    const int w = cell.width();
    const int h = cell.height();
    // Opposite halves share this edge, so they neither overlap nor leave a gap: a width of 9
    // splits into 4 and 5.
    const int halfW = w / 2;
    const int halfH = h / 2;
    // Takes edges relative to the cell, right and bottom exclusive, and drops rectangles that
    // rounding has made empty in a tiny cell.
    auto fill = [&](int left, int top, int right, int bottom) {
        if (right > left && bottom > top) {
            painter_.fillRect(QRect(x + left, y + top, right - left, bottom - top), colour);
        }
    };
    auto eighthsH = [&](int n) { return int(std::lround(h * n / 8.0)); };
    auto eighthsW = [&](int n) { return int(std::lround(w * n / 8.0)); };
    if (c == 0x2580) {  // upper half
        fill(0, 0, w, halfH);
    } else if (c >= 0x2581 && c <= 0x2588) {  // lower eighths up to the full block
        // U+2583 is three eighths: in a cell 16 high that is 6 pixels, filled from 10 down to the
        // bottom.
        fill(0, h - eighthsH(int(c - 0x2580)), w, h);
    } else if (c >= 0x2589 && c <= 0x258F) {  // left seven eighths down to one eighth
        // The code points run backwards in size: U+2589 gives 7 eighths, U+258F gives 1.
        fill(0, 0, eighthsW(int(0x2590 - c)), h);
    } else if (c == 0x2590) {  // right half
        fill(halfW, 0, w, h);
    } else if (c >= 0x2591 && c <= 0x2593) {  // shades: a quarter, half, three quarters inked
        // A 2x2 tile whose pattern follows the device's pixels, so neighbouring cells join.
        static const int patterns[3][4] = {{1, 0, 0, 0}, {1, 0, 0, 1}, {1, 1, 1, 0}};
        const int* pattern = patterns[c - 0x2591];
        QImage tile(2, 2, QImage::Format_ARGB32_Premultiplied);
        tile.fill(Qt::transparent);
        for (int i = 0; i < 4; ++i) {
            if (pattern[i]) {
                tile.setPixelColor(i % 2, i / 2, colour);
            }
        }
        painter_.save();
        painter_.setBrushOrigin(0, 0);
        painter_.fillRect(cell, QBrush(tile));
        painter_.restore();
    } else if (c == 0x2594) {  // upper eighth
        fill(0, 0, w, eighthsH(1));
    } else if (c == 0x2595) {  // right eighth
        fill(w - eighthsW(1), 0, w, h);
    } else {  // quadrants
        // Indexed from U+2596 to U+259F: U+259A is entry 4, "1001", which fills upper left and
        // lower right.
        static const char* quadrants[] = {"0010", "0001", "1000", "1011", "1001",
                                          "1110", "1101", "0100", "0110", "0111"};
        const char* q = quadrants[c - 0x2596];  // upper left, upper right, lower left, lower right
        if (q[0] == '1')
            fill(0, 0, halfW, halfH);
        if (q[1] == '1')
            fill(halfW, 0, w, halfH);
        if (q[2] == '1')
            fill(0, halfH, halfW, h);
        if (q[3] == '1')
            fill(halfW, halfH, w, h);
    }
}

void CellPainter::paintBox(const QRect& cell, char32_t c, const QColor& colour) {
    const int w = cell.width();
    const int h = cell.height();
    // Line thickness follows the cell width: 8 gives light 1, heavy 2 and gap 2; 12 gives 2, 4 and
    // 3. The gap is the distance of each line of a double from the axis, and exceeding light keeps
    // the two apart.
    const int light = std::max(1, (w + 4) / 8);
    const int heavy = 2 * light;
    const int gap = std::max(light + 1, w / 4);
    const int cx = w / 2;
    const int cy = h / 2;

    if (c >= 0x2571 && c <= 0x2573) {
        painter_.save();
        QPen pen(colour, light);
        pen.setCapStyle(Qt::FlatCap);
        painter_.setPen(pen);
        // U+2573 passes both tests and gets both diagonals. They end exactly on the cell's
        // corners, with flat caps, so they meet the diagonals of neighbouring cells.
        if (c != 0x2572) {
            painter_.drawLine(QPointF(cell.left() + w, cell.top()),
                              QPointF(cell.left(), cell.top() + h));
        }
        if (c != 0x2571) {
            painter_.drawLine(QPointF(cell.left(), cell.top()),
                              QPointF(cell.left() + w, cell.top() + h));
        }
        painter_.restore();
        return;
    }

    const char* code = boxArms[c - 0x2500];
    // up, right, down, left
    const int arms[4] = {code[0] - '0', code[1] - '0', code[2] - '0', code[3] - '0'};
    auto thickness = [&](int weight) { return weight == Heavy ? heavy : light; };
    // The band at `offset` from the centre, `size` thick, across an axis centred at `centre`.
    auto band = [](int centre, int offset, int size) {
        // With the centre at 4, size 1 covers pixel 4 and size 2 covers 3 and 4.
        const int from = centre + offset - size / 2;
        return Span{from, from + size};
    };

    // Each arm is drawn by itself, from its edge of the cell to a stop near the centre that
    // depends on the arms crossing it. The arms overlap there, which closes corners and crossings.
    for (int arm = 0; arm < 4; ++arm) {
        const int weight = arms[arm];
        if (weight == None) {
            continue;
        }
        const bool vertical = arm == 0 || arm == 2;
        const bool positive = arm == 1 || arm == 2;  // towards larger x or y
        const int length = vertical ? h : w;
        const int centre = vertical ? cy : cx;       // along the arm
        const int crossCentre = vertical ? cx : cy;  // across it
        const int opposite = arms[(arm + 2) % 4];
        // The perpendicular arms on the smaller and the larger side of the cross axis.
        const int lowSide = vertical ? arms[3] : arms[0];
        const int highSide = vertical ? arms[1] : arms[2];
        const int nearOffset =
            positive ? gap : -gap;  // the cross double line nearer the arm's edge

        auto crossBand = [&](int target) {  // target: 0 centre, +1 near double line, -1 far one
            if (target == 0) {
                // The centre band is as thick as the thickest light or heavy crossing arm. Double
                // arms leave no ink in the centre and do not count.
                int size = light;
                for (int side : {lowSide, highSide}) {
                    if (side == Light || side == Heavy) {
                        size = std::max(size, thickness(side));
                    }
                }
                return band(centre, 0, size);
            }
            return band(centre, target > 0 ? nearOffset : -nearOffset, light);
        };
        auto draw = [&](int crossOffset, int size, Span stop) {
            const Span across = band(crossCentre, crossOffset, size);
            // The arm covers the whole stop band, not just its near side, so a corner has no
            // notch. In a cell 8 wide with the band at 4 to 5, a right arm fills 4 to 8 and a left
            // arm 0 to 5.
            const Span along = positive ? Span{stop.from, length} : Span{0, stop.to};
            QRect rect = vertical ? QRect(across.from, along.from, across.to - across.from,
                                          along.to - along.from)
                                  : QRect(along.from, across.from, along.to - along.from,
                                          across.to - across.from);
            painter_.fillRect(rect.translated(cell.topLeft()), colour);
        };

        if (weight != Double) {
            int target = 0;
            const bool lowDouble = lowSide == Double;
            const bool highDouble = highSide == Double;
            // A single arm ending on a double line that runs through stops at the nearer of the
            // two lines, leaving the space between them open.
            if (opposite == None && lowDouble && highDouble) {
                target = +1;
            } else if (opposite == None && (lowDouble || highDouble) &&
                       (lowSide == None || highSide == None)) {
                // Where the double line only turns off to one side, the arm goes on to the far
                // line, which would otherwise hang loose at the corner.
                target = -1;
            }
            Span stop = crossBand(target);
            // A heavy arm meeting thinner arms reaches as far as its own thickness, so its end is
            // square with the crossing.
            if (target == 0 && thickness(weight) > stop.to - stop.from) {
                stop = band(centre, 0, thickness(weight));
            }
            draw(0, thickness(weight), stop);
            continue;
        }
        // Each line of a double arm finds its own stop. With double arms to the right and down in
        // a cell 8 wide, the upper line has no arm on its side and starts at the far line, x = 2,
        // as the outer corner; the lower one starts at the near line, x = 6, as the inner corner.
        for (int side : {-1, +1}) {
            const int own = side < 0 ? lowSide : highSide;
            const int other = side < 0 ? highSide : lowSide;
            int target = 0;
            if (own == Double) {
                target = +1;
            } else if (own == None && other == Double) {
                target = -1;
            }
            draw(side * gap, light, crossBand(target));
        }
    }
}

QImage renderNfoImage(const QStringList& lines, const CellFont& cells, const CellColours& colours,
                      int scale) {
    // An empty text still gives an image of one cell, since a side of zero would make a null
    // image.
    int columns = 1;
    for (const QString& line : lines) {
        columns = std::max(columns, lineColumns(line));
    }
    // Computed in 64 bits so that a huge text is rejected below instead of overflowing int. The
    // limit applies to the scaled size, and a refused request returns a null image.
    const qint64 width = qint64(columns) * cells.cellWidth() * scale;
    const qint64 height = qint64(std::max<qsizetype>(lines.size(), 1)) * cells.cellHeight() * scale;
    if (scale < 1 || width > maximumImageSide || height > maximumImageSide) {
        return {};
    }
    QImage image(columns * cells.cellWidth(),
                 int(std::max<qsizetype>(lines.size(), 1)) * cells.cellHeight(),
                 QImage::Format_RGB32);
    image.fill(colours.background);
    {
        // The inner scope ends the painter before the image is scaled and replaced.
        QPainter painter(&image);
        CellPainter cellPainter(painter, cells, colours);
        for (qsizetype row = 0; row < lines.size(); ++row) {
            cellPainter.paintLine(QPoint(0, int(row) * cells.cellHeight()), lines[row], 0,
                                  image.width());
        }
    }
    if (scale > 1) {
        // Without smoothing, whole factors turn each pixel into an even block, so edges and shade
        // patterns stay sharp.
        image = image.scaled(image.width() * scale, image.height() * scale, Qt::IgnoreAspectRatio,
                             Qt::FastTransformation);
    }
    return image;
}

}  // namespace zembra
