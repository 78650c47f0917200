// The page images an NTX tag keeps in memory: the cache of clean images
// behind `spare`, and, while its table is held alone, what the end of each
// operation would have written (pages, the announced version, the header),
// held back until flush.
//
// What is held is exactly the file as the shared protocol would have left
// it: every write goes to the same place in memory instead, the last one
// winning. Writing it out therefore gives the same bytes. The order of that
// write keeps the rules of a change: the raised version first, then the
// pages new to the tree since the last write-out, then the others (each set
// in file order), the header (version, root, free page) last.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/index/ntx_tree.h"

namespace zephol::engine::ntx {

namespace {

long g_held_limit = kNtxHeldMax;

// The cache: kNtxCacheSlots clean page images, each with the page_no it
// holds (0: none), in one region taken outside the engine's blocks when the
// first page comes in; its memory is touched only as slots are used.
struct PageCache {
  long page_no[kNtxCacheSlots];
  uint8_t page[kNtxCacheSlots][kNtxPageSize];
};

struct HeldPage {
  long page_no;   // page position / 512
  uint8_t fresh;  // new to the tree since the last write-out: written first
  uint8_t page[kNtxPageSize];
};

// The pages held back: `capacity` images in one region (touched as used),
// found through an open-addressing table of 2 * capacity slots or more
// (index + 1 of the image; 0 empty). `header` holds the last header bytes
// written at position 2 (version; root and free page when `header_len` is
// 10).
struct Held {
  long capacity;
  long count;
  long end;          // end of the highest page held (file length it implies), 0 none
  long mask;         // slots - 1
  HeldPage* pages;
  long* slots;
  long* order;       // write-out order (capacity entries)
  uint8_t* run;      // kRunPages pages written with one call
  uint8_t header[10];
  uint8_t header_len;
};

constexpr int kRunPages = 64;

struct TagPages {
  PageCache* cache;
  Held* held;
  uint32_t checked_term;  // the alone term whose header check holds (0 none)
};

TagPages* pages_of(DBTGTAG* tag) {
  if (!tag->format_state) tag->format_state = std::calloc(1, sizeof(TagPages));
  return static_cast<TagPages*>(tag->format_state);
}

PageCache* cache_of(DBTGTAG* tag) {
  auto* p = static_cast<TagPages*>(tag->format_state);
  return p ? p->cache : nullptr;
}

Held* held_of(DBTGTAG* tag) {
  auto* p = static_cast<TagPages*>(tag->format_state);
  return p ? p->held : nullptr;
}

// Pages lie at multiples of 1024 (even page numbers): the slot comes from
// the 1024-byte page index, so that every slot is used.
long cache_slot(long page_no) { return (page_no / 2) % kNtxCacheSlots; }

void held_free(Held* h) {
  if (!h) return;
  std::free(h->pages);
  std::free(h->slots);
  std::free(h->order);
  std::free(h->run);
  std::free(h);
}

Held* held_new(long capacity) {
  auto* h = static_cast<Held*>(std::calloc(1, sizeof(Held)));
  if (!h) return nullptr;
  long slots = 2;
  while (slots < 2 * capacity) slots *= 2;
  h->capacity = capacity;
  h->mask = slots - 1;
  h->pages = static_cast<HeldPage*>(std::malloc(static_cast<size_t>(capacity) * sizeof(HeldPage)));
  h->slots = static_cast<long*>(std::calloc(static_cast<size_t>(slots), sizeof(long)));
  h->order = static_cast<long*>(std::malloc(static_cast<size_t>(capacity) * sizeof(long)));
  h->run = static_cast<uint8_t*>(std::malloc(kRunPages * kNtxPageSize));
  if (h->pages && h->slots && h->order && h->run) return h;
  held_free(h);
  return nullptr;
}

// The slot of `page_no`: the one holding it, or the empty one where it goes.
long* held_slot(Held* h, long page_no) {
  for (long i = (page_no >> 1) & h->mask;; i = (i + 1) & h->mask) {
    long at = h->slots[i];
    if (at == 0 || h->pages[at - 1].page_no == page_no) return &h->slots[i];
  }
}

void held_empty(Held* h) {
  for (long i = 0; i < h->count; ++i) *held_slot(h, h->pages[i].page_no) = 0;
  h->count = 0;
  h->end = 0;
  h->header_len = 0;
}

// Writes the held pages in `order[from, to)` (file order), a run of
// adjacent pages with one call.
int write_runs(DBTGTAG* tag, Held* h, long from, long to) {
  while (from < to) {
    long first = h->pages[h->order[from]].page_no;
    long n = 0;
    while (from + n < to && n < kRunPages && h->pages[h->order[from + n]].page_no == first + 2 * n) {
      std::memcpy(h->run + n * kNtxPageSize, h->pages[h->order[from + n]].page, kNtxPageSize);
      ++n;
    }
    if (dbHwrite(&tag->file, first * kNtxAlign, h->run, static_cast<unsigned>(n * kNtxPageSize)) != 0) return -1;
    from += n;
  }
  return 0;
}

bool holding(DBTGTAG* tag) { return dbHheld_alone(&tag->file) != 0 && pages_of(tag) != nullptr; }

// Holds the image of `page_no`: 1, 0 when no store could be had (the page
// is written), -1 when the write-out at the bound failed.
int hold(DBTGTAG* tag, long page_no, const uint8_t* image, bool fresh) {
  TagPages* p = pages_of(tag);
  if (!p->held && !(p->held = held_new(g_held_limit))) return 0;
  Held* h = p->held;
  long* slot = held_slot(h, page_no);
  if (*slot == 0) {
    // The bound: everything held goes out first.
    if (h->count == h->capacity) return write_held(tag) != 0 ? -1 : hold(tag, page_no, image, fresh);
    HeldPage& added = h->pages[h->count];
    added.page_no = page_no;
    added.fresh = 0;
    *slot = ++h->count;
    h->end = std::max(h->end, page_no * kNtxAlign + kNtxPageSize);
  }
  HeldPage& at = h->pages[*slot - 1];
  at.fresh |= fresh ? 1 : 0;
  std::memcpy(at.page, image, kNtxPageSize);
  cache_forget(tag, page_no);
  return 1;
}

}  // namespace

long held_limit(long pages) {
  long was = g_held_limit;
  if (pages > 0) g_held_limit = pages;
  return was;
}

void cache_store(DBTGTAG* tag, long page_no, const uint8_t* image) {
  TagPages* p = pages_of(tag);
  if (!p) return;
  if (!p->cache && !(p->cache = static_cast<PageCache*>(std::calloc(1, sizeof(PageCache))))) return;  // pages are read again
  long i = cache_slot(page_no);
  p->cache->page_no[i] = page_no;
  std::memcpy(p->cache->page[i], image, kNtxPageSize);
}

bool image_fetch(DBTGTAG* tag, long page_no, DBBBLOCK* b) {
  if (Held* h = held_of(tag); h && h->count) {
    if (long at = *held_slot(h, page_no)) {
      std::memcpy(b->page, h->pages[at - 1].page, kNtxPageSize);
      return true;
    }
  }
  PageCache* c = cache_of(tag);
  if (!c) return false;
  long i = cache_slot(page_no);
  if (c->page_no[i] != page_no) return false;
  std::memcpy(b->page, c->page[i], kNtxPageSize);
  return true;
}

void cache_forget(DBTGTAG* tag, long page_no) {
  PageCache* c = cache_of(tag);
  if (c && c->page_no[cache_slot(page_no)] == page_no) c->page_no[cache_slot(page_no)] = 0;
}

void cache_clear(DBTGTAG* tag) {
  if (PageCache* c = cache_of(tag)) std::memset(c->page_no, 0, sizeof c->page_no);
}

void cache_release(DBTGTAG* tag) {
  if (auto* p = static_cast<TagPages*>(tag->format_state)) {
    std::free(p->cache);
    held_free(p->held);
    std::free(p);
  }
  tag->format_state = nullptr;
}

int page_out(DBBBLOCK* b) {
  DBTGTAG* tag = b->tag;
  if (holding(tag)) {
    int held = hold(tag, b->page_no, b->page, b->fresh != 0);
    if (held != 0) return held > 0 ? 0 : -1;
  }
  if (write_held(tag) != 0) return -1;  // what was held before goes first
  if (dbHwrite(&tag->file, b->page_no * kNtxAlign, b->page, kNtxPageSize) != 0) return -1;
  cache_store(tag, b->page_no, b->page);
  return 0;
}

int header_out(DBTGTAG* tag, int len) {
  uint8_t raw[10];
  dbBput16le(raw, tag->header.version);
  dbBput32le(raw + 2, static_cast<uint32_t>(tag->header.root));
  dbBput32le(raw + 6, static_cast<uint32_t>(tag->header.free_page));
  if (holding(tag)) {
    TagPages* p = pages_of(tag);
    if (p->held || (p->held = held_new(g_held_limit))) {
      std::memcpy(p->held->header, raw, static_cast<size_t>(len));
      if (len > p->held->header_len) p->held->header_len = static_cast<uint8_t>(len);
      return 0;
    }
  }
  if (write_held(tag) != 0) return -1;
  return dbHwrite(&tag->file, tag->header_pos + 2, raw, static_cast<unsigned>(len));
}

long held_end(DBTGTAG* tag) {
  Held* h = held_of(tag);
  return h ? h->end : 0;
}

int write_held(DBTGTAG* tag) {
  Held* h = held_of(tag);
  if (!h || (h->count == 0 && h->header_len == 0)) return 0;
  if (h->count > 0) {
    if (h->header_len >= 2 && dbHwrite(&tag->file, tag->header_pos + 2, h->header, 2) != 0) return -1;
    for (long i = 0; i < h->count; ++i) h->order[i] = i;
    HeldPage* pages = h->pages;
    std::sort(h->order, h->order + h->count, [pages](long a, long b) {
      if (pages[a].fresh != pages[b].fresh) return pages[a].fresh > pages[b].fresh;
      return pages[a].page_no < pages[b].page_no;
    });
    long fresh = 0;
    while (fresh < h->count && pages[h->order[fresh]].fresh) ++fresh;
    if (write_runs(tag, h, 0, fresh) != 0 || write_runs(tag, h, fresh, h->count) != 0) return -1;
    for (long i = 0; i < h->count; ++i) cache_store(tag, pages[i].page_no, pages[i].page);
  }
  if (h->header_len > 2 && dbHwrite(&tag->file, tag->header_pos + 2, h->header, h->header_len) != 0) return -1;
  held_empty(h);
  if (h->capacity != g_held_limit) {
    // A new bound takes effect with the next store.
    held_free(h);
    pages_of(tag)->held = nullptr;
  }
  return 0;
}

bool header_checked(DBTGTAG* tag) {
  uint32_t term = dbHalone_term(&tag->file);
  auto* p = static_cast<TagPages*>(tag->format_state);
  return term != 0 && p && p->checked_term == term;
}

void set_header_checked(DBTGTAG* tag, bool checked) {
  TagPages* p = checked ? pages_of(tag) : static_cast<TagPages*>(tag->format_state);
  if (p) p->checked_term = checked ? dbHalone_term(&tag->file) : 0;
}

}  // namespace zephol::engine::ntx
