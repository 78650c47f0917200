// The fields a compiled expression reads, found by walking its code.
#include <cstring>

#include "engine/core/field_value.h"
#include "engine/expr/expr.h"
#include "engine/expr/functions.h"

namespace zephol::engine {

namespace {

// Whether `test` holds for a field operand of the code.
template <typename Test>
bool any_field(const DBEEXPR* expr, Test test) {
  const uint8_t* pc = expr->code;
  for (;;) {
    int16_t row;
    std::memcpy(&row, pc, sizeof row);
    pc += sizeof row;
    if (row == kRowEnd) return false;
    if (row >= kRowOperands) continue;  // operators and functions carry no data
    if (row == kRowString) {
      uint32_t length;
      std::memcpy(&length, pc, sizeof length);
      pc += sizeof length + length;
    } else if (row == kRowNumber) {
      pc += sizeof(double);
    } else {
      DBFFIELD* field;
      std::memcpy(&field, pc, sizeof field);
      pc += sizeof field;
      if (test(field)) return true;
    }
  }
}

}  // namespace

bool dbEreads_nullable(const DBEEXPR* expr) {
  return any_field(expr, [](const DBFFIELD* f) { return f->null_bit >= 0; });
}

bool dbEreads_null(const DBEEXPR* expr, const char* record) {
  return any_field(expr,
                   [&](const DBFFIELD* f) { return f->data == expr->data ? dbFis_null_in(f, record) : dbFis_null(f); });
}

}  // namespace zephol::engine
