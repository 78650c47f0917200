// dbEtype_check: operand types through the code, overload resolution, and
// the conversion of field operands where a value is wanted.
#include <cstring>

#include "engine/expr/parse.h"

namespace zephol::engine {

namespace {

struct Pending {
  uint32_t at;   // position of the value's row in the code
  int16_t type;  // its type
};

int16_t row_at(const char* code, uint32_t at) {
  int16_t row;
  std::memcpy(&row, code + at, 2);
  return row;
}

void set_row(char* code, uint32_t at, int16_t row) { std::memcpy(code + at, &row, 2); }

// Bytes of an operand row with its inline data.
uint32_t operand_size(const char* code, uint32_t at, int row) {
  if (row == kRowNumber) return 2 + 8;
  if (row == kRowString) {
    uint32_t length;
    std::memcpy(&length, code + at + 2, 4);
    return 2 + 4 + length;
  }
  return 2 + sizeof(void*);
}

// A numeric-field or date-field operand where a value is wanted.
bool convertible(int16_t have, int16_t want) {
  return (have == kTypeNumText && want == kTypeNumber) || (have == kTypeDateText && want == kTypeDate);
}

bool fits(const DBEFUNC* f, const Pending* args) {
  for (int i = 0; i < f->num_parms; ++i)
    if (args[i].type != f->parm_types[i] && !convertible(args[i].type, f->parm_types[i])) return false;
  return true;
}

}  // namespace

int dbEtype_check(DBEPARSE* p, int16_t* type) {
  char* code = p->out.buffer;
  const Config config = p->config;
  Pending stack[kCheckEntries];
  int n = 0;
  uint32_t at = 0;
  for (;;) {
    int16_t row = row_at(code, at);
    if (row == kRowEnd) break;
    const DBEFUNC* f = &kDbeFunctions[row];
    int k = f->num_parms;
    if (n < k) dbUsevere(config, e_info, "dbEtype_check() 2", nullptr);
    if (n - k == kCheckEntries) return dbEparse_fail(p, e_overflow);
    if (row < kRowOperands) {
      stack[n++] = Pending{at, f->type};
      at += operand_size(code, at, row);
      continue;
    }
    Pending* args = stack + n - k;
    int chosen = -1;
    for (int r = row; r < kDbeFunctionCount && kDbeFunctions[r].code == f->code && chosen < 0; ++r)
      if (dbErow_exists(r, config) && fits(&kDbeFunctions[r], args)) chosen = r;
    if (chosen < 0) {
      dbUerror(p->code, e_type_sub, "Expression:", p->text, "", "Function:", f->name, nullptr);
      return -1;
    }
    const DBEFUNC* resolved = &kDbeFunctions[chosen];
    for (int i = 0; i < k; ++i) {
      if (!convertible(args[i].type, resolved->parm_types[i])) continue;
      int16_t operand = row_at(code, args[i].at);
      set_row(code, args[i].at, operand == kRowNumTextField ? kRowNumberField : kRowDateField);
    }
    set_row(code, at, static_cast<int16_t>(chosen));
    n -= k;
    stack[n++] = Pending{at, resolved->type};
    at += 2;
  }
  if (n != 1) dbUsevere(config, e_info, "dbEtype_check() 1", nullptr);
  *type = stack[0].type;
  return 0;
}

}  // namespace zephol::engine
