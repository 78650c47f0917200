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
//
// Each image is a page block of its own: a descent puts the store's block
// on the tag's path (pinned while there or in `spare`) and changes the page
// in place, so that no image is copied on the way down or back. A changed
// block keeps a copy of its image as last written beside it, until it is
// written (at the moments a block of the pool would be written to the file):
// a write-out in the middle of an operation writes that copy, and a page
// given up with its changes unwritten gets it back, as a block of the pool
// would have left the page.
#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/index/ntx_tree.h"
#include "engine/index/page_budget.h"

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

// `before` of a clean image changed in a block: the file holds what was
// written last.
constexpr int8_t kAsOnDisk = -2;
// Blocks that can be changed at once: the path's and those in `spare`.
constexpr int kBeforeMax = kIndexDepthMax + kNtxSpareMax;

// The flags lie beside the block's own fields, in the first cache line.
struct StoredPage {
  uint8_t dirty;      // written by an operation, not yet to the file
  uint8_t fresh;      // dirty and new to the tree since the last write-out: written first
  uint8_t pinned;     // the block is on the tag's path or in its `spare`
  int8_t before;      // changed in the block: its image as last written, in Store::before; kAsOnDisk; else -1
  uint8_t unchecked;  // read with another page, not yet checked (dbBcheck) as a page of the tree
  DBBBLOCK block;     // block.page_no: page position / 512 (0: the entry is free); block.page: the image
};

// The store: at most `capacity` images in one region (touched as used),
// each entry taken from the process's store bound (page_budget.h) as it is
// first used,
// found through `map`, indexed by page position / 1024 (index + 1 of the
// image; 0 none): 4 bytes for each page of the file, few enough to stay in
// the processor's cache. Pages lie at multiples of 1024 in files built
// here; a file with two pages sharing a map place (at 512 and 1024) keeps
// only the first in the store, the other goes by the file. Images never
// move (a pinned block is on a list); the entries freed by dropping clean
// images are reused. `header` holds the last header bytes written at
// position 2 (the version; root and free page too when `header_len` is 10).
struct Store {
  long capacity;
  long count;          // entries used so far
  long dirty;          // images with `dirty` set
  long end;            // end of the highest dirty page (the file length it implies), 0 none
  StoredPage* pages;
  uint32_t* map;
  long map_size;       // places in `map`
  long* order;         // write-out order (capacity entries)
  long* free;          // entries below `count` that hold no page
  long free_count;
  uintptr_t ready_to;  // the region is mapped in up to here
  uint8_t* run;        // kRunPages pages written (or read) with one call
  uint8_t (*before)[kNtxPageSize];  // kBeforeMax images of changed blocks as last written
  int8_t before_free[kBeforeMax];
  int before_count;    // entries of before_free
  uint8_t header[10];
  uint8_t header_len;
  uint8_t full;        // an entry was once refused (the page or the process's bound)
  long hand;           // where the next eviction (store_evict) starts looking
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
  budget::give(s->count * static_cast<long>(sizeof(StoredPage)));
  std::free(s->pages);
  std::free(s->map);
  std::free(s->order);
  std::free(s->free);
  std::free(s->run);
  std::free(s->before);
  std::free(s);
}

Store* store_new(long capacity) {
  auto* s = static_cast<Store*>(std::calloc(1, sizeof(Store)));
  if (!s) return nullptr;
  s->capacity = capacity;
  s->pages = static_cast<StoredPage*>(std::malloc(static_cast<size_t>(capacity) * sizeof(StoredPage)));
  s->order = static_cast<long*>(std::malloc(static_cast<size_t>(capacity) * sizeof(long)));
  s->free = static_cast<long*>(std::malloc(static_cast<size_t>(capacity) * sizeof(long)));
  s->run = static_cast<uint8_t*>(std::malloc(kRunPages * kNtxPageSize));
  s->before = static_cast<uint8_t(*)[kNtxPageSize]>(std::malloc(kBeforeMax * kNtxPageSize));
  for (int i = 0; i < kBeforeMax; ++i) s->before_free[i] = static_cast<int8_t>(kBeforeMax - 1 - i);
  s->before_count = kBeforeMax;
  if (s->pages && s->order && s->free && s->run && s->before) return s;
  store_free(s);
  return nullptr;
}

