#include "app/dialogs/brow_grid.h"

#include <algorithm>

#include "app/data/record_layer.h"

namespace zephol::app {

namespace {

// Characters a field takes in the grid.
int DisplayWidth(const FieldLayout& f) {
  switch (f.type) {
    case 'M': return kMemoColumn;
    case 'D': return 10;
    default: return f.length;
  }
}

}  // namespace

QByteArray DateCell(const QByteArray& stored) {
  const QByteArray s = stored.leftJustified(8, ' ', true);
  return s.mid(4, 2) + '/' + s.mid(6, 2) + '/' + s.left(4);
}

QByteArray MemoCell(const QByteArray& text) {
  qsizetype end = 0;
  while (end < text.size() && text[end] != '\r' && text[end] != '\n' && end < kMemoColumn) ++end;
  QByteArray line = text.left(end);
  // Tabs and other control bytes would break the row's columns.
  for (char& c : line) {
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  return line;
}

BrowseColumns LayoutColumns(const TableLayout& layout) {
  BrowseColumns columns;
  columns.total = kMarkColumn;
  columns.header = QByteArray(kMarkColumn, ' ');
  for (const FieldLayout& f : layout.fields) {
    const int width = std::max(static_cast<int>(f.name.size()), DisplayWidth(f)) + 1;
    columns.widths.push_back(width);
    columns.total += width;
    columns.header += f.name.leftJustified(width, ' ', true);
  }
  return columns;
}

QByteArray RowText(const TableLayout& layout, const BrowseColumns& columns, const QByteArray& record,
                   const MemoReader& memo) {
  const std::vector<RecordField> fields = SplitRecord(layout, record);
  QByteArray text;
  text.reserve(columns.total);
  text += (!record.isEmpty() && record[0] == '*') ? "* " : "  ";
  for (size_t i = 0; i < fields.size() && i < columns.widths.size(); ++i) {
    QByteArray shown;
    switch (layout.fields[i].type) {
      case 'D': shown = DateCell(fields[i].stored); break;
      case 'M': shown = memo ? MemoCell(memo(fields[i].stored)) : QByteArray(); break;
      default: shown = fields[i].display; break;
    }
    text += shown.leftJustified(DisplayWidth(layout.fields[i]), ' ', true).leftJustified(columns.widths[i], ' ');
  }
  return text;
}

}  // namespace zephol::app
