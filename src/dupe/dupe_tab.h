#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QWidget>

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
class DupeTab : public QWidget {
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
    QTreeWidget* dupeListView() const { return dupeListView_; }
    QLabel* statsPanel() const { return statsPanel_; }

    // The number shown in maxHitsEdit.
    int maxHits() const;

  public slots:
    // The button is enabled exactly when the search mask is not empty.
    void dupeEditChange();
    // Enter in the search mask does what the button does, whatever its caption.
    void dupeEditKeyPress(int key);
    // Starts a search for the mask, or aborts the running request.
    void dupeButtonClick();
    // Fetches the NFO of the selected hit.
    void dupeListViewDblClick();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* buildTopPanel();

    TRegStorage& settings_;
    MessageService& messages_;
    StatusLine& statusLine_;
    NfoViewer showNfo_;

    QLineEdit* dupeEdit_ = nullptr;
    QLineEdit* maxHitsEdit_ = nullptr;
    QSpinBox* maxHitsUpDown_ = nullptr;
    QPushButton* dupeButton_ = nullptr;
    QGroupBox* infoGroupBox_ = nullptr;
    QTreeWidget* dupeListView_ = nullptr;
    QLabel* statsPanel_ = nullptr;
};

}  // namespace zembra
