#include "app/query/result_model.h"

#include <algorithm>
#include <climits>

namespace zephol::app {

CResultModel::CResultModel(QueryRows* rows, std::vector<Column> columns, CellText text, QObject* parent)
    : QAbstractTableModel(parent), rows_(rows), columns_(std::move(columns)), text_(std::move(text)) {
  const long at = rows_->Position();
  rows_->MoveLast();
  const long count = rows_->Position();
  rows_->Move(at - count);
  count_ = static_cast<int>(std::clamp<long>(count, 0, INT_MAX));
}

int CResultModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count_; }

int CResultModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

void CResultModel::Fetch(int row) const {
  if (row >= window_first_ && row < window_first_ + static_cast<int>(window_.size())) return;
  window_first_ = std::max(0, std::min(row - kResultWindow / 2, count_ - kResultWindow));
  window_.clear();
  // Positions are 1-based; the move stops at either end of the result.
  rows_->Move(static_cast<long>(window_first_) + 1 - rows_->Position());
  for (int i = 0; i < kResultWindow && window_first_ + i < count_; ++i) {
    if (rows_->IsEOF() || rows_->IsBOF() || rows_->Position() != static_cast<long>(window_first_) + i + 1) break;
    QStringList cells;
    for (int c = 0; c < static_cast<int>(columns_.size()); ++c) cells.push_back(text_(c));
    window_.push_back(cells);
    rows_->MoveNext();
  }
}

QString CResultModel::Text(int row, int column) const {
  if (row < 0 || row >= count_ || column < 0 || column >= static_cast<int>(columns_.size())) return {};
  Fetch(row);
  const int at = row - window_first_;
  return at < static_cast<int>(window_.size()) ? window_[static_cast<size_t>(at)][column] : QString();
}

QVariant CResultModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return Text(index.row(), index.column());
    case Qt::TextAlignmentRole: return QVariant::fromValue(columns_[static_cast<size_t>(index.column())].alignment);
    default: return {};
  }
}

QVariant CResultModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) {
    if (role == Qt::TextAlignmentRole && orientation == Qt::Vertical)
      return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
    return {};
  }
  if (orientation == Qt::Vertical) return QString::number(section + 1);
  if (section < 0 || section >= static_cast<int>(columns_.size())) return {};
  return columns_[static_cast<size_t>(section)].heading;
}

}  // namespace zephol::app
