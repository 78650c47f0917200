// The per-configuration scratch buffer.
#include "engine/expr/scratch.h"

#include <cstring>

#include "engine/core/support.h"
#include "engine/expr/expr.h"

namespace zephol::engine {

namespace {

// Indexed by Config. Parses and evaluations are single-threaded per
// configuration, so plain process-wide records serve.
DBESCRATCH g_scratch[2] = {
    {nullptr, nullptr, 0, Config::clipper},
    {nullptr, nullptr, 0, Config::foxpro},
};

// Growth steps: small expressions settle after one allocation.
constexpr uint32_t kGrowStep = 256;
constexpr uint32_t kAlign = 8;
// Values are addressed with 32-bit offsets.
constexpr uint32_t kScratchMax = 0x40000000u;

}  // namespace

DBESCRATCH* dbEscratch(Config config) {
  return &g_scratch[config == Config::foxpro ? 1 : 0];
}

int dbEscratch_grow(DBESCRATCH* scratch, DBCCODE* code, uint32_t needed, uint32_t keep) {
  if (needed <= scratch->size) return 0;
  if (needed > kScratchMax) return dbUerror(code, e_memory, nullptr);
  uint32_t size = (needed + kGrowStep - 1) / kGrowStep * kGrowStep;
  char* raw = static_cast<char*>(dbUalloc(scratch->config, static_cast<long>(size + kAlign)));
  if (!raw) return dbUerror(code, e_memory, nullptr);
  auto address = reinterpret_cast<uintptr_t>(raw);
  char* buffer = raw + ((kAlign - address % kAlign) % kAlign);
  if (keep > scratch->size) keep = scratch->size;
  if (keep) std::memcpy(buffer, scratch->buffer, keep);
  if (scratch->raw) dbUfree(scratch->config, scratch->raw);
  scratch->raw = raw;
  scratch->buffer = buffer;
  scratch->size = size;
  return 0;
}

long dbEscratch_size(Config config) { return dbEscratch(config)->size; }

void dbEscratch_release(Config config) {
  DBESCRATCH* scratch = dbEscratch(config);
  if (scratch->raw) dbUfree(config, scratch->raw);
  scratch->raw = nullptr;
  scratch->buffer = nullptr;
  scratch->size = 0;
}

}  // namespace zephol::engine
