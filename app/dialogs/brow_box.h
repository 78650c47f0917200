// The browse grid: one line per record of the current table, in record
// order or in the order of the controlling tag, a highlighted row that
// follows the keys and the mouse, and scroll bars over every row.
//
// The rows, the view and the highlight are a BrowseState; this widget
// draws them, turns keys, clicks and scroll bars into its moves, and keeps
// the current record on the highlighted row.
//
// Rows are 32-bit: a table of millions of records scrolls like a small
// one. Nothing is cached but the position of the controlling tag; each
// paint reads the rows it draws from the file.
#pragma once

#include <QAbstractScrollArea>
#include <QFont>
#include <QSet>
#include <QString>

#include <cstdint>

#include "app/data/browse_state.h"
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
  // Scroll-bar requests, as the scroll bars make them.
  enum ScrollCode { kLineUp, kLineDown, kPageUp, kPageDown, kThumbPosition, kThumbTrack, kTop, kBottom, kEndScroll };

  CBrowBox(CBrowDlg* dialog, CWorkAreaList* list, CFieldList* fields);

  // The view alone (the highlight stays).
  void OnVScroll(ScrollCode code, int32_t thumb = 0);
  void OnHScroll(ScrollCode code, int32_t thumb = 0);
  // A key pressed in the grid.
  void OnKeyDown(int key);
  void OnLButtonDown(int y);
  void OnLButtonDblClk(int y);

  const BrowseState& state() const { return state_; }
  int32_t top_row() const { return state_.top_row(); }
  int32_t selected_row() const { return state_.selected_row(); }
  int32_t horizontal_position() const { return state_.horizontal_position(); }
  int32_t vertical_maximum() const { return state_.vertical_maximum(); }
  int32_t horizontal_maximum() const { return state_.horizontal_maximum(); }
  int char_width() const { return char_width_; }
  int line_height() const { return line_height_; }
  const QFont& grid_font() const { return font_; }
  int rows_per_page() const;
  const BrowseColumns& columns() const { return columns_; }
  // Sets the columns' widths in characters (empty: the natural ones).
  void SetColumnWidths(const std::vector<int>& widths);
  // The field whose column's right border lies within a few pixels of `x`
  // (viewport pixels), or -1.
  int BorderNear(int x) const;
  // Moves that border to `x`.
  void DragBorder(int field, int x);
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
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  // The state's geometry from the widget's size.
  void UpdateGeometry();
  // What a move of the state is measured against.
  struct Before {
    int32_t selected;  // the highlighted row
    int32_t column;    // the first visible column
  };
  Before Snapshot() const { return {state_.selected_row(), state_.horizontal_position()}; }
  // Shows a change of the state: scroll bars, header, rows, and the current
  // record when the highlight moved.
  void Changed(const Before& before);
  void SyncScrollBars();
  void OnVerticalAction(int action);
  void OnHorizontalAction(int action);
  void ToggleDeletion();
  // Makes the highlighted row's record the current record.
  void FollowSelection();
  // Puts the controlling tag on row `row`'s key (the double-click).
  void PositionOn(int32_t row);
  int32_t RowAtY(int y) const;

  CBrowDlg* dialog_;
  CWorkAreaList* list_;
  CFieldList* fields_;
  QFont font_;                     // the grid's fixed-pitch font
  QFont deleted_font_;             // the same, struck through, for deleted records
  int char_width_ = 7;             // pixels per character
  int line_height_ = 13;           // pixels per row
  BrowseState state_;              // rows, view and highlight
  BrowseColumns columns_;          // their columns
  RowOrder order_;                 // rows to record numbers
  QSet<QString> reported_;         // the engine's messages shown already
};

}  // namespace zephol::app
