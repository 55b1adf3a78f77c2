/*
 * Coalesces layouts during a burst of hits: an appended row opens a holding period,
 * doItemsLayout() only notes requests made within it, and refresh(), called directly or by the
 * timer, ends it and runs one layout if any was noted.
 */
#include "dupe/hit_list_view.h"

#include <QTimerEvent>

namespace zembra {

HitListView::HitListView(QWidget* parent) : QTreeWidget(parent) {}

void HitListView::appendHit(const QString& name, const QString& date) {
    new QTreeWidgetItem(this, {name, date});
    // Later rows leave the running timer alone; restarting it would postpone the refresh for as
    // long as hits keep coming.
    if (!holdingLayout_) {
        holdingLayout_ = true;
        refreshTimer_.start(kRefreshIntervalMs, this);
    }
}

void HitListView::refresh() {
    // Cleared before the layout below, which doItemsLayout() would otherwise hold back again.
    holdingLayout_ = false;
    refreshTimer_.stop();
    if (layoutHeld_) {
        layoutHeld_ = false;
        doItemsLayout();
    }
}

void HitListView::doItemsLayout() {
    // Only rows were appended meanwhile, so the rows laid out before are still right.
    if (holdingLayout_) {
        layoutHeld_ = true;
        return;
    }
    QTreeWidget::doItemsLayout();
}

void HitListView::timerEvent(QTimerEvent* event) {
    if (event->timerId() == refreshTimer_.timerId()) {
        refresh();
        return;
    }
    QTreeWidget::timerEvent(event);
}

}  // namespace zembra
