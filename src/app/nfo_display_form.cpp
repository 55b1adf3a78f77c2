/*
 * Shows NFO text in a tool window built around one read-only editor. Callers pass CP437 bytes,
 * which are converted for the editor before the window is centred and run as a dialog.
 */
#include "app/nfo_display_form.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "app/dialog_runner.h"
#include "nfoview/nfo_editor.h"
#include "nfoview/nfo_export.h"
#include "platform/qt/cp437_editor.h"
#include "platform/qt/screen_centre.h"

namespace zembra {

// The runner is kept by reference, so it must outlive this form.
TnfoDisplayForm::TnfoDisplayForm(DialogRunner& dialogs, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      dialogs_(dialogs) {
    setObjectName("nfoDisplayForm");
    setWindowTitle(tr("NFO display"));
    resize(686, 447);
    setSizeGripEnabled(true);

    // The form owns the editor as its Qt parent, so no destructor has to delete it.
    nfoMemo_ = new NfoEditor(this);
    nfoMemo_->setObjectName("nfoMemo");
    nfoMemo_->setReadOnly(true);
    nfoMemo_->setLineWrapMode(QPlainTextEdit::NoWrap);
    nfoMemo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    makeCp437Editor(*nfoMemo_);
    addSaveUtf8Action(*nfoMemo_);
    addExportPngAction(*nfoMemo_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(nfoMemo_);
}

void TnfoDisplayForm::setNfoLines(const std::vector<std::string>& lines) {
    nfoMemo_->setViewLines(linesFromCp437(lines));
}

// Filling comes first, because the run holds control until the user closes the window.
void TnfoDisplayForm::showNfo(const std::vector<std::string>& lines) {
    setNfoLines(lines);
    centreOnScreen(*this);
    dialogs_.run(*this);
}

}  // namespace zembra
