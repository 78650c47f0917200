#include "app/data/typed_value.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/data/binary_field.h"
#include "app/data/structure_change.h"
#include "engine/core/field.h"
#include "engine/core/field_encode.h"

namespace zephol::app {

namespace {

using engine::FieldKind;

constexpr double kIntegerMost = 2147483647.0;

bool IsBinaryNumber(char type) { return type == 'I' || type == 'B' || type == 'Y'; }
bool IsNumber(FieldKind kind) { return kind == FieldKind::number || kind == FieldKind::integer; }

// A text that is a number and nothing else, as a number.
bool TextNumber(const std::string& text, double* value) {
  const QByteArray t = QByteArray::fromStdString(text).trimmed();
  bool ok = false;
  *value = t.toDouble(&ok);
  return !t.isEmpty() && ok && std::isfinite(*value);
}

// The number text a binary number field is given: whole for an integer
// (rounded, as fewer decimals round), at most 4 decimals for currency.
std::string NumberFor(char type, const std::string& text, double value) {
  char buffer[64];
  if (type == 'I' && text.find('.') != std::string::npos && std::fabs(value) <= kIntegerMost + 0.5) {
    std::snprintf(buffer, sizeof buffer, "%.0f", std::round(value));
    return buffer;
  }
  const size_t point = text.find('.');
  if (type == 'Y' && point != std::string::npos && text.size() - point - 1 > 4) {
    std::snprintf(buffer, sizeof buffer, "%.4f", value);
    return buffer;
  }
  return text;
}

bool Encode(char type, engine::DbfDialect dialect, int length, const std::string& text, QByteArray* out,
            QString* message) {
  std::string bytes, why;
  if (!engine::dbFencode(type, dialect, length, text, &bytes, &why)) {
    *message = QString::fromStdString(why);
    return false;
  }
  *out = QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
  return true;
}

// CCYYMMDD as CCYY-MM-DD; empty for none.
std::string IsoDate(const QByteArray& stored) {
  if (stored.trimmed().isEmpty()) return {};
  return (stored.left(4) + '-' + stored.mid(4, 2) + '-' + stored.mid(6, 2)).toStdString();
}

}  // namespace

QByteArray TypedBlank(char type, int length) {
  return QByteArray(length, engine::dbDtype_read_only(type) && type != 'V' ? '\0' : ' ');
}

bool ConvertDecoded(FieldKind kind, const std::string& decoded, char type, engine::DbfDialect dialect, int length,
                    int decimals, QByteArray* out, QString* message) {
  *out = TypedBlank(type, length);
  if (kind == FieldKind::empty || kind == FieldKind::null) return true;
  const QByteArray text = QByteArray::fromStdString(decoded);
  double value = 0;
  const bool number = IsNumber(kind) ? TextNumber(decoded, &value)
                                     : kind == FieldKind::text && TextNumber(decoded, &value);
  if (IsBinaryNumber(type)) {
    if (!number) return true;
    return Encode(type, dialect, length, NumberFor(type, text.trimmed().toStdString(), value), out, message);
  }
  switch (type) {
    case 'N':
    case 'F': {
      if (!number) return true;
      engine::dbCdtodbA5(value, out->data(), length, decimals);
      if (!out->contains('*')) return true;
      *message = QStringLiteral("'%1' does not fit in %2(%3,%4)")
                     .arg(QString::fromStdString(decoded).trimmed(), QChar::fromLatin1(type))
                     .arg(length)
                     .arg(decimals);
      return false;
    }
    case 'D':
      if (kind == FieldKind::date || kind == FieldKind::datetime)
        *out = (text.left(4) + text.mid(5, 2) + text.mid(8, 2)).leftJustified(length, ' ', true);
      else if (kind == FieldKind::text)
        *out = ConvertFieldValue('C', text, 'D', length, 0);
      return true;
    case 'T':
      if (kind == FieldKind::date || kind == FieldKind::datetime) return Encode(type, dialect, length, decoded, out, message);
      if (kind == FieldKind::text) {
        const std::string date = IsoDate(ConvertFieldValue('C', text, 'D', 8, 0));
        return Encode(type, dialect, length, date, out, message);
      }
      return true;
    case 'C':
      if (kind == FieldKind::logical) *out = QByteArray(decoded == "true" ? "T" : "F").leftJustified(length, ' ', true);
      else if (kind == FieldKind::date) *out = ConvertFieldValue('D', text.left(4) + text.mid(5, 2) + text.mid(8, 2), 'C', length, 0);
      else if (kind == FieldKind::datetime) *out = BinaryDisplay('T', text).leftJustified(length, ' ', true);
      else if (kind != FieldKind::memo && kind != FieldKind::binary) *out = text.leftJustified(length, ' ', true);
      return true;
    case 'L':
      if (kind == FieldKind::logical) *out = QByteArray(decoded == "true" ? "T" : "F");
      else if (kind == FieldKind::text) *out = ConvertFieldValue('C', text, 'L', 1, 0);
      return true;
    case 'M': return true;
    default:
      *message = QStringLiteral("a %1 field takes only the values of a field of its own type and width")
                     .arg(QChar::fromLatin1(type));
      return false;
  }
}

bool ConvertStoredValue(char old_type, const char* bytes, int n, char type, engine::DbfDialect dialect, int length,
                        int decimals, QByteArray* out, QString* message) {
  std::string decoded;
  const FieldKind kind = engine::dbFvalue_stored(old_type, dialect, bytes, n, &decoded);
  return ConvertDecoded(kind, decoded, type, dialect, length, decimals, out, message);
}

}  // namespace zephol::app
