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
#include "app/data/work_area.h"
#include "engine/core/bytes.h"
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

namespace {

void OnCopyProgress(int percent, void* window) {
  const auto* progress = static_cast<const std::function<void(int)>*>(window);
  if (*progress) (*progress)(percent);
}

}  // namespace

bool ChangeStructure(CWorkAreaList& list, const CFieldList& fields, const std::vector<QByteArray>* origins,
                     const std::function<void(int)>& progress, QStringList* closed) {
  if (fields.empty() || RecordLength(fields) > kRecordLengthMax) return false;
  return RewriteCurrentTable(
      list,
      [&](const QByteArray& path) {
        const QByteArray old = ReadHeader(path);
        if (old.size() < 33) return -1;
        const engine::Config config = engine::dbRconfig_of(path.constData());
        const bool foxpro = config == engine::Config::foxpro;
        const bool memo = HasMemoField(fields);
        // The version stays unless the memo file comes or goes.
        uint8_t version = static_cast<uint8_t>(old[0]);
        const bool had_memo = version == kDbtVersion || version == kFptVersion || engine::dbMcounted_version(version);
        if (memo != had_memo) version = !memo ? kPlainVersion : (foxpro ? kFptVersion : kDbtVersion);
        const QByteArray header = BuildTableHeader(fields, version, static_cast<uint8_t>(old[kProductionIndexAt]),
                                                   static_cast<uint8_t>(old[kCodePageAt]), Trailer(old));
        ChangePlan plan_state;
        plan_state.fields = &fields;
        plan_state.origins = origins;
        engine::DBRPLAN plan{};
        plan.header = reinterpret_cast<const uint8_t*>(header.constData());
        plan.header_length = static_cast<unsigned>(header.size());
        plan.record_length = static_cast<unsigned>(RecordLength(fields));
        plan.memo_kind = memo ? (foxpro ? 2 : 1) : 0;
        plan.block_size = foxpro ? FptBlockSize(path) : 512;
        plan.convert = &ConvertRecord;
        plan.context = &plan_state;
        plan.progress = &OnCopyProgress;
        plan.window = const_cast<std::function<void(int)>*>(&progress);
        // The production CDX is named in the rewrite's mark until it is rebuilt.
        const std::string production = engine::dbRproduction_index(path.constData());
        const char* rebuilt[] = {production.c_str()};
        plan.indexes = rebuilt;
        plan.index_count = production.empty() ? 0 : 1;
        engine::DBCCODE code{};
        engine::dbDinit_config(&code, config);
        code.auto_open = 0;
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
          const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
          const uint8_t none = 0;
          const bool cleared = fd >= 0 && ::pwrite(fd, &none, 1, kProductionIndexAt) == 1;
          if (fd >= 0) ::close(fd);
          if (!cleared) return -1;
          // No longer the table's, the file awaits no rebuild of it.
          engine::dbRintent_pending_drop(&code, path.constData(), production.c_str());
          if (closed) closed->push_back(QString::fromLocal8Bit(production.c_str()));
        }
        return 0;
      },
      true, closed);
}

}  // namespace zephol::app
