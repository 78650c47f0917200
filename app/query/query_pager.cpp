#include "app/query/query_pager.h"

#include <algorithm>

namespace zephol::app {

void QueryPager::Start() {
  at_end_ = false;
  first_row_ = 1;
  Fill();
}

void QueryPager::Fill() {
  int i = 1;
  for (; i <= page_rows_; ++i) {
    show_(i, first_row_ + i - 1);
    rows_->MoveNext();
    if (rows_->IsEOF()) {
      at_end_ = true;
      rows_->MoveLast();
      break;
    }
  }
  // Back to the row of grid row 1.
  rows_->Move(i > page_rows_ ? -page_rows_ : 1 - i);
}

void QueryPager::ScrollDown() {
  if (at_end_) return;
  rows_->MoveNext();
  ++first_row_;
  Fill();
}

void QueryPager::ScrollUp() {
  at_end_ = false;
  rows_->MovePrev();
  if (rows_->IsBOF()) {
    rows_->MoveFirst();
    return;
  }
  --first_row_;
  Fill();
}

void QueryPager::PageUp() {
  at_end_ = false;
  for (int n = 0; n < page_rows_ && !rows_->IsBOF(); ++n) rows_->MovePrev();
  if (rows_->IsBOF()) {
    rows_->MoveFirst();
    first_row_ = 1;
  } else {
    first_row_ -= page_rows_;
  }
  Fill();
}

void QueryPager::PageDown() {
  if (at_end_) return;
  rows_->MoveNext();
  for (int n = 0; n < 2 * page_rows_ && !rows_->IsEOF(); ++n) rows_->MoveNext();
  if (rows_->IsEOF()) {
    at_end_ = true;
    rows_->MoveLast();
    for (int n = 0; n < page_rows_ - 1 && rows_->Position() > 1; ++n) rows_->MovePrev();
    first_row_ = rows_->Position();
  } else {
    rows_->Move(-(page_rows_ + 1));
    first_row_ += page_rows_;
  }
  Fill();
}

void QueryPager::GoTo(long row) {
  at_end_ = false;
  rows_->Move(std::max(1L, row) - first_row_);
  if (rows_->IsEOF()) rows_->MoveLast();
  if (rows_->IsBOF()) rows_->MoveFirst();
  first_row_ = rows_->Position();
  Fill();
}

long QueryPager::Count() {
  const long at = rows_->Position();
  rows_->MoveLast();
  const long count = rows_->Position();
  rows_->Move(at - count);
  return count;
}

}  // namespace zephol::app
