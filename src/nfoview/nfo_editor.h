#pragma once

#include <memory>

#include <QPlainTextEdit>
#include <QStringList>
#include <QTimer>

#include "nfoview/cell_painter.h"

class QAction;

namespace zembra {

class NfoDocumentLayout;

// Prose lines wider than this wrap when the "Wrap long lines" option is on.
inline constexpr int nfoWrapColumns = 80;

// A text editor that draws its text on a grid of equal cells, as NFO viewers do: block
// elements, shades and box drawing join their neighbours without gaps. Editing, selection,
// copy and paste are the plain text editor's own; only the painting is replaced, and the
// font's advance is kept on whole pixels so the editor's layout and the grid agree.
// The editor's own line wrap stays off; "Wrap long lines" wraps in the layout instead
// (NfoDocumentLayout), for prose lines only, without changing the text.
class NfoEditor : public QPlainTextEdit {
    Q_OBJECT

  public:
    explicit NfoEditor(QWidget* parent = nullptr);
    ~NfoEditor() override;

    const CellFont& cells() const { return *cells_; }

    int zoomStep() const { return zoomStep_; }
    void setZoomStep(int step);

    // Light grey on black (the default) or the desktop's text colours.
    bool desktopColours() const { return desktopColours_; }
    void setDesktopColours(bool on);
    CellColours colours() const;

    // For read-only views: the lines shown.
    void setViewLines(const QStringList& lines);
    const QStringList& viewLines() const { return viewLines_; }

    // The "Wrap long lines" option: prose lines longer than nfoWrapColumns wrap on the screen
    // (art lines never); the text itself stays as it is.
    bool wrapLongLines() const { return wrapLongLines_; }
    void setWrapLongLines(bool on);

    // The text's lines as the editor holds them.
    QStringList documentLines() const;
    // The lines as the screen shows them: a wrapped line gives one line per screen line.
    QStringList shownLines() const;
    // The text as shown, as a picture at the default cell size, every pixel `scale` times.
    QImage renderImage(int scale = 1) const;

    // Zoom in, zoom out, actual size, desktop colours, wrap long lines.
    QList<QAction*> viewActions() const;
    QAction* wrapAction() const { return wrapAction_; }
    // An entry added to the editor's context menu.
    void addContextAction(QAction* action);

  signals:
    // The zoom, the colours or the wrap option changed.
    void viewOptionsChanged();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    void fontChanged();
    void restartCursorBlink();
    void showViewLines();

    NfoDocumentLayout* layout_;
    std::unique_ptr<CellFont> cells_;
    int zoomStep_;
    bool desktopColours_ = false;
    bool wrapLongLines_ = false;
    bool adjustingFont_ = false;
    bool cursorShown_ = true;
    QStringList viewLines_;
    QTimer cursorBlink_;
    QAction* zoomInAction_;
    QAction* zoomOutAction_;
    QAction* actualSizeAction_;
    QAction* desktopColoursAction_;
    QAction* wrapAction_;
    QList<QAction*> contextActions_;
};

}  // namespace zembra
