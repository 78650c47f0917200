// The row and selection state of a scrolling grid of records, apart from
// any widget: how many rows there are, how many fit on a page, the first
// visible row and column, and the highlighted row.
//
// Keys move the highlighted row as in any grid and bring it into view:
// Up and Down by one row (staying put at the first and the last), Page Up
// and Page Down by a page together with the view, Home and End to the first
// and the last row. The scroll bars move the view alone and leave the
// highlight where it is. A click highlights a row, and a click on the
// highlighted row (or below the last) leaves no row highlighted.
//
// Rows are 32-bit; positions never leave 0 .. maximum.
#pragma once

#include <cstdint>

namespace zephol::app {

class BrowseState {
 public:
  // ---- Geometry --------------------------------------------------------
  // Rows in the grid; the highlight and the view are kept within them.
  void SetRowCount(int32_t count);
  // Whole rows that fit in the visible area (at least 0).
  void SetPage(int32_t rows);
  // Characters in a whole row, and how many fit in the visible area.
  void SetColumns(int32_t total, int32_t visible);

  int32_t row_count() const { return row_count_; }
  int32_t page() const { return page_; }
  int32_t top_row() const { return top_row_; }
  int32_t vertical_maximum() const { return vertical_maximum_; }
  int32_t horizontal_position() const { return horizontal_position_; }
  int32_t horizontal_maximum() const { return horizontal_maximum_; }
  // Highlighted row, -1 when none.
  int32_t selected_row() const { return selected_row_; }
  bool IsVisible(int32_t row) const { return row >= top_row_ && row < top_row_ + page_; }

  // ---- The highlight ---------------------------------------------------
  void Up();
  void Down();
  void PageUp();
  void PageDown();
  void Home();
  void End();
  // Highlights `row` (clamped to the rows; -1 or an empty grid: none) and
  // scrolls it into view.
  void Select(int32_t row);
  // A click on `row`: highlights it, or removes the highlight when it was
  // highlighted already or lies past the last row.
  void Click(int32_t row);
  void ClearSelection() { selected_row_ = -1; }
  // The view from `top` with `row` highlighted (-1: none), both clamped,
  // as a widget that moved them itself has them.
  void Place(int32_t top, int32_t row);

  // ---- The view alone ----------------------------------------------------
  // First visible row (clamped); the highlight stays.
  void ScrollTo(int32_t top);
  void ScrollBy(int64_t rows) { ScrollTo(Clamp(static_cast<int64_t>(top_row_) + rows, 0, vertical_maximum_)); }
  void ScrollColumnsTo(int32_t position);
  void ScrollColumnsBy(int64_t columns) {
    ScrollColumnsTo(Clamp(static_cast<int64_t>(horizontal_position_) + columns, 0, horizontal_maximum_));
  }
  // Moves the view the least that shows the highlighted row.
  void KeepSelectionVisible();

  static int32_t Clamp(int64_t value, int64_t low, int64_t high);

 private:
  void UpdateMaxima();

  int32_t row_count_ = 0;
  int32_t page_ = 0;
  int32_t top_row_ = 0;
  int32_t vertical_maximum_ = 0;
  int32_t total_columns_ = 0;
  int32_t visible_columns_ = 0;
  int32_t horizontal_position_ = 0;
  int32_t horizontal_maximum_ = 0;
  int32_t selected_row_ = 0;
};

}  // namespace zephol::app
