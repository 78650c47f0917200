// The page images an NTX tag keeps in memory: the cache of clean images
// behind `spare`, and, while its table is held alone, the store of pages:
// what each operation wrote (pages, the announced version, the header),
// held back until flush, and the pages read, kept clean.
//
// What the store holds changed is exactly the file as the shared protocol
// would have left it: every write goes to the same place in memory
// instead, the last one winning, so writing it out gives the same bytes.
// That write keeps the order of a change: the raised version first, then
// the pages new to the tree since the last write-out, then the others (each
// set in file order), the header (version, root, free page) last.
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

struct StoredPage {
  long page_no;   // page position / 512
  uint8_t dirty;  // written by an operation, not yet to the file
  uint8_t fresh;  // dirty and new to the tree since the last write-out: written first
  uint8_t page[kNtxPageSize];
};

// The store: at most `capacity` images in one region (touched as used),
// found through an open-addressing table of 2 * capacity slots or more
// (index + 1 of the image; 0 empty). `header` holds the last header bytes
// written at position 2 (the version; root and free page too when
// `header_len` is 10).
struct Store {
  long capacity;
  long count;
  long dirty;        // images with `dirty` set
  long end;          // end of the highest dirty page (the file length it implies), 0 none
  long mask;         // slots - 1
  StoredPage* pages;
  long* slots;
  long* order;       // write-out order (capacity entries)
  uint8_t* run;      // kRunPages pages written with one call
  uint8_t header[10];
  uint8_t header_len;
};

constexpr int kRunPages = 64;

struct TagPages {
  PageCache* cache;
  Store* store;
  uint32_t checked_term;  // the alone term whose header check holds (0 none)
  long length;            // file length in that term, -1 not yet asked
};

TagPages* pages_of(DBTGTAG* tag) {
  if (!tag->format_state) {
    auto* p = static_cast<TagPages*>(std::calloc(1, sizeof(TagPages)));
    if (p) p->length = -1;
    tag->format_state = p;
  }
  return static_cast<TagPages*>(tag->format_state);
}

TagPages* pages_if_any(DBTGTAG* tag) { return static_cast<TagPages*>(tag->format_state); }

PageCache* cache_of(DBTGTAG* tag) {
  TagPages* p = pages_if_any(tag);
  return p ? p->cache : nullptr;
}

Store* store_of(DBTGTAG* tag) {
  TagPages* p = pages_if_any(tag);
  return p ? p->store : nullptr;
}

// Pages lie at multiples of 1024 (even page numbers): the slot comes from
// the 1024-byte page index, so that every slot is used.
long cache_slot(long page_no) { return (page_no / 2) % kNtxCacheSlots; }

void store_free(Store* s) {
  if (!s) return;
  std::free(s->pages);
  std::free(s->slots);
  std::free(s->order);
  std::free(s->run);
  std::free(s);
}

Store* store_new(long capacity) {
  auto* s = static_cast<Store*>(std::calloc(1, sizeof(Store)));
  if (!s) return nullptr;
  long slots = 2;
  while (slots < 2 * capacity) slots *= 2;
  s->capacity = capacity;
  s->mask = slots - 1;
  s->pages = static_cast<StoredPage*>(std::malloc(static_cast<size_t>(capacity) * sizeof(StoredPage)));
  s->slots = static_cast<long*>(std::calloc(static_cast<size_t>(slots), sizeof(long)));
  s->order = static_cast<long*>(std::malloc(static_cast<size_t>(capacity) * sizeof(long)));
  s->run = static_cast<uint8_t*>(std::malloc(kRunPages * kNtxPageSize));
  if (s->pages && s->slots && s->order && s->run) return s;
  store_free(s);
  return nullptr;
}

// The slot of `page_no`: the one holding it, or the empty one where it goes.
long* store_slot(Store* s, long page_no) {
  for (long i = (page_no >> 1) & s->mask;; i = (i + 1) & s->mask) {
    long at = s->slots[i];
    if (at == 0 || s->pages[at - 1].page_no == page_no) return &s->slots[i];
  }
}

