#include "app/dialogs/grid_copy.h"

#include <QAbstractItemView>
#include <QClipboard>
#include <QGuiApplication>
#include <QItemSelectionModel>

#include <map>

namespace zephol::app {

QString SelectedCellsText(const QAbstractItemView* view, int first_column) {
  if (!view->selectionModel()) return {};
  std::map<int, std::map<int, QString>> rows;
  for (const QModelIndex& index : view->selectionModel()->selectedIndexes()) {
    if (index.column() < first_column) continue;
    QString text = index.data().toString().trimmed();
    // A tab or a line break in a value would start another cell or row.
    for (QChar& c : text) {
      if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r')) c = QLatin1Char(' ');
    }
    rows[index.row()][index.column()] = text;
  }
  QString out;
  for (const auto& [row, cells] : rows) {
    QStringList line;
    for (const auto& [column, text] : cells) line.push_back(text);
    out += line.join(QLatin1Char('\t')) + QLatin1Char('\n');
  }
  return out;
}

bool CopySelectedCells(const QAbstractItemView* view, int first_column) {
  const QString text = SelectedCellsText(view, first_column);
  if (text.isEmpty()) return false;
  QGuiApplication::clipboard()->setText(text);
  return true;
}

}  // namespace zephol::app
