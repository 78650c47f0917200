// Copying a grid's selected cells as a spreadsheet takes them: one line per
// row of the selection, its cells in column order parted by tabs, each
// without the blanks that pad it.
#pragma once

#include <QString>

class QAbstractItemView;

namespace zephol::app {

// The text of the selected cells; columns before `first_column` are left
// out (the browse grid's deletion mark).
QString SelectedCellsText(const QAbstractItemView* view, int first_column = 0);
// Puts that text on the clipboard; false when nothing is selected.
bool CopySelectedCells(const QAbstractItemView* view, int first_column = 0);

}  // namespace zephol::app
