// The grid control of the query result: a table of text cells whose row 0
// and column 0 are fixed (headings and row numbers), driven through the
// properties the result window sets: Cols, Rows, Row, Col, ColWidth, Text,
// FixedAlignment and ColAlignment. Setting Row and Col selects the cell that
// Text reads and writes.
#pragma once

#include <QTableWidget>

namespace zephol::app {

class CGrid : public QTableWidget {
  Q_OBJECT
 public:
  // Alignments: 0 left, 1 right, 2 centre.
  enum Alignment { left = 0, right = 1, centre = 2 };

  explicit CGrid(QWidget* parent);

  int Cols() const { return columnCount(); }
  void SetCols(int n);
  int Rows() const { return rowCount(); }
  void SetRows(int n);
  int Row() const { return row_; }
  void SetRow(int row) { row_ = row; }
  int Col() const { return col_; }
  void SetCol(int col) { col_ = col; }
  // Width of a column in twips (1/1440 inch).
  void SetColWidth(int col, int twips);
  int ColWidth(int col) const;
  QString Text() const;
  void SetText(const QString& text);
  // The alignment of a fixed column's cells / of a column's other cells.
  void SetFixedAlignment(int col, int alignment);
  void SetColAlignment(int col, int alignment);

 private:
  QTableWidgetItem* Cell(int row, int col);
  void Align(int col);

  int row_ = 0;
  int col_ = 0;
  std::vector<int> fixed_alignment_;
  std::vector<int> col_alignment_;
  std::vector<int> twips_;
};

}  // namespace zephol::app
