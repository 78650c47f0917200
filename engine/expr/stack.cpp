// The parser's stacks and its code output.
#include <cstring>

#include "engine/expr/parse.h"

namespace zephol::engine {

namespace {
constexpr uint32_t kStackGrowth = 256;
}

int dbEstack_push(DBESTACK* st, const void* bytes, uint32_t n) {
  while (st->used + n > st->size) {
    if (!st->scratch) return dbUerror(st->code, e_memory, nullptr);
    // The new buffer is the old size + 256; the old one goes.
    if (dbEscratch_grow(st->scratch, st->code, st->size + kStackGrowth, st->used) != 0) return e_memory;
    st->buffer = st->scratch->buffer;
    st->size = st->scratch->size;
  }
  std::memcpy(st->buffer + st->used, bytes, n);
  st->used += n;
  return 0;
}

int dbEstack_push16(DBESTACK* st, int16_t value) { return dbEstack_push(st, &value, 2); }

int dbEstack_top16(const DBESTACK* st) {
  if (st->used < 2) return kStackEmpty;
  int16_t value;
  std::memcpy(&value, st->buffer + st->used - 2, 2);
  return value;
}

int dbEstack_pop16(DBESTACK* st) {
  int value = dbEstack_top16(st);
  if (value != kStackEmpty) st->used -= 2;
  return value;
}

int dbEemit_row(DBEPARSE* p, int row) { return dbEstack_push16(&p->out, static_cast<int16_t>(row)); }

int dbEemit_field(DBEPARSE* p, int row, DBFFIELD* field) {
  if (dbEemit_row(p, row) != 0) return -1;
  return dbEstack_push(&p->out, &field, sizeof field);
}

int dbEemit_string(DBEPARSE* p, const char* bytes, uint32_t length) {
  if (dbEemit_row(p, kRowString) != 0 || dbEstack_push(&p->out, &length, 4) != 0) return -1;
  return dbEstack_push(&p->out, bytes, length);
}

int dbEemit_number(DBEPARSE* p, double value) {
  if (dbEemit_row(p, kRowNumber) != 0) return -1;
  return dbEstack_push(&p->out, &value, 8);
}

}  // namespace zephol::engine