// Drops every clean image; the dirty ones move to the front.
void store_drop_clean(Store* s) {
  std::fill(s->slots, s->slots + s->mask + 1, 0L);
  long kept = 0;
  for (long i = 0; i < s->count; ++i) {
    if (!s->pages[i].dirty) continue;
    if (kept != i) std::memcpy(&s->pages[kept], &s->pages[i], sizeof(StoredPage));
    long* slot = store_slot(s, s->pages[kept].page_no);
    *slot = ++kept;
  }
  s->count = kept;
}

// Writes the dirty images in `order[from, to)` (file order), a run of
// adjacent pages with one call.
int write_runs(DBTGTAG* tag, Store* s, long from, long to) {
  while (from < to) {
    long first = s->pages[s->order[from]].page_no;
    long n = 0;
    while (from + n < to && n < kRunPages && s->pages[s->order[from + n]].page_no == first + 2 * n) {
      std::memcpy(s->run + n * kNtxPageSize, s->pages[s->order[from + n]].page, kNtxPageSize);
      ++n;
    }
    if (dbHwrite(&tag->file, first * kNtxAlign, s->run, static_cast<unsigned>(n * kNtxPageSize)) != 0) return -1;
    from += n;
  }
  return 0;
}

// The file now reaches at least `end`.
void wrote_up_to(DBTGTAG* tag, long end) {
  TagPages* p = pages_if_any(tag);
  if (p && p->length >= 0 && end > p->length) p->length = end;
}

bool holding(DBTGTAG* tag) { return dbHheld_alone(&tag->file) != 0 && pages_of(tag) != nullptr; }

// The tag's store, made when there is none: null when none could be had.
Store* store_for(DBTGTAG* tag) {
  TagPages* p = pages_of(tag);
  if (!p->store) p->store = store_new(g_held_limit);
  return p->store;
}

// Keeps `image` as page `page_no` in the store (dirty: written by an
// operation). 1, 0 when no store could be had (the caller writes or caches
// the page itself), -1 when making room failed.
int store_put(DBTGTAG* tag, long page_no, const uint8_t* image, bool dirty, bool fresh) {
  Store* s = store_for(tag);
  if (!s) return 0;
  long* slot = store_slot(s, page_no);
  if (*slot == 0) {
    if (s->count == s->capacity) {
      // The bound: clean images go; when they are few, everything changed
      // is written out first and then goes too.
      if (s->count - s->dirty < s->capacity / 4 && write_held(tag) != 0) return -1;
      store_drop_clean(s);
      slot = store_slot(s, page_no);
    }
    StoredPage& added = s->pages[s->count];
    added.page_no = page_no;
    added.dirty = 0;
    added.fresh = 0;
    *slot = ++s->count;
  }
  StoredPage& at = s->pages[*slot - 1];
  if (!dirty && at.dirty) return 1;  // what was read is older than what was written
  if (dirty && !at.dirty) {
    at.dirty = 1;
    ++s->dirty;
  }
  if (dirty) s->end = std::max(s->end, page_no * kNtxAlign + kNtxPageSize);
  at.fresh |= fresh ? 1 : 0;
  std::memcpy(at.page, image, kNtxPageSize);
  return 1;
}

}  // namespace

long held_limit(long pages) {
  long was = g_held_limit;
  if (pages > 0) g_held_limit = pages;
  return was;
}

void cache_store(DBTGTAG* tag, long page_no, const uint8_t* image) {
  if (holding(tag) && store_put(tag, page_no, image, false, false) != 0) return;
  TagPages* p = pages_of(tag);
  if (!p) return;
  if (!p->cache && !(p->cache = static_cast<PageCache*>(std::calloc(1, sizeof(PageCache))))) return;  // pages are read again
  long i = cache_slot(page_no);
  p->cache->page_no[i] = page_no;
  std::memcpy(p->cache->page[i], image, kNtxPageSize);
}

