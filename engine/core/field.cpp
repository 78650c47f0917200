// Fields: lookup by name, and reading and writing field values in place in
// the table's record buffer.
//
// A field never reads or writes outside its own `length` bytes, whatever its
// descriptor says: a date field of a damaged table that is not 8 bytes long
// is read blank-padded and written cut.
#include <algorithm>
#include <climits>
#include <cstring>

#include <strings.h>

#include "engine/core/field.h"
#include "engine/core/table.h"

namespace zephol::engine {

namespace {

constexpr int kNameCopyMax = 255;     // characters of a looked-up name that count
constexpr int kIntegerTextMax = 127;  // characters dbFlong reads
constexpr int kDoubleTextMax = 49;    // characters dbFdouble reads
constexpr int kNumberWidthMax = 128;  // widest number text dbCdtodbA5 writes
constexpr int kDateLength = 8;

// The stored date of a D field as exactly 8 characters.
void date_text(DBFFIELD* field, char out[kDateLength]) {
  const char* p = dbFptr(field);
  size_t n = std::min<size_t>(field->length, kDateLength);
  std::memset(out, ' ', kDateLength);
  std::memcpy(out, p, n);
}

// Writes the date of julian day `julian` into a D field.
void assign_date(DBFFIELD* field, long julian) {
  char date[kDateLength];
  dbAassign(date, julian);
  char* p = dbFassign_ptr(field);
  size_t n = std::min<size_t>(field->length, kDateLength);
  std::memcpy(p, date, n);
  if (field->length > n) std::memset(p + n, ' ', field->length - n);
}

}  // namespace

int dbDfield_number(DBDDATA* data, const char* name) {
  if (!data) dbUsevere(Config::clipper, e_parm, "Null Data File Pointer", nullptr);
  if (!name) name = "";
  char wanted[kNameCopyMax + 1];
  size_t n = 0;
  while (n < kNameCopyMax && name[n]) ++n;
  std::memcpy(wanted, name, n);
  while (n > 0 && wanted[n - 1] == ' ') --n;
  wanted[n] = '\0';
  for (size_t i = 0; i < n; ++i)
    if (wanted[i] >= 'a' && wanted[i] <= 'z') wanted[i] = static_cast<char>(wanted[i] - 'a' + 'A');

  // Names are stored upper case, except in dBASE 7 tables.
  if (n < sizeof data->fields[0].name)
    for (int i = 0; i < data->field_count; ++i)
      if (strncasecmp(data->fields[i].name, wanted, sizeof data->fields[i].name) == 0) return i + 1;

  if (data->code && data->code->field_name_error) dbUerror(data->code, e_field_name, name, nullptr);
  return -1;
}

DBFFIELD* dbDfield(DBDDATA* data, const char* name) {
  int n = dbDfield_number(data, name);
  return n > 0 ? &data->fields[n - 1] : nullptr;
}

char* dbFptr(DBFFIELD* field) {
  if (!field || !field->data || !field->data->record)
    dbUsevere(Config::clipper, e_parm, "dbFptr()", nullptr);
  return field->data->record + field->offset;
}

char* dbFassign_ptr(DBFFIELD* field) {
  char* p = dbFptr(field);
  field->data->record_changed = 1;
  return p;
}

long dbFlong(DBFFIELD* field) {
  if (field->type == 'D') {
    char date[kDateLength];
    date_text(field, date);
    return dbAjulian(date);
  }
  return dbCatol(dbFptr(field), std::min<int>(field->length, kIntegerTextMax));
}

double dbFdouble(DBFFIELD* field) {
  if (field->type == 'D') {
    char date[kDateLength];
    date_text(field, date);
    return static_cast<double>(dbAjulian(date));
  }
  return dbCatof(dbFptr(field), std::min<int>(field->length, kDoubleTextMax));
}

int dbFtrue(DBFFIELD* field) {
  const char* p = dbFptr(field);
  if (field->length < 1) return 0;
  return p[0] == 'T' || p[0] == 't' || p[0] == 'Y' || p[0] == 'y';
}

void dbFassign_long(DBFFIELD* field, long value) {
  if (field->type == 'D') return assign_date(field, value);
  if (field->decimals > 0) return dbFassign_double(field, static_cast<double>(value));
  dbUltoa(value, dbFassign_ptr(field), field->length);
}

void dbFassign_double(DBFFIELD* field, double value) {
  if (field->type == 'D') {
    // Truncated to a whole day. Far past the last date, or not a number: a
    // day no date can hold, written as '*'; far before the first: empty.
    long julian = LONG_MAX;
    if (value <= -1e15) julian = -1;
    else if (value < 1e15) julian = static_cast<long>(value);
    return assign_date(field, julian);
  }
  char* p = dbFassign_ptr(field);
  int length = field->length;
  int decimals = field->decimals;
  // Wider than any number text: blanks, then the number in the last positions.
  if (length > kNumberWidthMax) {
    std::memset(p, ' ', static_cast<size_t>(length - kNumberWidthMax));
    p += length - kNumberWidthMax;
    length = kNumberWidthMax;
  }
  // A descriptor whose decimals leave no room for the number (damaged table).
  if (decimals < 0 || decimals >= length) {
    std::memset(p, '*', static_cast<size_t>(length));
    return;
  }
  dbCdtodbA5(value, p, length, decimals);
}

void dbFassign_text(DBFFIELD* field, const char* text, unsigned length) {
  char* p = dbFassign_ptr(field);
  size_t n = text ? std::min<size_t>(length, field->length) : 0;
  std::memcpy(p, text ? text : "", n);
  std::memset(p + n, ' ', field->length - n);
}

}  // namespace zephol::engine
