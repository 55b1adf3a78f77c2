/*
 * Keeps a table widget and the tag rows in step in both directions. A change in the rows arrives
 * through the handler and is written to the grid; a user's edit arrives through cellChanged and is
 * written to the rows. The showing_ flag marks the grid's own updates, so they are not taken for
 * edits and sent back.
 */
#include "app/tag_grid.h"

#include <QTableWidget>

#include "info/tag_rows.h"

namespace zembra {

// The grid is the parent and deletes this object. kAllRows is tested first, since it asks for a
// rebuild and is not a row to show.
TagGrid::TagGrid(QTableWidget& grid, TagRows& rows) : QObject(&grid), grid_(grid), rows_(rows) {
    rows_.setChangeHandler([this](int row) {
        if (row == TagRows::kAllRows) {
            showRows();
        } else {
            showValue(row);
        }
    });
    connect(&grid_, &QTableWidget::cellChanged, this, &TagGrid::cellChanged);
    showRows();
}

void TagGrid::showRows() {
    showing_ = true;
    grid_.setRowCount(rows_.rowCount());
    const QPalette palette = grid_.palette();
    for (int row = 0; row < rows_.rowCount(); ++row) {
        // Not enabled, so that neither the tab key nor a click makes it the current cell;
        // drawn in the colours of a fixed column.
        auto* name = new QTableWidgetItem(QString::fromStdString(rows_.row(row).name));
        name->setFlags(Qt::NoItemFlags);
        name->setBackground(palette.button());
        name->setForeground(palette.buttonText());
        grid_.setItem(row, 0, name);
        grid_.setItem(row, 1, new QTableWidgetItem(QString::fromStdString(rows_.row(row).value)));
    }
    showing_ = false;
}

void TagGrid::showValue(int row) {
    if (row < 0 || row >= grid_.rowCount()) {
        return;
    }
    showing_ = true;
    grid_.item(row, 1)->setText(QString::fromStdString(rows_.row(row).value));
    showing_ = false;
}

void TagGrid::cellChanged(int row, int column) {
    if (showing_ || column != 1) {
        return;
    }
    rows_.setValue(row, grid_.item(row, 1)->text().toStdString());
}

}  // namespace zembra
