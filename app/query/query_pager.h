// Paging through a query result sixteen rows at a time, as the result grid
// does it: the recordset stands on the row shown in grid row 1 between
// moves; the at-end flag says the last fill reached the end of the result.
#pragma once

#include <functional>

#include "app/query/query_recordset.h"

namespace zephol::app {

inline constexpr int kPageRows = 16;

class QueryPager {
 public:
  // Shows the current row of the result in grid row `grid_row` (1-16) as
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

  long first_row() const { return first_row_; }
  bool at_end() const { return at_end_; }

 private:
  QueryRows* rows_;
  ShowRow show_;
  long first_row_ = 1;
  bool at_end_ = false;
};

}  // namespace zephol::app
