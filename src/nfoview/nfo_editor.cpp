/*
 * A plain text editor that leaves text, cursor and selection to QPlainTextEdit but paints the view
 * itself, cell by cell. NfoDocumentLayout decides where lines break, and CellPainter draws the
 * resulting screen lines. The two agree only while the font's advance is a whole number of pixels,
 * so font changes, zooming included, pass through fontChanged, which rebuilds the cells, tab stops
 * and wrap width together. The view options can be set by method or by action, and both ways end
 * in the same setters.
 */
#include "nfoview/nfo_editor.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include "nfoview/nfo_document_layout.h"
#include "nfoview/nfo_text.h"

namespace zembra {

NfoEditor::NfoEditor(QWidget* parent) : QPlainTextEdit(parent), zoomStep_(defaultZoomStep()) {
    auto* document = new QTextDocument(this);
    layout_ = new NfoDocumentLayout(document);
    // The layout must be in place before setDocument, since QPlainTextEdit accepts only documents
    // with a plain text layout.
    document->setDocumentLayout(layout_);
    setDocument(document);
    layout_->setPaintDevice(viewport());
    // The editor's own wrapping stays off because layout_ does the wrapping for prose lines.
    setLineWrapMode(QPlainTextEdit::NoWrap);
    cells_ = std::make_unique<CellFont>(nfoGridFont(zoomStepPixelSize(zoomStep_)));
    setFont(cells_->font());

    auto makeAction = [this](const QString& text, const QList<QKeySequence>& keys) {
        auto* action = new QAction(text, this);
        action->setShortcuts(keys);
        // The shortcuts work only while the editor or a child of it has focus. For that the action
        // must also be added to the widget, as addAction does.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(action);
        return action;
    };
    zoomInAction_ = makeAction(tr("Zoom in"), {QKeySequence(Qt::CTRL | Qt::Key_Plus),
                                               QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    zoomOutAction_ = makeAction(tr("Zoom out"), {QKeySequence(Qt::CTRL | Qt::Key_Minus)});
    actualSizeAction_ = makeAction(tr("Actual size"), {QKeySequence(Qt::CTRL | Qt::Key_0)});
    desktopColoursAction_ = new QAction(tr("Desktop colours"), this);
    desktopColoursAction_->setCheckable(true);
    wrapAction_ = new QAction(tr("Wrap long lines"), this);
    wrapAction_->setCheckable(true);
    connect(zoomInAction_, &QAction::triggered, this, [this] { setZoomStep(zoomStep_ + 1); });
    connect(zoomOutAction_, &QAction::triggered, this, [this] { setZoomStep(zoomStep_ - 1); });
    connect(actualSizeAction_, &QAction::triggered, this,
            [this] { setZoomStep(defaultZoomStep()); });
    connect(desktopColoursAction_, &QAction::toggled, this, &NfoEditor::setDesktopColours);
    connect(wrapAction_, &QAction::toggled, this, &NfoEditor::setWrapLongLines);

    // The editor's own cursor is not painted (the cells are), so it blinks here.
    const int flash = QApplication::cursorFlashTime();
    // The flash time covers one on and off cycle, so 1000 ms means a toggle every 500. Zero or
    // less also gives 500.
    cursorBlink_.setInterval(flash > 0 ? flash / 2 : 500);
    connect(&cursorBlink_, &QTimer::timeout, this, [this] {
        cursorShown_ = !cursorShown_;
        viewport()->update(cursorRect().adjusted(-2, 0, 2, 0));
    });
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &NfoEditor::restartCursorBlink);
}

NfoEditor::~NfoEditor() = default;

void NfoEditor::setZoomStep(int step) {
    step = std::clamp(step, 0, zoomStepCount() - 1);
    if (step == zoomStep_) {
        return;
    }
    zoomStep_ = step;
    // Starting from the current font keeps its family. setFont leads through changeEvent to
    // fontChanged, which does the rest of the work.
    QFont zoomed = font();
    zoomed.setPixelSize(zoomStepPixelSize(step));
    setFont(zoomed);
    emit viewOptionsChanged();
}

void NfoEditor::setDesktopColours(bool on) {
    // When called from code, setChecked emits toggled and enters this method again. That inner
    // call makes the change and emits the signal; the outer one then finds nothing left to do, so
    // viewOptionsChanged is emitted once.
    desktopColoursAction_->setChecked(on);
    if (on == desktopColours_) {
        return;
    }
    desktopColours_ = on;
    viewport()->update();
    emit viewOptionsChanged();
}

CellColours NfoEditor::colours() const {
    if (!desktopColours_) {
        return classicColours();
    }
    const QPalette& p = palette();
    return {p.color(QPalette::Text), p.color(QPalette::Base), p.color(QPalette::HighlightedText),
            p.color(QPalette::Highlight)};
}

void NfoEditor::setViewLines(const QStringList& lines) {
    viewLines_ = lines;
    showViewLines();
}

void NfoEditor::setWrapLongLines(bool on) {
    // As in setDesktopColours, the nested call through toggled does the work.
    wrapAction_->setChecked(on);
    if (on == wrapLongLines_) {
        return;
    }
    wrapLongLines_ = on;
    layout_->setWrap(on ? nfoWrapColumns : 0, cells_->cellWidth());
    // Wrapping changes the number of screen lines above the cursor, which may move it out of view.
    ensureCursorVisible();
    emit viewOptionsChanged();
}

void NfoEditor::showViewLines() {
    QString text = viewLines_.join('\n');
    // A zero character would end the text for some of the layout's callers.
    text.replace(QChar(0), QChar(' '));
    setPlainText(text);
}

QStringList NfoEditor::documentLines() const {
    QStringList lines;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        lines.append(block.text());
    }
    // An empty document still has one empty block. It counts as no lines, so a text of one empty
    // line gives an empty list as well.
    if (lines.size() == 1 && lines.front().isEmpty()) {
        lines.clear();
    }
    return lines;
}

QStringList NfoEditor::shownLines() const {
    if (!wrapLongLines_) {
        return documentLines();
    }
    QStringList lines;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        // Called for its effect, not its result: it lays the block out, wrapped if needed. Blocks
        // not shown since the last change may have no lines yet.
        layout_->blockBoundingRect(block);
        const QTextLayout* layout = block.layout();
        const QString text = block.text();
        if (layout->lineCount() <= 1) {
            lines.append(text);
            continue;
        }
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            lines.append(text.mid(line.textStart(), line.textLength()));
        }
    }
    if (lines.size() == 1 && lines.front().isEmpty()) {
        lines.clear();
    }
    return lines;
}

