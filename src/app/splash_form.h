#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;
class QTimer;

namespace zembra {

class DialogRunner;
class MessageService;
class Shell;

inline constexpr const char* kHomepageAddress = "https://zembra.example.org/";

// The splash window: shown briefly at start-up (splash mode, hidden again by its timer) and
// reused as the about box (about mode, modal, closed with "&OK"). Created once, never
// destroyed before the program ends.
class TsplashForm : public QDialog {
    Q_OBJECT

  public:
    TsplashForm(Shell& shell, MessageService& messages, DialogRunner& dialogs,
                QWidget* parent = nullptr);

    // Start-up: shows splash mode and paints it at once, before the event loop runs.
    void showSplash();

    // Shows the about controls and the window modally; returns once "&OK" is pressed.
    void showAbout();

    bool isAboutMode() const;

    QLabel* homepageLabel() const { return zembraHomepageLabel_; }
    QLabel* creditLabel() const { return morvelLabel_; }
    QPushButton* closeButton() const { return CloseButton_; }
    QTimer* timer() const { return splashTimer_; }

  public slots:
    void splashTimerTimer();
    void zembraHomepageLabelClick();

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void setAboutControlsVisible(bool visible);

    Shell& shell_;
    MessageService& messages_;
    DialogRunner& dialogs_;
    QFrame* splashPanel_;
    QLabel* Image1_;
    QLabel* zembraHomepageLabel_;
    QLabel* morvelLabel_;
    QPushButton* CloseButton_;
    QTimer* splashTimer_;
};

}  // namespace zembra
