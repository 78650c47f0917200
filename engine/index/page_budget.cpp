#include "engine/index/page_budget.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "engine/index/index.h"

namespace zephol::engine::budget {

namespace {

constexpr long kBoundMax = 1L << 30;
constexpr long kBoundMin = 16L << 20;

// A quarter of the machine's memory, at most kBoundMax, at least kBoundMin.
long machine_bound() {
  long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page <= 0) return kBoundMin;
  return std::clamp(pages / 4 * page, kBoundMin, kBoundMax);
}

std::atomic<long> g_bound{machine_bound()};
std::atomic<long> g_used{0};

}  // namespace

bool take(long bytes) {
  long used = g_used.load(std::memory_order_relaxed);
  do {
    if (used + bytes > g_bound.load(std::memory_order_relaxed)) return false;
  } while (!g_used.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
  return true;
}

void give(long bytes) { g_used.fetch_sub(bytes, std::memory_order_relaxed); }

}  // namespace zephol::engine::budget

namespace zephol::engine {

long dbIstore_bound(long bytes) {
  long was = budget::g_bound.load();
  if (bytes > 0) budget::g_bound.store(bytes);
  return was;
}

}  // namespace zephol::engine
