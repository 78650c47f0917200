#include "app/dialogs/brow_grid.h"

#include <algorithm>

#include "app/data/record_layer.h"

namespace zephol::app {

BrowseColumns LayoutColumns(const TableLayout& layout) {
  BrowseColumns columns;
  for (const FieldLayout& f : layout.fields) {
    const int width = std::max(static_cast<int>(f.name.size()), f.display_width()) + 1;
    columns.widths.push_back(width);
    columns.total += width;
    columns.header += f.name.leftJustified(width, ' ', true);
  }
  return columns;
}

QByteArray RowText(const TableLayout& layout, const BrowseColumns& columns, const QByteArray& record) {
  const std::vector<RecordField> fields = SplitRecord(layout, record);
  QByteArray text;
  text.reserve(columns.total);
  for (size_t i = 0; i < fields.size() && i < columns.widths.size(); ++i) {
    const int display = layout.fields[i].display_width();
    text += fields[i].display.leftJustified(display, ' ', true).leftJustified(columns.widths[i], ' ');
  }
  return text;
}

}  // namespace zephol::app
