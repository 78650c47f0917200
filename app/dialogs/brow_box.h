// The browse grid: a table view over the current table's rows (a
// CTableModel), in record order or in the order of the controlling tag,
// with the field names in its header, a highlighted row that follows the
// keys and the mouse, and scroll bars over every row.
//
// The keys move the highlight as a BrowseState does, and the highlighted
// row's record is the current record. Column widths are kept in
// characters of the grid's fixed-pitch font; dragging a header border sets
// one. F2 edits the current cell in place (a BrowseCellEdit), Ctrl+Z undoes
// the last cell saved, Ctrl+C copies the selected rows.
#pragma once

#include <QFont>
#include <QSet>
#include <QString>
#include <QTableView>

#include <cstdint>
#include <vector>

#include "app/data/browse_state.h"
#include "app/data/field_info.h"
#include "app/data/table_model.h"
#include "app/dialogs/brow_cell_edit.h"

namespace zephol::app {

class CBrowDlg;
class CWorkAreaList;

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

  CBrowDlg* dialog_;
  CWorkAreaList* list_;
  CFieldList* fields_;
  CTableModel* model_;
  BrowseCellEdit cell_edit_;
  int char_width_ = 7;             // pixels per character
  int line_height_ = 13;           // pixels per row
  QSet<QString> reported_;         // the engine's messages shown already
};

}  // namespace zephol::app
