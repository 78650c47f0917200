// How a grid's cells are drawn: the text in the model's font (struck
// through for a deleted record), from the cell's left edge and cut at its
// right as a fixed-pitch screen shows it, in the window's colours, or the
// highlight's for a selected cell.
//
// A cell edited in place gets a line editor in the same font, started with
// the text `start` gives and handed to `commit` when Enter is pressed
// (Escape drops it).
#pragma once

#include <QStyledItemDelegate>

#include <functional>

namespace zephol::app {

class CFieldDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  std::function<QString(const QModelIndex&)> start;
  std::function<void(const QModelIndex&, const QString&)> commit;

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
};

}  // namespace zephol::app
