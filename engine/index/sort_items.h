// Ordering the entries of one sort run held in memory: each entry is
// represented by an item carrying eight bytes of its sort bytes (key, then
// big-endian record number) as one integer, and the items are put in order
// by a most-significant-byte-first radix sort over that integer. Items whose
// eight bytes agree load the next eight from their entries and go on; small
// groups are finished by insertion. Entries that agree in every sort byte
// keep the order they were put in, so the result is the same on any machine.
#pragma once

#include <cstdint>

namespace zephol::engine {

struct DBSITEM {
  uint64_t window;  // sort bytes [depth, depth + 8) as a big-endian integer, zero beyond the end
  uint32_t index;   // the entry's place in the entry area (also the order it was put in)
  uint32_t unused;
};

// The entries the items stand for: `entries` + index * entry_length, each
// with `sort_length` sort bytes in front.
struct DBSITEMS {
  const char* entries;
  long entry_length;
  int sort_length;
};

// Loads item.window from sort byte `depth` of its entry.
uint64_t dbSitem_window(const DBSITEMS& set, uint32_t index, int depth);
// Orders items[0, n) (their windows loaded at depth 0) using scratch[0, n).
// `threads` above 1 lets that many threads share the groups of the first
// byte when n is large.
void dbSitems_sort(const DBSITEMS& set, DBSITEM* items, DBSITEM* scratch, long n, int threads);

}  // namespace zephol::engine
