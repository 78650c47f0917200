#include "app/data/structure_change.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <QFile>

#include <algorithm>
#include <cstring>
#include <string>

#include "app/data/field_text.h"
#include "app/data/table_pack.h"
#include "app/data/typed_value.h"
#include "app/data/work_area.h"
#include "engine/core/bytes.h"
#include "engine/core/dbf_create.h"
#include "engine/core/field_value.h"
#include "engine/core/memo.h"
#include "engine/core/rewrite.h"
#include "engine/core/rewrite_intent.h"
#include "engine/core/table.h"
#include "engine/index/pack.h"

namespace zephol::app {

namespace {

constexpr uint8_t kPlainVersion = 0x03;
constexpr uint8_t kDbtVersion = 0x83;
constexpr uint8_t kFptVersion = 0xF5;
constexpr int kProductionIndexAt = 28;
constexpr uint8_t kProductionIndexFlag = 0x01;
constexpr int kCodePageAt = 29;

QByteArray Fit(const QByteArray& text, int width) { return text.leftJustified(width, ' ', true); }

bool ValidDate(const QByteArray& ccyymmdd) {
  return ccyymmdd.size() == 8 && IsDecimalDigits(ccyymmdd) && engine::dbAjulian(ccyymmdd.constData()) > 0;
}

// A stored date as text: MM/DD/YYYY where there is room, else CCYYMMDD.
QByteArray DateAsText(const QByteArray& stored, int width) {
  if (stored.trimmed().isEmpty()) return QByteArray(width, ' ');
  if (width >= 10) return Fit(stored.mid(4, 2) + '/' + stored.mid(6, 2) + '/' + stored.left(4), width);
  return Fit(stored, width);
}

// A text as a stored date, or blanks when it is none.
QByteArray TextAsDate(const QByteArray& text) {
  const QByteArray t = text.trimmed();
  QByteArray date;
  if (t.size() == 8 && IsDecimalDigits(t)) date = t;
  else if (t.size() == 10 && t[2] == '/' && t[5] == '/') date = t.mid(6, 4) + t.left(2) + t.mid(3, 2);
  else if (t.size() == 8 && t[2] == '/' && t[5] == '/') date = FieldToText(8, true, 'D', t);
  return ValidDate(date) ? date : QByteArray(8, ' ');
}

QByteArray AsNumber(const QByteArray& text, int width, int decimals) {
  bool ok = false;
  const QByteArray t = text.trimmed();
  const double value = t.toDouble(&ok);
  if (t.isEmpty() || !ok) return QByteArray(width, ' ');
  QByteArray out(width, ' ');
  engine::dbCdtodbA5(value, out.data(), width, decimals);
  return out;
}

bool IsNumeric(char type) { return type == 'N' || type == 'F'; }

// One field of the new layout and the old field it takes its value from.
struct FieldMap {
  int offset;
  int width;
  int decimals;
  char type;
  const engine::DBFFIELD* old;  // null: the field starts blank
};

struct ChangePlan {
  const CFieldList* fields;
  const std::vector<QByteArray>* origins;  // old name per new field, or null
  std::vector<FieldMap> map;
  bool mapped = false;
};

void MapFields(ChangePlan* plan, engine::DBDDATA* source) {
  int offset = 1;
  for (size_t n = 0; n < plan->fields->size(); ++n) {
    const CFieldInfo& f = (*plan->fields)[n];
    FieldMap m{offset, f.width_value(), f.decimals_value(), f.type(), nullptr};
    const bool renamed = plan->origins && n < plan->origins->size() && !(*plan->origins)[n].isEmpty();
    const QByteArray& from = renamed ? (*plan->origins)[n] : f.name;
    for (int i = 0; i < source->field_count; ++i)
      if (strcasecmp(source->fields[i].name, from.constData()) == 0) m.old = &source->fields[i];
    plan->map.push_back(m);
    offset += m.width;
  }
  plan->mapped = true;
}

// The conversions most changes make, straight into the new record: a date
// as text, a number at a new width or decimals. False when the value needs
// the general conversion.
bool ConvertCommon(char old_type, const char* old, int old_length, const FieldMap& m, char* out) {
  if (old_type == 'D' && m.type == 'C' && old_length == 8) {
    std::memset(out, ' ', static_cast<size_t>(m.width));
    bool blank = true;
    for (int i = 0; i < 8; ++i) blank = blank && old[i] == ' ';
    if (blank) return true;
    if (m.width >= 10) {
      const char text[10] = {old[4], old[5], '/', old[6], old[7], '/', old[0], old[1], old[2], old[3]};
      std::memcpy(out, text, sizeof text);
    } else {
      std::memcpy(out, old, static_cast<size_t>(std::min(8, m.width)));
    }
    return true;
  }
  if (IsNumeric(old_type) && IsNumeric(m.type)) {
    bool blank = true;
    for (int i = 0; i < old_length; ++i) {
      const char c = old[i];
      if (c != ' ' && c != '.' && c != '-' && c != '+' && (c < '0' || c > '9')) return false;
      blank = blank && c == ' ';
    }
    if (blank) std::memset(out, ' ', static_cast<size_t>(m.width));
    else engine::dbCdtodbA5(engine::dbCatof(old, old_length), out, m.width, m.decimals);
    return true;
  }
  return false;
}

int ConvertRecord(engine::DBRREWRITE* rewrite, const char* old_record, char* new_record, void* context) {
  auto* plan = static_cast<ChangePlan*>(context);
  if (!plan->mapped) MapFields(plan, engine::dbRsource(rewrite));
  new_record[0] = old_record[0];
  for (const FieldMap& m : plan->map) {
    char* out = new_record + m.offset;
    if (!m.old) {
      std::memset(out, ' ', static_cast<size_t>(m.width));
      continue;
    }
    const char old_type = static_cast<char>(m.old->type);
    if (m.type == 'M') {
      if (old_type != 'M') {
        std::memset(out, ' ', static_cast<size_t>(m.width));
        continue;
      }
      int rc = engine::dbRcopy_memo(rewrite, m.old, old_record, out, static_cast<unsigned>(m.width));
      if (rc < 0) return rc;
      continue;
    }
    // Text to text, and any field kept as it was, is a plain copy.
    const bool same = old_type == m.type && m.old->length == m.width && m.old->decimals == m.decimals;
    if (same || (old_type == 'C' && m.type == 'C')) {
      const int n = std::min<int>(m.old->length, m.width);
      std::memcpy(out, old_record + m.old->offset, static_cast<size_t>(n));
      std::memset(out + n, ' ', static_cast<size_t>(m.width - n));
      continue;
    }
    if (ConvertCommon(old_type, old_record + m.old->offset, m.old->length, m, out)) continue;
    const QByteArray old_value(old_record + m.old->offset, m.old->length);
    const QByteArray value = ConvertFieldValue(old_type, old_value, m.type, m.width, m.decimals);
    std::memcpy(out, value.constData(), static_cast<size_t>(m.width));
  }
  return 1;
}

// The old header as it is on disk (32 bytes, descriptors, end mark and
// whatever follows it).
QByteArray ReadHeader(const QByteArray& path) {
  QFile file(QFile::decodeName(path));
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray head = file.read(32);
  if (head.size() < 32) return {};
  const int length = engine::dbBget16le(reinterpret_cast<const uint8_t*>(head.constData()) + 8);
  file.seek(0);
  return file.read(length);
}

// Bytes after the old descriptors' 0x0D, kept in the new header.
QByteArray Trailer(const QByteArray& header) {
  for (int at = 32; at < header.size(); at += 32)
    if (header[at] == '\x0D') return header.mid(at + 1);
  return {};
}

int16_t FptBlockSize(const QByteArray& table_path) {
  std::string memo(table_path.constData(), static_cast<size_t>(table_path.size()));
  memo.resize(memo.size() + 8, '\0');
  engine::dbRderived_name(memo.data(), static_cast<int>(memo.size()), table_path.constData(), "FPT");
  QFile file(QString::fromLocal8Bit(memo.c_str()));
  if (file.open(QIODevice::ReadOnly)) {
    const QByteArray head = file.read(8);
    if (head.size() == 8) {
      const int size = engine::dbBget16be(reinterpret_cast<const uint8_t*>(head.constData()) + 6);
      if (size > 0 && size <= INT16_MAX) return static_cast<int16_t>(size);
    }
  }
  engine::DBCCODE code{};
  engine::dbDinit_config(&code, engine::Config::foxpro);
  return code.memo_block_size;
}

// A change of a Visual FoxPro table. Its header is the engine's header of
// a new table of the dialect for the new fields (_NullFlags sized and its
// bits assigned by the engine's rule), with the old table's version (raised
// where the new fields need it), byte 28's index and database flags, byte
// 29, the backlink after the descriptors and each kept autoincrement
// field's next value and step.
constexpr int kBacklinkSize = 263;
constexpr uint8_t kVfpMemoFlag = 0x02;
constexpr int kFlagsAt = 18;            // descriptor: the field flags
constexpr uint8_t kBinaryFlag = 0x04;
constexpr uint8_t kAutoincFlag = 0x08;
constexpr int kAutoincAt = 19;          // descriptor: next value (4 bytes), then the step
constexpr int kAutoincBytes = 5;

struct TypedMap {
  engine::DBDFIELDDESC desc;
  engine::DBDNULLBITS bits;
  int old;  // index of the old field, or -1
};

struct TypedPlan {
  std::vector<TypedMap> map;
  long flags_at = -1;  // the new _NullFlags field
  int flags_length = 0;
  QString refusal;     // why a value cannot be kept
};

// The fields a header describes, as the engine reads them.
std::vector<engine::DBDFIELDDESC> HeaderFields(const QByteArray& header) {
  std::vector<engine::DBDFIELDDESC> out;
  const auto* h = reinterpret_cast<const uint8_t*>(header.constData());
  engine::DBDHEAD head{};
  engine::DBDSHAPE shape{};
  if (!engine::dbDhead_decode(h, header.size(), &head) ||
      engine::dbDshape(h, header.size(), head, &shape) != engine::DbfRefusal::none)
    return out;
  long offset = 1;
  for (int i = 0; i < shape.field_count; ++i) {
    engine::DBDFIELDDESC d{};
    engine::dbDdesc_decode(h, shape, i, offset, &d);
    offset += d.length;
    out.push_back(d);
  }
  return out;
}

int FindOld(const std::vector<engine::DBDFIELDDESC>& old, const QByteArray& name) {
  int found = -1;
  for (size_t i = 0; i < old.size(); ++i)
    if (strcasecmp(old[i].name, name.constData()) == 0) found = static_cast<int>(i);
  return found;
}

// The descriptor type of a field of the list: the binary type it holds,
// else its type word's. A field the list shows as text that keeps its
// width keeps a type the list has no word for (V, Q, and the G, P and W
// memos, which a change refuses to carry).
char TypedType(const CFieldInfo& f, const engine::DBDFIELDDESC* old) {
  if (old && f.type() == 'C' && !f.binary && old->length == f.width_value() &&
      std::strchr("VQGPW", static_cast<char>(old->type)))
    return static_cast<char>(old->type);
  return f.edit_type();
}

// The new header and the plan of a Visual FoxPro table; false with the
// refusal in `message`.
bool TypedHeader(const QByteArray& old_header, const CFieldList& fields, const std::vector<QByteArray>* origins,
                 QByteArray* header, int* memo_kind, TypedPlan* plan, QString* message) {
  const std::vector<engine::DBDFIELDDESC> old = HeaderFields(old_header);
  if (old.empty()) return *message = QStringLiteral("the table's header cannot be read"), false;
  const long records = engine::dbBget32le(reinterpret_cast<const uint8_t*>(old_header.constData()) + 4);
  std::vector<engine::DBDNEWFIELD> wanted;
  std::vector<int> from;
  for (size_t n = 0; n < fields.size(); ++n) {
    const CFieldInfo& f = fields[n];
    if (f.null_flags) continue;  // rebuilt for the new fields
    const bool renamed = origins && n < origins->size() && !(*origins)[n].isEmpty();
    const int o = FindOld(old, renamed ? (*origins)[n] : f.name);
    const char type = TypedType(f, o >= 0 ? &old[static_cast<size_t>(o)] : nullptr);
    const bool autoinc = f.autoinc && type == 'I';
    const bool kept_autoinc = o >= 0 && (old[static_cast<size_t>(o)].flags & kAutoincFlag);
    if (autoinc && !kept_autoinc && records > 0)
      return *message = QStringLiteral("field %1: only an autoincrement field stays one; a field of a table "
                                       "with records does not become one")
                            .arg(QString::fromLatin1(f.name)),
             false;
    if (std::strchr("GPW", type))
      return *message = QStringLiteral("field %1: general, picture and blob memos are not written by Zephol")
                            .arg(QString::fromLatin1(f.name)),
             false;
    const bool fixed = engine::dbDtype_read_only(type) || type == 'D' || type == 'L' || type == 'M';
    // The list shows no decimals for a double: one it keeps keeps its own.
    const bool kept_double = type == 'B' && f.binary && o >= 0 && old[static_cast<size_t>(o)].type == 'B';
    const int decimals = kept_double ? old[static_cast<size_t>(o)].decimals
                         : type == 'N' || type == 'F' || type == 'B' ? f.decimals_value()
                                                                      : 0;
    wanted.push_back({f.name.toStdString(), type, fixed && type != 'V' && type != 'Q' ? 0 : f.width_value(), decimals,
                      f.null_bit >= 0, autoinc});
    from.push_back(o);
  }
  std::vector<uint8_t> bytes;
  std::string why;
  if (!engine::dbDnew_header(engine::DbfDialect::visual_foxpro, wanted, &bytes, memo_kind, &why))
    return *message = QString::fromStdString(why), false;
  uint8_t* h = bytes.data();
  const auto* o = reinterpret_cast<const uint8_t*>(old_header.constData());
  h[0] = std::max(h[0], o[0]);
  h[kProductionIndexAt] = static_cast<uint8_t>((o[kProductionIndexAt] & ~kVfpMemoFlag) | (h[kProductionIndexAt] & kVfpMemoFlag));
  h[kCodePageAt] = o[kCodePageAt];
  const QByteArray backlink = Trailer(old_header).left(kBacklinkSize);
  std::memcpy(h + bytes.size() - kBacklinkSize, backlink.constData(), static_cast<size_t>(backlink.size()));
  *header = QByteArray(reinterpret_cast<const char*>(h), static_cast<qsizetype>(bytes.size()));
  // The new fields as the engine reads them, each with its old one and bits.
  const std::vector<engine::DBDFIELDDESC> made = HeaderFields(*header);
  int next_bit = 0;
  for (size_t i = 0; i < made.size(); ++i) {
    engine::DBDFIELDDESC d = made[i];
    const int old_index = i < from.size() ? from[i] : -1;
    // A field kept in its type keeps its binary flag (text stored without
    // code page translation: C, V and M "binary").
    if (old_index >= 0 && old[static_cast<size_t>(old_index)].type == d.type) {
      d.flags = static_cast<uint8_t>(d.flags | (old[static_cast<size_t>(old_index)].flags & kBinaryFlag));
      (*header)[static_cast<qsizetype>(32 + 32 * i + kFlagsAt)] = static_cast<char>(d.flags);
    }
    const engine::DBDNULLBITS bits = engine::dbDnull_bits_next(engine::DbfDialect::visual_foxpro, d.type, d.flags, &next_bit);
    if (d.type == '0') {
      plan->flags_at = d.offset;
      plan->flags_length = d.length;
      continue;
    }
    if (wanted[i].autoincrement && old_index >= 0)
      std::memcpy(header->data() + 32 + 32 * i + kAutoincAt, old_header.constData() + 32 + 32 * old_index + kAutoincAt,
                  kAutoincBytes);
    plan->map.push_back({d, bits, old_index});
  }
  return true;
}

void SetBit(char* flags, int length, int bit) {
  if (bit >= 0 && bit / 8 < length) flags[bit / 8] = static_cast<char>(flags[bit / 8] | (1 << (bit % 8)));
}

// The new record from the old one; false with the refusal in the plan.
// Without `rewrite` (the check before the change) memos are not copied.
int TypedRecord(engine::DBRREWRITE* rewrite, engine::DBDDATA* source, long recno, const char* old_record,
                char* new_record, TypedPlan* plan) {
  new_record[0] = old_record[0];
  char* flags = plan->flags_at > 0 ? new_record + plan->flags_at : nullptr;
  if (flags) std::memset(flags, 0, static_cast<size_t>(plan->flags_length));
  const engine::DBFFIELD* old_flags = source->null_flags;
  for (const TypedMap& m : plan->map) {
    char* out = new_record + m.desc.offset;
    const char type = static_cast<char>(m.desc.type);
    const QByteArray blank = TypedBlank(type, m.desc.length);
    std::memcpy(out, blank.constData(), static_cast<size_t>(blank.size()));
    // A new field has no value: NULL where it can be (its blank is a value
    // in the binary types: 0), else its blank.
    if (m.old < 0 || m.old >= source->field_count) {
      if (flags) SetBit(flags, plan->flags_length, m.bits.null_bit);
      continue;
    }
    const engine::DBFFIELD* f = &source->fields[m.old];
    const char* bytes = old_record + f->offset;
    int n = f->length;
    // A NULL stays NULL where the new field is nullable; else it is the
    // field's blank, which is what a field that cannot be NULL holds for
    // no value.
    if (old_flags && engine::dbFnull_flags_apply(reinterpret_cast<const uint8_t*>(old_record + old_flags->offset),
                                                 old_flags->length, {f->null_bit, f->length_bit}, bytes, &n)) {
      if (flags) SetBit(flags, plan->flags_length, m.bits.null_bit);
      continue;
    }
    if (type == 'M') {
      if (f->type == 'M' && rewrite) {
        const int rc = engine::dbRcopy_memo(rewrite, f, old_record, out, static_cast<unsigned>(m.desc.length));
        if (rc < 0) return rc;
      }
      continue;
    }
    if (f->type == m.desc.type && f->length == m.desc.length && f->decimals == m.desc.decimals) {
      std::memcpy(out, bytes, static_cast<size_t>(f->length));
      if (n < f->length && flags) SetBit(flags, plan->flags_length, m.bits.length_bit);
      continue;
    }
    QByteArray value;
    QString why;
    if (!ConvertStoredValue(static_cast<char>(f->type), bytes, n, type, source->format.dialect, m.desc.length,
                            m.desc.decimals, &value, &why)) {
      plan->refusal = QStringLiteral("Record %1, field %2: %3").arg(recno).arg(QString::fromLatin1(f->name), why);
      return -1;
    }
    std::memcpy(out, value.constData(), static_cast<size_t>(std::min<qsizetype>(value.size(), m.desc.length)));
  }
  return 1;
}

struct TypedRun {
  TypedPlan* plan;
  long recno = 0;
};

int ConvertTypedRecord(engine::DBRREWRITE* rewrite, const char* old_record, char* new_record, void* context) {
  auto* run = static_cast<TypedRun*>(context);
  return TypedRecord(rewrite, engine::dbRsource(rewrite), ++run->recno, old_record, new_record, run->plan);
}

// Every record converted before anything is written: false with the
// first value that cannot be kept.
bool CheckTypedValues(engine::DBCCODE* code, const QByteArray& path, long record_length, TypedPlan* plan) {
  const int handle = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
  if (handle < 0) return plan->refusal = QStringLiteral("the table cannot be read"), false;
  engine::DBDDATA* data = engine::dbDopen(code, path.constData(), handle);
  if (!data) return plan->refusal = QStringLiteral("the table cannot be read"), false;
  std::string record(static_cast<size_t>(record_length), '\0');
  bool ok = !data->read_only;
  if (!ok) plan->refusal = QString::fromLatin1(data->read_only);
  for (long r = 1; ok && r <= engine::dbDreccount(data); ++r) {
    if (engine::dbDgo(data, r) != 0) {
      plan->refusal = QStringLiteral("record %1 cannot be read").arg(r);
      ok = false;
    } else {
      ok = TypedRecord(nullptr, data, r, data->record, record.data(), plan) > 0;
    }
  }
  engine::dbDclose(data);
  return ok;
}
}  // namespace

QByteArray ConvertFieldValue(char old_type, const QByteArray& old_value, char new_type, int new_width,
                             int new_decimals) {
  if (IsNumeric(old_type)) old_type = 'N';
  if (IsNumeric(new_type)) new_type = 'N';
  switch (new_type) {
    case 'C':
      if (old_type == 'D') return DateAsText(old_value, new_width);
      if (old_type == 'N') return Fit(old_value.trimmed(), new_width);
      if (old_type == 'M') return QByteArray(new_width, ' ');
      return Fit(old_value, new_width);
    case 'N':
      if (old_type == 'N' || old_type == 'C') return AsNumber(old_value, new_width, new_decimals);
      return QByteArray(new_width, ' ');
    case 'D':
      if (old_type == 'D') return Fit(old_value, 8);
      if (old_type == 'C') return TextAsDate(old_value);
      return QByteArray(8, ' ');
    case 'L': {
      const char c = old_value.isEmpty() ? ' ' : old_value[0];
      return (old_type == 'L' || old_type == 'C') && std::strchr("TtFfYyNn", c) && c ? QByteArray(1, c)
                                                                                     : QByteArray(1, ' ');
    }
    default: return QByteArray(new_width, ' ');
  }
}

bool IsDecimalDigits(const QByteArray& text) {
  if (text.isEmpty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

long RecordLength(const CFieldList& fields) {
  long length = 1;
  for (const CFieldInfo& f : fields) length += f.width_value();
  return length;
}

bool HasMemoField(const CFieldList& fields) {
  for (const CFieldInfo& f : fields)
    if (f.type() == 'M') return true;
  return false;
}

QByteArray BuildTableHeader(const CFieldList& fields, uint8_t version, uint8_t byte28, uint8_t byte29,
                            const QByteArray& trailer) {
  const long record_length = RecordLength(fields);
  QByteArray head(32 + 32 * static_cast<int>(fields.size()), '\0');
  auto* h = reinterpret_cast<uint8_t*>(head.data());
  h[0] = version;
  engine::dbBput16le(h + 8, static_cast<uint16_t>(head.size() + 1 + trailer.size()));
  engine::dbBput16le(h + 10, static_cast<uint16_t>(record_length));
  h[kProductionIndexAt] = byte28;
  h[kCodePageAt] = byte29;
  for (size_t i = 0; i < fields.size(); ++i) {
    uint8_t* d = h + 32 + 32 * i;
    const CFieldInfo& f = fields[i];
    std::memcpy(d, f.name.constData(), static_cast<size_t>(std::min<qsizetype>(f.name.size(), 10)));
    d[11] = static_cast<uint8_t>(f.type());
    if (IsNumeric(f.type())) {
      d[16] = static_cast<uint8_t>(f.width_value());
      d[17] = static_cast<uint8_t>(f.decimals_value());
    } else {
      engine::dbBput16le(d + 16, static_cast<uint16_t>(f.width_value()));
    }
  }
  return head + '\x0D' + trailer;
}

bool CreateTable(const QString& path, const CFieldList& fields, engine::Config config, uint8_t driver) {
  if (fields.empty() || RecordLength(fields) > kRecordLengthMax) return false;
  const bool memo = HasMemoField(fields);
  const bool foxpro = config == engine::Config::foxpro;
  const uint8_t version = !memo ? kPlainVersion : (foxpro ? kFptVersion : kDbtVersion);
  const QByteArray header = BuildTableHeader(fields, version, 0, driver);
  engine::DBCCODE code{};
  engine::dbDinit_config(&code, config);
  const QByteArray name = QFile::encodeName(path);
  return engine::dbRcreate(&code, name.constData(), reinterpret_cast<const uint8_t*>(header.constData()),
                           static_cast<unsigned>(header.size()), memo ? (foxpro ? 2 : 1) : 0,
                           code.memo_block_size) == 0;
}

bool CreateDialectTable(const QString& path, const CFieldList& fields, engine::DbfDialect dialect, uint8_t driver,
                        QString* refusal) {
  std::vector<engine::DBDNEWFIELD> wanted;
  for (const CFieldInfo& f : fields) {
    const char type = f.edit_type();
    const bool sized = type == 'C' || type == 'N' || type == 'F';
    wanted.push_back({f.name.toStdString(), type, sized ? f.width_value() : 0, f.decimals_value(), false, false});
  }
  std::vector<uint8_t> header;
  int memo_kind = 0;
  std::string why;
  if (!engine::dbDnew_header(dialect, wanted, &header, &memo_kind, &why)) {
    *refusal = QString::fromStdString(why);
    return false;
  }
  if (driver) header[kCodePageAt] = driver;
  engine::DBCCODE code{};
  engine::dbDinit_config(&code, memo_kind == engine::kMemoFormFpt ? engine::Config::foxpro : engine::Config::clipper);
  const int16_t block_size = memo_kind == engine::kMemoFormFpt ? code.memo_block_size : engine::kDbtBlockSize;
  const QByteArray name = QFile::encodeName(path);
  return engine::dbRcreate(&code, name.constData(), header.data(), static_cast<unsigned>(header.size()), memo_kind,
                           block_size) == 0;
}

namespace {

void OnCopyProgress(int percent, void* window) {
  const auto* progress = static_cast<const std::function<void(int)>*>(window);
  if (*progress) (*progress)(percent);
}

}  // namespace

bool ChangeStructure(CWorkAreaList& list, const CFieldList& fields, const std::vector<QByteArray>* origins,
                     const std::function<void(int)>& progress, QStringList* closed, QString* refusal) {
  if (fields.empty() || RecordLength(fields) > kRecordLengthMax) return false;
  QString refused;
  const bool changed = RewriteCurrentTable(
      list,
      [&](const QByteArray& path) {
        const QByteArray old = ReadHeader(path);
        if (old.size() < 33) return -1;
        const engine::Config config = engine::dbRconfig_of(path.constData());
        const bool foxpro = config == engine::Config::foxpro;
        engine::DBDFORMAT format{};
        engine::dbDformat(static_cast<uint8_t>(old[0]), &format);
        if (format.dialect == engine::DbfDialect::dbase7) {
          refused = QStringLiteral("dBASE 7 tables cannot be changed yet");
          return -1;
        }
        const bool typed = format.dialect == engine::DbfDialect::visual_foxpro;
        engine::DBCCODE code{};
        engine::dbDinit_config(&code, config);
        code.auto_open = 0;
        const bool memo = HasMemoField(fields);
        QByteArray header;
        int memo_kind = memo ? (foxpro ? 2 : 1) : 0;
        TypedPlan typed_plan;
        if (typed) {
          if (!TypedHeader(old, fields, origins, &header, &memo_kind, &typed_plan, &refused)) return -1;
          const long record_length = engine::dbBget16le(reinterpret_cast<const uint8_t*>(header.constData()) + 10);
          if (!CheckTypedValues(&code, path, record_length, &typed_plan)) {
            refused = typed_plan.refusal;
            return -1;
          }
        } else {
          // The version stays unless the memo file comes or goes.
          uint8_t version = static_cast<uint8_t>(old[0]);
          const bool had_memo = version == kDbtVersion || version == kFptVersion || engine::dbMcounted_version(version);
          if (memo != had_memo) version = !memo ? kPlainVersion : (foxpro ? kFptVersion : kDbtVersion);
          header = BuildTableHeader(fields, version, static_cast<uint8_t>(old[kProductionIndexAt]),
                                    static_cast<uint8_t>(old[kCodePageAt]), Trailer(old));
        }
        ChangePlan plan_state;
        plan_state.fields = &fields;
        plan_state.origins = origins;
        TypedRun typed_run{&typed_plan};
        engine::DBRPLAN plan{};
        plan.header = reinterpret_cast<const uint8_t*>(header.constData());
        plan.header_length = static_cast<unsigned>(header.size());
        plan.record_length = engine::dbBget16le(reinterpret_cast<const uint8_t*>(header.constData()) + 10);
        plan.memo_kind = memo_kind;
        plan.block_size = foxpro || typed ? FptBlockSize(path) : 512;
        plan.convert = typed ? &ConvertTypedRecord : &ConvertRecord;
        plan.context = typed ? static_cast<void*>(&typed_run) : &plan_state;
        plan.progress = &OnCopyProgress;
        plan.window = const_cast<std::function<void(int)>*>(&progress);
        // The production CDX is named in the rewrite's mark until it is rebuilt.
        const std::string production = engine::dbRproduction_index(path.constData());
        const char* rebuilt[] = {production.c_str()};
        plan.indexes = rebuilt;
        plan.index_count = production.empty() ? 0 : 1;
        engine::DBRRESULT result{};
        result.held.handle = -1;
        int rc = engine::dbRrewrite(&code, path.constData(), &plan, &result);
        // The new table stays held to itself while its production index follows.
        struct Held {
          engine::DBHFILE* file;
          ~Held() {
            if (file->handle >= 0) engine::dbHclose(file);
          }
        } held{&result.held};
        if (rc != 0) return rc;
        // The production CDX follows the new fields, or the table stops
        // calling it its own.
        if (!production.empty() && engine::dbRreindex_files(path.constData(), nullptr, 0, 1, nullptr) < 0) {
          // Only the production index flag: in Visual FoxPro the byte
          // also says the table has a memo file and belongs to a database.
          const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
          uint8_t byte28 = 0;
          const bool read = fd >= 0 && ::pread(fd, &byte28, 1, kProductionIndexAt) == 1;
          byte28 = static_cast<uint8_t>(byte28 & ~kProductionIndexFlag);
          const bool cleared = read && ::pwrite(fd, &byte28, 1, kProductionIndexAt) == 1;
          if (fd >= 0) ::close(fd);
          if (!cleared) return -1;
          // No longer the table's, the file awaits no rebuild of it.
          engine::dbRintent_pending_drop(&code, path.constData(), production.c_str());
          if (closed) closed->push_back(QString::fromLocal8Bit(production.c_str()));
        }
        return 0;
      },
      true, closed);
  if (refusal) *refusal = refused;
  return changed;
}

}  // namespace zephol::app
