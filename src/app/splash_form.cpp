/*
 * Builds one frameless window that serves as both start-up splash and about box, and switches
 * between the two by showing or hiding three child controls. No separate mode flag exists: the
 * hidden state of the OK button is the mode. showAbout turns the controls on before the window is
 * shown, the show event starts the timer only in splash mode, and the hide event stops the timer
 * and returns to splash mode. The controls must therefore be set before showing, never after.
 */
#include "app/splash_form.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include "app/artwork.h"
#include "app/dialog_runner.h"
#include "platform/messages.h"
#include "platform/qt/screen_centre.h"
#include "platform/qt/shell.h"

namespace zembra {

namespace {

constexpr int kBevel = 4;
constexpr int kPictureWidth = 500;
constexpr int kPictureHeight = 208;

}  // namespace

TsplashForm::TsplashForm(Shell& shell, MessageService& messages, DialogRunner& dialogs,
                         QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      shell_(shell),
      messages_(messages),
      dialogs_(dialogs) {
    setObjectName("splashForm");
    // The bevel is added on both sides: 500 + 2 * 4 by 208 + 2 * 4 gives 508 by 216, which leaves
    // the picture its full size inside the panel.
    setFixedSize(kPictureWidth + 2 * kBevel, kPictureHeight + 2 * kBevel);

    splashPanel_ = new QFrame(this);
    splashPanel_->setObjectName("splashPanel");
    splashPanel_->setFrameStyle(QFrame::Panel | QFrame::Raised);
    splashPanel_->setLineWidth(kBevel);
    splashPanel_->setGeometry(rect());

    Image1_ = new QLabel(splashPanel_);
    Image1_->setObjectName("Image1");
    Image1_->setPixmap(splashPicture());
    Image1_->setGeometry(kBevel, kBevel, kPictureWidth, kPictureHeight);

    morvelLabel_ =
        new QLabel(tr("Dupe checking with Morvel release-database technology."), Image1_);
    morvelLabel_->setObjectName("morvelLabel");
    morvelLabel_->setStyleSheet("color: #c8d6f0;");
    morvelLabel_->setGeometry(36, 156, 428, 18);

    zembraHomepageLabel_ = new QLabel(QString::fromLatin1(kHomepageAddress), Image1_);
    zembraHomepageLabel_->setObjectName("zembraHomepageLabel");
    zembraHomepageLabel_->setToolTip(tr("Go to Zembra Homepage!"));
    zembraHomepageLabel_->setStyleSheet("color: #6fa8ff; text-decoration: underline;");
    zembraHomepageLabel_->setCursor(Qt::PointingHandCursor);
    zembraHomepageLabel_->setGeometry(36, 178, 300, 18);
    // A QLabel has no clicked signal, so its mouse events are watched in eventFilter.
    zembraHomepageLabel_->installEventFilter(this);

    CloseButton_ = new QPushButton(tr("&OK"), Image1_);
    CloseButton_->setObjectName("CloseButton");
    // Left edge 500 - 36 - 75 = 389, so the button ends at 464, the same right edge as the credit
    // label (36 + 428).
    CloseButton_->setGeometry(kPictureWidth - 36 - 75, kPictureHeight - 36, 75, 25);
    connect(CloseButton_, &QPushButton::clicked, this, &QDialog::accept);

    splashTimer_ = new QTimer(this);
    splashTimer_->setObjectName("splashTimer");
    splashTimer_->setInterval(3500);
    connect(splashTimer_, &QTimer::timeout, this, &TsplashForm::splashTimerTimer);

    setAboutControlsVisible(false);
}

void TsplashForm::showSplash() {
    centreOnScreen(*this);
    show();
    // The event loop is not running yet: paint now so the picture is on the screen while the
    // other windows are made.
    repaint();
}

void TsplashForm::showAbout() {
    setAboutControlsVisible(true);
    centreOnScreen(*this);
    dialogs_.run(*this);
}

bool TsplashForm::isAboutMode() const {
    // isHidden() tells whether the button itself was hidden, even while the window is not shown.
    // isVisible() would be false for any child of a hidden window and could not tell the modes
    // apart.
    return !CloseButton_->isHidden();
}

void TsplashForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!isAboutMode()) {
        splashTimer_->start();
    }
}

void TsplashForm::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    // However the splash went away, its timer must not later close the about box.
    splashTimer_->stop();
    // The next showing starts in splash mode.
    setAboutControlsVisible(false);
}

void TsplashForm::keyPressEvent(QKeyEvent* event) {
    // The splash goes by its timer only; Escape closes the about box alone.
    if (event->key() == Qt::Key_Escape && !isAboutMode()) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TsplashForm::splashTimerTimer() {
    // The timer repeats, so it is stopped here as well: hide() on a window already hidden sends no
    // hide event to do it.
    splashTimer_->stop();
    hide();
}

void TsplashForm::zembraHomepageLabelClick() {
    ShellRequest request;
    request.file = kHomepageAddress;
    if (!shell_.execute(request)) {
        messages_.showMessage("Unable to start web browser!");
    }
}

bool TsplashForm::eventFilter(QObject* watched, QEvent* event) {
    // Acts on release of the left button and consumes that event; everything else goes on to
    // QDialog.
    if (watched == zembraHomepageLabel_ && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        zembraHomepageLabelClick();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TsplashForm::setAboutControlsVisible(bool visible) {
    morvelLabel_->setVisible(visible);
    zembraHomepageLabel_->setVisible(visible);
    CloseButton_->setVisible(visible);
}

}  // namespace zembra
