#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRawFont>
#include <QSize>
#include <QStringList>
#include <QStringView>

class QPainter;

namespace zembra {

// The font pixel sizes of the zoom steps; step `defaultZoomStep` gives 8x16 cells.
int zoomStepCount();
int defaultZoomStep();
int zoomStepPixelSize(int step);

// The monospace font of NFO letters and symbols: DejaVu Sans Mono covers all of CP437.
// Its advance is rounded up to whole pixels (by letter spacing), so a text layout of it puts
// every character on the same grid the cells are painted on.
QFont nfoGridFont(int pixelSize);
// The font with its advance rounded up to whole pixels.
QFont onWholePixels(QFont font);

// One cell size and the font that fills it.
class CellFont {
  public:
    explicit CellFont(const QFont& font);

    const QFont& font() const { return font_; }
    QSize cellSize() const { return {cellWidth_, cellHeight_}; }
    int cellWidth() const { return cellWidth_; }
    int cellHeight() const { return cellHeight_; }
    // Whether a text of the character shows it: drawn as a shape or by the font, and neither
    // a control character (the grid draws symbols for those, a UTF-8 text does not) nor the
    // mark of undecodable bytes.
    bool canShow(char32_t codePoint) const;

  private:
    friend class CellPainter;
    QFont font_;
    QRawFont raw_;
    int cellWidth_ = 8;
    int cellHeight_ = 16;
    int ascent_ = 12;
};

struct CellColours {
    QColor foreground;
    QColor background;
    QColor selectedForeground;
    QColor selectedBackground;
};

// Light grey on black, as a DOS screen shows an NFO.
CellColours classicColours();

// Block elements, shades and box drawing characters, which are drawn as shapes.
bool isShapeCharacter(char32_t codePoint);

// What a cell shows for a control character: the CP437 symbols for 1 to 31 and 127 (as DOS
// screens draw them), a blank for 0; other characters unchanged.
char32_t shownCharacter(char32_t codePoint);

// Characters of the lines that a UTF-8 text of them cannot show (see canShow).
int unshownCharacterCount(const QStringList& lines, const CellFont& cells);

// Characters of the lines whose cells the font cannot draw: neither drawn as a shape nor in
// the font, after control characters become their symbols (see shownCharacter).
int undrawnCharacterCount(const QStringList& lines, const CellFont& cells);

// Paints text lines cell by cell.
class CellPainter {
  public:
    CellPainter(QPainter& painter, const CellFont& cells, const CellColours& colours);

    // One screen line whose column 0 is at `origin` (the top left of its first cell).
    // Columns whose cells lie outside [clipLeft, clipRight) in x are skipped; characters
    // with index in [selectedFrom, selectedTo) get the selection colours.
    void paintLine(QPoint origin, QStringView text, int clipLeft, int clipRight,
                   qsizetype selectedFrom = -1, qsizetype selectedTo = -1);

    // One character in the cell at `cell`, in the colour.
    void paintCell(const QRect& cell, char32_t codePoint, const QColor& colour);

  private:
    void paintShape(const QRect& cell, char32_t codePoint, const QColor& colour);
    void paintBox(const QRect& cell, char32_t codePoint, const QColor& colour);
    void flushGlyphs(const QColor& colour);

    QPainter& painter_;
    const CellFont& cells_;
    CellColours colours_;
    QList<quint32> glyphs_;
    QList<QPointF> positions_;
};

// The lines as an image: one cell per column, the widest line giving the width; `scale`
// enlarges every pixel to scale x scale. An empty text gives one blank cell.
QImage renderNfoImage(const QStringList& lines, const CellFont& cells, const CellColours& colours,
                      int scale = 1);

// The largest side renderNfoImage makes.
constexpr int maximumImageSide = 32767;

}  // namespace zembra
