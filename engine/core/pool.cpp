// Pools of fixed-size units, shared by unit size, with one registry per
// configuration for the whole process.
//
// Chunk: a DBLLINK (in the pool's `chunks`) and its slot count, then the
// unit slots. A free slot is linked into `free_units` through its first
// bytes; slots are multiples of 16 bytes, so units stay aligned. In the Clipper
// configuration a slot holds a guarded block (see support.h), so a unit's
// stored size is the requested size + 22.
//
// The registry is shared by every context of its configuration. Context
// initialisation therefore frees the registry's storage only when no pool is
// registered at all: pools other contexts still own stay listed and can be
// released later.
#include <cstring>

#include "engine/core/context.h"
#include "engine/core/support.h"

namespace zephol::engine {

namespace {

constexpr int kHeadersPerBlock = 10;
constexpr long kLinkRoom = 16;  // room for a DBLLINK, keeping what follows aligned
static_assert(sizeof(DBLLINK) <= kLinkRoom);

// The head of a chunk, before its slots.
struct Chunk {
  DBLLINK link;  // in the pool's `chunks`
  long units;    // slots in this chunk
};
constexpr long kChunkHead = 32;
static_assert(sizeof(Chunk) <= kChunkHead);

struct Registry {
  DBLLIST free_headers;   // DBYPOOL headers not in use
  DBLLIST in_use;         // pools handed out
  DBLLIST header_blocks;  // blocks of kHeadersPerBlock headers
};
Registry g_registry[2];

Registry& registry(Config config) { return g_registry[config == Config::foxpro ? 1 : 0]; }

bool guarded(const DBYPOOL* pool) { return pool->config == Config::clipper; }
long requested_size(const DBYPOOL* pool) { return pool->unit_size - (guarded(pool) ? kGuardSize : 0); }
long round16(long n) { return (n + 15) & ~15L; }

// Bytes one slot occupies in a chunk.
long slot_size(const DBYPOOL* pool) {
  long size = requested_size(pool);
  if (guarded(pool)) return round16(kGuardLead + size + kGuardTrail);
  return round16(size < kLinkRoom ? kLinkRoom : size);
}
char* unit_of(const DBYPOOL* pool, DBLLINK* slot) {
  return reinterpret_cast<char*>(slot) + (guarded(pool) ? kGuardLead : 0);
}
DBLLINK* slot_of(const DBYPOOL* pool, void* unit) {
  return reinterpret_cast<DBLLINK*>(static_cast<char*>(unit) - (guarded(pool) ? kGuardLead : 0));
}

DBYPOOL* take_header(Config config) {
  Registry& reg = registry(config);
  if (!reg.free_headers.last) {
    auto* block = static_cast<char*>(dbUalloc(config, kLinkRoom + kHeadersPerBlock * static_cast<long>(sizeof(DBYPOOL))));
    if (!block) return nullptr;
    dbLadd(&reg.header_blocks, reinterpret_cast<DBLLINK*>(block));
    auto* headers = reinterpret_cast<DBYPOOL*>(block + kLinkRoom);
    for (int i = 0; i < kHeadersPerBlock; ++i) dbLadd(&reg.free_headers, &headers[i].link);
  }
  auto* pool = reinterpret_cast<DBYPOOL*>(dbLpop(&reg.free_headers));
  std::memset(pool, 0, sizeof *pool);
  dbLadd(&reg.in_use, &pool->link);
  return pool;
}

// Adds a chunk; false when it cannot be allocated.
bool grow(DBYPOOL* pool) {
  long units = pool->chunks.count == 0 ? pool->first_count : pool->more_count;
  if (units < 1) units = 1;
  long slot = slot_size(pool);
  auto* chunk = static_cast<char*>(dbUalloc(pool->config, kChunkHead + units * slot));
  if (!chunk) return false;
  reinterpret_cast<Chunk*>(chunk)->units = units;
  dbLadd(&pool->chunks, reinterpret_cast<DBLLINK*>(chunk));
  for (long i = 0; i < units; ++i)
    dbLadd(&pool->free_units, reinterpret_cast<DBLLINK*>(chunk + kChunkHead + i * slot));
  return true;
}

}  // namespace

DBYPOOL* dbYcreate(Config config, int first_count, int unit_size, int more_count, int is_private) {
  long stored = unit_size + (config == Config::clipper ? kGuardSize : 0);
  if (unit_size <= 0 || stored > INT16_MAX) return nullptr;
  if (!is_private) {
    Registry& reg = registry(config);
    for (DBLLINK* l = dbLfirst(&reg.in_use); l; l = dbLnext(&reg.in_use, l)) {
      auto* pool = reinterpret_cast<DBYPOOL*>(l);
      if (pool->unit_size != stored || pool->users <= 0) continue;
      if (first_count > pool->first_count) pool->first_count = static_cast<int16_t>(first_count);
      if (more_count > pool->more_count) pool->more_count = static_cast<int16_t>(more_count);
      ++pool->users;
      return pool;
    }
  }
  DBYPOOL* pool = take_header(config);
  if (!pool) return nullptr;
  pool->first_count = static_cast<int16_t>(first_count);
  pool->unit_size = static_cast<int16_t>(stored);
  pool->more_count = static_cast<int16_t>(more_count);
  pool->users = static_cast<int16_t>(is_private ? -1 : 1);
  pool->used = 0;
  pool->config = config;
  return pool;
}

void* dbYalloc(DBYPOOL* pool) {
  if (!pool) return nullptr;
  if (!pool->free_units.last && !grow(pool)) return nullptr;
  DBLLINK* slot = dbLpop(&pool->free_units);
  char* unit = unit_of(pool, slot);
  long size = requested_size(pool);
  std::memset(slot, 0, static_cast<size_t>(slot_size(pool)));
  if (guarded(pool)) {
    dbUguard_set(unit, size);
    dbYpush_pointer(unit, size, 1);
  }
  ++pool->used;
  return unit;
}

void dbYfree(DBYPOOL* pool, void* unit) {
  if (!pool || !unit) return;
  if (--pool->used < 0) dbUsevere(pool->config, e_result, "dbYfree()", nullptr);
  DBLLINK* slot = slot_of(pool, unit);
  if (guarded(pool)) {
    dbYpop_pointer(unit, 1);
    dbUguard_check(unit, requested_size(pool));
  } else {
    // Without the pointer table, a unit given back twice is found on the free list.
    for (DBLLINK* l = dbLfirst(&pool->free_units); l; l = dbLnext(&pool->free_units, l))
      if (l == slot) dbUsevere(pool->config, e_result, "dbYfree()", "Unit already free", nullptr);
  }
  dbLadd(&pool->free_units, slot);
}

void dbYrelease(DBYPOOL* pool) {
  if (!pool) return;
  if (--pool->users > 0) return;
  while (DBLLINK* link = dbLpop(&pool->chunks)) {
    auto* chunk = reinterpret_cast<Chunk*>(link);
    // Units still handed out leave the pointer table with their chunk.
    if (guarded(pool)) {
      const char* slots = reinterpret_cast<const char*>(chunk) + kChunkHead;
      dbYforget_pointers(slots, slots + chunk->units * slot_size(pool));
    }
    dbUfree(pool->config, chunk);
  }
  pool->free_units = DBLLIST{};
  Registry& reg = registry(pool->config);
  dbLremove(&reg.in_use, &pool->link);
  dbLadd(&reg.free_headers, &pool->link);
}

int dbYregistered(Config config) { return registry(config).in_use.count; }

void dbYregistry_reset(Config config) {
  Registry& reg = registry(config);
  if (reg.in_use.count != 0) return;
  while (DBLLINK* block = dbLpop(&reg.header_blocks)) dbUfree(config, block);
  reg.free_headers = DBLLIST{};
}

}  // namespace zephol::engine
