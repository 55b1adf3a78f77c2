/*
 * Builds the read-only viewer window in one pass: the lines go into the editor, whose own actions
 * fill the menus and whose cell metrics then give the status text and the window size. The view
 * must therefore exist before anything else is set up.
 */
#include "nfoview/nfo_viewer_window.h"

#include <algorithm>

#include <QMenuBar>
#include <QStatusBar>

#include "nfoview/nfo_editor.h"
#include "nfoview/nfo_export.h"
#include "nfoview/nfo_text.h"

namespace zembra {

NfoViewerWindow::NfoViewerWindow(const QString& title, const QStringList& lines,
                                 const QString& note, QWidget* parent)
    : QMainWindow(parent) {
    setWindowTitle(title);
    view_ = new NfoEditor(this);
    view_->setObjectName("nfoView");
    view_->setReadOnly(true);
    // Set after setReadOnly, which replaces these flags itself and would leave out selection by
    // keyboard.
    view_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    view_->setViewLines(lines);
    setCentralWidget(view_);

    QMenu* file = menuBar()->addMenu(tr("&File"));
    file->addAction(addSaveUtf8Action(*view_));
    file->addAction(addExportPngAction(*view_));
    file->addSeparator();
    QAction* quit = file->addAction(tr("&Quit"), this, &QWidget::close);
    quit->setShortcut(QKeySequence::Quit);
    QMenu* viewMenu = menuBar()->addMenu(tr("&View"));
    viewMenu->addActions(view_->viewActions());

    const int undrawn = undrawnCharacterCount(lines, view_->cells());
    QString status = note;
    if (undrawn > 0) {
        const QString font = view_->cells().font().family();
        status +=
            "  " + (undrawn == 1
                        ? tr("1 character that the font %1 cannot draw").arg(font)
                        : tr("%1 characters that the font %2 cannot draw").arg(undrawn).arg(font));
    }
    // Without a timeout the message stays until another one replaces it.
    statusBar()->showMessage(status);

    // Wide enough for 80 columns, as an NFO is drawn for.
    int columns = 80;
    // One very long line cannot stretch the window: 200 columns count as 160.
    for (const QString& line : lines) {
        columns = std::max(columns, std::min(lineColumns(line), 160));
    }
    const QSize cell = view_->cells().cellSize();
    // With 8x16 cells, 10 lines of at most 80 columns give 680 x 480, since the height counts at
    // least 25 rows.
    resize(columns * cell.width() + 40, std::clamp(int(lines.size()), 25, 50) * cell.height() + 80);
}

}  // namespace zembra
