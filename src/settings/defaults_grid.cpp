/*
 * Lays out and drives a three-column grid whose row 0 and column 0 are fixed cells. makeFixedCells
 * gives those cells their look and blocks editing, and it is called again after rows or fixed
 * cells change, because new items start out editable. A row drag runs from press to release on
 * draggedRow_, where -1 means no drag, and ends in moveFieldRow. Edits by the user leave through
 * the delegate as cellEdited; texts set by code do not.
 */
#include "settings/defaults_grid.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyledItemDelegate>

namespace zembra {

namespace {

constexpr int kRowHeight = 18;

// Tells the grid when an edit is committed, as opposed to texts set by code.
class EditNotifyingDelegate : public QStyledItemDelegate {
  public:
    explicit EditNotifyingDelegate(DefaultsGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override {
        // The base class stores the text first, so a slot of cellEdited already reads the new
        // value through cellText.
        QStyledItemDelegate::setModelData(editor, model, index);
        emit grid_->cellEdited(index.column(), index.row());
    }

  private:
    DefaultsGrid* grid_;
};

}  // namespace

DefaultsGrid::DefaultsGrid(QWidget* parent) : QTableWidget(parent) {
    setColumnCount(3);
    horizontalHeader()->setMinimumSectionSize(1);
    setColumnWidth(0, 10);
    setColumnWidth(1, 170);
    setColumnWidth(2, 170);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    verticalHeader()->setMinimumSectionSize(kRowHeight);
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The value column takes the rest of the width, so the grid never scrolls sideways.
    horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setTabKeyNavigation(true);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                    QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    // A view does not own its delegate; this one is freed as a child of the grid.
    setItemDelegate(new EditNotifyingDelegate(this));
    // The header row and one empty field row. Needs the columns to exist, as makeFixedCells walks
    // columnCount().
    setRows(2);
}

QString DefaultsGrid::cellText(int column, int row) const {
    const QTableWidgetItem* cell = item(row, column);
    return cell ? cell->text() : QString();
}

void DefaultsGrid::setCellText(int column, int row, const QString& text) {
    if (QTableWidgetItem* cell = item(row, column)) {
        cell->setText(text);
    } else {
        setItem(row, column, new QTableWidgetItem(text));
    }
    // The item may be new and thus editable, so a fixed cell has to be locked again.
    if (row == 0 || column == 0) {
        makeFixedCells();
    }
}

void DefaultsGrid::setRows(int rows) {
    setRowCount(rows);
    makeFixedCells();
}

// Cells of the header row and the first column look like a header and cannot be edited.
void DefaultsGrid::makeFixedCells() {
    auto fix = [this](int row, int column) {
        QTableWidgetItem* cell = item(row, column);
        if (!cell) {
            cell = new QTableWidgetItem;
            setItem(row, column, cell);
        }
        cell->setFlags(Qt::ItemIsEnabled);
        cell->setBackground(palette().button());
        cell->setForeground(palette().buttonText());
    };
    for (int column = 0; column < columnCount() && rowCount() > 0; ++column) {
        fix(0, column);
    }
    for (int row = 1; row < rowCount(); ++row) {
        fix(row, 0);
    }
}

// to is the row's final index: with A, B, C in rows 1 to 3, moving 1 to 3 gives B, C, A. Indexes
// that are equal, out of range or name row 0 leave the grid unchanged.
void DefaultsGrid::moveFieldRow(int from, int to) {
    if (from < 1 || to < 1 || from >= rowCount() || to >= rowCount() || from == to) {
        return;
    }
    QList<QTableWidgetItem*> cells;
    for (int column = 0; column < columnCount(); ++column) {
        // Taken out first, because removeRow deletes the items still in the row.
        cells.append(takeItem(from, column));
    }
    removeRow(from);
    insertRow(to);
    for (int column = 0; column < columnCount(); ++column) {
        setItem(to, column, cells[column]);
    }
    makeFixedCells();
    setCurrentCell(to, std::max(currentColumn(), 1));
}

void DefaultsGrid::keyPressEvent(QKeyEvent* event) {
    // An open editor keeps both keys for its text; otherwise they go out as a signal and do not
    // reach the base class, where a key press can start an edit.
    if (state() != EditingState &&
        (event->key() == Qt::Key_Insert || event->key() == Qt::Key_Delete)) {
        emit keyDown(event->key());
        event->accept();
        return;
    }
    QTableWidget::keyPressEvent(event);
}

void DefaultsGrid::mousePressEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && index.isValid() && index.column() == 0 &&
        index.row() >= 1) {
        draggedRow_ = index.row();
        viewport()->setCursor(Qt::SizeVerCursor);
        event->accept();
        return;
    }
    QTableWidget::mousePressEvent(event);
}

void DefaultsGrid::mouseMoveEvent(QMouseEvent* event) {
    if (draggedRow_ >= 0) {
        event->accept();
        return;
    }
    QTableWidget::mouseMoveEvent(event);
}

void DefaultsGrid::mouseReleaseEvent(QMouseEvent* event) {
    if (draggedRow_ < 0) {
        QTableWidget::mouseReleaseEvent(event);
        return;
    }
    int y = event->position().toPoint().y();
    int target = rowAt(y);
    if (target < 0) {
        // Released below the last row or above the first.
        target = y < 0 ? 1 : rowCount() - 1;
    }
    // A drop on the header row counts as row 1. A release on the row where the drag started
    // changes nothing, and a move emits no cellEdited.
    moveFieldRow(draggedRow_, std::max(target, 1));
    draggedRow_ = -1;
    viewport()->unsetCursor();
    event->accept();
}

}  // namespace zembra
