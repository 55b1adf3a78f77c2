#pragma once

#include <QBasicTimer>
#include <QTreeWidget>

namespace zembra {

// The dupe tab's hit list. A search hands over thousands of hits a second, and a tree view
// lays out all its rows again after each one, so while hits keep coming the layout waits
// and the list is brought up to date every refreshInterval (and on refresh()). The rows are
// in the list at once; only their showing waits.
class HitListView : public QTreeWidget {
    Q_OBJECT

  public:
    static constexpr int kRefreshIntervalMs = 100;

    explicit HitListView(QWidget* parent = nullptr);

    // Appends a row with the name and the date.
    void appendHit(const QString& name, const QString& date);
    // Shows every row appended so far.
    void refresh();

    void doItemsLayout() override;

  protected:
    void timerEvent(QTimerEvent* event) override;

  private:
    QBasicTimer refreshTimer_;
    bool holdingLayout_ = false;
    bool layoutHeld_ = false;
};

}  // namespace zembra
