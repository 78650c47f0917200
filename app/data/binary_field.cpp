#include "app/data/binary_field.h"

#include <cctype>
#include <string>

#include "app/data/field_text.h"
#include "engine/core/field_encode.h"
#include "engine/core/field_value.h"
#include "engine/core/memo.h"
#include "engine/core/table.h"

namespace zephol::app {
namespace {

// Where the parts of a date-time stand in its text on screen and in the
// engine's CCYY-MM-DDTHH:MM:SS.
constexpr int kDateTimeCells = 23;  // MM/DD/YYYY HH:MM:SS.mmm

engine::DbfDialect DialectOf(bool dbase7) {
  return dbase7 ? engine::DbfDialect::dbase7 : engine::DbfDialect::visual_foxpro;
}

bool IsDateTime(char type) { return type == 'T' || type == '@'; }

// MM/DD/YYYY HH:MM:SS[.mmm] as the engine's CCYY-MM-DDTHH:MM:SS[.mmm]; a
// text of another shape goes as it is, for the encoder to refuse.
std::string EngineDateTime(const QByteArray& display) {
  const QByteArray t = display.trimmed();
  if (t.size() < 10 || t[2] != '/' || t[5] != '/') return t.toStdString();
  QByteArray out = t.mid(6, 4) + '-' + t.mid(0, 2) + '-' + t.mid(3, 2);
  // A date alone is midnight.
  if (t.size() > 10) out += 'T' + t.mid(11);
  return out.toStdString();
}

}  // namespace

bool IsEditedBinary(char type, bool dbase7) {
  switch (type) {
    case 'I': case 'Y': case 'T': return true;
    case 'B': return !dbase7;
    case '+': case 'O': case '@': return dbase7;
    default: return false;
  }
}

int BinaryLength(char type) { return type == 'I' || type == '+' ? 4 : 8; }

int BinaryCells(char type) {
  switch (type) {
    case 'I': case '+': return 11;  // -2147483647
    case 'Y': return 21;            // -922337203685477.5808
    case 'T': case '@': return kDateTimeCells;
    default: return 24;             // -1.7976931348623157e+308
  }
}

bool BinaryAccepts(char type, char c) {
  if ((c >= '0' && c <= '9') || type == 'V') return true;
  switch (type) {
    case 'I': case '+': return c == '-';
    case 'Y': return c == '-' || c == '.';
    case 'T': case '@': return c == '/' || c == ':' || c == '.' || c == ' ';
    case 'Q': return std::isxdigit(static_cast<unsigned char>(c)) != 0;
    default: return c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
  }
}

QByteArray BinaryDisplay(char type, const QByteArray& decoded) {
  if (type == 'Y' && !decoded.isEmpty()) {
    const qsizetype point = decoded.indexOf('.');
    const QByteArray whole = point < 0 ? decoded : decoded.left(point);
    return whole + '.' + (point < 0 ? QByteArray() : decoded.mid(point + 1)).leftJustified(4, '0', true);
  }
  if (!IsDateTime(type) || decoded.size() < 10) return decoded;
  // CCYY-MM-DD[THH:MM:SS[.mmm]]
  QByteArray out = decoded.mid(5, 2) + '/' + decoded.mid(8, 2) + '/' + decoded.mid(0, 4);
  if (decoded.size() > 11) out += ' ' + decoded.mid(11);
  return out;
}

bool BinaryToStored(char type, bool dbase7, const QByteArray& display, QByteArray* bytes, QString* message) {
  const std::string text = IsDateTime(type) ? EngineDateTime(display) : display.trimmed().toStdString();
  std::string stored, why;
  if (!engine::dbFencode(type, DialectOf(dbase7), BinaryLength(type), text, &stored, &why)) {
    *message = QString::fromStdString(why);
    return false;
  }
  *bytes = QByteArray(stored.data(), static_cast<qsizetype>(stored.size()));
  return true;
}

QByteArray BinaryFromStored(char type, bool dbase7, const QByteArray& bytes) {
  std::string text;
  engine::dbFvalue_stored(type, DialectOf(dbase7), bytes.constData(), static_cast<int>(bytes.size()), &text);
  return BinaryDisplay(type, QByteArray(text.data(), static_cast<qsizetype>(text.size())));
}

QByteArray NullFieldBlank(const CFieldInfo& field) {
  return field.binary ? QByteArray() : BlankValue(field.type(), field.width_value(), field.decimals_value());
}

bool NullBit(const QByteArray& null_flags, int bit) {
  return bit >= 0 && bit / 8 < null_flags.size() && (static_cast<uint8_t>(null_flags[bit / 8]) >> (bit % 8)) & 1;
}

bool VaryingBytes(const CFieldInfo& field, QByteArray* bytes, QString* message) {
  if (field.varying == 'Q') {
    const QByteArray digits = field.value.trimmed();
    for (const char c : digits) {
      if (!std::isxdigit(static_cast<unsigned char>(c))) {
        *message = QStringLiteral("Only hexadecimal digits go into a varbinary field");
        return false;
      }
    }
    if (digits.size() % 2 != 0) {
      *message = QStringLiteral("A varbinary value takes two hexadecimal digits a byte");
      return false;
    }
    *bytes = QByteArray::fromHex(digits);
  } else {
    *bytes = field.value;
  }
  if (bytes->size() > field.width_value()) {
    *message = QStringLiteral("The value takes %1 bytes, more than the field's %2").arg(bytes->size()).arg(field.width_value());
    return false;
  }
  return true;
}

namespace {

// The engine's padding of the field's bytes (none when they are not right);
// true when the value is short.
bool Padded(const CFieldInfo& field, std::string* stored) {
  QByteArray bytes;
  QString message;
  if (!VaryingBytes(field, &bytes, &message)) bytes.clear();
  return engine::dbFvarying_bytes(field.varying, field.width_value(), field.length_bit >= 0, bytes.toStdString(),
                                  stored);
}

void SetBit(QByteArray* flags, int bit, bool on) {
  if (bit < 0 || bit / 8 >= flags->size()) return;
  const auto mask = static_cast<char>(1 << (bit % 8));
  (*flags)[bit / 8] = static_cast<char>(on ? (*flags)[bit / 8] | mask : (*flags)[bit / 8] & ~mask);
}

}  // namespace

QByteArray VaryingStored(const CFieldInfo& field) {
  std::string stored;
  Padded(field, &stored);
  return QByteArray(stored.data(), static_cast<qsizetype>(stored.size()));
}

bool VaryingShort(const CFieldInfo& field) {
  std::string stored;
  return Padded(field, &stored);
}

QByteArray NullFlagsStored(const QByteArray& stored, int length, const CFieldList& fields) {
  QByteArray out = stored.size() == length ? stored : QByteArray(length, '\0');
  for (const CFieldInfo& f : fields) {
    if (f.varying) SetBit(&out, f.length_bit, !f.null && VaryingShort(f));
    SetBit(&out, f.null_bit, f.null);
  }
  return out;
}

const char* FormWriteRefusal(const engine::DBDDATA* table) {
  if (table->read_only) return table->read_only;
  const bool dbase7 = table->format.dialect == engine::DbfDialect::dbase7;
  for (int i = 0; i < table->field_count; ++i) {
    const engine::DBFFIELD* f = &table->fields[i];
    // _NullFlags is kept with the null bits and the V and Q length bits of
    // the fields the form edits.
    const bool edited = f->type == '0' ? table->format.dialect == engine::DbfDialect::visual_foxpro
                        // A varchar without its length bit (no _NullFlags) is
                        // no table the program that makes them writes.
                        : f->type == 'V' || f->type == 'Q' ? f->length_bit >= 0
                        : engine::dbDtype_read_only(f->type)
                            ? IsEditedBinary(static_cast<char>(f->type), dbase7) &&
                                  f->length == BinaryLength(static_cast<char>(f->type))
                            // A text memo's binary block number is the
                            // engine's memo write; G and P are not text.
                            : f->type == 'M' || !engine::dbMbinary_pointer(f);
    if (!edited) return "it has field types Zephol reads but does not write";
  }
  return nullptr;
}

}  // namespace zephol::app
