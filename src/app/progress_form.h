#pragma once

#include <functional>

#include <QDialog>
#include <QPointer>

class QLabel;
class QProgressBar;
class QPushButton;

namespace zembra {

// The modal window in which the outer package run executes. Its activation hook runs once
// each time the window is shown; the button cancels the run (between disks) and closes the
// window only once the run has ended.
class TprogressForm : public QDialog {
    Q_OBJECT

  public:
    explicit TprogressForm(QWidget* parent = nullptr);

    // The run; the main window sets it. A run that fails (the hook returns false, or raises)
    // ends there: the button keeps "&Cancel" and closes the window.
    void setActivationHook(std::function<bool()> hook) { activationHook_ = std::move(hook); }

    bool running() const { return running_; }

    // The window it is shown over. A window manager that still offers minimise for it then
    // takes the owner along and brings both back together; alone, it would leave the owner
    // held off by an invisible window.
    void setOwner(QWidget* owner) { owner_ = owner; }

    // The window over a run that goes on outside it (the archiver's): shown, holding off the
    // other windows, without the activation hook; the button (and the close) calls cancel.
    void showWatching(std::function<void()> cancel);
    // That run has ended: the window goes.
    void endWatching();

    QLabel* progressLabel() const { return progressLabel_; }
    QProgressBar* progressBar() const { return ProgressBar_; }
    QPushButton* cancelButton() const { return cancelButton_; }

    // The user pressed the button during the current showing.
    bool cancelled = false;
    // Disks finished in the current run.
    int zippedDisks = 0;

  public slots:
    void cancelButtonClick();
    // Runs the activation hook, once per showing; the show event queues the call.
    void FormActivate();

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

  private:
    std::function<bool()> activationHook_;
    std::function<void()> cancelHook_;
    QPointer<QWidget> owner_;
    bool watching_ = false;
    bool running_ = false;
    bool activated_ = false;
    QLabel* Image1_;
    QLabel* progressLabel_;
    QProgressBar* ProgressBar_;
    QPushButton* cancelButton_;
};

}  // namespace zembra
