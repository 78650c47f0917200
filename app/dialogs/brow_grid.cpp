#include "app/dialogs/brow_grid.h"

#include <algorithm>

#include "app/data/field_text.h"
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

QByteArray DateCell(const QByteArray& stored) { return FieldToText(8, false, 'D', stored); }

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

int NaturalWidth(const FieldLayout& field) {
  return std::max(static_cast<int>(field.name.size()), DisplayWidth(field)) + 1;
}

BrowseColumns LayoutColumns(const TableLayout& layout, const std::vector<int>& widths) {
  BrowseColumns columns;
  columns.total = kMarkColumn;
  columns.header = QByteArray(kMarkColumn, ' ');
  for (size_t i = 0; i < layout.fields.size(); ++i) {
    const FieldLayout& f = layout.fields[i];
    const int width = i < widths.size() && widths[i] >= kMinColumn ? std::min(widths[i], kMaxColumn) : NaturalWidth(f);
    columns.widths.push_back(width);
    columns.total += width;
    columns.header += f.name.leftJustified(width - 1, ' ', true) + ' ';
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
    // The cell, cut to its column; one blank parts it from the next.
    text += shown.leftJustified(DisplayWidth(layout.fields[i]), ' ', true).leftJustified(columns.widths[i] - 1, ' ', true);
    text += ' ';
  }
  return text;
}

}  // namespace zephol::app
