#include "app/dialogs/brow_grid.h"

#include <algorithm>

#include "app/data/record_layer.h"

namespace zephol::app {
namespace {

int DisplayWidth(const RawDescriptor& d) {
  switch (d.type()) {
    case 'M': return kMemoColumn;
    case 'D': return 10;
    default: return d.stored_width();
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

BrowseColumns LayoutColumns(const RawDescriptorList& descriptors) {
  BrowseColumns columns;
  columns.total = kMarkColumn;
  columns.header = QByteArray(kMarkColumn, ' ');
  for (const RawDescriptor& d : descriptors) {
    const QByteArray name = d.name();
    const int width = std::max(static_cast<int>(name.size()), DisplayWidth(d)) + 1;
    columns.widths.push_back(width);
    columns.total += width;
    columns.header += name.leftJustified(width, ' ', true);
  }
  return columns;
}

QByteArray RowText(const RawDescriptorList& descriptors, const BrowseColumns& columns, const QByteArray& record,
                   const MemoReader& memo) {
  const std::vector<RecordField> fields = SplitRecord(descriptors, record);
  QByteArray text;
  text.reserve(columns.total);
  text += (!record.isEmpty() && record[0] == '*') ? "* " : "  ";
  for (size_t i = 0; i < fields.size() && i < columns.widths.size(); ++i) {
    QByteArray shown;
    switch (descriptors[i].type()) {
      case 'D': shown = DateCell(fields[i].stored); break;
      case 'M': shown = memo ? MemoCell(memo(fields[i].stored)) : QByteArray(); break;
      default: shown = fields[i].display; break;
    }
    text += shown.leftJustified(DisplayWidth(descriptors[i]), ' ', true).leftJustified(columns.widths[i], ' ');
  }
  return text;
}

}  // namespace zephol::app
