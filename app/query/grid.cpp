#include "app/query/grid.h"

#include <QHeaderView>

namespace zephol::app {

namespace {

Qt::Alignment ToQt(int alignment) {
  switch (alignment) {
    case CGrid::right: return Qt::AlignRight | Qt::AlignVCenter;
    case CGrid::centre: return Qt::AlignHCenter | Qt::AlignVCenter;
    default: return Qt::AlignLeft | Qt::AlignVCenter;
  }
}

}  // namespace

CGrid::CGrid(QWidget* parent) : QTableWidget(parent) {
  horizontalHeader()->hide();
  verticalHeader()->hide();
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
}

void CGrid::SetCols(int n) {
  setColumnCount(n);
  fixed_alignment_.resize(static_cast<size_t>(n), left);
  col_alignment_.resize(static_cast<size_t>(n), left);
  twips_.resize(static_cast<size_t>(n), 0);
}

void CGrid::SetRows(int n) { setRowCount(n); }

void CGrid::SetColWidth(int col, int twips) {
  if (col < 0 || col >= columnCount()) return;
  twips_[static_cast<size_t>(col)] = twips;
  setColumnWidth(col, twips * logicalDpiX() / 1440);
}

int CGrid::ColWidth(int col) const {
  return col >= 0 && col < columnCount() ? twips_[static_cast<size_t>(col)] : 0;
}

QTableWidgetItem* CGrid::Cell(int row, int col) {
  if (row < 0 || col < 0 || row >= rowCount() || col >= columnCount()) return nullptr;
  QTableWidgetItem* cell = item(row, col);
  if (!cell) {
    cell = new QTableWidgetItem;
    // Row 0 and column 0 are the fixed headings.
    if (row == 0 || col == 0) {
      cell->setBackground(palette().button());
      cell->setFlags(Qt::ItemIsEnabled);
    }
    setItem(row, col, cell);
  }
  return cell;
}

QString CGrid::Text() const {
  const QTableWidgetItem* cell = item(row_, col_);
  return cell ? cell->text() : QString();
}

void CGrid::SetText(const QString& text) {
  if (QTableWidgetItem* cell = Cell(row_, col_)) {
    cell->setText(text);
    const size_t c = static_cast<size_t>(col_);
    cell->setTextAlignment(ToQt(row_ == 0 || col_ == 0 ? fixed_alignment_[c] : col_alignment_[c]));
  }
}

void CGrid::Align(int col) {
  for (int row = 0; row < rowCount(); ++row)
    if (QTableWidgetItem* cell = item(row, col))
      cell->setTextAlignment(ToQt(row == 0 || col == 0 ? fixed_alignment_[static_cast<size_t>(col)]
                                                       : col_alignment_[static_cast<size_t>(col)]));
}

void CGrid::SetFixedAlignment(int col, int alignment) {
  if (col < 0 || col >= columnCount()) return;
  fixed_alignment_[static_cast<size_t>(col)] = alignment;
  Align(col);
}

void CGrid::SetColAlignment(int col, int alignment) {
  if (col < 0 || col >= columnCount()) return;
  col_alignment_[static_cast<size_t>(col)] = alignment;
  Align(col);
}

}  // namespace zephol::app
