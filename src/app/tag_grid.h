#pragma once

#include <QObject>

class QTableWidget;

namespace zembra {

class TagRows;

// Shows the tag rows in the release information grid and takes the user's edits back: column
// 0 the names (fixed: not editable, skipped by the tab key), column 1 the values.
class TagGrid : public QObject {
    Q_OBJECT

  public:
    TagGrid(QTableWidget& grid, TagRows& rows);

  private:
    void showRows();
    void showValue(int row);
    void cellChanged(int row, int column);

    QTableWidget& grid_;
    TagRows& rows_;
    bool showing_ = false;
};

}  // namespace zembra
