#include "nfoview/nfo_document_layout.h"

#include <algorithm>
#include <cmath>

#include <QMetaObject>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include "nfoview/nfo_text.h"

namespace zembra {

NfoDocumentLayout::NfoDocumentLayout(QTextDocument* document)
    : QPlainTextDocumentLayout(document) {}

void NfoDocumentLayout::setWrap(int columns, int cellWidth) {
    columns = std::max(columns, 0);
    if (columns == wrapColumns_ && cellWidth == cellWidth_) {
        return;
    }
    wrapColumns_ = columns;
    cellWidth_ = cellWidth;
    widestShown_ = -1;
    // As the base layout does for a new width: every block is laid out again when next asked.
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        block.clearLayout();
        block.setLineCount(block.isVisible() ? 1 : 0);
    }
    emit documentSizeChanged(documentSize());
    requestUpdate();
}

QRectF NfoDocumentLayout::blockBoundingRect(const QTextBlock& block) const {
    if (block.isValid()) {
        ensureBlockLayout(block);
        // The base layout never wraps; a block it laid out and that should wrap is redone.
        if (block.layout()->textOption().wrapMode() == QTextOption::NoWrap && wrapsBlock(block)) {
            layOutWrapped(block);
        }
    }
    return QPlainTextDocumentLayout::blockBoundingRect(block);
}

QSizeF NfoDocumentLayout::documentSize() const {
    QSizeF size = QPlainTextDocumentLayout::documentSize();
    // The base layout measures every line unwrapped; when some line is wider than the wrap
    // column, the width is what is shown (wrapped prose no wider than the column).
    const qreal wrapWidth = qreal(wrapColumns_) * cellWidth_ + 2 * document()->documentMargin();
    if (wrapColumns_ > 0 && size.width() > wrapWidth) {
        size.setWidth(widestShownLine());
    }
    return size;
}

void NfoDocumentLayout::documentChanged(int from, int charsRemoved, int charsAdded) {
    widestShown_ = -1;
    QPlainTextDocumentLayout::documentChanged(from, charsRemoved, charsAdded);
}

bool NfoDocumentLayout::wrapsBlock(const QTextBlock& block) const {
    // No line of fewer characters than columns / 8 can be wider (a tab takes at most 8).
    if (wrapColumns_ == 0 || (block.length() - 1) * 8 <= wrapColumns_ ||
        document()->defaultTextOption().wrapMode() != QTextOption::NoWrap) {
        return false;
    }
    return isLongProseLine(block.text(), wrapColumns_);
}

void NfoDocumentLayout::layOutWrapped(const QTextBlock& block) const {
    QTextLayout* layout = block.layout();
    QTextOption option = document()->defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    const qreal margin = document()->documentMargin();
    // The advances are whole pixels; half a pixel of room keeps rounding from losing a cell.
    const qreal width = qreal(wrapColumns_) * cellWidth_ + 0.5;
    const int linesBefore = block.lineCount();
    qreal y = 0;
    layout->beginLayout();
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLeadingIncluded(true);
        line.setLineWidth(width);
        line.setPosition(QPointF(margin, y));
        y += line.height();
        if (line.leading() < 0) {
            y += std::ceil(line.leading());
        }
    }
    layout->endLayout();
    QTextBlock laidOut = block;
    laidOut.setLineCount(block.isVisible() ? layout->lineCount() : 0);
    if (laidOut.lineCount() != linesBefore) {
        reportSizeChangeLater();
    }
}

qreal NfoDocumentLayout::widestShownLine() const {
    if (widestShown_ < 0) {
        int widest = 0;
        for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
            const QString text = block.text();
            int columns = lineColumns(text);
            if (isLongProseLine(text, wrapColumns_)) {
                columns = wrapColumns_;
            }
            widest = std::max(widest, columns);
        }
        widestShown_ = qreal(widest) * cellWidth_ + 2 * document()->documentMargin();
    }
    return widestShown_;
}

void NfoDocumentLayout::reportSizeChangeLater() const {
    // Geometry is asked for while the editor paints or sets its scroll bars; telling it of the
    // new size there would re-enter them, so it hears of it once, from the event loop.
    if (sizeChangeReported_) {
        return;
    }
    sizeChangeReported_ = true;
    auto* self = const_cast<NfoDocumentLayout*>(this);
    QMetaObject::invokeMethod(
        self,
        [self] {
            self->sizeChangeReported_ = false;
            emit self->documentSizeChanged(self->documentSize());
        },
        Qt::QueuedConnection);
}

}  // namespace zembra