// The entry `page_no`'s map place names (it may hold another page that
// shares the place), or -1; its fields and page come in while the caller
// goes on (the block's key area, not used here, stays out).
long store_place(const Store* s, long page_no) {
  long place = page_no >> 1;
  if (place >= s->map_size || s->map[place] == 0) return -1;
  long index = static_cast<long>(s->map[place]) - 1;
  const StoredPage& e = s->pages[index];
  __builtin_prefetch(&e);
  for (int i = 0; i < kNtxPageSize; i += 64) __builtin_prefetch(e.block.page + i);
  return index;
}

// The index of the image of `page_no`, or -1. The image comes in while the
// caller goes on (a descent reads it next).
long store_find(Store* s, long page_no) {
  long index = store_place(s, page_no);
  return index >= 0 && s->pages[index].block.page_no == page_no ? index : -1;
}

// True when `page_no` (not in the store) can enter it: its map place exists
// (the map grows as the file does) and holds no other page.
bool store_can_enter(Store* s, long page_no) {
  long place = page_no >> 1;
  if (place >= s->map_size) {
    long size = std::max(place + 1, 2 * s->map_size);
    auto* map = static_cast<uint32_t*>(std::realloc(s->map, static_cast<size_t>(size) * sizeof(uint32_t)));
    if (!map) return false;
    std::fill(map + s->map_size, map + size, 0u);
    s->map = map;
    s->map_size = size;
  }
  return s->map[place] == 0;
}

// Drops every clean image not in a block on a list; their entries become free.
void store_drop_clean(Store* s) {
  std::fill(s->map, s->map + s->map_size, 0u);
  s->free_count = 0;
  for (long i = 0; i < s->count; ++i) {
    StoredPage& e = s->pages[i];
    if (e.block.page_no != 0 && (e.dirty || e.pinned)) {
      s->map[e.block.page_no >> 1] = static_cast<uint32_t>(i + 1);
    } else {
      e.block.page_no = 0;
      s->free[s->free_count++] = i;
    }
  }
}

// Frees about `want` entries holding clean images not in a block on a list,
// going round the entries on from where the last eviction stopped (a clock
// without marks): a tree larger than the store keeps most of its images in
// memory, in place of reading them all again.
void store_evict(Store* s, long want) {
  long freed = 0;
  for (long looked = 0; looked < s->count && freed < want; ++looked) {
    StoredPage& e = s->pages[s->hand];
    s->hand = s->hand + 1 < s->count ? s->hand + 1 : 0;
    if (e.block.page_no == 0 || e.dirty || e.pinned) continue;
    s->map[e.block.page_no >> 1] = 0;
    e.block.page_no = 0;
    s->free[s->free_count++] = &e - s->pages;
    ++freed;
  }
}

// A free entry, or -1 when every entry holds a page.
// Bytes of the region mapped in with one call as the store grows (in place
// of a fault for every few images).
constexpr uintptr_t kReadyStep = 1 << 20;

long store_take_entry(Store* s) {
  if (s->free_count > 0) return s->free[--s->free_count];
  if (s->count == s->capacity || !budget::take(sizeof(StoredPage))) {
    s->full = 1;
    return -1;
  }
  auto end = reinterpret_cast<uintptr_t>(&s->pages[s->count + 1]);
  if (end > s->ready_to) {
    auto region_end = reinterpret_cast<uintptr_t>(&s->pages[s->capacity]);
    uintptr_t from = std::max(s->ready_to, reinterpret_cast<uintptr_t>(&s->pages[s->count]) & ~uintptr_t{4095});
    uintptr_t to = std::min((from + kReadyStep) & ~uintptr_t{4095}, region_end & ~uintptr_t{4095});
    // Where the system cannot, the pages fault in as they are touched.
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
    s->ready_to = std::max(to, end);
  }
  return s->count++;
}

// The store's entry whose block b is, or null (a block of the index's pool).
StoredPage* store_entry_of(Store* s, const DBBBLOCK* b) {
  if (!s || s->count == 0) return nullptr;
  auto at = reinterpret_cast<uintptr_t>(b);
  auto first = reinterpret_cast<uintptr_t>(s->pages);
  if (at < first || at >= first + static_cast<uintptr_t>(s->count) * sizeof(StoredPage)) return nullptr;
  return &s->pages[(at - first) / sizeof(StoredPage)];
}

