// dbEkey: an evaluated key turned into the key form of the expression's
// index format (see keyform.h for the byte forms).
#include <cstring>

#include "engine/core/field.h"
#include "engine/core/table.h"
#include "engine/expr/functions.h"

namespace zephol::engine {

namespace {

double number_at(const char* p) {
  double value;
  std::memcpy(&value, p, 8);
  return value;
}

// The field of the operand `row` that starts the expression's code, or
// null; `*next` receives the row after it.
DBFFIELD* first_field(const DBEEXPR* expr, int16_t want, int16_t* next) {
  int16_t row;
  std::memcpy(&row, expr->code, sizeof row);
  if (row != want) return nullptr;
  DBFFIELD* field;
  std::memcpy(&field, expr->code + sizeof row, sizeof field);
  std::memcpy(next, expr->code + sizeof row + sizeof field, sizeof *next);
  return field;
}

// The numeric field a key expression consists of, or null. A numeric
// field's text is a result (type 'n') only when it is the whole expression:
// every operator and function takes it as a number.
DBFFIELD* sole_field(const DBEEXPR* expr) {
  int16_t next;
  return first_field(expr, kRowNumTextField, &next);
}

// The binary field (I, B, Y, T) a key expression consists of, or null: an
// I field keys in the 4-byte integer form other programs write for such
// tags, a T field as a date (its day number and the fraction of the day).
DBFFIELD* sole_binary_field(const DBEEXPR* expr) {
  int16_t next = 0;
  DBFFIELD* field = first_field(expr, kRowNumberField, &next);
  return field && next == kRowEnd ? field : nullptr;
}

// The field's own bytes in `record`: the evaluated text has '.' written at
// the decimal point, which would misread text that is not in the field's form.
const char* field_text(const DBEEXPR* expr, const char* record, const char* evaluated, int length, int* decimals) {
  DBFFIELD* field = sole_field(expr);
  if (!field || field->length != length) {
    *decimals = -1;
    return evaluated;
  }
  *decimals = field->decimals;
  return field->data == expr->data ? record + field->offset : dbFptr(field);
}

// The scratch buffer with room for a key of `length` bytes and its NUL at
// offset 0, the evaluated value kept; null after a reported -920.
char* key_room(DBCCODE* code, uint32_t length) {
  DBESCRATCH* s = dbEscratch(code->config);
  if (dbEscratch_grow(s, code, length + 1, s->size) != 0) return nullptr;
  return s->buffer;
}

// CDX: numbers and dates become 8-byte sortable doubles.
int foxpro_key(DBEEXPR* expr, const char* record, char* key, int length) {
  DBCCODE* code = expr->data->code;
  double value;
  switch (expr->type) {
    case kTypeNumber: {
      value = number_at(key);
      const DBFFIELD* binary = sole_binary_field(expr);
      if (binary && binary->type == 'I') {
        key = key_room(code, 4);
        if (!key) return -1;
        dbEkey_integer(static_cast<int32_t>(value), reinterpret_cast<uint8_t*>(key));
        key[4] = '\0';
        expr->type = kKeyInteger;
        return 4;
      }
      expr->type = binary && binary->type == 'T' ? kKeyDate : kKeyNumber;
      break;
    }
    case kTypeNumText: {
      int decimals;
      const char* text = field_text(expr, record, key, length, &decimals);
      value = dbCatof(text, length < 49 ? length : 49);
      expr->type = kKeyNumber;
      break;
    }
    case kTypeDateText: {
      // The text of a damaged D field may be shorter than 8 bytes.
      char date[8];
      std::memset(date, ' ', sizeof date);
      std::memcpy(date, key, length < 8 ? static_cast<size_t>(length) : sizeof date);
      value = static_cast<double>(dbAjulian(date));
      expr->type = kKeyDate;
      break;
    }
    case kTypeDate:  // a computed date is keyed as a date field is
      value = number_at(key);
      expr->type = kKeyDate;
      break;
    case kTypeLogical:  // the letter other programs key a logical value by
      key[0] = key[0] ? 'T' : 'F';
      return 1;
    default:
      return length;
  }
  key = key_room(code, 8);
  if (!key) return -1;
  dbEkey_sortable(value, reinterpret_cast<uint8_t*>(key));
  key[8] = '\0';
  return 8;
}

// NTX: numbers become numeric key text, date values CCYYMMDD text.
int clipper_key(DBEEXPR* expr, const char* record, char* key, int length) {
  DBCCODE* code = expr->data->code;
  switch (expr->type) {
    case kTypeNumText: {
      int decimals;
      const char* text = field_text(expr, record, key, length, &decimals);
      if (decimals < 0) dbEkey_numeric_text(key, length);
      else dbEkey_field_text(text, length, decimals, key);
      expr->type = kKeyNumText;
      return length;
    }
    case kTypeDate:
      dbEdate_text(number_at(key), key);
      key[8] = '\0';
      expr->type = kTypeDateText;
      return 8;
    case kTypeNumber: {
      // The index's own width and decimals when it has fixed them; else a
      // number with a width of its own keeps it, a computed one has the
      // numeric width and the point and decimals after it.
      int decimals = expr->decimals > 0 ? expr->decimals : 0;
      int width = expr->width > 0 ? expr->width : code->numeric_width + (decimals > 0 ? decimals + 1 : 0);
      if (expr->key_width > 0) {
        width = expr->key_width;
        decimals = expr->key_decimals;
      }
      double value = number_at(key);
      if (width < 1 || width > kNumberTextMax || decimals >= width)
        return dbUerror(code, e_info, "Evaluating Tag Expression", nullptr), -1;
      key = key_room(code, static_cast<uint32_t>(width));
      if (!key) return -1;
      dbEkey_number_text(value, key, width, decimals);
      key[width] = '\0';
      expr->type = kKeyNumText;
      return width;
    }
    default:
      return length;
  }
}

}  // namespace

int dbEkey(DBEEXPR* expr, char** result) { return dbEkey_record(expr, expr->data->record, result); }

int dbEkey_record(DBEEXPR* expr, const char* record, char** result) {
  int length = dbEvary_record(expr, record, result);
  if (length < 0) return -1;
  DBCCODE* code = expr->data->code;
  length = expr->config == Config::foxpro ? foxpro_key(expr, record, *result, length)
                                          : clipper_key(expr, record, *result, length);
  if (length < 0) return -1;
  *result = dbEscratch(code->config)->buffer;
  return length;
}

int dbEkey_blank(DBEEXPR* expr, char** result) {
  DBDDATA* data = expr->data;
  DBCCODE* code = data->code;
  if (code->error_code < 0) return -1;
  long size = static_cast<long>(data->record_length) + 1;
  auto* blank = static_cast<char*>(dbUalloc(code->config, size));
  if (!blank) return dbUerror(code, e_memory, nullptr), -1;
  std::memset(blank, ' ', static_cast<size_t>(size));
  blank[size - 1] = '\0';
  int length = dbEkey_record(expr, blank, result);
  dbUfree(code->config, blank);
  return length;
}

}  // namespace zephol::engine
