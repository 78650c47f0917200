// Engine memory. The Clipper configuration guards every block and tracks
// it in the pointer table, so a block freed twice, never allocated, or
// written past its ends stops the program; the FoxPro configuration hands
// out plain blocks below 64K.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/context.h"
#include "engine/core/support.h"

namespace zephol::engine {

namespace {

constexpr Config kTableConfig = Config::clipper;  // the table exists there only
constexpr int kTableStep = 100;
constexpr int kTableMax = 10000;
constexpr unsigned char kGuardByte = 'U';
constexpr long kBlockLimit = 0xFFFF;  // a block's total size is a 16-bit word
// Plain blocks keep the same lead as guarded ones, for alignment.
constexpr int kPlainLead = kGuardLead;

struct Tracked {
  void* p;
  long size;
  int unit;  // a pool unit, not a dbUalloc block
};

struct PointerTable {
  Tracked* entries;
  int count;
  int capacity;
};
PointerTable g_table;

bool all_guard(const unsigned char* p, int n) {
  for (int i = 0; i < n; ++i)
    if (p[i] != kGuardByte) return false;
  return true;
}

}  // namespace

void dbUguard_set(void* p, long size) {
  auto* b = static_cast<unsigned char*>(p);
  std::memset(b - kGuardLead + 4, kGuardByte, 10);
  uint16_t total = static_cast<uint16_t>(size + kGuardSize);
  b[-2] = static_cast<unsigned char>(total);
  b[-1] = static_cast<unsigned char>(total >> 8);
  std::memset(b + size, kGuardByte, kGuardTrail);
}

void dbUguard_check(void* p, long size) {
  auto* b = static_cast<unsigned char*>(p);
  uint16_t total = static_cast<uint16_t>(b[-2] | (b[-1] << 8));
  if (all_guard(b - kGuardLead + 4, 10) && total == size + kGuardSize && all_guard(b + size, kGuardTrail))
    return;
  char where[40];
  std::snprintf(where, sizeof where, "Block %p", p);
  dbUsevere(kTableConfig, e_result, "Memory guard overwritten", where, nullptr);
}

void dbYpush_pointer(void* p, long size, int unit) {
  PointerTable& t = g_table;
  if (t.count == t.capacity) {
    if (t.capacity + kTableStep > kTableMax)
      dbUsevere(kTableConfig, e_result, "dbYpush_pointer() with DBSDEBUG switch.", "Too many pointers", nullptr);
    auto* grown = static_cast<Tracked*>(
        std::realloc(t.entries, sizeof(Tracked) * static_cast<size_t>(t.capacity + kTableStep)));
    if (!grown) dbUsevere(kTableConfig, e_memory, "dbYpush_pointer() with DBSDEBUG switch.", nullptr);
    t.entries = grown;
    t.capacity += kTableStep;
  }
  t.entries[t.count++] = Tracked{p, size, unit != 0};
}

long dbYpop_pointer(void* p, int unit) {
  PointerTable& t = g_table;
  for (int i = t.count - 1; i >= 0; --i) {
    if (t.entries[i].p != p || t.entries[i].unit != (unit != 0)) continue;
    long size = t.entries[i].size;
    std::memmove(t.entries + i, t.entries + i + 1, sizeof(Tracked) * static_cast<size_t>(t.count - i - 1));
    --t.count;
    return size;
  }
  dbUsevere(kTableConfig, e_result, "dbYpop_pointer() with DBSDEBUG switch.", "Free value not found", nullptr);
}

void dbYforget_pointers(const void* begin, const void* end) {
  PointerTable& t = g_table;
  auto lo = reinterpret_cast<uintptr_t>(begin), hi = reinterpret_cast<uintptr_t>(end);
  int kept = 0;
  for (int i = 0; i < t.count; ++i) {
    auto at = reinterpret_cast<uintptr_t>(t.entries[i].p);
    if (at < lo || at >= hi) t.entries[kept++] = t.entries[i];
  }
  t.count = kept;
}

int dbYpointer_count() { return g_table.count; }

void* dbUalloc(Config config, long size) {
  if (config == Config::foxpro) {
    if (size < 0 || size >= 0x10000) return nullptr;
    auto* base = static_cast<unsigned char*>(std::calloc(1, static_cast<size_t>(size) + kPlainLead));
    return base ? base + kPlainLead : nullptr;
  }
  if (size == 0) dbUsevere(config, e_parm, "dbUalloc()", "Zero parameter", nullptr);
  if (size < 0 || size + kGuardSize > kBlockLimit) return nullptr;
  auto* base = static_cast<unsigned char*>(
      std::calloc(1, static_cast<size_t>(size) + kGuardLead + kGuardTrail));
  if (!base) return nullptr;
  unsigned char* p = base + kGuardLead;
  dbUguard_set(p, size);
  dbYpush_pointer(p, size, 0);
  return p;
}

void dbUfree(Config config, void* p) {
  if (!p) return;
  auto* b = static_cast<unsigned char*>(p);
  if (config == Config::foxpro) {
    std::free(b - kPlainLead);
    return;
  }
  long size = dbYpop_pointer(p, 0);
  dbUguard_check(p, size);
  std::free(b - kGuardLead);
}

}  // namespace zephol::engine
