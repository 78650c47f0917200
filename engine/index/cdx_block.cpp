// CDX node blocks: the per-tag cache, reading and writing nodes, node
// allocation from the free list, and fault reports.
#include <cstdlib>
#include <cstring>

#include "engine/core/bytes.h"
#include "engine/index/cdx_tree.h"

namespace zephol::engine::cdx {

int file_fault(DBIINDEX* index, const char* where) {
  const char* name = index->file.name ? index->file.name : index->name;
  dbUerror(index->code, e_info, where, "Corrupt index file", name, nullptr);
  return -1;
}

int fault(DBTGTAG* tag, const char* where) { return file_fault(tag->index, where); }

namespace {

long block_pos(const DBBBLOCK* b) { return b->page_no * kCdxNodeSize; }

DBBBLOCK* as_block(DBLLINK* link) { return reinterpret_cast<DBBBLOCK*>(link); }

// The path list and its mirror CDXTAG::path_at change together, here only.
DBBBLOCK* path_find(const CDXTAG* st, long page_no) {
  for (int i = 0; i < st->path_depth; ++i)
    if (st->path_at[i]->page_no == page_no) return st->path_at[i];
  return nullptr;
}

int path_index(const CDXTAG* st, const DBBBLOCK* b) {
  for (int i = 0; i < st->path_depth; ++i)
    if (st->path_at[i] == b) return i;
  return -1;
}

// Takes path block i off the path.
void path_remove(DBTGTAG* tag, int i) {
  CDXTAG* st = state_of(tag);
  dbLremove(&tag->path, &st->path_at[i]->link);
  std::memmove(st->path_at + i, st->path_at + i + 1, static_cast<size_t>(st->path_depth - i - 1) * sizeof st->path_at[0]);
  --st->path_depth;
}

}  // namespace

struct CDXIMAGES {
  long page_no[kCdxImageSlots];  // the node each slot holds, 0 for none
  uint8_t page[kCdxImageSlots][kCdxNodeSize];
  uint8_t packed[kCdxImageSlots];  // the block's `packed` when it was kept
};

namespace {

long image_slot(long page_no) { return page_no % kCdxImageSlots; }

bool image_fetch(const CDXTAG* st, long page_no, DBBBLOCK* b) {
  const CDXIMAGES* im = st->images;
  if (!im || im->page_no[image_slot(page_no)] != page_no) return false;
  std::memcpy(b->page, im->page[image_slot(page_no)], kCdxNodeSize);
  b->packed = im->packed[image_slot(page_no)];
  return true;
}

void image_store(CDXTAG* st, long page_no, const uint8_t* page, uint8_t packed) {
  if (!st->images && !(st->images = static_cast<CDXIMAGES*>(std::calloc(1, sizeof(CDXIMAGES))))) return;
  st->images->page_no[image_slot(page_no)] = page_no;
  std::memcpy(st->images->page[image_slot(page_no)], page, kCdxNodeSize);
  st->images->packed[image_slot(page_no)] = packed;
}

void image_forget(CDXTAG* st, long page_no) {
  if (st->images && st->images->page_no[image_slot(page_no)] == page_no) st->images->page_no[image_slot(page_no)] = 0;
}

}  // namespace

// The resident interior nodes: an open-addressed table of blocks by node
// number (linear probing, moved back on removal so that no slot is left
// dead). A resident block stays in the set while a descent puts it on the
// path and takes it off again; it leaves only when its node is forgotten or
// the cache discarded. It changes only on the path or just after block_get
// found or put it there, and both note it in `touched`; a flush writes
// those (every resident block when more were touched than the list holds).
// A block forgotten leaves the list with it.
inline constexpr int kCdxTouchedMax = 64;
struct CDXUPPER {
  DBBBLOCK* slot[kCdxUpperSlots];  // a block, null for an empty slot
  long slot_page[kCdxUpperSlots];  // its node number, read without touching the block
  int count;                       // blocks resident
  int touched_count;                   // blocks in `touched`
  bool touched_all;                    // more were touched than `touched` holds
  DBBBLOCK* touched[kCdxTouchedMax];   // resident blocks used since the last blocks_flush
};

namespace {

int upper_home(long page_no) {
  return static_cast<int>((static_cast<uint64_t>(page_no) * 0x9E3779B97F4A7C15ull) >> 51) & (kCdxUpperSlots - 1);
}

// The slot of node page_no, or -1.
int upper_find(const CDXTAG* st, long page_no) {
  const CDXUPPER* u = st->upper;
  if (!u || u->count == 0) return -1;
  for (int i = upper_home(page_no);; i = (i + 1) & (kCdxUpperSlots - 1)) {
    if (!u->slot[i]) return -1;
    if (u->slot_page[i] == page_no) return i;
  }
}

void upper_touch(CDXUPPER* u, DBBBLOCK* b) {
  if (u->touched_count > 0 && u->touched[u->touched_count - 1] == b) return;
  if (u->touched_count < kCdxTouchedMax) u->touched[u->touched_count++] = b;
  else u->touched_all = true;
}

// Makes a block resident: false when the set is full (or cannot be had).
bool upper_add(CDXTAG* st, DBBBLOCK* b) {
  if (!st->upper && !(st->upper = static_cast<CDXUPPER*>(std::calloc(1, sizeof(CDXUPPER))))) return false;
  CDXUPPER* u = st->upper;
  if (u->count >= kCdxUpperMax) return false;
  int i = upper_home(b->page_no);
  while (u->slot[i]) i = (i + 1) & (kCdxUpperSlots - 1);
  u->slot[i] = b;
  u->slot_page[i] = b->page_no;
  ++u->count;
  b->resident = 1;
  upper_touch(u, b);
  return true;
}

// Takes the block in slot i out of the set; the blocks probed past it move
// back into the gap where their home allows.
DBBBLOCK* upper_take_out(CDXTAG* st, int i) {
  CDXUPPER* u = st->upper;
  DBBBLOCK* b = u->slot[i];
  u->slot[i] = nullptr;
  --u->count;
  b->resident = 0;
  for (int k = 0; k < u->touched_count; ++k)
    if (u->touched[k] == b) u->touched[k] = u->touched[--u->touched_count], --k;
  for (int j = (i + 1) & (kCdxUpperSlots - 1); u->slot[j]; j = (j + 1) & (kCdxUpperSlots - 1)) {
    int home = upper_home(u->slot_page[j]);
    // The block at j may fill the gap at i when its home is not in (i, j].
    bool stays = i <= j ? home > i && home <= j : home > i || home <= j;
    if (stays) continue;
    u->slot[i] = u->slot[j];
    u->slot_page[i] = u->slot_page[j];
    u->slot[j] = nullptr;
    i = j;
  }
  return b;
}

bool is_interior(const DBBBLOCK* b) { return (dbBcdx_attr(b->page) & kCdxAttrLeaf) == 0; }

// The cache: st->cache[0 .. cached-1], the least recently used first. A
// block changes only on the path or just after block_get or block_new put
// it last, so the blocks that were in the cache at the last flush and have
// not been used since (the first clean_cached) are unchanged.
int cache_find(const CDXTAG* st, long page_no) {
  for (int i = st->cached - 1; i >= 0; --i)
    if (st->cache[i]->page_no == page_no) return i;
  return -1;
}

DBBBLOCK* cache_take_out(CDXTAG* st, int i) {
  DBBBLOCK* b = st->cache[i];
  std::memmove(st->cache + i, st->cache + i + 1, static_cast<size_t>(st->cached - i - 1) * sizeof st->cache[0]);
  --st->cached;
  if (i < st->clean_cached) --st->clean_cached;
  return b;
}

void cache_put_last(CDXTAG* st, DBBBLOCK* b) {
  if (st->cached >= kCdxCacheRoom) dbUsevere(Config::foxpro, e_result, "cdx cache", "Cache overflow", nullptr);
  st->cache[st->cached++] = b;
}

// A block off the path: resident when it is an interior node, the file is
// held alone and there is room, else the most recently used of the cache.
// (Under shared use a change by another process drops every cached node,
// so few of them would serve long.)
void cache_put(DBTGTAG* tag, DBBBLOCK* b) {
  CDXTAG* st = state_of(tag);
  if (!is_interior(b) || !dbHheld_alone(&tag->index->file) || !upper_add(st, b)) cache_put_last(st, b);
}

// The places block_get may look the node up in, asked for at once: the
// resident set's slot, the image's slot and bytes, and the held page's hash
// place (a node read for a change is written back there). Each lookup would
// otherwise wait for memory in turn.
void node_soon(const CDXTAG* st, DBIINDEX* index, long page_no) {
  if (const CDXUPPER* u = st->upper) __builtin_prefetch(&u->slot[upper_home(page_no)]);
  if (const CDXIMAGES* im = st->images) {
    long slot = image_slot(page_no);
    __builtin_prefetch(&im->page_no[slot]);
    for (int off = 0; off < kCdxNodeSize; off += 64) __builtin_prefetch(im->page[slot] + off);
  }
  held_soon(index, page_no);
}

void block_reset(DBTGTAG* tag, DBBBLOCK* b, long pos) {
  // The block's image is about to be filled: a leaf decoded before is gone.
  ++state_of(tag)->leaf_stamp;
  b->tag = tag;
  b->page_no = pos / kCdxNodeSize;
  b->changed = 0;
  b->fresh = 0;
  b->current = -1;
  b->dup = 0;
  b->trail = 0;
  b->key_pos = kCdxNodeSize;
  b->packed = 0;
  b->resident = 0;
}

// A block on no list and out of the cache: from the pool, or, once the
// cache is full, its least recently used leaf (interior nodes serve every
// descent), written first when changed. Null after a report.
DBBBLOCK* block_take(DBTGTAG* tag) {
  CDXTAG* st = state_of(tag);
  if (st->cached >= kCdxCacheMax) {
    int victim = 0;
    for (int i = 0; i < st->cached; ++i)
      if (dbBcdx_attr(st->cache[i]->page) & kCdxAttrLeaf) {
        victim = i;
        break;
      }
    if (block_write(tag, st->cache[victim]) < 0) return nullptr;
    return cache_take_out(st, victim);
  }
  auto* b = static_cast<DBBBLOCK*>(dbYalloc(tag->index->block_pool));
  if (!b) {
    dbUerror(tag->code, e_memory, nullptr);
    return nullptr;
  }
  std::memset(b, 0, sizeof *b);
  return b;
}

}  // namespace

int block_write(DBTGTAG* tag, DBBBLOCK* b) {
  if (!b->changed) return 0;
  WriteOrder order = b->fresh ? WriteOrder::new_node : WriteOrder::node;
  if (file_write(tag->index, block_pos(b), b->page, kCdxNodeSize, order) < 0) return -1;
  b->changed = 0;
  b->fresh = 0;
  image_store(state_of(tag), b->page_no, b->page, b->packed);
  return 0;
}

DBBBLOCK* block_get(DBTGTAG* tag, long pos) {
  CDXTAG* st = state_of(tag);
  long page_no = pos / kCdxNodeSize;
  if (pos % kCdxNodeSize == 0 && pos > 0) {
    node_soon(st, tag->index, page_no);
    int u = upper_find(st, page_no);
    if (u >= 0) {
      upper_touch(st->upper, st->upper->slot[u]);
      return st->upper->slot[u];
    }
    if (DBBBLOCK* b = path_find(st, page_no)) return b;
    int i = cache_find(st, page_no);
    if (i >= 0) {
      // The most recently used goes last.
      DBBBLOCK* b = cache_take_out(st, i);
      cache_put(tag, b);
      return b;
    }
  }
  DBIINDEX* index = tag->index;
  if (!dbBcdx_pos_ok(pos, index->file_length)) {
    fault(tag, "Node position outside the file");
    return nullptr;
  }
  DBBBLOCK* b = block_take(tag);
  if (!b) return nullptr;
  block_reset(tag, b, pos);
  if (pos % kCdxNodeSize == 0 && image_fetch(st, page_no, b)) {
    cache_put(tag, b);
    return b;
  }
  CDXLEAF leaf;
  if (file_read(index, pos, b->page, kCdxNodeSize) < 0) {
    dbYfree(index->block_pool, b);
    return nullptr;
  }
  if (dbBcdx_check(b->page, tag->key_length, &leaf) != 0) {
    dbYfree(index->block_pool, b);
    fault(tag, "Damaged node");
    return nullptr;
  }
  if (pos % kCdxNodeSize == 0) image_store(st, page_no, b->page, 0);
  cache_put(tag, b);
  return b;
}

DBBBLOCK* block_new(DBTGTAG* tag, long pos) {
  block_forget(tag, pos);
  DBBBLOCK* b = block_take(tag);
  if (!b) return nullptr;
  block_reset(tag, b, pos);
  std::memset(b->page, 0, kCdxNodeSize);
  b->changed = 1;
  b->fresh = 1;
  // Not resident yet: its image is filled in after.
  cache_put_last(state_of(tag), b);
  return b;
}

void path_push(DBTGTAG* tag, DBBBLOCK* b) {
  CDXTAG* st = state_of(tag);
  if (int i = path_index(st, b); i >= 0) {
    path_remove(tag, i);
  } else if (b->resident) {
    // Resident blocks stay in the set.
  } else {
    int i = cache_find(st, b->page_no);
    if (i < 0 || st->cache[i] != b) dbUsevere(tag->code->config, e_result, "cdx path", "Block not cached", nullptr);
    cache_take_out(st, i);
  }
  if (st->path_depth >= kIndexDepthMax) dbUsevere(tag->code->config, e_result, "cdx path", "Path too long", nullptr);
  dbLadd(&tag->path, &b->link);
  st->path_at[st->path_depth++] = b;
}

namespace {

// Path blocks from `depth` down go back to the cache, the deepest last so
// that it is the most recently used.
void path_cut(DBTGTAG* tag, int depth) {
  CDXTAG* st = state_of(tag);
  for (int i = depth; i < st->path_depth; ++i) {
    DBBBLOCK* b = st->path_at[i];
    dbLremove(&tag->path, &b->link);
    if (b->resident) upper_touch(st->upper, b);
    else cache_put(tag, b);
  }
  if (st->path_depth > depth) st->path_depth = static_cast<int16_t>(depth);
}

}  // namespace

void path_clear(DBTGTAG* tag) {
  if (!state_of(tag)) return;
  path_cut(tag, 0);
  state_of(tag)->full_path = 0;
}

DBBBLOCK* path_level(DBTGTAG* tag, int depth, long pos) {
  CDXTAG* st = state_of(tag);
  DBBBLOCK** blocks = st->path_at;
  int n = st->path_depth;
  if (depth < n && blocks[depth]->page_no * kCdxNodeSize == pos) return blocks[depth];
  if (depth < n) path_cut(tag, depth);
  for (int i = 0; i < depth && i < st->path_depth; ++i)
    if (blocks[i]->page_no * kCdxNodeSize == pos) {
      fault(tag, "Loop of child nodes");
      return nullptr;
    }
  DBBBLOCK* b = block_get(tag, pos);
  if (b) path_push(tag, b);
  return b;
}

void path_end(DBTGTAG* tag, int depth) { path_cut(tag, depth); }

int path_blocks(DBTGTAG* tag, DBBBLOCK** out, int max) {
  const CDXTAG* st = state_of(tag);
  int n = st->path_depth < max ? st->path_depth : max;
  std::memcpy(out, st->path_at, static_cast<size_t>(n) * sizeof out[0]);
  return n;
}

DBBBLOCK* leaf_block(DBTGTAG* tag) {
  DBBBLOCK* b = tag->path.last ? as_block(tag->path.last) : nullptr;
  return b && (dbBcdx_attr(b->page) & kCdxAttrLeaf) ? b : nullptr;
}

namespace {

// Writes the resident blocks touched since the last flush that are (or are
// not) fresh: 0 or -1.
int upper_flush(DBTGTAG* tag, int fresh) {
  CDXTAG* st = state_of(tag);
  CDXUPPER* u = st->upper;
  if (!u) return 0;
  int rc = 0;
  auto write = [&](DBBBLOCK* b) {
    if (b->fresh == fresh && block_write(tag, b) < 0) rc = -1;
  };
  if (u->touched_all) {
    for (DBBBLOCK* b : u->slot)
      if (b) write(b);
  } else {
    for (int k = 0; k < u->touched_count; ++k) write(u->touched[k]);
  }
  return rc;
}

void upper_clean(CDXTAG* st) {
  if (st->upper) {
    st->upper->touched_count = 0;
    st->upper->touched_all = false;
  }
}

}  // namespace

int blocks_flush(DBTGTAG* tag) {
  int rc = 0;
  CDXTAG* st = state_of(tag);
  if (!st->blocks_changed) {
    upper_clean(st);
    return 0;
  }
  // Nodes new to the tree first, then the nodes that point to them.
  for (int fresh = 1; fresh >= 0; --fresh) {
    for (int i = 0; i < st->path_depth; ++i)
      if (st->path_at[i]->fresh == fresh && block_write(tag, st->path_at[i]) < 0) rc = -1;
    for (int i = st->clean_cached; i < st->cached; ++i)
      if (st->cache[i]->fresh == fresh && block_write(tag, st->cache[i]) < 0) rc = -1;
    if (upper_flush(tag, fresh) < 0) rc = -1;
  }
  if (rc == 0) {
    st->blocks_changed = 0;
    st->clean_cached = st->cached;
    upper_clean(st);
  }
  return rc;
}

int blocks_drop(DBTGTAG* tag) {
  int rc = blocks_flush(tag);
  blocks_discard(tag);
  return rc;
}

void blocks_discard(DBTGTAG* tag) {
  CDXTAG* st = state_of(tag);
  if (!st) return;
  path_clear(tag);
  for (int i = 0; i < st->cached; ++i) dbYfree(tag->index->block_pool, st->cache[i]);
  if (CDXUPPER* u = st->upper) {
    for (DBBBLOCK*& b : u->slot)
      if (b) {
        dbYfree(tag->index->block_pool, b);
        b = nullptr;
      }
    u->count = 0;
    upper_clean(st);
  }
  st->cached = 0;
  st->clean_cached = 0;
  st->blocks_changed = 0;
  if (st->images) std::memset(st->images->page_no, 0, sizeof st->images->page_no);
}

void images_release(DBTGTAG* tag) {
  if (CDXTAG* st = state_of(tag)) {
    std::free(st->images);
    st->images = nullptr;
    std::free(st->upper);
    st->upper = nullptr;
    decoded_release(tag);
  }
}

void block_forget(DBTGTAG* tag, long pos) {
  CDXTAG* st = state_of(tag);
  long page_no = pos / kCdxNodeSize;
  image_forget(st, page_no);
  int i = cache_find(st, page_no);
  if (int u = upper_find(st, page_no); u >= 0) {
    DBBBLOCK* b = upper_take_out(st, u);
    if (int p = path_index(st, b); p >= 0) path_remove(tag, p);
    dbYfree(tag->index->block_pool, b);
  } else if (i >= 0) {
    dbYfree(tag->index->block_pool, cache_take_out(st, i));
  } else if (DBBBLOCK* p = path_find(st, page_no)) {
    path_remove(tag, path_index(st, p));
    dbYfree(tag->index->block_pool, p);
  }
}

void changing(DBTGTAG* tag) {
  file_of(tag->index)->counter_changed = 1;
  state_of(tag)->blocks_changed = 1;
  ++state_of(tag)->leaf_stamp;
}

long node_alloc(DBTGTAG* tag) {
  DBIINDEX* index = tag->index;
  CDXFILE* f = file_of(index);
  changing(tag);
  long head = f->head.free_list;
  if (head != 0) {
    if (head < 0 || head % kCdxNodeSize != 0 || head < kCdxHeaderSize) return fault(tag, "Free node list");
    uint8_t next[4];
    if (head <= index->file_length - kCdxNodeSize) {
      if (file_read(index, head, next, 4) < 0) return -1;
      long n = static_cast<int32_t>(dbBget32le(next));
      // A node naming itself would be handed out twice.
      if (n != 0 && (n < kCdxHeaderSize || n % kCdxNodeSize != 0 || n == head)) return fault(tag, "Free node list");
      f->head.free_list = static_cast<int32_t>(n);
      return head;
    }
    // A head beyond the end holds nothing: the list is empty.
    f->head.free_list = 0;
  }
  long pos = index->file_length;
  if (pos % kCdxNodeSize != 0) pos += kCdxNodeSize - pos % kCdxNodeSize;
  index->file_length = pos + kCdxNodeSize;
  return pos;
}

int node_release(DBTGTAG* tag, long pos) {
  CDXFILE* f = file_of(tag->index);
  block_forget(tag, pos);
  uint8_t next[4];
  dbBput32le(next, static_cast<uint32_t>(f->head.free_list));
  if (file_write(tag->index, pos, next, 4, WriteOrder::node) < 0) return -1;
  f->head.free_list = static_cast<int32_t>(pos);
  changing(tag);
  return 0;
}

int head_write(DBTGTAG* tag) {
  CDXTAG* st = state_of(tag);
  CDXHEAD* head = st->is_directory ? &file_of(tag->index)->head : &st->head;
  head->root = static_cast<int32_t>(tag->root);
  // A tag whose header is the file's carries the file's free list.
  if (tag->header_pos == 0) head->free_list = file_of(tag->index)->head.free_list;
  uint8_t bytes[16];
  dbBcdx_head_write16(bytes, head);
  std::memcpy(tag->cdx_header, bytes, 16);
  if (file_write(tag->index, tag->header_pos, bytes, 16, WriteOrder::header) < 0) return -1;
  tag->header_changed = 0;
  return 0;
}

long root_pos(DBTGTAG* tag) {
  if (tag->root > 0) return tag->root;
  uint8_t bytes[4];
  if (file_read(tag->index, tag->header_pos, bytes, 4) < 0) return -1;
  long root = static_cast<int32_t>(dbBget32le(bytes));
  if (!dbBcdx_pos_ok(root, tag->index->file_length)) return fault(tag, "Root node position");
  tag->root = root;
  return root;
}

int scratch_ready(DBTGTAG* tag) {
  CDXFILE* f = file_of(tag->index);
  if (f->keys && f->scratch_key_length >= tag->key_length) return 0;
  // A leaf of long keys expands past 64 KB (490 entries of 240 bytes): the
  // scratch comes from the C heap, not in engine units.
  std::free(f->keys);
  std::free(f->recnos);
  f->keys = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(kCdxLeafEntriesMax) * tag->key_length));
  f->recnos = static_cast<uint32_t*>(std::malloc(static_cast<size_t>(kCdxLeafEntriesMax) * 4));
  if (!f->keys || !f->recnos) {
    std::free(f->keys);
    std::free(f->recnos);
    f->keys = nullptr;
    f->recnos = nullptr;
    f->scratch_key_length = 0;
    return dbUerror(tag->code, e_memory, nullptr);
  }
  f->scratch_key_length = tag->key_length;
  return 0;
}

}  // namespace zephol::engine::cdx