// The entry holds what an operation wrote.
void mark_dirty(Store* s, StoredPage& e, bool fresh) {
  if (!e.dirty) {
    e.dirty = 1;
    ++s->dirty;
  }
  s->end = std::max(s->end, e.block.page_no * kNtxAlign + kNtxPageSize);
  e.fresh |= fresh ? 1 : 0;
}

// Writes the dirty images in `order[from, to)` (file order), a run of
// adjacent pages with one call.
int write_runs(DBTGTAG* tag, Store* s, long from, long to) {
  while (from < to) {
    long first = s->pages[s->order[from]].block.page_no;
    long n = 0;
    while (from + n < to && n < kRunPages && s->pages[s->order[from + n]].block.page_no == first + 2 * n) {
      const StoredPage& e = s->pages[s->order[from + n]];
      std::memcpy(s->run + n * kNtxPageSize, e.before >= 0 ? s->before[e.before] : e.block.page, kNtxPageSize);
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

// Entries of a new store: the page bound, and no more than the process's
// store bound has room for.
long store_capacity() { return std::max(1L, std::min(g_held_limit, dbIstore_bound(0) / static_cast<long>(sizeof(StoredPage)))); }

// The tag's store, made when there is none: null when none could be had.
Store* store_for(DBTGTAG* tag) {
  TagPages* p = pages_of(tag);
  if (!p->store) p->store = store_new(store_capacity());
  return p->store;
}

// An entry for a page not in the store, not yet in its slot: its index, -1
// when every entry is pinned or dirty and stays so, -2 when making room
// failed. At the bound an eighth of the entries, clean images read longest
// ago, are freed; when clean images are few, everything changed is written
// out first.
long store_room(DBTGTAG* tag, Store* s) {
  long at = store_take_entry(s);
  if (at >= 0) return at;
  if (s->count - s->dirty < s->count / 4 && write_held(tag) != 0) return -2;
  store_evict(s, std::max(1L, s->count / 8));
  return store_take_entry(s);
}

// Enters the entry `at` as page `page_no` (not in the store before).
StoredPage& store_enter(Store* s, long at, long page_no) {
  StoredPage& e = s->pages[at];
  std::memset(&e.block, 0, offsetof(DBBBLOCK, page));
  e.block.page_no = page_no;
  e.dirty = e.fresh = e.pinned = e.unchecked = 0;
  e.before = -1;
  s->map[page_no >> 1] = static_cast<uint32_t>(at + 1);
  return e;
}

// Keeps `image` as page `page_no` in the store (dirty: written by an
// operation). 1, 0 when no store could be had or it has no room (the caller
// writes or caches the page itself), -1 when making room failed.
int store_put(DBTGTAG* tag, long page_no, const uint8_t* image, bool dirty, bool fresh) {
  Store* s = store_for(tag);
  if (!s) return 0;
  long found = store_find(s, page_no);
  StoredPage* e = found >= 0 ? &s->pages[found] : nullptr;
  if (!e) {
    if (!store_can_enter(s, page_no)) return 0;
    long at = store_room(tag, s);
    if (at < 0) return at == -1 ? 0 : -1;
    e = &store_enter(s, at, page_no);
  }
  if (!dirty && e->dirty) return 1;  // what was read is older than what was written
  if (dirty) mark_dirty(s, *e, fresh);
  std::memcpy(e->block.page, image, kNtxPageSize);
  e->unchecked = 0;
  return 1;
}

}  // namespace

long held_limit(long pages) {
  long was = g_held_limit;
  if (pages > 0) g_held_limit = pages;
  return was;
}

void cache_store(DBTGTAG* tag, long page_no, const uint8_t* image) {
  if (holding(tag) && store_put(tag, page_no, image, false, false) != 0) {
    cache_forget(tag, page_no);  // an image kept there before is older
    return;
  }
  TagPages* p = pages_of(tag);
  if (!p) return;
  if (!p->cache && !(p->cache = static_cast<PageCache*>(std::calloc(1, sizeof(PageCache))))) return;  // pages are read again
  long i = cache_slot(page_no);
  p->cache->page_no[i] = page_no;
  std::memcpy(p->cache->page[i], image, kNtxPageSize);
}

namespace {

// The image of `page_no` from the cache into `page`; false when not there.
bool cache_fetch(DBTGTAG* tag, long page_no, uint8_t* page) {
  PageCache* c = cache_of(tag);
  if (!c) return false;
  long i = cache_slot(page_no);
  if (c->page_no[i] != page_no) return false;
  std::memcpy(page, c->page[i], kNtxPageSize);
  return true;
}

}  // namespace

bool image_fetch(DBTGTAG* tag, long page_no, DBBBLOCK* b) {
  if (Store* s = store_of(tag); s && s->count) {
    if (long at = store_find(s, page_no); at >= 0 && !s->pages[at].unchecked) {
      std::memcpy(b->page, s->pages[at].block.page, kNtxPageSize);
      return true;
    }
  }
  return cache_fetch(tag, page_no, b->page);
}

namespace {

// Pages read with the one a descent wants, from the aligned group it lies in.
constexpr long kReadGroup = 32;

// Reads the page at `pos` into `page`: the bytes read (a page, or fewer at
// the end of the file). Until the store first fills, the other pages
// of its group come with it and stay as clean images, checked when first
// used; those the store holds already (changed, perhaps) keep theirs. A
// block of the pool that holds a newer image of one is found before the
// store is asked.
unsigned read_page(DBTGTAG* tag, Store* s, long pos, uint8_t* page) {
  // Room never yet used: once the store has been full, the tree is larger
  // than the bound and the neighbours read would only push out pages in use.
  long room = s->full ? 0 : s->capacity - s->count;
  if (pos % kNtxPageSize != 0 || room < kReadGroup + kIndexDepthMax)
    return dbHread_part(&tag->file, pos, page, kNtxPageSize);
  long first = std::max<long>(kNtxPageSize, pos / (kReadGroup * kNtxPageSize) * (kReadGroup * kNtxPageSize));
  long got = dbHread_part(&tag->file, first, s->run, static_cast<unsigned>(kReadGroup * kNtxPageSize));
  if (tag->code->error_code < 0 || got < pos - first + kNtxPageSize) return dbHread_part(&tag->file, pos, page, kNtxPageSize);
  std::memcpy(page, s->run + (pos - first), kNtxPageSize);
  for (long at = first; at + kNtxPageSize <= first + got; at += kNtxPageSize) {
    long page_no = at / kNtxAlign;
    if (at == pos || store_find(s, page_no) >= 0 || !store_can_enter(s, page_no)) continue;
    long entry = store_take_entry(s);
    if (entry < 0) break;  // the process's bound is reached
    StoredPage& e = store_enter(s, entry, page_no);
    std::memcpy(e.block.page, s->run + (at - first), kNtxPageSize);
    e.unchecked = 1;
  }
  return kNtxPageSize;
}

}  // namespace

int held_block(DBTGTAG* tag, long page_no, long pos, DBBBLOCK** out) {
  if (!holding(tag)) return 0;
  Store* s = store_for(tag);
  if (!s) return 0;
  StoredPage* e = nullptr;
  if (long found = store_find(s, page_no); found >= 0) {
    e = &s->pages[found];
    if (e->unchecked) {
      e->block.tag = tag;
      if (!dbBcheck(tag, &e->block)) {
        // Not a page of the tree: the image goes.
        s->map[page_no >> 1] = 0;
        e->block.page_no = 0;
        e->unchecked = 0;
        s->free[s->free_count++] = found;
        return fault(tag, "dbTgdown()", "Damaged index page");
      }
      e->unchecked = 0;
    }
  } else {
    if (!store_can_enter(s, page_no)) return 0;
    long at = store_room(tag, s);
    if (at < 0) return at == -1 ? 0 : -1;
    // Read in before the entry takes its slot: a page that fails its check
    // leaves nothing behind.
    uint8_t* page = s->pages[at].block.page;
    if (!cache_fetch(tag, page_no, page)) {
      unsigned got = read_page(tag, s, pos, page);
      s->pages[at].block.tag = tag;
      if (tag->code->error_code < 0 || got != kNtxPageSize || !dbBcheck(tag, &s->pages[at].block)) {
        s->pages[at].block.page_no = 0;
        s->pages[at].dirty = s->pages[at].fresh = s->pages[at].pinned = s->pages[at].unchecked = 0;
        s->pages[at].before = -1;
        s->free[s->free_count++] = at;
        return fault(tag, "dbTgdown()", got != kNtxPageSize ? "Index page beyond the end of the file" : "Damaged index page");
      }
    }
    e = &store_enter(s, at, page_no);
  }
  if (e->pinned) dbUsevere(tag->code->config, e_info, "dbTgdown()", "Index page held twice", nullptr);
  e->block.tag = tag;
  e->block.changed = 0;
  e->block.fresh = 0;
  e->block.current = 0;
  e->pinned = 1;
  *out = &e->block;
  return 1;
}

bool is_held_block(DBTGTAG* tag, const DBBBLOCK* b) { return store_entry_of(store_of(tag), b) != nullptr; }

const void* held_locate(DBTGTAG* tag, long page_no) {
  Store* s = store_of(tag);
  if (!s || !s->count || !dbHheld_alone(&tag->file)) return nullptr;
  long index = store_place(s, page_no);
  return index >= 0 ? &s->pages[index] : nullptr;
}

void held_locate_soon(DBTGTAG* tag, long page_no) {
  Store* s = store_of(tag);
  if (s && (page_no >> 1) < s->map_size) __builtin_prefetch(&s->map[page_no >> 1]);
}

const uint8_t* held_image(const void* located, long page_no) {
  const auto* e = static_cast<const StoredPage*>(located);
  return e->block.page_no == page_no && !e->unchecked ? e->block.page : nullptr;
}

void held_changing(DBBBLOCK* b) {
  if (b->changed) return;
  Store* s = store_of(b->tag);
  StoredPage* e = store_entry_of(s, b);
  if (!e || e->before != -1) return;
  if (!e->dirty) {
    e->before = kAsOnDisk;
    return;
  }
  if (s->before_count == 0) dbUsevere(b->tag->code->config, e_info, "held_changing()", "Too many index pages changed", nullptr);
  e->before = s->before_free[--s->before_count];
  std::memcpy(s->before[e->before], b->page, kNtxPageSize);
}

namespace {

void forget_before(Store* s, StoredPage* e) {
  if (e->before >= 0) s->before_free[s->before_count++] = e->before;
  e->before = -1;
}

}  // namespace

void unpin(DBTGTAG* tag, DBBBLOCK* b) {
  Store* s = store_of(tag);
  StoredPage* e = store_entry_of(s, b);
  if (!e) return;
  // Changes never written are dropped: the page gets back what was written
  // last, or, when the file holds that, the image goes.
  if (e->before >= 0) std::memcpy(b->page, s->before[e->before], kNtxPageSize);
  if (e->before == kAsOnDisk && b->changed) {
    s->map[b->page_no >> 1] = 0;
    b->page_no = 0;
    s->free[s->free_count++] = e - s->pages;
  }
  forget_before(s, e);
  b->changed = 0;
  e->pinned = 0;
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
  if (StoredPage* e = store_entry_of(store_of(tag), b)) {
    // The image is already in its place.
    mark_dirty(store_of(tag), *e, b->fresh != 0);
    forget_before(store_of(tag), e);
    cache_forget(tag, b->page_no);
    return 0;
  }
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
  long n = 0;
  for (long i = 0; i < s->count; ++i)
    if (s->pages[i].dirty) s->order[n++] = i;
  StoredPage* pages = s->pages;
  if (n > 0) {
    if (s->header_len >= 2 && dbHwrite(&tag->file, tag->header_pos + 2, s->header, 2) != 0) return -1;
    std::sort(s->order, s->order + n, [pages](long a, long b) {
      if (pages[a].fresh != pages[b].fresh) return pages[a].fresh > pages[b].fresh;
      return pages[a].block.page_no < pages[b].block.page_no;
    });
    long fresh = 0;
    while (fresh < n && pages[s->order[fresh]].fresh) ++fresh;
    if (write_runs(tag, s, 0, fresh) != 0 || write_runs(tag, s, fresh, n) != 0) return -1;
  }
  if (s->header_len > 2 && dbHwrite(&tag->file, tag->header_pos + 2, s->header, s->header_len) != 0) return -1;
  for (long i = 0; i < n; ++i) pages[s->order[i]].dirty = pages[s->order[i]].fresh = 0;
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
  if (p && p->store && (!holding(tag) || p->store->capacity != store_capacity())) {
    if (path_to_pool(tag) != 0) return -1;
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
