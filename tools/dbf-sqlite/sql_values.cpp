#include "tools/dbf-sqlite/sql_values.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/codepage.h"

#ifndef SQLITE_CORE
SQLITE_EXTENSION_INIT3
#endif

namespace zephol::dbfsql {

namespace {

using engine::DBFFIELD;

std::string text_of(sqlite3_value* value) {
  const unsigned char* text = sqlite3_value_text(value);
  return text ? std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_value_bytes(value))) : "";
}

// StoredValue names the field before the reason.
bool refuse(const DBFFIELD&, const std::string& why, std::string* error) {
  *error = why;
  return false;
}

// UTF-8 as the table's bytes; a character its code page lacks is refused
// (naming it and the code page), never stored as '?'.
bool table_text(const DBFFIELD& field, engine::DBUCODEPAGE* codepage, const std::string& utf8, std::string* out,
                std::string* error) {
  std::string refused;
  if (!engine::dbUcodepage_bytes(codepage, utf8.data(), utf8.size(), out, &refused))
    return refuse(field, refused, error);
  return true;
}

// The field's width counts the stored bytes (two for a double-byte character).
bool character(const DBFFIELD& field, engine::DBUCODEPAGE* codepage, sqlite3_value* value, std::string* out,
               std::string* error) {
  std::string utf8 = text_of(value);
  if (!table_text(field, codepage, utf8, out, error)) return false;
  if (out->size() > field.length)
    return refuse(field, engine::dbUcodepage_too_wide(codepage, utf8, out->size(), field.length), error);
  out->resize(field.length, ' ');
  return true;
}

// A number right-aligned in the field's width with its decimals, rounded to
// them as a REPLACE of the value would be; a value whose integer part does
// not fit is refused.
bool number(const DBFFIELD& field, sqlite3_value* value, std::string* out, std::string* error) {
  char buf[400];
  int type = sqlite3_value_type(value);
  if (type == SQLITE_INTEGER && field.decimals == 0) {
    std::snprintf(buf, sizeof buf, "%*lld", static_cast<int>(field.length), sqlite3_value_int64(value));
  } else {
    double v;
    if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) {
      v = sqlite3_value_double(value);
    } else {
      std::string text = text_of(value);
      char* end = nullptr;
      v = std::strtod(text.c_str(), &end);
      while (end && *end == ' ') ++end;
      if (text.empty() || !end || *end) return refuse(field, "'" + text + "' is not a number", error);
    }
    if (!std::isfinite(v)) return refuse(field, "the value is not a finite number", error);
    std::snprintf(buf, sizeof buf, "%*.*f", static_cast<int>(field.length), field.decimals, v);
  }
  if (std::strlen(buf) > field.length)
    return refuse(field, std::string(buf) + " does not fit in " + std::to_string(field.length) + " characters", error);
  *out = buf;
  return true;
}

// A date as YYYY-MM-DD (the columns' own form), a day that exists.
bool date(const DBFFIELD& field, sqlite3_value* value, std::string* out, std::string* error) {
  std::string text = text_of(value);
  bool form = text.size() == 10 && text[4] == '-' && text[7] == '-';
  std::string ccyymmdd = form ? text.substr(0, 4) + text.substr(5, 2) + text.substr(8, 2) : "";
  char back[9] = {};
  if (form && ccyymmdd.find_first_not_of("0123456789") == std::string::npos)
    engine::dbAassign(back, engine::dbAjulian(ccyymmdd.c_str()));
  if (!form || ccyymmdd != back) return refuse(field, "'" + text + "' is not a date (YYYY-MM-DD)", error);
  *out = ccyymmdd;
  return true;
}

bool logical(const DBFFIELD& field, sqlite3_value* value, std::string* out, std::string* error) {
  int type = sqlite3_value_type(value);
  if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) {
    *out = sqlite3_value_double(value) != 0 ? "T" : "F";
    return true;
  }
  std::string text = text_of(value);
  if (text.size() == 1 && std::strchr("TtYy1", text[0])) *out = "T";
  else if (text.size() == 1 && std::strchr("FfNn0", text[0])) *out = "F";
  else if (strcasecmp(text.c_str(), "true") == 0) *out = "T";
  else if (strcasecmp(text.c_str(), "false") == 0) *out = "F";
  else return refuse(field, "'" + text + "' is not a logical value", error);
  return true;
}

bool field_value(const DBFFIELD& field, engine::DBUCODEPAGE* codepage, sqlite3_value* value, std::string* out,
                 std::string* error) {
  if (sqlite3_value_type(value) == SQLITE_NULL) {
    *out = field.type == 'M' ? "" : std::string(field.length, ' ');
    return true;
  }
  if (sqlite3_value_type(value) == SQLITE_BLOB) return refuse(field, "a BLOB cannot be stored in it", error);
  switch (field.type) {
    case 'N':
    case 'F': return number(field, value, out, error);
    case 'D': return date(field, value, out, error);
    case 'L': return logical(field, value, out, error);
    case 'M': return table_text(field, codepage, text_of(value), out, error);
    default: return character(field, codepage, value, out, error);
  }
}

}  // namespace

// A refusal names the field in UTF-8, as SQL names it.
bool StoredValue(const DBFFIELD& field, engine::DBUCODEPAGE* codepage, sqlite3_value* value, std::string* out,
                 std::string* error) {
  if (field_value(field, codepage, value, out, error)) return true;
  *error = "field " + engine::dbUcodepage_utf8(codepage, field.name, std::strlen(field.name)) + ": " + *error;
  return false;
}

}  // namespace zephol::dbfsql
