// How a grid's cells are drawn: the text in the model's font (struck
// through for a deleted record), from the cell's left edge and cut at its
// right as a fixed-pitch screen shows it, in the window's colours, or the
// highlight's for a selected cell.
#pragma once

#include <QStyledItemDelegate>

namespace zephol::app {

class CFieldDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace zephol::app
