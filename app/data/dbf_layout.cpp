#include "app/data/dbf_layout.h"

#include "app/platform/cfile.h"

namespace zephol::app {
namespace {

const char kNotADataFile[] = "File is not a Data File";

// `why`: the refusal, with the byte or length that decided it.
TableLayout Invalid(TableLayout layout, engine::DbfRefusal why) {
  layout.valid = false;
  layout.error = QString::fromLatin1(kNotADataFile);
  layout.reason = QString::fromStdString(engine::dbDrefusal_text(why, engine::dbDrefusal_value(why, layout.head)));
  layout.fields.clear();
  return layout;
}

}  // namespace

int TableLayout::memo_count() const {
  int n = 0;
  for (const FieldLayout& f : fields) n += f.type == 'M';
  return n;
}

int FieldLayout::display_width() const {
  switch (type) {
    case 'M': return 4;
    case 'D': return 10;
    case 'I': case '+': return 11;          // -2147483648
    case 'Y': return 21;                    // -922337203685477.5808
    case 'B': case 'O': return 24;          // a double's shortest exact text
    case 'T': case '@': return 23;          // CCYY-MM-DDTHH:MM:SS.mmm
    case '0': case 'Q': return 2 * length;  // hexadecimal
    default: return length;
  }
}

bool TableLayout::fpt_version() const {
  switch (head.version) {
    case 0x30: case 0x31: case 0x32: case 0xF5: case 0xFB: return true;
    default: return false;
  }
}

TableLayout DecodeTableLayout(const QByteArray& bytes) {
  TableLayout layout;
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
  if (!engine::dbDhead_decode(data, static_cast<long>(bytes.size()), &layout.head))
    return Invalid(layout, engine::DbfRefusal::short_file);
  engine::DBDSHAPE shape{};
  const engine::DbfRefusal refusal = engine::dbDshape(data, static_cast<long>(bytes.size()), layout.head, &shape);
  if (refusal != engine::DbfRefusal::none) return Invalid(layout, refusal);
  long offset = 1;
  int null_bit = 0;
  for (int i = 0; i < shape.field_count; ++i) {
    engine::DBDFIELDDESC d{};
    engine::dbDdesc_decode(data, shape, i, offset, &d);
    FieldLayout field;
    field.name = QByteArray(d.name);
    field.type = static_cast<char>(d.type);
    field.length = d.length;
    field.decimals = d.decimals;
    field.offset = static_cast<int>(offset);
    field.null_bits = engine::dbDnull_bits_next(shape.format.dialect, d.type, d.flags, &null_bit);
    if (field.type == '0' && layout.null_flags < 0) layout.null_flags = i;
    layout.fields.push_back(field);
    offset += d.length;
  }
  layout.record_length = shape.record_length;
  layout.valid = true;
  return layout;
}

TableLayout ReadTableLayout(int handle) {
  CFile file(handle);
  QByteArray head(engine::kDbfHeaderSize, '\0');
  if (file.SeekToBegin() != 0 || file.Read(head.data(), engine::kDbfHeaderSize) != engine::kDbfHeaderSize) {
    return DecodeTableLayout({});
  }
  engine::DBDHEAD decoded{};
  engine::dbDhead_decode(reinterpret_cast<const uint8_t*>(head.constData()), head.size(), &decoded);
  if (decoded.header_length <= engine::kDbfHeaderSize) return DecodeTableLayout(head);
  QByteArray all(decoded.header_length, '\0');
  if (file.SeekToBegin() != 0) return DecodeTableLayout({});
  const unsigned got = file.Read(all.data(), decoded.header_length);
  all.truncate(static_cast<qsizetype>(got));
  return DecodeTableLayout(all);
}

}  // namespace zephol::app
