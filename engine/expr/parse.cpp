// dbEparse: operands, operators and priorities, into postfix code.
#include <cctype>
#include <cstring>

#include <strings.h>

#include "engine/core/field.h"
#include "engine/core/field_value.h"
#include "engine/core/support.h"
#include "engine/core/table.h"
#include "engine/expr/parse.h"

namespace zephol::engine {

namespace {

constexpr int kFieldNameMax = 10;
constexpr int kAliasMax = 10;
// Beyond any binary priority: a prefix .NOT. applies to the one operand
// after it, so `.NOT. A = B` is `(.NOT. A) = B`.
constexpr int kPrefixPriority = 10;

int priority_of(int entry) {
  return entry >= kStackPrefix ? kPrefixPriority : kDbeFunctions[entry].priority;
}

bool is_operator(int entry) { return entry >= 0; }

// Pops one operator into the code.
int pop_operator(DBEPARSE* p) {
  int entry = dbEstack_pop16(&p->ops);
  return dbEemit_row(p, entry >= kStackPrefix ? entry - kStackPrefix : entry);
}

// Opens the text for rewriting: the scanner reads a private copy from now on.
int make_copy(DBEPARSE* p) {
  DBESCAN* s = &p->scan;
  if (s->copy) return 0;
  s->copy = static_cast<char*>(dbUalloc(p->code->config, s->len + 1));
  if (!s->copy) return dbUerror(p->code, e_memory, nullptr), -1;
  std::memcpy(s->copy, s->text, static_cast<size_t>(s->len) + 1);
  s->text = s->copy;
  return 0;
}

// A string constant from `open` (the quote or bracket) to `close`.
int string_constant(DBEPARSE* p, int open, int close) {
  p->scan.pos = close + 1;
  return dbEemit_string(p, p->scan.text + open + 1, static_cast<uint32_t>(close - open - 1));
}

// FoxPro: a string between square brackets. The brackets become quotes in
// the kept source (double quotes, or single ones when the string holds a
// double quote), so the source reads back as the same expression; a string
// holding both quote characters keeps its brackets.
int bracket_string(DBEPARSE* p) {
  DBESCAN* s = &p->scan;
  int open = s->pos;
  const void* found = std::memchr(s->text + open + 1, ']', static_cast<size_t>(s->len - open - 1));
  if (!found) return dbEparse_fail(p, e_unterminated);
  int close = static_cast<int>(static_cast<const char*>(found) - s->text);
  auto holds = [&](char c) { return std::memchr(s->text + open + 1, c, static_cast<size_t>(close - open - 1)); };
  char quote = !holds('"') ? '"' : (!holds('\'') ? '\'' : '\0');
  if (quote) {
    if (make_copy(p) != 0) return -1;
    s->copy[open] = quote;
    s->copy[close] = quote;
  }
  return string_constant(p, open, close);
}

// The operand row of a field type; -1 for a type no expression can use.
int field_row(const DBFFIELD* field) {
  switch (field->type) {
    case 'C':
    case 'M':
      return kRowCharField;
    case 'L':
      return kRowLogicalField;
    case 'D':
      return kRowDateTextField;
    case 'N':
    case 'F':
      return kRowNumTextField;
    default:
      // Values stored in binary form (I, +, B, O, Y, T, @) are numbers.
      return dbFis_binary_number(field) ? kRowNumberField : -1;
  }
}

// The field a name longer than ten characters names, or null: a dBASE 7
// field of that whole name (any letter case), else the field whose stored
// name is its first ten characters. Tables that belong to a database keep
// their fields' full names there, and their index expressions use them;
// the table itself holds each name cut to ten characters.
DBFFIELD* field_of_long_name(DBDDATA* table, const char* name, int length) {
  if (length <= kFieldNameMax) return nullptr;
  for (int i = 0; i < table->field_count; ++i) {
    const char* stored = table->fields[i].name;
    if (std::strlen(stored) == static_cast<size_t>(length) && strncasecmp(stored, name, static_cast<size_t>(length)) == 0)
      return &table->fields[i];
  }
  char cut[kFieldNameMax + 1];
  for (int i = 0; i < kFieldNameMax; ++i) cut[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
  cut[kFieldNameMax] = '\0';
  for (int i = 0; i < table->field_count; ++i)
    if (std::strcmp(table->fields[i].name, cut) == 0) return &table->fields[i];
  return nullptr;
}

// A field of `table` whose name starts at `start`.
int field_operand(DBEPARSE* p, DBDDATA* table, int start, int length) {
  DBFFIELD* field = field_of_long_name(table, p->scan.text + start, length);
  if (!field) {
    if (length < 1 || length > kFieldNameMax) return dbEparse_fail(p, e_not_value);
    char name[kFieldNameMax + 1];
    std::memcpy(name, p->scan.text + start, static_cast<size_t>(length));
    name[length] = '\0';
    // An unknown name is reported there when field_name_error is set.
    field = dbDfield(table, name);
    if (!field) return -1;
  }
  int row = field_row(field);
  if (row < 0) return dbUerror(p->code, e_field_type, field->name, p->text, nullptr), -1;
  return dbEemit_field(p, row, field);
}

// A name: a function call, an alias with its field, or a field.
int name_operand(DBEPARSE* p) {
  DBESCAN* s = &p->scan;
  int start = s->pos;
  int length = dbEscan_name(s);
  dbEscan_skip_blanks(s);
  if (dbEscan_char(s) == '(') return dbEfunction_call(p, start, length);
  if (dbEscan_char(s) == '-' && dbEscan_at(s, s->pos + 1) == '>') {
    char alias[kAliasMax + 1];
    int n = length < kAliasMax ? length : kAliasMax;
    std::memcpy(alias, s->text + start, static_cast<size_t>(n));
    alias[n] = '\0';
    dbUupper(alias);
    // FIELD-> (and _FIELD->) names a field of the expression's own table.
    const bool own = std::strcmp(alias, "FIELD") == 0 || std::strcmp(alias, "_FIELD") == 0;
    DBDDATA* table = own ? p->data : dbDdata(p->code, alias);
    if (!table) return dbUerror(p->code, e_data_name, alias, p->text, nullptr), -1;
    s->pos += 2;
    int field_start = s->pos;
    return field_operand(p, table, field_start, dbEscan_name(s));
  }
  return field_operand(p, p->data, start, length);
}

// The constant rows .TRUE. .T. .FALSE. .F. and .NOT., tried in that order.
int dot_row(const DBESCAN* s) {
  for (int row = kRowFirstPrefix; row <= kRowNot; ++row)
    if (dbEscan_match(s, kDbeFunctions[row].name, kDbeFunctions[row].name_len)) return row;
  return -1;
}

bool digit(char c) { return c >= '0' && c <= '9'; }

int operand(DBEPARSE* p) {
  DBESCAN* s = &p->scan;
  const bool foxpro = p->config == Config::foxpro;
  for (;;) {
    dbEscan_skip_spaces(s);
    char c = dbEscan_char(s);
    if (c == '(') {
      ++s->pos;
      if (dbEstack_push16(&p->ops, kStackGroup) != 0 || dbEcompile(p) != 0) return -1;
      dbEscan_skip_blanks(s);
      if (dbEscan_char(s) != ')') return dbEparse_fail(p, e_right_bracket);
      ++s->pos;
      dbEstack_pop16(&p->ops);
      return 0;
    }
    int prefix = -1;
    if (c == '.') {
      int row = dot_row(s);
      if (row >= 0) {
        s->pos += kDbeFunctions[row].name_len;
        if (row != kRowNot) return dbEemit_row(p, row);
        prefix = row;
      }
    } else if (c == '!' && foxpro) {
      ++s->pos;
      prefix = kRowBang;
    }
    if (prefix >= 0) {
      // Written after the operand that follows, before any binary operator.
      if (dbEstack_push16(&p->ops, static_cast<int16_t>(prefix + kStackPrefix)) != 0) return -1;
      continue;
    }
    if (digit(c) || c == '-' || c == '+' || c == '.') return dbEemit_number(p, dbEscan_number(s));
    if (c == '[' && foxpro) return bracket_string(p);
    if (c == '"' || c == '\'') {
      int close = dbEscan_string_end(s);
      if (close < 0) return dbEparse_fail(p, e_unterminated);
      return string_constant(p, s->pos, close);
    }
    if (dbEname_char(c)) return name_operand(p);
    return dbEparse_fail(p, e_not_value);
  }
}

// The binary operator at the position: its row, 0 at the end of the
// (sub-)expression, -1 after a reported failure.
int binary_operator(DBEPARSE* p) {
  DBESCAN* s = &p->scan;
  dbEscan_skip_blanks(s);
  char c = dbEscan_char(s);
  if (c == '\0' || c == ')' || c == ',') return 0;
  for (int row = kRowFirstBinary; row < kRowFirstFunction; ++row) {
    const DBEFUNC* f = &kDbeFunctions[row];
    if (dbEscan_match(s, f->name, f->name_len)) {
      s->pos += f->name_len;
      return row;
    }
  }
  return dbEparse_fail(p, e_not_operator);
}

DBEEXPR* build(DBEPARSE* p, int16_t type) {
  auto code_length = p->out.used;
  auto source_length = static_cast<uint32_t>(p->scan.len);
  long size = static_cast<long>(sizeof(DBEEXPR) + code_length + source_length + 1);
  auto* block = static_cast<char*>(dbUalloc(p->code->config, size));
  if (!block) return dbUerror(p->code, e_memory, p->text, nullptr), nullptr;
  auto* expr = reinterpret_cast<DBEEXPR*>(block);
  std::memset(expr, 0, sizeof *expr);
  expr->code = reinterpret_cast<uint8_t*>(block + sizeof(DBEEXPR));
  expr->source = block + sizeof(DBEEXPR) + code_length;
  std::memcpy(expr->code, p->out.buffer, code_length);
  std::memcpy(expr->source, p->scan.text, source_length);
  expr->source[source_length] = '\0';
  expr->data = p->data;
  expr->type = type;
  expr->result_type = type;
  expr->code_length = code_length;
  expr->config = p->config;
  return expr;
}

// Positions are int: a longer text is refused as memory the parse cannot
// have (an index stores at most 220 characters).
constexpr size_t kTextMax = 0x40000000;

}  // namespace

int dbEparse_fail(DBEPARSE* p, int error) {
  dbUerror(p->code, error, p->text, nullptr);
  return -1;
}

int dbEcompile(DBEPARSE* p) {
  for (;;) {
    if (operand(p) != 0) return -1;
    int op = binary_operator(p);
    if (op < 0) return -1;
    if (op == 0) {
      while (is_operator(dbEstack_top16(&p->ops)))
        if (pop_operator(p) != 0) return -1;
      return 0;
    }
    while (is_operator(dbEstack_top16(&p->ops)) && priority_of(dbEstack_top16(&p->ops)) >= priority_of(op))
      if (pop_operator(p) != 0) return -1;
    if (dbEstack_push16(&p->ops, static_cast<int16_t>(op)) != 0) return -1;
  }
}

DBEEXPR* dbEparse(DBDDATA* data, const char* text) { return dbEparse_as(data, text, data->code->config); }

DBEEXPR* dbEparse_as(DBDDATA* data, const char* text, Config config) {
  DBCCODE* code = data->code;
  if (code->error_code < 0) return nullptr;
  DBEPARSE p;
  size_t len = std::strlen(text);
  p.scan = DBESCAN{text, nullptr, 0, static_cast<int>(len < kTextMax ? len : kTextMax)};
  p.ops = DBESTACK{p.ops_buffer, 0, kOperatorStackBytes, nullptr, code};
  DBESCRATCH* scratch = dbEscratch(code->config);
  p.out = DBESTACK{scratch->buffer, 0, scratch->size, scratch, code};
  p.data = data;
  p.code = code;
  p.text = text;
  p.config = config;

  DBEEXPR* expr = nullptr;
  int16_t type = 0;
  int rc = len > kTextMax ? dbEparse_fail(&p, e_memory) : dbEcompile(&p);
  if (rc == 0 && p.ops.used != 0) rc = dbEparse_fail(&p, e_complete);
  if (rc == 0) rc = dbEemit_row(&p, kRowEnd);
  if (rc == 0) rc = dbEtype_check(&p, &type);
  if (rc == 0) expr = build(&p, type);
  if (p.scan.copy) dbUfree(code->config, p.scan.copy);
  return expr;
}

void dbEfree(DBEEXPR* expr) {
  if (!expr) return;
  dbUfree(expr->data->code->config, expr);
}

}  // namespace zephol::engine

namespace zephol::engine {

DBEEXPR* dbEunusable(DBDDATA* data, const char* text, int16_t type, Config config) {
  const int16_t code[2] = {kRowMissing, kRowEnd};
  size_t source_length = std::strlen(text);
  long size = static_cast<long>(sizeof(DBEEXPR) + sizeof code + source_length + 1);
  auto* block = static_cast<char*>(dbUalloc(data->code->config, size));
  if (!block) return dbUerror(data->code, e_memory, text, nullptr), nullptr;
  auto* expr = reinterpret_cast<DBEEXPR*>(block);
  std::memset(expr, 0, sizeof *expr);
  expr->code = reinterpret_cast<uint8_t*>(block + sizeof(DBEEXPR));
  expr->source = block + sizeof(DBEEXPR) + sizeof code;
  std::memcpy(expr->code, code, sizeof code);
  std::memcpy(expr->source, text, source_length + 1);
  expr->data = data;
  expr->type = type;
  expr->result_type = type;
  expr->code_length = sizeof code;
  expr->config = config;
  return expr;
}

bool dbEis_unusable(const DBEEXPR* expr) {
  int16_t row;
  std::memcpy(&row, expr->code, sizeof row);
  return row == kRowMissing;
}

}  // namespace zephol::engine
