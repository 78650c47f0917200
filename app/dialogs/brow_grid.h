// What the browse grid shows, apart from the widget: the columns of the
// current table and the text of one row.
//
// Column of a field: max(name length, display width) + 1 characters, the
// display width being 4 for a memo ("memo") and the stored width otherwise.
#pragma once

#include <QByteArray>

#include <vector>

#include "app/data/dbf_layout.h"

namespace zephol::app {

struct BrowseColumns {
  std::vector<int> widths;     // characters per column, in field order
  int total = 0;               // characters in a whole row
  QByteArray header;           // every field name padded to its column
};

BrowseColumns LayoutColumns(const TableLayout& layout);

// The text of a record as a grid row: each field's display text padded or
// cut to its display width, then blanks to the column's width.
QByteArray RowText(const TableLayout& layout, const BrowseColumns& columns, const QByteArray& record);

}  // namespace zephol::app