bool image_fetch(DBTGTAG* tag, long page_no, DBBBLOCK* b) {
  if (Store* s = store_of(tag); s && s->count) {
    if (long at = *store_slot(s, page_no)) {
      std::memcpy(b->page, s->pages[at - 1].page, kNtxPageSize);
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
  if (Store* s = store_of(tag)) store_drop_clean(s);
}

void cache_release(DBTGTAG* tag) {
  if (TagPages* p = pages_if_any(tag)) {
    std::free(p->cache);
    store_free(p->store);
    std::free(p);
  }
  tag->format_state = nullptr;
}

int page_out(DBBBLOCK* b) {
  DBTGTAG* tag = b->tag;
  if (holding(tag)) {
    int rc = store_put(tag, b->page_no, b->page, true, b->fresh != 0);
    if (rc != 0) {
      if (rc > 0) cache_forget(tag, b->page_no);
      return rc > 0 ? 0 : -1;
    }
  }
  if (write_held(tag) != 0) return -1;  // what was held before goes first
  if (dbHwrite(&tag->file, b->page_no * kNtxAlign, b->page, kNtxPageSize) != 0) return -1;
  cache_store(tag, b->page_no, b->page);
  wrote_up_to(tag, b->page_no * kNtxAlign + kNtxPageSize);
  return 0;
}

int header_out(DBTGTAG* tag, int len) {
  uint8_t raw[10];
  dbBput16le(raw, tag->header.version);
  dbBput32le(raw + 2, static_cast<uint32_t>(tag->header.root));
  dbBput32le(raw + 6, static_cast<uint32_t>(tag->header.free_page));
  if (holding(tag)) {
    if (Store* s = store_for(tag)) {
      std::memcpy(s->header, raw, static_cast<size_t>(len));
      if (len > s->header_len) s->header_len = static_cast<uint8_t>(len);
      return 0;
    }
  }
  if (write_held(tag) != 0) return -1;
  return dbHwrite(&tag->file, tag->header_pos + 2, raw, static_cast<unsigned>(len));
}

long file_end(DBTGTAG* tag) {
  TagPages* p = pages_if_any(tag);
  bool known = header_checked(tag) && p->length >= 0;
  long length = known ? p->length : dbHlength(&tag->file);
  if (length < 0) return -1;
  // While held alone the length stays known: only this tag writes the file.
  if (!known && header_checked(tag)) p->length = length;
  Store* s = store_of(tag);
  return s && s->end > length ? s->end : length;
}

int write_held(DBTGTAG* tag) {
  Store* s = store_of(tag);
  if (!s || (s->dirty == 0 && s->header_len == 0)) return 0;
  if (s->dirty > 0) {
    if (s->header_len >= 2 && dbHwrite(&tag->file, tag->header_pos + 2, s->header, 2) != 0) return -1;
    long n = 0;
    for (long i = 0; i < s->count; ++i)
      if (s->pages[i].dirty) s->order[n++] = i;
    StoredPage* pages = s->pages;
    std::sort(s->order, s->order + n, [pages](long a, long b) {
      if (pages[a].fresh != pages[b].fresh) return pages[a].fresh > pages[b].fresh;
      return pages[a].page_no < pages[b].page_no;
    });
    long fresh = 0;
    while (fresh < n && pages[s->order[fresh]].fresh) ++fresh;
    if (write_runs(tag, s, 0, fresh) != 0 || write_runs(tag, s, fresh, n) != 0) return -1;
  }
  if (s->header_len > 2 && dbHwrite(&tag->file, tag->header_pos + 2, s->header, s->header_len) != 0) return -1;
  for (long i = 0; i < s->count; ++i) s->pages[i].dirty = s->pages[i].fresh = 0;
  wrote_up_to(tag, s->end);
  s->dirty = 0;
  s->end = 0;
  s->header_len = 0;
  return 0;
}

long held_count(DBTGTAG* tag) {
  Store* s = store_of(tag);
  return s ? s->dirty : 0;
}

int store_fit(DBTGTAG* tag) {
  if (write_held(tag) != 0) return -1;
  TagPages* p = pages_if_any(tag);
  // Not held alone, the file may change under the images: they go. A new
  // bound takes effect with the next store.
  if (p && p->store && (!holding(tag) || p->store->capacity != g_held_limit)) {
    store_free(p->store);
    p->store = nullptr;
  }
  return 0;
}

bool header_checked(DBTGTAG* tag) {
  uint32_t term = dbHalone_term(&tag->file);
  TagPages* p = pages_if_any(tag);
  return term != 0 && p && p->checked_term == term;
}

void set_header_checked(DBTGTAG* tag, bool checked) {
  TagPages* p = checked ? pages_of(tag) : pages_if_any(tag);
  if (!p) return;
  p->checked_term = checked ? dbHalone_term(&tag->file) : 0;
  p->length = -1;
}

}  // namespace zephol::engine::ntx