QImage NfoEditor::renderImage(int scale) const {
    // The font is fixed, so the image does not depend on the zoom step or the editor's font,
    // though it does follow the colours and wrapping in use.
    const CellFont cells(nfoGridFont(zoomStepPixelSize(defaultZoomStep())));
    return renderNfoImage(shownLines(), cells, colours(), scale);
}

QList<QAction*> NfoEditor::viewActions() const {
    return {zoomInAction_, zoomOutAction_, actualSizeAction_, desktopColoursAction_, wrapAction_};
}

void NfoEditor::addContextAction(QAction* action) {
    // Only the pointer is kept, so the action must live as long as the menu can be opened.
    contextActions_.append(action);
}

void NfoEditor::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const CellColours colours = this->colours();
    const QRect clip = event->rect();
    painter.fillRect(clip, colours.background);

    const QTextCursor cursor = textCursor();
    const int selectionStart = cursor.selectionStart();
    const int selectionEnd = cursor.selectionEnd();
    CellPainter cellPainter(painter, *cells_, colours);
    const QPointF offset = contentOffset();
    for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
        // Asking for the geometry lays the block out, so this has to come before its layout is
        // read below.
        const QRectF bounds = blockBoundingGeometry(block).translated(offset);
        if (bounds.top() > clip.bottom()) {
            break;
        }
        if (!block.isVisible() || bounds.bottom() < clip.top()) {
            continue;
        }
        const QTextLayout* layout = block.layout();
        const QString text = block.text();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            const QPoint origin(qRound(bounds.left() + line.x()), qRound(bounds.top() + line.y()));
            const int start = line.textStart();
            // Document positions become indexes within the screen line: in a block at 100 with a
            // line starting at 80, a selection from 190 to 200 becomes 10 to 20. Values below 0 or
            // beyond the line are fine, and without a selection the range is empty.
            const qsizetype first = selectionStart - block.position() - start;
            const qsizetype last = selectionEnd - block.position() - start;
            // QRect::right() is the last pixel inside, while paintLine wants the first one
            // outside.
            cellPainter.paintLine(origin, QStringView(text).mid(start, line.textLength()),
                                  clip.left(), clip.right() + 1, first, last);
        }
    }

    // A read-only editor shows the cursor only if text can be selected with the keyboard.
    const bool cursorVisible =
        !isReadOnly() || (textInteractionFlags() & Qt::TextSelectableByKeyboard);
    if (cursorVisible && hasFocus() && cursorShown_) {
        const QRect at = cursorRect();
        const int width = std::max(1, cells_->cellWidth() / 4);
        painter.fillRect(QRect(at.left(), at.top(), width, cells_->cellHeight()),
                         colours.foreground);
    }
}

