#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "dupe/dupe_settings.h"
#include "dupe/dupe_thread.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTreeWidget;

namespace zembra {

class MessageService;
class StatusLine;
class TRegStorage;

// The "Dupe-checking" tab: the search mask, the hit limit, the Dupe/Abort button, the hit
// list and the stats panel. Every control carries its name as objectName. The main window
// places the tab and owns the status line and the NFO display window it reports to.
// Each request runs on a dupe worker; the server and account come from the settings
// dupeServer, dupeUser and dupePassword, read at each request.
class HitListView;

class DupeTab : public QWidget, private DupeView {
    Q_OBJECT

  public:
    // Shows the lines of a fetched NFO (CP437 bytes, no line ends) modally.
    using NfoViewer = std::function<void(const std::vector<std::string>& lines)>;

    DupeTab(TRegStorage& settings, MessageService& messages, StatusLine& statusLine,
            NfoViewer showNfo, QWidget* parent = nullptr);
    ~DupeTab() override;

    QLineEdit* dupeEdit() const { return dupeEdit_; }
    QLineEdit* maxHitsEdit() const { return maxHitsEdit_; }
    QSpinBox* maxHitsUpDown() const { return maxHitsUpDown_; }
    QPushButton* dupeButton() const { return dupeButton_; }
    QTreeWidget* dupeListView() const;
    QLabel* statsPanel() const { return statsPanel_; }

    // The number shown in maxHitsEdit.
    int maxHits() const;
    // The worker started last, while it lives.
    dupeThread* currentWorker() const { return currentWorker_; }
    // How many workers have not ended yet (the current one and any aborted ones).
    int pendingRequests() const { return static_cast<int>(workers_.size()); }

  public slots:
    // The button is enabled exactly when the search mask is not empty.
    void dupeEditChange();
    // Enter in the search mask does what the button does, whatever its caption.
    void dupeEditKeyPress(int key);
    // Starts a search for the mask, or aborts the running requests.
    void dupeButtonClick();
    // Fetches the NFO of the selected hit.
    void dupeListViewDblClick();
    // A worker's body has ended. Unless it was aborted: shows its NFO, if it fetched one,
    // and makes the button "&Dupe" again when no other request runs.
    void onDupeTerminate(dupeThread& thread);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* buildTopPanel();
    // Creates and starts a worker with the server settings, making it the current one.
    void startWorker(int maxHits, const QString& mask, dupeThread::NfoList nfoList);

    void showStatus(const std::string& text) override;
    void showStats(const std::string& text) override;
    void addHit(const QString& name, const QString& date) override;
    void showMessage(const QString& text) override;

    TRegStorage& settings_;
    MessageService& messages_;
    StatusLine& statusLine_;
    NfoViewer showNfo_;

    QLineEdit* dupeEdit_ = nullptr;
    QLineEdit* maxHitsEdit_ = nullptr;
    QSpinBox* maxHitsUpDown_ = nullptr;
    QPushButton* dupeButton_ = nullptr;
    QGroupBox* infoGroupBox_ = nullptr;
    HitListView* dupeListView_ = nullptr;
    QLabel* statsPanel_ = nullptr;

    // The worker started last, while it reports to the tab.
    QPointer<dupeThread> currentWorker_;
    // Every worker whose body has not ended yet.
    std::set<dupeThread*> workers_;
    // Those of them not aborted, which report to the tab; the button reads "&Abort" while
    // there is one.
    std::set<dupeThread*> reporting_;
};

}  // namespace zembra
