// Sorted list and combo boxes: items stay in the order of their texts,
// compared without regard to letter case.
#pragma once

#include <QComboBox>
#include <QListWidget>
#include <QString>

namespace zephol::app {

inline void InsertSorted(QListWidget* list, const QString& text) {
  int row = 0;
  while (row < list->count() && QString::compare(list->item(row)->text(), text, Qt::CaseInsensitive) <= 0) ++row;
  list->insertItem(row, text);
}

inline void InsertSorted(QComboBox* combo, const QString& text) {
  int row = 0;
  while (row < combo->count() && QString::compare(combo->itemText(row), text, Qt::CaseInsensitive) <= 0) ++row;
  combo->insertItem(row, text);
}

}  // namespace zephol::app
