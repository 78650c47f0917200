// Sorted list and combo boxes of open tables: items stay in the order of
// their texts, compared without regard to letter case, and each carries
// the work area it names.
#pragma once

#include <QComboBox>
#include <QFileInfo>
#include <QListWidget>
#include <QString>
#include <QVariant>

#include "app/data/work_area.h"

namespace zephol::app {

// How a list names a work area: its file title, followed by its directory
// when another open table has the same title.
inline QString AreaName(const CWorkAreaList& list, const CWorkArea* area) {
  for (const auto& other : list.areas()) {
    if (other.get() != area && other->file_title.compare(area->file_title, Qt::CaseInsensitive) == 0)
      return QStringLiteral("%1  (%2)").arg(area->file_title, QFileInfo(area->path).absolutePath());
  }
  return area->file_title;
}

inline QVariant AreaData(const CWorkArea* area) { return QVariant::fromValue(reinterpret_cast<quintptr>(area)); }
inline CWorkArea* DataArea(const QVariant& data) { return reinterpret_cast<CWorkArea*>(data.value<quintptr>()); }

inline int InsertSorted(QListWidget* list, const QString& text, const CWorkArea* area) {
  int row = 0;
  while (row < list->count() && QString::compare(list->item(row)->text(), text, Qt::CaseInsensitive) <= 0) ++row;
  list->insertItem(row, text);
  list->item(row)->setData(Qt::UserRole, AreaData(area));
  return row;
}

inline int InsertSorted(QComboBox* combo, const QString& text, const CWorkArea* area) {
  int row = 0;
  while (row < combo->count() && QString::compare(combo->itemText(row), text, Qt::CaseInsensitive) <= 0) ++row;
  combo->insertItem(row, text, AreaData(area));
  return row;
}

// The work area behind an item, if it is still open.
inline CWorkArea* OpenArea(const CWorkAreaList& list, const QVariant& data) {
  CWorkArea* wanted = DataArea(data);
  for (const auto& area : list.areas()) {
    if (area.get() == wanted) return wanted;
  }
  return nullptr;
}

}  // namespace zephol::app
