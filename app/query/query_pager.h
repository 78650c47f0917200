// Paging through a query result a page of rows at a time (sixteen unless
// the grid sets another number), as the result grid does it: the recordset
// stands on the row shown in grid row 1 between moves; the at-end flag says
// the last fill reached the end of the result.
#pragma once

#include <functional>

#include "app/query/query_recordset.h"

namespace zephol::app {

inline constexpr int kPageRows = 16;

class QueryPager {
 public:
  // Shows the current row of the result in grid row `grid_row` (1-page) as
  // row number `number` of the result.
  using ShowRow = std::function<void(int grid_row, long number)>;

  QueryPager(QueryRows* rows, ShowRow show) : rows_(rows), show_(std::move(show)) {}

  // Opening: first row 1, flag cleared, the first page filled.
  void Start();
  void Fill();
  void ScrollDown();
  void ScrollUp();
  void PageUp();
  void PageDown();
  // Shows the page from row `row` (1-based; kept within the result).
  void GoTo(long row);
  // The rows a page shows (at least 1); the caller fills the page again.
  void SetPageRows(int rows) { page_rows_ = rows < 1 ? 1 : rows; }
  int page_rows() const { return page_rows_; }
  // The number of rows of the result; the current row stays.
  long Count();

  long first_row() const { return first_row_; }
  bool at_end() const { return at_end_; }

 private:
  QueryRows* rows_;
  ShowRow show_;
  long first_row_ = 1;
  bool at_end_ = false;
  int page_rows_ = kPageRows;
};

}  // namespace zephol::app
