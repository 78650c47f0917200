// Radix ordering of sort items: a counting pass over one byte of the
// window, a stable scatter through the scratch array, then each group on
// the next byte; every eighth byte the group loads the next window from its
// entries.
#include "engine/index/sort_items.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <thread>
#include <vector>

namespace zephol::engine {

namespace {

// Groups this small are finished by insertion.
constexpr long kInsertionMax = 24;
// Below this many items one thread does all the work.
constexpr long kParallelMin = 1L << 16;

const char* entry_of(const DBSITEMS& s, uint32_t index) { return s.entries + static_cast<long>(index) * s.entry_length; }

// Items that agree in their windows, at `depth`: the rest of the sort bytes,
// then the order they were put in.
bool before(const DBSITEMS& s, const DBSITEM& a, const DBSITEM& b, int depth) {
  if (a.window != b.window) return a.window < b.window;
  int rest = depth + 8;
  if (rest < s.sort_length) {
    int c = std::memcmp(entry_of(s, a.index) + rest, entry_of(s, b.index) + rest, static_cast<size_t>(s.sort_length - rest));
    if (c != 0) return c < 0;
  }
  return a.index < b.index;
}

void insertion(const DBSITEMS& s, DBSITEM* items, long n, int depth) {
  for (long i = 1; i < n; ++i) {
    DBSITEM x = items[i];
    long j = i;
    for (; j > 0 && before(s, x, items[j - 1], depth); --j) items[j] = items[j - 1];
    items[j] = x;
  }
}

struct Group {
  long start;
  long count;
};

void share_groups(const DBSITEMS& s, DBSITEM* items, DBSITEM* scratch, const uint32_t* end, int depth, int byte, int threads);

// Orders items[0, n) whose windows (at `depth`) agree in their first
// `byte` bytes. `threads` above 1 shares the groups of the first split.
void sort_range(const DBSITEMS& s, DBSITEM* items, DBSITEM* scratch, long n, int depth, int byte, int threads) {
  for (;;) {
    if (n <= kInsertionMax) {
      insertion(s, items, n, depth);
      return;
    }
    if (byte == 8) {
      depth += 8;
      if (depth >= s.sort_length) {  // every sort byte agrees
        std::sort(items, items + n, [](const DBSITEM& a, const DBSITEM& b) { return a.index < b.index; });
        return;
      }
      for (long i = 0; i < n; ++i) items[i].window = dbSitem_window(s, items[i].index, depth);
      byte = 0;
    }
    const int shift = 56 - 8 * byte;
    // Counts, then each byte's end in the scattered order (a group runs from
    // the end of the one before). 32 bits serve: an item's index is 32 bits.
    uint32_t count[256] = {};
    for (long i = 0; i < n; ++i) ++count[(items[i].window >> shift) & 0xFF];
    if (count[(items[0].window >> shift) & 0xFF] == n) {
      ++byte;
      continue;
    }
    uint32_t end[256];
    for (uint32_t b = 0, sum = 0; b < 256; ++b) {
      end[b] = sum;
      sum += count[b];
    }
    for (long i = 0; i < n; ++i) scratch[end[(items[i].window >> shift) & 0xFF]++] = items[i];
    std::memcpy(items, scratch, static_cast<size_t>(n) * sizeof *items);
    ++byte;
    if (threads <= 1 || n < kParallelMin) {
      for (uint32_t b = 0, start = 0; b < 256; start = end[b++])
        if (end[b] - start > 1) sort_range(s, items + start, scratch + start, end[b] - start, depth, byte, 1);
      return;
    }
    share_groups(s, items, scratch, end, depth, byte, threads);
    return;
  }
}

// The groups of one split, each ordered on the next byte by one of
// `threads` threads, the largest groups first so that the threads end
// close together. Its own function: the array of groups stays out of the
// frames of the recursion.
[[gnu::noinline]] void share_groups(const DBSITEMS& s, DBSITEM* items, DBSITEM* scratch, const uint32_t* end, int depth,
                                    int byte, int threads) {
  Group groups[256];
  int group_count = 0;
  for (uint32_t b = 0, start = 0; b < 256; start = end[b++])
    if (end[b] - start > 1) groups[group_count++] = {start, end[b] - start};
  std::sort(groups, groups + group_count, [](const Group& x, const Group& y) { return x.count > y.count; });
  std::atomic<int> next{0};
  auto work = [&] {
    for (int g; (g = next.fetch_add(1)) < group_count;)
      sort_range(s, items + groups[g].start, scratch + groups[g].start, groups[g].count, depth, byte, 1);
  };
  std::vector<std::thread> helpers;
  try {
    for (int t = 1; t < threads && t < group_count; ++t) helpers.emplace_back(work);
  } catch (...) {
    // No more threads to be had: those started and this one share the work.
  }
  work();
  for (std::thread& h : helpers) h.join();
}

}  // namespace

uint64_t dbSitem_window(const DBSITEMS& s, uint32_t index, int depth) {
  const auto* p = reinterpret_cast<const uint8_t*>(entry_of(s, index)) + depth;
  int n = std::min(8, s.sort_length - depth);
  uint64_t w = 0;
  if (n == 8) {
    std::memcpy(&w, p, 8);
    if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
    return w;
  }
  for (int i = 0; i < 8; ++i) w = (w << 8) | (i < n ? p[i] : 0u);
  return w;
}

void dbSitems_sort(const DBSITEMS& s, DBSITEM* items, DBSITEM* scratch, long n, int threads) {
  if (n > 1) sort_range(s, items, scratch, n, 0, 0, threads);
}

}  // namespace zephol::engine
