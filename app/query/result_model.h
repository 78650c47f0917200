// The rows of a query result as a Qt table model: one column per field,
// the row's number in the vertical header. Rows are fetched from the
// result on demand, a window of them at a time around the row asked for,
// so that a long result scrolls without reading every row.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

#include "app/query/query_recordset.h"

namespace zephol::app {

// Rows fetched at once around a row that is not in the window.
inline constexpr int kResultWindow = 128;

class CResultModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  struct Column {
    QString heading;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
  };
  // The text of column `column` of the row the result stands on.
  using CellText = std::function<QString(int column)>;

  // Counts the rows of `rows` (which stays on the row it was on).
  CResultModel(QueryRows* rows, std::vector<Column> columns, CellText text, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  // The cell's text; empty past the end or where the fetch failed.
  QString Text(int row, int column) const;
  int window_first() const { return window_first_; }
  int window_size() const { return static_cast<int>(window_.size()); }

 private:
  // Fetches the window holding `row` unless it is the one held.
  void Fetch(int row) const;

  QueryRows* rows_;
  std::vector<Column> columns_;
  CellText text_;
  int count_ = 0;
  mutable int window_first_ = 0;
  mutable std::vector<QStringList> window_;
};

}  // namespace zephol::app
