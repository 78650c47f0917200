#include "app/data/browse_state.h"

#include <algorithm>

namespace zephol::app {

int32_t BrowseState::Clamp(int64_t value, int64_t low, int64_t high) {
  if (high < low) high = low;
  return static_cast<int32_t>(std::max(low, std::min(value, high)));
}

void BrowseState::UpdateMaxima() {
  vertical_maximum_ = std::max<int32_t>(0, row_count_ - page_);
  top_row_ = Clamp(top_row_, 0, vertical_maximum_);
  horizontal_maximum_ = std::max<int32_t>(0, total_columns_ - visible_columns_);
  horizontal_position_ = Clamp(horizontal_position_, 0, horizontal_maximum_);
  if (row_count_ == 0) selected_row_ = -1;
  else if (selected_row_ >= row_count_) selected_row_ = row_count_ - 1;
}

void BrowseState::SetRowCount(int32_t count) {
  row_count_ = std::max<int32_t>(0, count);
  UpdateMaxima();
}

void BrowseState::SetPage(int32_t rows) {
  const bool was_visible = selected_row_ >= 0 && IsVisible(selected_row_);
  page_ = std::max<int32_t>(0, rows);
  UpdateMaxima();
  // A highlight in view stays in view when the page shrinks.
  if (was_visible) KeepSelectionVisible();
}

void BrowseState::SetColumns(int32_t total, int32_t visible) {
  total_columns_ = std::max<int32_t>(0, total);
  visible_columns_ = std::max<int32_t>(0, visible);
  UpdateMaxima();
}

void BrowseState::KeepSelectionVisible() {
  if (selected_row_ < 0) return;
  const int32_t page = std::max<int32_t>(1, page_);
  int64_t top = top_row_;
  if (selected_row_ >= top + page) top = static_cast<int64_t>(selected_row_) - page + 1;
  if (selected_row_ < top) top = selected_row_;
  top_row_ = Clamp(top, 0, vertical_maximum_);
}

void BrowseState::Place(int32_t top, int32_t row) {
  top_row_ = Clamp(top, 0, vertical_maximum_);
  selected_row_ = row < 0 || row_count_ == 0 ? -1 : Clamp(row, 0, row_count_ - 1);
}

void BrowseState::Select(int32_t row) {
  if (row_count_ == 0 || row < 0) {
    selected_row_ = -1;
    return;
  }
  selected_row_ = Clamp(row, 0, row_count_ - 1);
  KeepSelectionVisible();
}

// With no row highlighted, the keys start from the first row in view.
void BrowseState::Up() { Select(selected_row_ < 0 ? top_row_ : std::max(0, selected_row_ - 1)); }

void BrowseState::Down() {
  Select(selected_row_ < 0 ? top_row_ : static_cast<int32_t>(std::min<int64_t>(selected_row_ + 1LL, row_count_ - 1LL)));
}

void BrowseState::PageUp() {
  const int32_t step = std::max<int32_t>(1, page_);
  const int32_t from = selected_row_ < 0 ? top_row_ : selected_row_;
  top_row_ = Clamp(static_cast<int64_t>(top_row_) - step, 0, vertical_maximum_);
  Select(Clamp(static_cast<int64_t>(from) - step, 0, row_count_ - 1LL));
}

void BrowseState::PageDown() {
  const int32_t step = std::max<int32_t>(1, page_);
  const int32_t from = selected_row_ < 0 ? top_row_ : selected_row_;
  top_row_ = Clamp(static_cast<int64_t>(top_row_) + step, 0, vertical_maximum_);
  Select(Clamp(static_cast<int64_t>(from) + step, 0, row_count_ - 1LL));
}

void BrowseState::Home() {
  top_row_ = 0;
  Select(0);
}

void BrowseState::End() {
  top_row_ = vertical_maximum_;
  Select(row_count_ - 1);
}

void BrowseState::Click(int32_t row) {
  if (row < 0 || row >= row_count_ || row == selected_row_) {
    selected_row_ = -1;
    return;
  }
  selected_row_ = row;
}

void BrowseState::ScrollTo(int32_t top) { top_row_ = Clamp(top, 0, vertical_maximum_); }

void BrowseState::ScrollColumnsTo(int32_t position) {
  horizontal_position_ = Clamp(position, 0, horizontal_maximum_);
}

}  // namespace zephol::app
