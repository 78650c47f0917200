// Columns of a DBF table on the server and its records as COPY text.
#include "tools/pg-export/pg_schema.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/codepage.h"
#include "engine/core/field.h"
#include "engine/core/field_value.h"
#include "engine/core/memo.h"

namespace zephol::pgexport {

using engine::DBDDATA;
using engine::DBFFIELD;
using engine::DBUCODEPAGE;

std::string quote_identifier(const std::string& name) {
  std::string out = "\"";
  for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

std::string quote_literal(const std::string& text) {
  bool backslash = text.find('\\') != std::string::npos;
  std::string out = backslash ? "E'" : "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    if (c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

std::string qualified_name(const std::string& schema, const std::string& table) {
  return schema.empty() ? quote_identifier(table) : quote_identifier(schema) + "." + quote_identifier(table);
}

std::string type_sql(const Column& column) {
  switch (column.type) {
    case ColumnType::varchar: return "varchar(" + std::to_string(column.width) + ")";
    case ColumnType::integer: return "integer";
    case ColumnType::bigint: return "bigint";
    case ColumnType::numeric:
      if (column.decimals < 0) return "numeric";
      return "numeric(" + std::to_string(column.width) + "," + std::to_string(column.decimals) + ")";
    case ColumnType::float8: return "double precision";
    case ColumnType::date: return "date";
    case ColumnType::boolean: return "boolean";
    case ColumnType::text: return "text";
    case ColumnType::timestamp: return "timestamp";
    case ColumnType::bytea: return "bytea";
  }
  return "text";
}

namespace {

// A field's name as UTF-8.
std::string field_name(DBUCODEPAGE* codepage, const DBFFIELD& f) {
  return engine::dbUcodepage_utf8(codepage, f.name, std::strlen(f.name));
}

std::string lower_name(DBUCODEPAGE* codepage, const DBFFIELD& f) {
  std::string out = field_name(codepage, f);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The column of a field of the binary types; false for a type that has none.
bool binary_field_column(const DBFFIELD& f, Column* column) {
  if (engine::dbFbinary(&f)) {
    column->type = ColumnType::bytea;
    return true;
  }
  switch (f.type) {
    case 'I':
    case '+': column->type = ColumnType::integer; return true;
    case 'B':
    case 'O': column->type = ColumnType::float8; return true;
    case 'Y':
      column->type = ColumnType::numeric;
      column->width = 19;
      column->decimals = 4;
      return true;
    case 'T':
    case '@': column->type = ColumnType::timestamp; return true;
    case 'V':
      column->type = ColumnType::varchar;
      column->width = f.length > 0 ? f.length : 1;
      return true;
    default: return false;
  }
}

// The column of a field; false for a type that has none.
bool field_column(DBUCODEPAGE* codepage, const DBFFIELD& f, int number, Column* column) {
  *column = Column{lower_name(codepage, f), ColumnType::text, 0, 0, number};
  switch (f.type) {
    case 'C':
      column->type = ColumnType::varchar;
      column->width = f.length > 0 ? f.length : 1;
      return true;
    case 'N':
      // Nine digits always fit a 32-bit integer, eighteen a 64-bit one.
      if (f.decimals == 0 && f.length <= 9) column->type = ColumnType::integer;
      else if (f.decimals == 0 && f.length <= 18) column->type = ColumnType::bigint;
      else {
        column->type = ColumnType::numeric;
        bool sound = f.length >= 1 && f.length <= 1000 && f.decimals >= 0 && f.decimals < f.length;
        column->width = sound ? f.length : 0;
        column->decimals = sound ? f.decimals : -1;
      }
      return true;
    case 'F': column->type = ColumnType::float8; return true;
    case 'D': column->type = ColumnType::date; return true;
    case 'L': column->type = ColumnType::boolean; return true;
    case 'M': column->type = ColumnType::text; return true;
    default: return binary_field_column(f, column);
  }
}

// A name for one of the export's own columns that no field has.
std::string free_name(const std::vector<Column>& columns, std::string name) {
  for (bool taken = true; taken;) {
    taken = false;
    for (const Column& c : columns) taken |= c.name == name;
    if (taken) name += "_";
  }
  return name;
}

}  // namespace

bool table_shape(const DBDDATA* data, DBUCODEPAGE* codepage, bool keep_deleted, TableShape* shape, std::string* error) {
  std::vector<Column> fields;
  for (int i = 0; i < data->field_count; ++i) {
    Column column;
    const DBFFIELD& f = data->fields[i];
    if (&data->fields[i] == data->null_flags) continue;  // its bits make fields NULL
    if (!field_column(codepage, f, i, &column)) {
      *error = "field " + field_name(codepage, f) + " has type " + static_cast<char>(f.type) + ", which has no column";
      return false;
    }
    // Two fields of one name (other programs write such tables): the later one gets a number.
    std::string base = column.name;
    for (int n = 2; std::any_of(fields.begin(), fields.end(), [&](const Column& c) { return c.name == column.name; }); ++n)
      column.name = base + "_" + std::to_string(n);
    fields.push_back(column);
  }
  shape->deleted = keep_deleted;
  shape->recno = free_name(fields, "recno");
  shape->deleted_name = free_name(fields, "deleted");
  shape->columns.clear();
  shape->columns.push_back(Column{shape->recno, ColumnType::integer, 0, 0, -1});
  if (keep_deleted) shape->columns.push_back(Column{shape->deleted_name, ColumnType::boolean, 0, 0, -1});
  shape->columns.insert(shape->columns.end(), fields.begin(), fields.end());
  return true;
}

std::string create_table_sql(const std::string& qualified, const TableShape& shape) {
  std::string sql = "CREATE TABLE " + qualified + " (\n";
  for (const Column& c : shape.columns) {
    sql += "  " + quote_identifier(c.name) + " " + type_sql(c);
    if (c.field < 0 && c.name == shape.recno) sql += " NOT NULL PRIMARY KEY";
    if (c.field < 0 && c.name != shape.recno) sql += " NOT NULL";
    sql += ",\n";
  }
  sql.erase(sql.size() - 2);
  return sql + "\n);\n";
}

std::string column_list(const TableShape& shape) {
  std::string list = "(";
  for (const Column& c : shape.columns) list += (list.size() > 1 ? ", " : "") + quote_identifier(c.name);
  return list + ")";
}

void append_copy_escaped(std::string* out, const std::string& text) {
  for (char c : text) {
    switch (c) {
      case '\\': *out += "\\\\"; break;
      case '\t': *out += "\\t"; break;
      case '\n': *out += "\\n"; break;
      case '\r': *out += "\\r"; break;
      default: *out += c;
    }
  }
}

namespace {

// A decimal number as the server prints it back: no leading zeros or '+',
// no sign on zero, the fraction padded to `decimals` places (kept as written
// when decimals is -1); an exponent (1.5e+001, which other programs write)
// moves the point. False when `text` is no decimal number or has more
// decimals than `decimals`.
bool decimal_text(const std::string& text, int decimals, std::string* out) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  std::string whole, fraction;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) whole += text[i++];
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) fraction += text[i++];
  }
  if (whole.empty() && fraction.empty()) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    char* end = nullptr;
    long shift = std::strtol(text.c_str() + i + 1, &end, 10);
    if (end == text.c_str() + i + 1 || *end || shift > 1000 || shift < -1000) return false;
    i = text.size();
    std::string digits = whole + fraction;
    long point = static_cast<long>(whole.size()) + shift;
    if (point < 0) digits.insert(0, static_cast<size_t>(-point), '0'), point = 0;
    if (point > static_cast<long>(digits.size())) digits.append(static_cast<size_t>(point) - digits.size(), '0');
    whole = digits.substr(0, static_cast<size_t>(point));
    fraction = digits.substr(static_cast<size_t>(point));
  }
  if (i != text.size()) return false;
  if (decimals >= 0) {
    // Zeros past the column's scale change nothing; any other digit would be rounded away.
    while (static_cast<int>(fraction.size()) > decimals && fraction.back() == '0') fraction.pop_back();
    if (static_cast<int>(fraction.size()) > decimals) return false;
    fraction.resize(static_cast<size_t>(decimals), '0');
  }
  size_t first = whole.find_first_not_of('0');
  whole = first == std::string::npos ? "0" : whole.substr(first);
  bool zero = whole == "0" && fraction.find_first_not_of('0') == std::string::npos;
  *out = (negative && !zero ? "-" : "") + whole + (fraction.empty() ? "" : "." + fraction);
  return true;
}

