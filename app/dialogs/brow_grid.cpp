#include "app/dialogs/brow_grid.h"

#include <algorithm>

#include "app/data/record_layer.h"

namespace zephol::app {
namespace {

int DisplayWidth(const RawDescriptor& d) { return d.type() == 'M' ? 4 : d.stored_width(); }

}  // namespace

BrowseColumns LayoutColumns(const RawDescriptorList& descriptors) {
  BrowseColumns columns;
  for (const RawDescriptor& d : descriptors) {
    const QByteArray name = d.name();
    const int width = std::max(static_cast<int>(name.size()), DisplayWidth(d)) + 1;
    columns.widths.push_back(width);
    columns.total += width;
    columns.header += name.leftJustified(width, ' ', true);
  }
  return columns;
}

QByteArray RowText(const RawDescriptorList& descriptors, const BrowseColumns& columns, const QByteArray& record) {
  const std::vector<RecordField> fields = SplitRecord(descriptors, record);
  QByteArray text;
  text.reserve(columns.total);
  for (size_t i = 0; i < fields.size() && i < columns.widths.size(); ++i) {
    const int display = DisplayWidth(descriptors[i]);
    text += fields[i].display.leftJustified(display, ' ', true).leftJustified(columns.widths[i], ' ');
  }
  return text;
}

}  // namespace zephol::app
