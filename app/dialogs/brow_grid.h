// What the browse grid shows, apart from the widget: the columns of the
// current table and the text of one row.
//
// A row starts with the deletion mark ("*" for a deleted record), then one
// column per field: max(name length, display width) + 1 characters. Dates
// show as MM/DD/YYYY (10 characters), a memo as the first line of its text
// (up to kMemoColumn characters), every other field as its stored width.
#pragma once

#include <QByteArray>

#include <functional>
#include <vector>

#include "app/data/dbf_layout.h"

namespace zephol::app {

// Characters of the deletion mark column at the left of every row.
inline constexpr int kMarkColumn = 2;
// Characters a memo column shows of the memo's first line.
inline constexpr int kMemoColumn = 24;

struct BrowseColumns {
  std::vector<int> widths;     // characters per field column, in field order
  int total = 0;               // characters in a whole row, the mark included
  QByteArray header;           // the mark column, then every field name padded to its column
};

// Characters a column may take when the user sets its width.
inline constexpr int kMinColumn = 2;
inline constexpr int kMaxColumn = 1000;

// The field's column when the user has not set it.
int NaturalWidth(const FieldLayout& field);
// The columns, each of its natural width unless `widths` gives one (a
// column the user has narrowed cuts its values and its name).
BrowseColumns LayoutColumns(const TableLayout& layout, const std::vector<int>& widths = {});

// The memo text behind a memo field's stored block number.
using MemoReader = std::function<QByteArray(const QByteArray& stored)>;

// The text of a record as a grid row: the mark, then each field's display
// text padded or cut to its display width, then blanks to the column's width.
QByteArray RowText(const TableLayout& layout, const BrowseColumns& columns, const QByteArray& record,
                   const MemoReader& memo = nullptr);

// A stored date CCYYMMDD as MM/DD/YYYY (blanks stay blanks).
QByteArray DateCell(const QByteArray& stored);
// The first line of a memo's text.
QByteArray MemoCell(const QByteArray& text);

}  // namespace zephol::app