// A float as text: as stored for COPY; as the server prints a double with
// extra_float_digits 0 ("%.15g") for comparing.
bool float_text(const std::string& text, ValueForm form, std::string* out) {
  char* end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  if (text.empty() || !end || *end) return false;
  // A double's bytes may hold a NaN or an infinity: the server's names.
  if (!std::isfinite(value)) {
    *out = std::isnan(value) ? "NaN" : value < 0 ? "-Infinity" : "Infinity";
    return true;
  }
  if (form == ValueForm::copy) {
    *out = text;
    return true;
  }
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.15g", value);
  *out = buffer;
  return true;
}

// Bytes as bytea's text: \x and two hex digits each.
std::string bytea_text(const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "\\x";
  for (unsigned char b : bytes) out += {kHex[b >> 4], kHex[b & 15]};
  return out;
}

// A date-time (CCYY-MM-DDTHH:MM:SS[.mmm]) as the server prints a
// timestamp: a blank for the T, no trailing zeros in the fraction.
std::string timestamp_text(std::string t) {
  if (t.size() > 10 && t[10] == 'T') t[10] = ' ';
  if (t.find('.') != std::string::npos) {
    while (t.back() == '0') t.pop_back();
    if (t.back() == '.') t.pop_back();
  }
  return t;
}

