#include "app/progress_form.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QWindow>

#include "app/artwork.h"
#include "platform/qt/window_frame.h"

namespace zembra {

TprogressForm::TprogressForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowStaysOnTopHint) {
    setObjectName("progressForm");
    setWindowTitle(tr("Progress"));
    setFixedSize(296, 147);

    Image1_ = new QLabel(this);
    Image1_->setObjectName("Image1");
    Image1_->setPixmap(progressBackground());
    Image1_->setGeometry(0, 0, 300, 150);

    progressLabel_ = new QLabel(tr("Progress..."), this);
    progressLabel_->setObjectName("progressLabel");
    progressLabel_->setAttribute(Qt::WA_TranslucentBackground);
    progressLabel_->setGeometry(16, 24, 264, 18);

    ProgressBar_ = new QProgressBar(this);
    ProgressBar_->setObjectName("ProgressBar");
    ProgressBar_->setRange(0, 100);
    ProgressBar_->setValue(0);
    // The percentage inside the bar: beside it, it ran over the bar's right end.
    ProgressBar_->setAlignment(Qt::AlignCenter);
    ProgressBar_->setGeometry(16, 52, 264, 20);

    cancelButton_ = new QPushButton(tr("&Cancel"), this);
    cancelButton_->setObjectName("cancelButton");
    cancelButton_->setGeometry((296 - 75) / 2, 147 - 25 - 16, 75, 25);
    cancelButton_->setDefault(true);
    connect(cancelButton_, &QPushButton::clicked, this, &TprogressForm::cancelButtonClick);
}

void TprogressForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous()) {
        return;
    }
    // The native window exists and is not yet mapped: the frame wish reaches the window
    // manager before it frames the window.
    if (QWindow* window = windowHandle()) {
        requestFixedDialogFrame(*window);
        if (owner_ && owner_->window()->windowHandle()) {
            window->setTransientParent(owner_->window()->windowHandle());
        }
    }
    activated_ = false;
    cancelled = false;
    zippedDisks = 0;
    setWindowTitle(tr("Progress"));
    // A run that fails at its first step sets no label: the last run's "done." must not stay.
    progressLabel_->setText(tr("Progress..."));
    cancelButton_->setText(tr("&Cancel"));
    if (watching_) {
        return;
    }
    // Activation comes once per showing, after the window is up and the modal loop runs.
    QTimer::singleShot(0, this, &TprogressForm::FormActivate);
}

void TprogressForm::FormActivate() {
    if (!isVisible() || activated_) {
        return;
    }
    activated_ = true;
    running_ = true;
    struct RunEnd {
        bool& running;
        ~RunEnd() { running = false; }
    } runEnd{running_};
    if (activationHook_ && !activationHook_()) {
        return;
    }
    cancelButton_->setText(tr("&OK"));
}

void TprogressForm::showWatching(std::function<void()> cancel) {
    cancelHook_ = std::move(cancel);
    watching_ = true;
    running_ = true;
    setWindowModality(Qt::ApplicationModal);
    show();
}

void TprogressForm::endWatching() {
    watching_ = false;
    running_ = false;
    cancelHook_ = nullptr;
    hide();
    setWindowModality(Qt::NonModal);
}

void TprogressForm::cancelButtonClick() {
    cancelled = true;
    setWindowTitle(tr("aborting..."));
    if (watching_ && cancelHook_) {
        cancelHook_();
    }
    // During the run the press only asks the run to stop; the window closes afterwards.
    if (!running_) {
        done(QDialog::Rejected);
    }
}

// Escape and the window manager's close both count as a press of the button.
void TprogressForm::reject() {
    cancelButtonClick();
}

void TprogressForm::closeEvent(QCloseEvent* event) {
    if (running_) {
        event->ignore();
        cancelButtonClick();
        return;
    }
    QDialog::closeEvent(event);
}

}  // namespace zembra
