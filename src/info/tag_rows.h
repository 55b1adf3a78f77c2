#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"

namespace zembra {

// One row of the release information grid. Texts are UTF-8, as the user typed them; they
// are encoded to CP437 only where they enter a generated text.
struct TagRow {
    std::string name;
    std::string value;
    bool operator==(const TagRow&) const = default;
};

// The ordered tag rows behind the main window's grid; the grid is their only store while the
// program runs. Names need not be unique: lookups find the first matching row, counted from
// the top, comparing whole names without regard to case (Unicode lower-case mapping).
class TagRows {
  public:
    // Given to the change handler when the row count or the names changed.
    static constexpr int kAllRows = -1;
    // Called after every change with the changed row, or kAllRows.
    using ChangeHandler = std::function<void(int row)>;

    // A fresh grid: one row with an empty name and value (the grid keeps at least one row).
    TagRows();

    int rowCount() const { return static_cast<int>(rows_.size()); }
    const TagRow& row(int index) const { return rows_.at(static_cast<size_t>(index)); }
    const std::vector<TagRow>& rows() const { return rows_; }

    void setChangeHandler(ChangeHandler handler) { onChange_ = std::move(handler); }

    // The value of the first row named name, or defaultValue when no row is.
    std::string getTag(std::string_view name, std::string_view defaultValue) const;

    // Puts value into the first row named name; false, and nothing changed, when none is.
    bool changeTag(std::string_view name, std::string value);

    // The user's edit of a value cell. Out-of-range rows are ignored.
    void setValue(int index, std::string value);

    // Makes one row per name (at least one row) and puts the values in by position, as far as
    // there are both values and rows: surplus values are dropped, and rows beyond the last
    // value keep the value they had.
    void load(const std::vector<std::string>& names, const std::vector<std::string>& values);

  private:
    int find(std::string_view name) const;
    void notify(int row) const;

    std::vector<TagRow> rows_;
    ChangeHandler onChange_;
};

// Loads the rows from the text forms of the tag names and their values (as tagFields and
// tagValues hold them).
void loadTagRows(TagRows& rows, std::string_view tagFields, std::string_view tagValues);

// The date tag's text: month, day and two-digit year, each with two digits, joined by the
// separator (12/21/98).
std::string tagDateText(const CalendarDate& date, std::string_view separator);

// Puts today's date into the row named "date" in any case; false when there is none.
bool putTodaysDate(TagRows& rows, const Clock& clock, std::string_view separator);

}  // namespace zembra
