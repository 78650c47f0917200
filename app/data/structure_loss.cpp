#include "app/data/structure_loss.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>

#include "app/data/structure_change.h"
#include "app/data/typed_value.h"
#include "app/data/work_area.h"
#include "engine/core/field.h"

namespace zephol::app {

namespace {

constexpr int kKinds = 4;
constexpr int kDbfTextMost = 254;  // the widest text a conversion is looked at in

bool IsNumeric(char type) { return type == 'N' || type == 'F'; }

QString Shape(char type, int width, int decimals) {
  if (IsNumeric(type)) return QStringLiteral("%1(%2,%3)").arg(QLatin1Char(type)).arg(width).arg(decimals);
  if (type == 'C') return QStringLiteral("C(%1)").arg(width);
  return QString(QLatin1Char(type));
}

bool Blank(const QByteArray& value) {
  for (char c : value)
    if (c != ' ' && c != '\0') return false;
  return true;
}

double Number(const QByteArray& text);

// A stored value that holds something (a memo field: a block number).
bool HasValue(const FieldLayout& field, const QByteArray& value) {
  return !Blank(value) && (field.type != 'M' || Number(value) != 0);
}

double Number(const QByteArray& text) { return engine::dbCatof(text.constData(), static_cast<int>(text.size())); }

// Text cut to `width`: whether anything but trailing blanks is lost.
int TextCut(const QByteArray& text, int width) {
  qsizetype used = text.size();
  while (used > 0 && text[used - 1] == ' ') --used;
  return used > width ? static_cast<int>(LossKind::cut) : -1;
}

bool IsNumberKind(engine::FieldKind kind) {
  return kind == engine::FieldKind::number || kind == engine::FieldKind::integer;
}

// The same through the conversions of a table with binary types: lost when
// the value is refused or nothing of it is kept, rounded when a number
// changes, cut when its text is wider than the field. A date-time's time
// going into a date is no loss: a date keeps the date.
int TypedLossOf(const FieldLayout& from, const QByteArray& old, char type, int width, int decimals,
                engine::DbfDialect dialect) {
  const auto blanked = static_cast<int>(LossKind::blanked);
  const int n = static_cast<int>(old.size());
  QByteArray now, whole;
  QString why;
  if (!ConvertStoredValue(from.type, old.constData(), n, type, dialect, width, decimals, &now, &why)) return blanked;
  std::string was_text, now_text;
  const engine::FieldKind was = engine::dbFvalue_stored(from.type, dialect, old.constData(), n, &was_text);
  const engine::FieldKind is = engine::dbFvalue_stored(type, dialect, now.constData(), width, &now_text);
  if (was == engine::FieldKind::empty) return -1;
  if (is == engine::FieldKind::empty) return blanked;
  if (IsNumberKind(is)) {
    const QByteArray text = QByteArray::fromStdString(was_text).trimmed();
    bool number = false;
    const double value = text.toDouble(&number);
    if (!number) return blanked;
    if (value == QByteArray::fromStdString(now_text).toDouble()) return -1;
    return IsNumberKind(was) ? static_cast<int>(LossKind::rounded) : blanked;
  }
  if (type == 'C' && ConvertStoredValue(from.type, old.constData(), n, type, dialect, kDbfTextMost, 0, &whole, &why))
    return TextCut(whole, width);
  return -1;
}

// What carrying `old` into a field of the new shape loses; -1 when nothing.
int LossOf(const FieldLayout& from, const QByteArray& old, char type, int width, int decimals,
           engine::DbfDialect dialect) {
  if (!HasValue(from, old)) return -1;
  // A field kept as it was is copied byte for byte.
  if (from.type == type && from.length == width && from.decimals == decimals) return -1;
  if (dialect == engine::DbfDialect::visual_foxpro &&
      (engine::dbDtype_read_only(from.type) || engine::dbDtype_read_only(type)))
    return TypedLossOf(from, old, type, width, decimals, dialect);
  if (from.type == 'M' || type == 'M') return from.type == type ? -1 : static_cast<int>(LossKind::blanked);
  if (from.type == 'C' && type == 'C') return TextCut(old, width);
  const QByteArray now = ConvertFieldValue(from.type, old, type, width, decimals);
  // A number too wide for its field is written as stars.
  if (Blank(now) || (IsNumeric(type) && now.contains('*'))) return static_cast<int>(LossKind::blanked);
  if (IsNumeric(type)) {
    if (Number(now) == Number(old)) return -1;
    // A number that is only shorter in its decimals is rounded; any other
    // change of its value is no rounding.
    return IsNumeric(from.type) ? static_cast<int>(LossKind::rounded) : static_cast<int>(LossKind::blanked);
  }
  // A number or a date as text: cut when it is wider than the field.
  if (type == 'C') return TextCut(from.type == 'D' ? old : old.trimmed(), from.type == 'D' && width >= 10 ? 10 : width);
  return -1;
}

}  // namespace

StructureLoss::StructureLoss(const std::vector<FieldLayout>& old_fields, const CFieldList& fields,
                             const std::vector<QByteArray>& origins, engine::DbfDialect dialect)
    : old_fields_(old_fields), dialect_(dialect) {
  std::vector<bool> taken(old_fields_.size(), false);
  for (size_t n = 0; n < fields.size(); ++n) {
    const CFieldInfo& f = fields[n];
    const QByteArray& from = n < origins.size() && !origins[n].isEmpty() ? origins[n] : f.name;
    Carry carry{-1, f.edit_type(), f.width_value(), f.decimals_value(), f.name};
    // The last old field of the name, as the change picks it.
    for (size_t i = 0; i < old_fields_.size(); ++i)
      if (strcasecmp(old_fields_[i].name.constData(), from.constData()) == 0) carry.old = static_cast<int>(i);
    if (carry.old < 0) continue;
    taken[static_cast<size_t>(carry.old)] = true;
    carries_.push_back(carry);
  }
  // _NullFlags is not carried but made again for the new fields, which
  // take their NULLs with them.
  for (size_t i = 0; i < old_fields_.size(); ++i)
    if (old_fields_[i].type == '0') taken[i] = true;
  carries_.erase(std::remove_if(carries_.begin(), carries_.end(),
                                [this](const Carry& c) { return old_fields_[static_cast<size_t>(c.old)].type == '0'; }),
                 carries_.end());
  for (size_t i = 0; i < old_fields_.size(); ++i)
    if (!taken[i]) deleted_.push_back(static_cast<int>(i));
  found_.assign(carries_.size() + deleted_.size(), std::vector<std::vector<long>>(kKinds));
}

void StructureLoss::AddRecord(long recno, const QByteArray& record) {
  // Views into the record, not copies: a scan looks at every field of every record.
  auto value = [&](const FieldLayout& f) {
    const qsizetype length = f.offset + f.length <= record.size() ? f.length : 0;
    return QByteArray::fromRawData(record.constData() + (length ? f.offset : 0), length);
  };
  for (size_t c = 0; c < carries_.size(); ++c) {
    const Carry& carry = carries_[c];
    const FieldLayout& from = old_fields_[static_cast<size_t>(carry.old)];
    const int kind = LossOf(from, value(from), carry.type, carry.width, carry.decimals, dialect_);
    if (kind >= 0) found_[c][static_cast<size_t>(kind)].push_back(recno);
  }
  for (size_t d = 0; d < deleted_.size(); ++d) {
    const FieldLayout& gone = old_fields_[static_cast<size_t>(deleted_[d])];
    if (HasValue(gone, value(gone))) found_[carries_.size() + d][static_cast<int>(LossKind::deleted)].push_back(recno);
  }
}

void StructureLoss::ScanTable(const CWorkAreaList& list) {
  const TableLayout& layout = list.layout;
  const long length = layout.record_length;
  if (list.handle < 0 || length < 1) return;
  // Whole runs of records at a time: a million records are read quickly.
  const long per_read = std::max(1L, (1L << 20) / length);
  QByteArray run;
  for (long first = 1; first <= list.record_count; first += per_read) {
    const long n = std::min<long>(per_read, list.record_count - first + 1);
    run.resize(n * length);
    const off_t at = static_cast<off_t>(layout.head.header_length) + static_cast<off_t>(first - 1) * length;
    const ssize_t got = ::pread(list.handle, run.data(), static_cast<size_t>(run.size()), at);
    if (got <= 0) return;
    for (long r = 0; r < got / length; ++r) AddRecord(first + r, QByteArray::fromRawData(run.constData() + r * length, length));
  }
}

std::vector<FieldLoss> StructureLoss::Losses() const {
  std::vector<FieldLoss> losses;
  for (size_t i = 0; i < found_.size(); ++i) {
    const bool deleted = i >= carries_.size();
    const int old = deleted ? deleted_[i - carries_.size()] : carries_[i].old;
    const FieldLayout& from = old_fields_[static_cast<size_t>(old)];
    for (int kind = 0; kind < kKinds; ++kind) {
      const std::vector<long>& records = found_[i][static_cast<size_t>(kind)];
      if (records.empty()) continue;
      FieldLoss loss;
      loss.field = from.name;
      loss.from = Shape(from.type, from.length, from.decimals);
      if (!deleted) {
        loss.to = Shape(carries_[i].type, carries_[i].width, carries_[i].decimals);
        loss.becomes = carries_[i].name;
      }
      loss.kind = static_cast<LossKind>(kind);
      loss.records = records;
      losses.push_back(loss);
    }
  }
  // In the order of the old fields.
  std::stable_sort(losses.begin(), losses.end(), [this](const FieldLoss& a, const FieldLoss& b) {
    auto at = [this](const QByteArray& name) {
      for (size_t i = 0; i < old_fields_.size(); ++i)
        if (old_fields_[i].name == name) return i;
      return old_fields_.size();
    };
    return at(a.field) < at(b.field);
  });
  return losses;
}

QString StructureLoss::Describe(const std::vector<FieldLoss>& losses, int shown) {
  QStringList lines;
  for (const FieldLoss& loss : losses) {
    const long n = static_cast<long>(loss.records.size());
    const QString values = n == 1 ? QStringLiteral("1 value") : QStringLiteral("%1 values").arg(n);
    QString what;
    switch (loss.kind) {
      case LossKind::cut: what = values + (n == 1 ? QStringLiteral(" is cut") : QStringLiteral(" are cut")); break;
      case LossKind::rounded: what = values + (n == 1 ? QStringLiteral(" is rounded") : QStringLiteral(" are rounded")); break;
      case LossKind::blanked:
        what = values + (n == 1 ? QStringLiteral(" does not fit and is lost") : QStringLiteral(" do not fit and are lost"));
        break;
      case LossKind::deleted: what = values + (n == 1 ? QStringLiteral(" is lost") : QStringLiteral(" are lost")); break;
    }
    QStringList numbers;
    for (long i = 0; i < std::min<long>(n, shown); ++i) numbers << QString::number(loss.records[static_cast<size_t>(i)]);
    QString records = (n == 1 ? QStringLiteral("record ") : QStringLiteral("records ")) + numbers.join(QStringLiteral(", "));
    if (n > shown) records += QStringLiteral(" and %1 more").arg(n - shown);
    const QString field = QString::fromLatin1(loss.field) + QLatin1Char(' ') + loss.from;
    const QString change = loss.kind == LossKind::deleted
                               ? QStringLiteral("(deleted)")
                               : QStringLiteral("\u2192 %1%2").arg(loss.becomes == loss.field ? QString()
                                                                                             : QString::fromLatin1(loss.becomes) + QLatin1Char(' '),
                                                                 loss.to);
    lines << QStringLiteral("%1 %2: %3 (%4)").arg(field, change, what, records);
  }
  return lines.join(QLatin1Char('\n'));
}

}  // namespace zephol::app
