#pragma once

#include <QPlainTextDocumentLayout>

namespace zembra {

// The plain text editor's layout with wrapping decided line by line: with wrapping on, a prose
// line wider than the wrap column breaks (at word boundaries where it can) into screen lines of
// at most that many cells, and an art line (see isArtLine) stays one screen line whatever its
// width. Only the layout changes; the document's text is never touched, so the cursor, the
// selection, undo and what is saved all work on the lines as they are.
//
// The base layout lays blocks out with the document's one text option (no wrapping); a block
// that is to wrap is laid out again here as soon as anyone asks for its geometry.
class NfoDocumentLayout : public QPlainTextDocumentLayout {
    Q_OBJECT

  public:
    explicit NfoDocumentLayout(QTextDocument* document);

    // Wrap prose lines at `columns` cells of `cellWidth` pixels; 0 columns: never wrap.
    void setWrap(int columns, int cellWidth);
    int wrapColumns() const { return wrapColumns_; }

    QRectF blockBoundingRect(const QTextBlock& block) const override;
    QSizeF documentSize() const override;

  protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;

  private:
    bool wrapsBlock(const QTextBlock& block) const;
    void layOutWrapped(const QTextBlock& block) const;
    qreal widestShownLine() const;
    void reportSizeChangeLater() const;

    int wrapColumns_ = 0;
    int cellWidth_ = 8;
    mutable qreal widestShown_ = -1;
    mutable bool sizeChangeReported_ = false;
};

}  // namespace zembra