// The bytes of a binary memo (picture, object, blob); NULL for none.
bool binary_memo(DBFFIELD* f, std::string* out, bool* null, std::string* problem) {
  const long block = engine::dbMfield_block(f);
  if (block <= 0) return *null = true, true;
  char* buffer = nullptr;
  unsigned size = 0;
  const int rc = engine::dbMfile_read(&f->data->memo, block, &buffer, &size);
  if (rc == 0) *out = bytea_text(std::string(buffer, size));
  engine::dbMtext_free(buffer);
  if (rc == 5) *problem = "the memo file is missing";
  else if (rc != 0) *problem = "the memo cannot be read";
  return rc == 0;
}

// A value of the binary types, from the engine's one decoding of them.
bool binary_field_value(DBFFIELD* f, DBUCODEPAGE* codepage, const Column& column, ValueForm form, std::string* out,
                        bool* null, std::string* problem) {
  using engine::FieldKind;
  std::string value;
  const FieldKind kind = engine::dbFvalue(f, &value);
  switch (kind) {
    case FieldKind::empty:
    case FieldKind::null: return *null = true, true;
    case FieldKind::memo: return binary_memo(f, out, null, problem);
    case FieldKind::binary:
      if (column.type != ColumnType::bytea) break;
      *out = bytea_text(value);
      return true;
    case FieldKind::integer:
    case FieldKind::number: {
      const int decimals = column.type == ColumnType::numeric ? column.decimals : 0;
      if (column.type == ColumnType::float8 ? float_text(value, form, out) : decimal_text(value, decimals, out))
        return true;
      break;
    }
    case FieldKind::datetime:
      *out = form == ValueForm::copy ? value : timestamp_text(value);
      return true;
    case FieldKind::text: *out = engine::dbUcodepage_utf8(codepage, value.data(), value.size()); return true;
    default: break;
  }
  *problem = "its bytes hold no value of its type";
  return false;
}

// Whether the field is of the types every dialect has (C, N, F, D, L, M).
bool classic_field(const DBFFIELD* f) {
  return !engine::dbFbinary(f) && (f->type == 'C' || f->type == 'N' || f->type == 'F' || f->type == 'D' ||
                                   f->type == 'L' || f->type == 'M');
}

