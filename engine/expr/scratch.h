// The scratch buffer of a configuration (internal to the expression engine).
//
// One per configuration, process-wide: parses build their code in it and
// evaluations keep their values in it. It only grows; `buffer` is aligned to
// 8 bytes so that a double result can be read in place.
#pragma once

#include <cstdint>

#include "engine/core/context.h"

namespace zephol::engine {

struct DBESCRATCH {
  char* raw;        // the allocation (dbUalloc), null before first use
  char* buffer;     // `raw` rounded up to a multiple of 8
  uint32_t size;    // usable bytes at `buffer`
  Config config;    // whose buffer it is
};

DBESCRATCH* dbEscratch(Config config);

// Makes the buffer hold at least `needed` bytes, keeping its first `keep`
// bytes. Returns 0, or -920 (reported through `code`) when it cannot grow;
// the old buffer then stays.
int dbEscratch_grow(DBESCRATCH* scratch, DBCCODE* code, uint32_t needed, uint32_t keep);

}  // namespace zephol::engine
