// The browse grid: one line per record of the current table, in record
// order or in the order of the controlling tag, a highlighted row that
// follows the keys and the mouse, and scroll bars over every row.
//
// Rows are 32-bit: a table of millions of records scrolls like a small
// one. Nothing is cached but the position of the controlling tag; each
// paint reads the rows it draws from the file.
#pragma once

#include <QAbstractScrollArea>
#include <QFont>

#include <cstdint>

#include "app/data/dbf_layout.h"
#include "app/data/field_info.h"
#include "app/data/row_order.h"
#include "app/dialogs/brow_grid.h"

namespace zephol::app {

class CBrowDlg;
class CWorkAreaList;

// The add/edit form run by a double-click on a row (edit mode, opened from
// the grid, with the grid as parent). None until that form exists.
using BrowseEditForm = void (*)(QWidget* parent, CWorkAreaList* list, CFieldList* fields);
void SetBrowseEditForm(BrowseEditForm form);

class CBrowBox : public QAbstractScrollArea {
  Q_OBJECT
 public:
  // Scroll-bar requests, as the scroll bars and keys make them.
  enum ScrollCode { kLineUp, kLineDown, kPageUp, kPageDown, kThumbPosition, kThumbTrack, kTop, kBottom, kEndScroll };

  CBrowBox(CBrowDlg* dialog, CWorkAreaList* list, CFieldList* fields);

  void OnVScroll(ScrollCode code, int32_t thumb = 0);
  void OnHScroll(ScrollCode code, int32_t thumb = 0);
  void OnKeyDown(int key);
  void OnUp();    // command 38
  void OnDown();  // command 40
  void OnLButtonDown(int y);
  void OnLButtonDblClk(int y);

  int32_t top_row() const { return top_row_; }
  int32_t selected_row() const { return selected_row_; }
  int32_t horizontal_position() const { return horizontal_position_; }
  int32_t vertical_maximum() const { return vertical_maximum_; }
  int32_t horizontal_maximum() const { return horizontal_maximum_; }
  int char_width() const { return char_width_; }
  int line_height() const { return line_height_; }
  int rows_per_page() const;
  const BrowseColumns& columns() const { return columns_; }
  RowOrder& order() { return order_; }
  // The text of row r, or an empty array past the end.
  QByteArray RowTextAt(int32_t row);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  void SetUp(bool reset);
  void UpdateScrollBars();
  void ScrollRows(int32_t change);
  void ScrollColumns(int32_t change);
  void RedrawRow(int32_t row);
  void RedrawAll();
  // Makes `row` the highlighted row and its record the current record.
  void SelectRow(int32_t row);
  void KeepVisible();
  void OnVerticalAction(int action);
  void OnHorizontalAction(int action);
  void ToggleDeletion();
  // Puts the controlling tag on row `row`'s key (the double-click).
  void PositionOn(int32_t row);

  CBrowDlg* dialog_;
  CWorkAreaList* list_;
  CFieldList* fields_;
  QFont font_;                     // the grid's fixed-pitch font
  int char_width_ = 7;             // pixels per character
  int line_height_ = 13;           // pixels per row
  int32_t horizontal_position_ = 0;  // first visible column, in characters
  int32_t top_row_ = 0;            // first visible row
  int32_t text_width_ = 0;         // a whole row in pixels
  int32_t vertical_maximum_ = 0;   // largest top row
  int32_t horizontal_maximum_ = 0; // largest horizontal position
  int32_t selected_row_ = 0;       // highlighted row; -1 none
  BrowseColumns columns_;          // their columns
  RowOrder order_;                 // rows to record numbers
};

}  // namespace zephol::app
