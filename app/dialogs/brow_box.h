// The browse grid: a table view over the current table's rows (a
// CTableModel), in record order or in the order of the controlling tag,
// with the field names in its header, a highlighted row that follows the
// keys and the mouse, and scroll bars over every row.
//
// The keys move the highlight as a BrowseState does, and the highlighted
// row's record is the current record. Column widths are kept in
// characters of the grid's fixed-pitch font; dragging a header border sets
// one. F2 edits the current cell in place (a BrowseCellEdit), Ctrl+Z undoes
// the last cell saved, Ctrl+C copies the selected rows. A click on a column
// header (or F4 on its column) orders the rows by that field through an
// index; Ctrl+Left and Ctrl+Right move between the columns; the filter row
// under the header (Ctrl+Shift+F) limits the rows shown; Find (BrowseFind)
// moves to a row that holds a value.
#pragma once

#include <QFont>
#include <QSet>
#include <QString>
#include <QTableView>

#include <cstdint>
#include <vector>

#include "app/data/browse_state.h"
#include "app/data/column_sort.h"
#include "app/data/field_info.h"
#include "app/data/table_model.h"
#include "app/dialogs/brow_cell_edit.h"
#include "app/dialogs/brow_find.h"

namespace zephol::app {

class CBrowDlg;
class CFilterHeader;
class CWorkAreaList;
class IndexBuildProgress;

// The add/edit form run by a double-click on a row (edit mode, opened from
// the grid, with the grid as parent). None until that form exists.
using BrowseEditForm = void (*)(QWidget* parent, CWorkAreaList* list, CFieldList* fields);
void SetBrowseEditForm(BrowseEditForm form);

class CBrowBox : public QTableView {
  Q_OBJECT
 public:
  CBrowBox(CBrowDlg* dialog, CWorkAreaList* list, CFieldList* fields);

  // A key that moves the highlight or the columns, or Delete.
  void OnKeyDown(int key);

  CTableModel* table() const { return model_; }
  RowOrder& order() { return model_->order(); }
  int32_t top_row() const;
  // Highlighted row, -1 when none.
  int32_t selected_row() const;
  int32_t vertical_maximum() const;
  // The first visible character column and the last it can be.
  int32_t horizontal_position() const;
  int32_t horizontal_maximum() const;
  int char_width() const { return char_width_; }
  int line_height() const { return line_height_; }
  const QFont& grid_font() const { return model_->font(); }
  int rows_per_page() const;
  // The field columns' widths in characters, in field order.
  std::vector<int> column_widths() const;
  // Sets them (empty: the natural ones; a narrowed column cuts its values).
  void SetColumnWidths(const std::vector<int>& widths);
  // The current record's row was written: it is read again.
  void CurrentRowChanged();
  // F2: edits the current cell in place; Enter saves, Escape drops it.
  void EditCurrentCell();
  // Ctrl+Z: writes back the record as it was before the last cell saved.
  void UndoLastChange();
  const BrowseCellEdit& cell_edit() const { return cell_edit_; }

  // Orders the rows by the field of `column` through an open index whose
  // key is that field, or, asked first, through one built for it.
  void SortByColumn(int column);
  // The column the rows were last ordered by, -1 none.
  int sorted_column() const { return sorted_column_; }
  // Makes the column `step` columns right (left when negative) of the
  // current one current, and shows it.
  void MoveColumn(int step);
  // Shows the filter row with the current column's edit focused, or hides
  // it and shows every row again.
  void ToggleFilterRow();
  // Shows only the rows that pass the conditions of the filter row (every
  // row when there are none). False when a condition was refused or the
  // scan failed or was stopped (the rows stay as they were).
  bool ApplyFilter();
  CFilterHeader* filter_header() const { return filter_header_; }
  // Moves to the first row (after the current one, with `next`) whose cell
  // in the current column holds `text`.
  FindResult FindValue(const QString& text, bool next);
  // Stops the scan or the index build running now; false when none runs.
  bool StopRunningWork();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

 private:
  // Highlights `row` (-1: none) with the view's first row at `top`.
  void Show(int32_t row, int32_t top);
  // Makes the highlighted row's record the current record.
  void FollowSelection();
  // The text of a cell's editor, left by Enter.
  void SaveCell(const QModelIndex& index, const QString& text);
  // Reads the rows again after a write, the highlight and view where they were.
  void Reread();
  void Say(const QString& message);
  // Asks how to order by a field no open index orders by; the tag made.
  FieldTag OfferSortIndex(int field);
  // The rows follow the new controlling order.
  void Reordered(int column);
  // Highlights `row` in `column`, scrolled into view.
  void ShowFound(int row, int column);

  CBrowDlg* dialog_;
  CWorkAreaList* list_;
  CFieldList* fields_;
  CTableModel* model_;
  BrowseCellEdit cell_edit_;
  int char_width_ = 7;             // pixels per character
  int line_height_ = 13;           // pixels per row
  QSet<QString> reported_;         // the engine's messages shown already
  CFilterHeader* filter_header_;
  int sorted_column_ = -1;
  IndexBuildProgress* building_ = nullptr;  // a sort index being built
};

}  // namespace zephol::app
