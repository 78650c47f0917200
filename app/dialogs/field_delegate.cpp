#include "app/dialogs/field_delegate.h"

#include <QFontMetrics>
#include <QLineEdit>
#include <QPainter>
#include <QWidget>

#include "app/platform/painting.h"

namespace zephol::app {

void CFieldDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const SystemColors colors = GetSystemColors(option.widget);
  const bool selected = option.state & QStyle::State_Selected;
  painter->save();
  painter->setClipRect(option.rect);
  painter->fillRect(option.rect, selected ? colors.highlight : colors.window);
  painter->setPen(selected ? colors.highlight_text : colors.window_text);
  const QVariant font = index.data(Qt::FontRole);
  if (font.isValid()) painter->setFont(font.value<QFont>());
  const QVariant align = index.data(Qt::TextAlignmentRole);
  const Qt::Alignment alignment =
      align.isValid() ? Qt::Alignment(align.toInt()) : Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter);
  painter->drawText(option.rect, static_cast<int>(alignment | Qt::TextSingleLine), index.data().toString());
  painter->restore();
}

QWidget* CFieldDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const {
  auto* editor = new QLineEdit(parent);
  editor->setFrame(false);
  const QVariant font = index.data(Qt::FontRole);
  if (font.isValid()) editor->setFont(font.value<QFont>());
  return editor;
}

void CFieldDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  auto* line = static_cast<QLineEdit*>(editor);
  line->setText(start ? start(index) : index.data().toString());
  // Typing replaces the whole value, as in the form.
  line->selectAll();
}

void CFieldDelegate::setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const {
  if (commit) commit(index, static_cast<QLineEdit*>(editor)->text());
}

}  // namespace zephol::app