void NfoEditor::changeEvent(QEvent* event) {
    QPlainTextEdit::changeEvent(event);
    // The flag stops the setFont call in fontChanged from coming back here without end.
    if (event->type() == QEvent::FontChange && !adjustingFont_) {
        fontChanged();
    }
}

void NfoEditor::fontChanged() {
    // Whatever font is set, its advance goes to whole pixels so the layout stays on the grid.
    adjustingFont_ = true;
    setFont(onWholePixels(font()));
    adjustingFont_ = false;
    cells_ = std::make_unique<CellFont>(font());
    // Eight cells, the same tab width that paintLine uses; otherwise the cursor and the painted
    // text would part after a tab.
    setTabStopDistance(8 * cells_->cellWidth());
    if (wrapLongLines_) {
        // The layout breaks lines at a width in pixels, so a new cell width must reach it even
        // though the column count is unchanged.
        layout_->setWrap(nfoWrapColumns, cells_->cellWidth());
    }
    viewport()->update();
}

void NfoEditor::contextMenuEvent(QContextMenuEvent* event) {
    // The standard menu belongs to the caller. Deleting it leaves the added actions alone, as a
    // menu does not own actions added this way.
    std::unique_ptr<QMenu> menu(createStandardContextMenu(event->pos()));
    menu->addSeparator();
    menu->addActions(viewActions());
    if (!contextActions_.isEmpty()) {
        menu->addSeparator();
        menu->addActions(contextActions_);
    }
    menu->exec(event->globalPos());
}

void NfoEditor::wheelEvent(QWheelEvent* event) {
    if (event->modifiers() & Qt::ControlModifier) {
        const int delta = event->angleDelta().y();
        if (delta != 0) {
            // One event moves one step, however large its delta. With Ctrl held the event is
            // accepted even when the delta is 0, so the text does not scroll.
            setZoomStep(zoomStep_ + (delta > 0 ? 1 : -1));
        }
        event->accept();
        return;
    }
    QPlainTextEdit::wheelEvent(event);
}

void NfoEditor::focusInEvent(QFocusEvent* event) {
    QPlainTextEdit::focusInEvent(event);
    restartCursorBlink();
}

void NfoEditor::focusOutEvent(QFocusEvent* event) {
    QPlainTextEdit::focusOutEvent(event);
    cursorBlink_.stop();
    // Repainting removes the cursor, because paintEvent draws it only with focus.
    viewport()->update();
}

void NfoEditor::restartCursorBlink() {
    // The cursor shows at once after a move, and start() begins a full interval, so it does not
    // blink off while it is being moved quickly.
    cursorShown_ = true;
    if (hasFocus()) {
        cursorBlink_.start();
    }
    viewport()->update();
}

}  // namespace zembra
