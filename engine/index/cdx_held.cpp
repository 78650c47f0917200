// CDX file access, and the pages held back while the file is held alone.
//
// Every read and write of a compound file's nodes and headers goes through
// file_read and file_write. While nobody but this descriptor can read the
// file (dbHheld_alone), a write lands in a 512-byte page image held in
// memory, on top of what the file held there, and reads find it there: the
// held pages are the file as it will be once they are written. They go to
// the file, all of them, when
//   1. the format's flush, a close, a rebuild or a new tag asks for it (the
//      table's write-back does so before the file can be shared again);
//   2. a page more would pass the limit (dbIcdx_held_limit), or the
//      process's store bound (dbIstore_bound) leaves no room for more;
//   3. a write comes while the file is no longer held alone.
// A write-out goes in the order of the pages' kinds: nodes new to the tree
// first (nothing on disk points at them yet), then the other nodes, then the
// headers that name roots, the free list and the change counter; each kind
// in file order, runs of adjacent pages in one write. A failed write-out
// keeps every page held and reports the error; nothing is lost.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/index/cdx_tree.h"
#include "engine/index/page_budget.h"

namespace zephol::engine::cdx {

namespace {

// No page bound of its own: the process's store bound in bytes governs, so
// that a run of edits or appends writes only at its flush while the tags
// fit in it.
constexpr long kHeldDefaultLimit = 1L << 40;
constexpr long kHeldFirstCapacity = 64;
// Pages joined into one write.
constexpr long kRunPages = 32;

long g_held_limit = kHeldDefaultLimit;

uint32_t hash_of(long page_no) { return static_cast<uint32_t>(page_no) * 2654435761u; }

// Page numbers of a file of 32-bit positions fit the slot's 32 bits.
CDXHSLOT slot_of(long i, long page_no) { return CDXHSLOT{static_cast<int32_t>(i + 1), static_cast<int32_t>(page_no)}; }

// The entry of `slots` that holds `page_no`, or the empty one it would take.
long probe(const CDXHELD* h, long page_no) {
  long mask = 2 * h->capacity - 1;
  for (long i = static_cast<long>(hash_of(page_no)) & mask;; i = (i + 1) & mask) {
    const CDXHSLOT& s = h->slots[i];
    if (s.index == 0 || s.page_no == page_no) return i;
  }
}

// The held page `page_no` (index into the arrays), or -1.
long find_held(const CDXHELD* h, long page_no) {
  if (h->count == 0) return -1;
  return h->slots[probe(h, page_no)].index - 1L;
}

// Bytes one page of room takes: its image, number, kind and two slots.
constexpr long kHeldPageBytes = kCdxNodeSize + sizeof(long) + 1 + 2 * sizeof(CDXHSLOT);

// Twice the room (the first time kHeldFirstCapacity pages; a power of two,
// as the hash needs), the hash built again. False when the store bound has
// no room for it or the memory is not there (the pages stay as they were).
bool grow(CDXHELD* h) {
  long add = h->capacity ? h->capacity : kHeldFirstCapacity;
  if (!budget::take(add * kHeldPageBytes)) return false;
  long capacity = h->capacity + add;
  auto* page_no = static_cast<long*>(std::realloc(h->page_no, static_cast<size_t>(capacity) * sizeof(long)));
  if (page_no) h->page_no = page_no;
  auto* order = static_cast<uint8_t*>(std::realloc(h->order, static_cast<size_t>(capacity)));
  if (order) h->order = order;
  auto* pages = static_cast<uint8_t*>(std::realloc(h->pages, static_cast<size_t>(capacity) * kCdxNodeSize));
  if (pages) h->pages = pages;
  auto* slots = static_cast<CDXHSLOT*>(std::calloc(static_cast<size_t>(2 * capacity), sizeof(CDXHSLOT)));
  if (!page_no || !order || !pages || !slots) {
    std::free(slots);
    budget::give(add * kHeldPageBytes);
    return false;
  }
  std::free(h->slots);
  h->slots = slots;
  h->capacity = capacity;
  for (long i = 0; i < h->count; ++i) h->slots[probe(h, h->page_no[i])] = slot_of(i, h->page_no[i]);
  return true;
}

uint8_t* page_of(const CDXHELD* h, long i) { return h->pages + static_cast<size_t>(i) * kCdxNodeSize; }

void forget_all(CDXHELD* h) {
  if (h->slots) std::memset(h->slots, 0, static_cast<size_t>(2 * h->capacity) * sizeof(CDXHSLOT));
  h->count = 0;
}

// Writes the held pages from[0 .. n-1] (sorted), joining adjacent ones of
// the same kind into one write. 0 or -1.
int write_sorted(DBIINDEX* index, const long* from, long n) {
  CDXHELD* h = &file_of(index)->held;
  uint8_t run[kRunPages * kCdxNodeSize];
  for (long i = 0; i < n;) {
    long first = h->page_no[from[i]];
    long len = 0;
    while (i < n && len < kRunPages && h->page_no[from[i]] == first + len &&
           h->order[from[i]] == h->order[from[i - len]]) {
      std::memcpy(run + len * kCdxNodeSize, page_of(h, from[i]), kCdxNodeSize);
      ++len;
      ++i;
    }
    if (dbHwrite(&index->file, first * kCdxNodeSize, run, static_cast<unsigned>(len * kCdxNodeSize)) < 0) return -1;
  }
  return 0;
}

// A new held page for `page_no`, holding what the file holds there unless
// the caller fills it whole. The held pages are written first when they are
// at their limit. The page's index, -1 after a report, -2 when memory for
// it is short (the caller writes to the file instead).
long hold(DBIINDEX* index, long page_no, bool whole) {
  CDXHELD* h = &file_of(index)->held;
  if (h->count >= g_held_limit && held_write(index) < 0) return -1;
  if (h->count == h->capacity && !grow(h)) {
    // At the bound: what is held goes out, and its room serves again.
    if (h->count == 0) return -2;
    if (held_write(index) < 0) return -1;
  }
  long i = h->count;
  uint8_t* page = page_of(h, i);
  if (!whole) {
    unsigned got = dbHread_part(&index->file, page_no * kCdxNodeSize, page, kCdxNodeSize);
    if (index->code->error_code < 0) return -1;
    // Past the end of the file: what a write there leaves before it.
    std::memset(page + got, 0, kCdxNodeSize - got);
  }
  h->page_no[i] = page_no;
  h->order[i] = static_cast<uint8_t>(WriteOrder::header);
  h->slots[probe(h, page_no)] = slot_of(i, page_no);
  ++h->count;
  return i;
}

}  // namespace

int file_read(DBIINDEX* index, long pos, void* buf, unsigned len) {
  CDXHELD* h = &file_of(index)->held;
  if (h->count == 0) return dbHread(&index->file, pos, buf, len);
  auto* out = static_cast<uint8_t*>(buf);
  while (len > 0) {
    long off = pos % kCdxNodeSize;
    unsigned n = std::min<unsigned>(len, static_cast<unsigned>(kCdxNodeSize - off));
    long i = find_held(h, pos / kCdxNodeSize);
    if (i >= 0) std::memcpy(out, page_of(h, i) + off, n);
    else if (dbHread(&index->file, pos, out, n) < 0) return -1;
    pos += n;
    out += n;
    len -= n;
  }
  return 0;
}

int file_write(DBIINDEX* index, long pos, const void* buf, unsigned len, WriteOrder order) {
  CDXHELD* h = &file_of(index)->held;
  if (!dbHheld_alone(&index->file)) {
    if (held_write(index) < 0) return -1;
    return dbHwrite(&index->file, pos, buf, len);
  }
  if (index->code->error_code < 0) return -1;
  auto* in = static_cast<const uint8_t*>(buf);
  while (len > 0) {
    long off = pos % kCdxNodeSize;
    unsigned n = std::min<unsigned>(len, static_cast<unsigned>(kCdxNodeSize - off));
    long page_no = pos / kCdxNodeSize;
    long i = find_held(h, page_no);
    if (i < 0) i = hold(index, page_no, n == kCdxNodeSize);
    if (i == -1) return -1;
    if (i == -2) {
      if (held_write(index) < 0 || dbHwrite(&index->file, pos, in, n) < 0) return -1;
    } else {
      std::memcpy(page_of(h, i) + off, in, n);
      // A node new to the tree stays new until it is written.
      h->order[i] = std::min(h->order[i], static_cast<uint8_t>(order));
    }
    pos += n;
    in += n;
    len -= n;
  }
  return 0;
}

void held_soon(DBIINDEX* index, long page_no) {
  const CDXHELD* h = &file_of(index)->held;
  if (h->count == 0) return;
  __builtin_prefetch(&h->slots[static_cast<long>(hash_of(page_no)) & (2 * h->capacity - 1)]);
}

int held_write(DBIINDEX* index) {
  CDXHELD* h = &file_of(index)->held;
  if (h->count == 0) return 0;
  auto* sorted = static_cast<long*>(std::malloc(static_cast<size_t>(h->count) * sizeof(long)));
  if (!sorted) return dbUerror(index->code, e_memory, nullptr);
  for (long i = 0; i < h->count; ++i) sorted[i] = i;
  std::sort(sorted, sorted + h->count, [h](long a, long b) {
    return h->order[a] != h->order[b] ? h->order[a] < h->order[b] : h->page_no[a] < h->page_no[b];
  });
  int rc = write_sorted(index, sorted, h->count);
  std::free(sorted);
  if (rc < 0) return -1;
  forget_all(h);
  return 0;
}

void held_release(DBIINDEX* index) {
  CDXHELD* h = &file_of(index)->held;
  budget::give(h->capacity * kHeldPageBytes);
  std::free(h->page_no);
  std::free(h->order);
  std::free(h->pages);
  std::free(h->slots);
  std::memset(h, 0, sizeof *h);
}

}  // namespace zephol::engine::cdx

namespace zephol::engine {

long dbIcdx_held_limit(long pages) {
  long previous = cdx::g_held_limit;
  if (pages > 0) cdx::g_held_limit = pages;
  return previous;
}

long dbIcdx_held_pages(DBIINDEX* index) {
  if (!index || index->format != &cdx::kFormat || !index->format_state) return 0;
  return cdx::file_of(index)->held.count;
}

}  // namespace zephol::engine