// The value of one field, false with *problem when it cannot be carried
// over; *null for a blank number, date or logical, and for a field whose
// _NullFlags bit is set.
bool field_value(DBFFIELD* f, DBUCODEPAGE* codepage, const Column& column, ValueForm form, std::string* out,
                 bool* null, std::string* problem) {
  const char* p = engine::dbFptr(f);
  *null = false;
  if (!classic_field(f)) return binary_field_value(f, codepage, column, form, out, null, problem);
  if (f->null_bit >= 0 && engine::dbFvalue(f, out) == engine::FieldKind::null) return *null = true, true;
  switch (column.type) {
    case ColumnType::integer:
    case ColumnType::bigint:
    case ColumnType::numeric: {
      std::string t = engine::dbFtrimmed(p, f->length, true);
      if (t.empty()) return *null = true, true;
      int decimals = column.type == ColumnType::numeric ? column.decimals : 0;
      if (decimal_text(t, decimals, out)) return true;
      *problem = "'" + t + "' is not a number of " + std::to_string(decimals < 0 ? 0 : decimals) + " decimals";
      return false;
    }
    case ColumnType::float8: {
      std::string t = engine::dbFtrimmed(p, f->length, true);
      if (t.empty()) return *null = true, true;
      if (float_text(t, form, out)) return true;
      *problem = "'" + t + "' is not a number";
      return false;
    }
    case ColumnType::date: {
      std::string t = engine::dbFtrimmed(p, f->length, true);
      if (t.empty()) return *null = true, true;
      if (f->length == 8 && engine::dbAjulian(p) > 0) {
        *out = t.substr(0, 4) + "-" + t.substr(4, 2) + "-" + t.substr(6, 2);
        return true;
      }
      *problem = "'" + engine::dbUcodepage_utf8(codepage, t.data(), t.size()) + "' is not a date";
      return false;
    }
    case ColumnType::boolean: {
      char c = f->length ? p[0] : ' ';
      if (c == ' ' || c == '?') return *null = true, true;
      bool yes = engine::dbFtrue(f) != 0;
      *out = form == ValueForm::copy ? (yes ? "t" : "f") : (yes ? "true" : "false");
      return true;
    }
    case ColumnType::text: {
      int rc = engine::dbMread(f->memo);
      if (rc < 0) return *problem = "the memo cannot be read", false;
      *out = rc == engine::r_not_found ? std::string()
                                       : engine::dbUcodepage_utf8(codepage, f->memo->text, f->memo->length);
      return true;
    }
    case ColumnType::varchar: {
      std::string t = engine::dbFtrimmed(p, f->length, false);
      *out = engine::dbUcodepage_utf8(codepage, t.data(), t.size());
      return true;
    }
    case ColumnType::timestamp:
    case ColumnType::bytea: break;  // only the binary types have them
  }
  return false;
}

}  // namespace

bool append_record_line(DBDDATA* data, DBUCODEPAGE* codepage, const TableShape& shape, long recno, ValueForm form,
                        std::string* out, std::string* error) {
  std::string value;
  bool first = true;
  for (const Column& c : shape.columns) {
    if (!first) *out += '\t';
    first = false;
    if (c.field < 0) {
      if (c.name == shape.recno) *out += std::to_string(recno);
      else *out += data->record[0] != ' ' ? (form == ValueForm::copy ? "t" : "true") : (form == ValueForm::copy ? "f" : "false");
      continue;
    }
    DBFFIELD* f = &data->fields[c.field];
    bool null = false;
    std::string problem;
    if (!field_value(f, codepage, c, form, &value, &null, &problem)) {
      *error = "record " + std::to_string(recno) + ", field " + field_name(codepage, *f) + ": " + problem;
      return false;
    }
    if (null) *out += "\\N";
    else append_copy_escaped(out, value);
  }
  *out += '\n';
  return true;
}

}  // namespace zephol::pgexport
