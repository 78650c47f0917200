// The rows of a work area as a Qt table model: row r is record r + 1, or,
// with a controlling tag, the record at key r + 1 of the tag; column 0 is
// the deletion mark ("*" for a deleted record), then one column per field.
//
// Rows are read from the file on demand, a window of them at a time around
// the row asked for, so that a table of millions of records opens and
// scrolls at once: nothing else is kept but the controlling tag's position.
// Dates show as MM/DD/YYYY, a memo as the first line of its text (up to
// kMemoColumn characters), every other field as its display text.
#pragma once

#include <QAbstractTableModel>
#include <QByteArray>
#include <QFont>

#include <cstdint>
#include <vector>

#include "app/data/dbf_layout.h"
#include "app/data/row_order.h"

namespace zephol::app {

class CWorkAreaList;
class TableCodepage;

// Characters of the deletion mark column at the left of every row.
inline constexpr int kMarkColumn = 2;
// Characters a memo column shows of the memo's first line.
inline constexpr int kMemoColumn = 24;
// Characters a column may take when the user sets its width.
inline constexpr int kMinColumn = 2;
inline constexpr int kMaxColumn = 1000;
// Rows read at once around a row that is not in the window.
inline constexpr int kRowWindow = 256;

// The field's column in characters: max(name length, display width) + 1.
int NaturalWidth(const FieldLayout& field);
// A stored date CCYYMMDD as MM/DD/YYYY (blanks stay blanks).
QByteArray DateCell(const QByteArray& stored);
// The first line of a memo's text, cut after kMemoColumn characters of
// its code page.
QByteArray MemoCell(const QByteArray& text, const TableCodepage& codepage);

class CTableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  // The work area's rows in record order, or in its controlling tag's
  // (`descending` for a descending FoxPro tag).
  CTableModel(CWorkAreaList* list, bool descending, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  // A field's cell may be edited in place unless the table is read-only or
  // the field a memo.
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // Record number of row `row`, or -1 past the end of the order.
  long RecordAt(int row) const;
  // The cell's text as the file holds it (the table's code page): the mark column
  // gives "*" or " "; an empty array past the end of the order.
  QByteArray CellBytes(int row, int column) const;
  bool IsDeleted(int row) const;
  // The field of a column (column 0, the mark, has none: -1).
  static int FieldOf(int column) { return column - 1; }

  RowOrder& order() { return order_; }
  const CWorkAreaList& list() const { return *list_; }
  // The rows read, for a look at the window: first row and count.
  int window_first() const { return window_first_; }
  int window_size() const { return static_cast<int>(window_.size()); }
  // Forgets the rows read: the records and the order may have changed on disk.
  void Reload();
  // Row `row` is read again and redrawn (its record was written).
  void RowChanged(int row);
  // Shows these records alone, in this order (the ones a filter passed);
  // ShowEveryRow goes back to the whole order.
  void ShowRecords(std::vector<long> records);
  void ShowEveryRow();
  bool filtered() const { return filtered_; }
  // The order runs descending (a descending FoxPro tag now controls it).
  void SetDescending(bool descending) { descending_ = descending; }
  bool descending() const { return descending_; }

  // The grid's fixed-pitch font, and the same struck through.
  const QFont& font() const { return font_; }

 private:
  struct Row {
    long recno = -1;                 // -1: past the end of the order
    QByteArray record;               // the record's bytes, blanks when unreadable
    mutable std::vector<QByteArray> memos;  // first lines read, by field
    mutable std::vector<bool> memo_read;
  };
  // The row, read with its window when not in it; null past the end.
  const Row* Fetch(int row) const;

  CWorkAreaList* list_;
  bool descending_;
  mutable RowOrder order_;
  int rows_ = 0;
  QFont font_;
  QFont deleted_font_;
  mutable int window_first_ = 0;
  mutable std::vector<Row> window_;
  bool filtered_ = false;
  std::vector<long> shown_;  // the records shown when filtered
};

}  // namespace zephol::app
