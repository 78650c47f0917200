// The browse grid's rows, view and highlight, without any widget.
#include <gtest/gtest.h>

#include "app/data/browse_state.h"

namespace zephol::apptest {
namespace {

using app::BrowseState;

BrowseState Grid(int32_t rows, int32_t page, int32_t columns = 100, int32_t visible = 40) {
  BrowseState state;
  state.SetRowCount(rows);
  state.SetPage(page);
  state.SetColumns(columns, visible);
  state.Select(0);
  return state;
}

TEST(BrowseStateTest, KeysMoveTheHighlightAndKeepItInView) {
  BrowseState s = Grid(100, 10);
  EXPECT_EQ(s.vertical_maximum(), 90);
  s.Up();  // the first row stays
  EXPECT_EQ(s.selected_row(), 0);
  EXPECT_EQ(s.top_row(), 0);
  for (int i = 0; i < 10; ++i) s.Down();  // the eleventh row scrolls one line
  EXPECT_EQ(s.selected_row(), 10);
  EXPECT_EQ(s.top_row(), 1);
  s.PageDown();
  EXPECT_EQ(s.selected_row(), 20);
  EXPECT_EQ(s.top_row(), 11);
  s.PageUp();
  EXPECT_EQ(s.selected_row(), 10);
  EXPECT_EQ(s.top_row(), 1);
  s.End();
  EXPECT_EQ(s.selected_row(), 99);
  EXPECT_EQ(s.top_row(), 90);
  s.Down();  // the last row stays
  EXPECT_EQ(s.selected_row(), 99);
  s.PageDown();
  EXPECT_EQ(s.selected_row(), 99);
  EXPECT_EQ(s.top_row(), 90);
  s.Home();
  EXPECT_EQ(s.selected_row(), 0);
  EXPECT_EQ(s.top_row(), 0);
  s.PageUp();
  EXPECT_EQ(s.selected_row(), 0);
  // Up from a row above the view brings it back into view.
  s.Select(50);
  s.ScrollTo(0);
  s.Up();
  EXPECT_EQ(s.selected_row(), 49);
  EXPECT_EQ(s.top_row(), 40);
}

TEST(BrowseStateTest, ScrollingMovesTheViewAlone) {
  BrowseState s = Grid(100, 10);
  s.Select(3);
  s.ScrollBy(25);
  EXPECT_EQ(s.top_row(), 25);
  EXPECT_EQ(s.selected_row(), 3);
  s.ScrollTo(1000);
  EXPECT_EQ(s.top_row(), 90);
  s.ScrollTo(-5);
  EXPECT_EQ(s.top_row(), 0);
  EXPECT_EQ(s.horizontal_maximum(), 60);
  s.ScrollColumnsBy(8);
  EXPECT_EQ(s.horizontal_position(), 8);
  s.ScrollColumnsTo(500);
  EXPECT_EQ(s.horizontal_position(), 60);
  EXPECT_EQ(s.selected_row(), 3);
}

TEST(BrowseStateTest, ResizingKeepsTheViewInRangeAndTheHighlightInView) {
  BrowseState s = Grid(100, 10);
  s.End();
  s.SetPage(30);  // taller: the view shows more of the end
  EXPECT_EQ(s.vertical_maximum(), 70);
  EXPECT_EQ(s.top_row(), 70);
  s.SetPage(200);  // every row fits
  EXPECT_EQ(s.vertical_maximum(), 0);
  EXPECT_EQ(s.top_row(), 0);
  s.Select(40);
  s.SetPage(10);  // shorter: the highlight stays in view
  EXPECT_TRUE(s.IsVisible(40));
  s.SetColumns(100, 120);  // wider than the row: no horizontal scrolling
  EXPECT_EQ(s.horizontal_maximum(), 0);
  EXPECT_EQ(s.horizontal_position(), 0);
  s.SetRowCount(20);  // fewer rows: the highlight stays on one
  EXPECT_EQ(s.selected_row(), 19);
  s.SetRowCount(0);
  EXPECT_EQ(s.selected_row(), -1);
}

TEST(BrowseStateTest, ClicksHighlightAndUnhighlight) {
  BrowseState s = Grid(5, 10);
  s.Click(3);
  EXPECT_EQ(s.selected_row(), 3);
  s.Click(3);
  EXPECT_EQ(s.selected_row(), -1);
  s.Click(2);
  s.Click(7);  // below the last row
  EXPECT_EQ(s.selected_row(), -1);
  // With nothing highlighted the keys start from the first row in view.
  s.Down();
  EXPECT_EQ(s.selected_row(), 0);
}

TEST(BrowseStateTest, AnEmptyGridHasNoHighlight) {
  BrowseState s = Grid(0, 10);
  for (void (BrowseState::*move)() : {&BrowseState::Up, &BrowseState::Down, &BrowseState::PageUp,
                                      &BrowseState::PageDown, &BrowseState::Home, &BrowseState::End}) {
    (s.*move)();
    EXPECT_EQ(s.selected_row(), -1);
    EXPECT_EQ(s.top_row(), 0);
  }
}

TEST(BrowseStateTest, MoreRowsThanSixteenBits) {
  BrowseState s = Grid(2000000, 25);
  s.End();
  EXPECT_EQ(s.selected_row(), 1999999);
  EXPECT_EQ(s.top_row(), 2000000 - 25);
  s.PageUp();
  EXPECT_EQ(s.selected_row(), 1999999 - 25);
}

}  // namespace
}  // namespace zephol::apptest
