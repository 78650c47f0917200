// The evaluator: one pass over the compiled code on a record (the table's
// buffer, or a record the caller gives).
//
// The value stack is a fixed array of entries; text values live one after
// another in the configuration's scratch buffer, numbers, dates and logicals
// in the entries. Nothing is allocated once the scratch buffer has reached
// the size the expression needs.
#include <cstring>

#include "engine/core/field.h"
#include "engine/core/field_value.h"
#include "engine/core/table.h"
#include "engine/expr/functions.h"

namespace zephol::engine {

namespace {

template <typename T>
T read_code(const uint8_t* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// Clipper: the decimals an evaluation gives its result.
struct Decimals {
  int16_t saved;  // the context's setting, restored at the end
  bool raised;    // a field with decimals has raised a setting of 0 to 2
};

// Width a binary field's value takes as text: an integer's sign and ten
// digits, the others those of a double.
int16_t binary_width(const DBFFIELD* field) { return field->type == 'I' || field->type == '+' ? 11 : 20; }

// A logical field's byte that means true.
bool is_true(char c) { return c == 'T' || c == 't' || c == 'Y' || c == 'y'; }

// A D field's day number: a damaged field shorter than 8 bytes is read
// blank-padded, never past the record.
double date_value(const char* text, int length) {
  char date[8];
  std::memset(date, ' ', sizeof date);
  std::memcpy(date, text, length < 8 ? static_cast<size_t>(length) : sizeof date);
  return static_cast<double>(dbAjulian(date));
}

// Pushes a field operand: its text, or its value for rows 1, 2 and 4. A
// field of the expression's table is read from the record evaluated, one of
// another table (ALIAS->FIELD) from that table's record buffer.
int push_field(DBEVAL* ev, int row, DBFFIELD* field, Decimals* decimals) {
  DBEENTRY* e = &ev->entry[ev->index];
  const char* text = field->data == ev->expr->data ? ev->record + field->offset : dbFptr(field);
  switch (row) {
    case kRowLogicalField:
      e->number = field->length > 0 && is_true(text[0]) ? 1.0 : 0.0;
      break;
    case kRowDateField:
      e->number = date_value(text, field->length);
      break;
    case kRowNumberField:
      if (dbFis_binary_number(field)) {
        e->number = dbFbinary_number_at(field, text);
        e->width = binary_width(field);
        e->decimals = field->type == 'Y' ? 4 : field->decimals;
        break;
      }
      e->number = dbCatof(text, field->length < 49 ? field->length : 49);
      e->width = static_cast<int16_t>(field->length);
      e->decimals = field->decimals;
      break;
    default: {  // rows 0, 3 and 5: the field's bytes
      char* buffer = dbEval_room(ev, e->offset, field->length);
      if (!buffer) return -1;
      std::memcpy(buffer + e->offset, text, field->length);
      e->length = field->length;
      if (row == kRowNumTextField && field->decimals > 0 && field->decimals < field->length)
        buffer[e->offset + field->length - field->decimals - 1] = '.';
    }
  }
  if (ev->expr->config == Config::clipper) {
    DBCCODE* code = ev->code;
    ev->expr->decimals = field->decimals > 0 ? field->decimals : code->decimals;
    if (field->decimals > 0 && !decimals->raised) {
      decimals->raised = true;
      if (code->decimals == 0) code->decimals = 2;
    }
  }
  return 0;
}

// Writes the result entry 0 as the caller sees it: at the start of the
// scratch buffer, followed by a NUL. Returns its length or -1.
int finish(DBEVAL* ev, char** result) {
  DBEENTRY* e = &ev->entry[0];
  uint32_t length;
  if (dbEis_text(e->type)) {
    length = e->length;  // entry 0 starts at offset 0
  } else {
    length = e->type == kTypeLogical ? (ev->expr->config == Config::foxpro ? 1 : 2) : 8;
  }
  char* buffer = dbEval_room(ev, 0, length);
  if (!buffer) return -1;
  if (e->type == kTypeLogical) {
    if (length == 1) {
      buffer[0] = e->number != 0.0 ? 1 : 0;
    } else {
      int16_t word = e->number != 0.0 ? 1 : 0;
      std::memcpy(buffer, &word, 2);
    }
  } else if (!dbEis_text(e->type)) {
    std::memcpy(buffer, &e->number, 8);
  }
  buffer[length] = '\0';
  ev->expr->type = e->type;
  ev->expr->width = e->type == kTypeNumber ? e->width : 0;
  if (e->type == kTypeNumber && e->decimals >= 0 && ev->expr->config == Config::clipper) ev->expr->decimals = e->decimals;
  *result = buffer;
  return static_cast<int>(length);
}

int run(DBEVAL* ev, char** result, Decimals* decimals) {
  const uint8_t* pc = ev->expr->code;
  for (;;) {
    auto row = read_code<int16_t>(pc);
    pc += 2;
    if (row == kRowEnd) break;
    const DBEFUNC* f = &kDbeFunctions[row];
    int first = ev->index - f->num_parms;
    if (row < kRowOperands || f->num_parms == 0) {
      // A new value: it starts where the one before it ends.
      if (ev->index + 2 >= kEvalEntries)
        return dbUerror(ev->code, e_overflow, ev->expr->source, nullptr), -1;
      DBEENTRY* e = &ev->entry[ev->index];
      e->offset = ev->index > 0 ? dbEentry_end(&ev->entry[ev->index - 1]) : 0;
      e->length = 0;
      e->type = f->type;
      e->width = 0;
      e->decimals = -1;
    } else if (first < 0) {
      return dbUerror(ev->code, e_overflow, ev->expr->source, nullptr), -1;
    }
    if (row < kRowOperands) {
      DBEENTRY* e = &ev->entry[ev->index];
      if (row == kRowString) {
        auto length = read_code<uint32_t>(pc);
        char* buffer = dbEval_room(ev, e->offset, length);
        if (!buffer) return -1;
        std::memcpy(buffer + e->offset, pc + 4, length);
        e->length = length;
        pc += 4 + length;
      } else if (row == kRowNumber) {
        e->number = read_code<double>(pc);
        pc += 8;
      } else {
        if (push_field(ev, row, read_code<DBFFIELD*>(pc), decimals) != 0) return -1;
        pc += sizeof(DBFFIELD*);
      }
      ++ev->index;
      continue;
    }
    ev->index = first;
    ev->width = 0;
    ev->decimals = -1;
    f->function(ev, f);  // reads its arguments' types, then gets the row's
    ev->entry[first].type = f->type;
    ev->entry[first].width = ev->width;
    ev->entry[first].decimals = ev->decimals;
    if (ev->code->error_code < 0) return -1;
    ++ev->index;
  }
  if (ev->index != 1) dbUsevere(ev->code->config, e_info, "dbEvary()", nullptr);
  return finish(ev, result);
}

}  // namespace

char* dbEval_room(DBEVAL* ev, uint32_t offset, uint32_t length) {
  uint64_t needed = static_cast<uint64_t>(offset) + length + 1;
  DBESCRATCH* s = ev->scratch;
  if (needed > s->size) {
    if (needed > 0xFFFFFFFFu) return dbUerror(ev->code, e_memory, nullptr), nullptr;
    if (dbEscratch_grow(s, ev->code, static_cast<uint32_t>(needed), s->size) != 0) return nullptr;
  }
  return s->buffer;
}

int dbEvary(DBEEXPR* expr, char** result) { return dbEvary_record(expr, expr->data->record, result); }

int dbEvary_record(DBEEXPR* expr, const char* record, char** result) {
  DBCCODE* code = expr->data->code;
  if (!record) dbUsevere(code->config, e_parm, "dbEvary()", nullptr);
  if (code->error_code < 0) return -1;
  DBEVAL ev;
  ev.index = 0;
  ev.expr = expr;
  ev.record = record;
  ev.code = code;
  ev.scratch = dbEscratch(code->config);
  Decimals decimals{code->decimals, false};
  int length = run(&ev, result, &decimals);
  code->decimals = decimals.saved;
  return length;
}

int dbEtrue(DBEEXPR* expr) { return dbEtrue_record(expr, expr->data->record); }

int dbEtrue_record(DBEEXPR* expr, const char* record) {
  char* result;
  if (dbEvary_record(expr, record, &result) < 0) return -1;
  if (expr->type != kTypeLogical)
    return dbUerror(expr->data->code, e_result, "dbEtrue()", "Expecting logical result.", nullptr), -1;
  return result[0] != 0 ? 1 : 0;
}

}  // namespace zephol::engine
