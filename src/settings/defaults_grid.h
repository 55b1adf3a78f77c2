#pragma once

#include <QTableWidget>

namespace zembra {

// The string grid of the options dialog's "Defaults" tab: a fixed header row 0 and a narrow
// fixed column 0; the other cells are edited in place. Rows are reordered by dragging them by
// the fixed column. Cells are addressed as (column, row), like the grid's Cells.
class DefaultsGrid : public QTableWidget {
    Q_OBJECT

  public:
    explicit DefaultsGrid(QWidget* parent = nullptr);

    QString cellText(int column, int row) const;
    void setCellText(int column, int row, const QString& text);

    // Row count including the header row; new rows are empty.
    void setRows(int rows);
    // Moves a field row to another place; the rows between shift by one. Row 0 stays.
    void moveFieldRow(int from, int to);

  signals:
    // Insert or Delete pressed while no cell is being edited.
    void keyDown(int key);
    // The user finished editing a cell.
    void cellEdited(int column, int row);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void makeFixedCells();

    int draggedRow_ = -1;
};

}  // namespace zembra
