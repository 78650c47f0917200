// The NTX B-tree: descending, positioning, stepping, and the changes that
// insert and remove entries with page splits and page removal.
//
// What stays consistent through a change:
//  1. every key of the tree occurs once, in key order (equal keys by record
//     number), in a leaf or a branch; a branch with n keys has n + 1 children;
//  2. a page holds at most max keys; only the root may be empty;
//  3. a page is held by at most one block (path and spare never share a page);
//  4. a page given up becomes the header's one free page, and the one block
//     that keeps it holds a new, empty page to be written there;
//  5. the tag's in-memory version differs from version_seen while it holds
//     changes not yet written. The version on disk is raised before the
//     first page of a change is written and again, with root and free page,
//     after the last; pages new to the tree are written before the pages
//     that point to them, and the header (root, free page) last;
//  6. no byte of a free slot or of a page taken for new use is trusted: the
//     slot at position n (a leaf's rightmost child, 0; a branch's rightmost
//     child alone) is written whenever n changes, and new pages start empty.
#include <cstddef>
#include <initializer_list>
#include <cstring>

#include "engine/index/ntx_tree.h"

namespace zephol::engine::ntx {

namespace {

DBBBLOCK* last(DBTGTAG* tag) { return reinterpret_cast<DBBBLOCK*>(tag->path.last); }
DBBBLOCK* as_block(DBLLINK* l) { return reinterpret_cast<DBBBLOCK*>(l); }

const uint8_t* key_at(DBBBLOCK* b, int i) { return dbBentry_key(dbBkey(b, i)); }
long recno_at(DBBBLOCK* b, int i) { return dbBentry_recno(dbBkey(b, i)); }
long child_at(DBBBLOCK* b, int i) { return dbBentry_child(dbBkey(b, i)); }
void set_child(DBBBLOCK* b, int i, long child) {
  held_changing(b);
  dbBput32le(dbBkey(b, i), static_cast<uint32_t>(child));
  b->changed = 1;
}

bool page_pos_ok(long pos) { return pos >= kNtxPageSize && pos % kNtxAlign == 0 && pos <= 0xFFFFFC00L; }

DBBBLOCK* alloc_block(DBTGTAG* tag) {
  auto* b = static_cast<DBBBLOCK*>(dbYalloc(tag->index->block_pool));
  if (!b) {
    dbUerror(tag->code, e_memory, "Index page", nullptr);
    return nullptr;
  }
  std::memset(b, 0, offsetof(DBBBLOCK, page));
  b->tag = tag;
  return b;
}

// Keeps at most kNtxSpareMax blocks in `spare`, writing the oldest out.
int trim_spare(DBTGTAG* tag) {
  int rc = 0;
  while (tag->spare.count > kNtxSpareMax) {
    DBBBLOCK* b = as_block(dbLfirst(&tag->spare));
    dbLremove(&tag->spare, &b->link);
    if (dbBwrite(b) != 0) rc = -1;
    release_block(tag, b);
  }
  return rc;
}

// The spare block holding page `page_no`, taken off the list, or null.
DBBBLOCK* take_spare(DBTGTAG* tag, long page_no) {
  for (DBLLINK* l = dbLfirst(&tag->spare); l; l = dbLnext(&tag->spare, l)) {
    if (as_block(l)->page_no != page_no) continue;
    dbLremove(&tag->spare, l);
    return as_block(l);
  }
  return nullptr;
}

}  // namespace

void release_block(DBTGTAG* tag, DBBBLOCK* b) {
  if (is_held_block(tag, b)) unpin(tag, b);
  else dbYfree(tag->index->block_pool, b);
}

int path_to_pool(DBTGTAG* tag) {
  for (DBLLIST* list : {&tag->path, &tag->spare}) {
    for (DBLLINK* l = dbLfirst(list); l; l = dbLnext(list, l)) {
      DBBBLOCK* b = as_block(l);
      if (!is_held_block(tag, b)) continue;
      DBBBLOCK* copy = alloc_block(tag);
      if (!copy) return -1;
      constexpr size_t kAfterLink = offsetof(DBBBLOCK, tag);
      std::memcpy(reinterpret_cast<uint8_t*>(copy) + kAfterLink, reinterpret_cast<uint8_t*>(b) + kAfterLink, sizeof(DBBBLOCK) - kAfterLink);
      dbLadd_after(list, &b->link, &copy->link);
      dbLremove(list, &b->link);
      unpin(tag, b);
      l = &copy->link;
    }
  }
  return 0;
}

namespace {

// A page given up becomes the header's free page. It is written as a new,
// empty page (no keys, every child 0) with the pages that stop pointing to
// it, in place of what it held: a program that takes it from the free list
// finds no page of the tree named in it. Any block holding it is dropped
// unwritten. 0 or -1.
int give_up_page(DBTGTAG* tag, long pos) {
  DBBBLOCK* b = block_new(tag, pos);
  if (!b) return -1;
  b->fresh = 0;
  dbLadd(&tag->spare, &b->link);
  tag->header.free_page = pos;
  tag->header_changed = 1;
  return trim_spare(tag);
}

// Pops the last path block and drops it (its page was given up).
void drop_last(DBTGTAG* tag) {
  DBBBLOCK* b = last(tag);
  dbLremove(&tag->path, &b->link);
  release_block(tag, b);
}

int up_to(DBTGTAG* tag, int count) {
  while (tag->path.count > count)
    if (up(tag) != 0) return -1;
  return 0;
}

// From a leaf at or past its last key (the leaf is popped first): up to the
// first ancestor whose `current` < n, which is on its key. 1 on a key, 0 the
// end (path empty), -1 error.
int up_forward(DBTGTAG* tag) {
  if (up(tag) != 0) return -1;
  while (DBBBLOCK* b = last(tag)) {
    if (b->current < dbBcount(b)) return 1;
    if (up(tag) != 0) return -1;
  }
  return 0;
}

// From a leaf at its first key: up to the first ancestor whose `current` > 0,
// which steps back onto the key before. 1, 0 the start, -1.
int up_backward(DBTGTAG* tag) {
  if (up(tag) != 0) return -1;
  while (DBBBLOCK* b = last(tag)) {
    if (b->current > 0) {
      --b->current;
      return 1;
    }
    if (up(tag) != 0) return -1;
  }
  return 0;
}

// Descends from the current block's `current` child (or from the root when
// the path is empty) along the left or right edge to a leaf key. 1 on a key,
// 0 no key (an empty root, or empty leaves up to the end), -1.
int descend_edge(DBTGTAG* tag, bool right) {
  for (;;) {
    int rc = dbTgdown(tag);
    if (rc < 0) return -1;
    if (rc == 1) dbUsevere(tag->code->config, e_info, "descend_edge()", "Descent from a leaf", nullptr);
    DBBBLOCK* b = last(tag);
    int n = dbBcount(b);
    if (dbBleaf(b)) {
      if (n > 0) {
        b->current = static_cast<int16_t>(right ? n - 1 : 0);
        return 1;
      }
      b->current = 0;
      if (tag->path.count == 1) return 0;
      return right ? up_backward(tag) : up_forward(tag);
    }
    b->current = static_cast<int16_t>(right ? n : 0);
  }
}

// One key forward / backward: 1 moved, 0 at the end / start, -1.
int step_forward(DBTGTAG* tag) {
  DBBBLOCK* b = last(tag);
  if (!b) return 0;
  if (dbBleaf(b)) {
    if (b->current + 1 < dbBcount(b)) {
      ++b->current;
      return 1;
    }
    return up_forward(tag);
  }
  ++b->current;
  return descend_edge(tag, false);
}

int step_backward(DBTGTAG* tag) {
  DBBBLOCK* b = last(tag);
  if (!b) return 0;
  if (dbBleaf(b)) {
    int n = dbBcount(b);
    if (b->current > 0 && n > 0) {
      b->current = static_cast<int16_t>((b->current < n ? b->current : n) - 1);
      return 1;
    }
    return up_backward(tag);
  }
  return descend_edge(tag, true);
}

// Lays `count` entries out in a fresh page image; `kids` null for a leaf,
// else count + 1 children (the last is the rightmost child).
void fill_page(DBBBLOCK* b, int count, const uint8_t* keys, const long* recs, const long* kids) {
  dbBinit(b);
  int klen = b->tag->header.key_length;
  for (int i = 0; i < count; ++i) {
    uint8_t* e = dbBkey(b, i);
    dbBput32le(e, static_cast<uint32_t>(kids ? kids[i] : 0));
    dbBput32le(e + 4, static_cast<uint32_t>(recs[i]));
    std::memcpy(e + 8, keys + static_cast<size_t>(i) * klen, static_cast<size_t>(klen));
  }
  if (kids) dbBput32le(dbBkey(b, count), static_cast<uint32_t>(kids[count]));
  dbBput16le(b->page, static_cast<uint16_t>(count));
  b->changed = 1;
}

// Most keys a page can hold (key length 1: 90) plus the pending one.
constexpr int kSplitMax = 96;

struct Pending {
  uint8_t key[kIndexKeyMax];  // the entry going into the page
  long recno;
  long left;                  // branch: the child before it (the page that split)
  long right;                 // branch: the child after it (the new page)
};

// Splits the full page `b` (the last of the path) around the pending entry
// at b->current: b keeps the lower half, a new page the upper half, and the
// middle entry becomes the pending entry for the parent. Both pages go to
// `spare`. 0 or -1.
int split(DBTGTAG* tag, DBBBLOCK* b, Pending* p) {
  const DBTGHEADER& h = tag->header;
  int klen = h.key_length;
  int n = dbBcount(b);
  bool leaf = dbBleaf(b) != 0;
  int cur = b->current;
  if (n + 1 > kSplitMax || cur < 0 || cur > n) dbUsevere(tag->code->config, e_info, "dbTgadd()", "Corrupt index structure", nullptr);

  // Every key of the page fits in the page, so the page plus one key holds them all.
  uint8_t keys[kNtxPageSize + kIndexKeyMax];
  long recs[kSplitMax];
  long kids[kSplitMax + 1];
  int total = n + 1;
  for (int i = 0; i < total; ++i) {
    uint8_t* k = keys + static_cast<size_t>(i) * klen;
    int j = i < cur ? i : i - 1;  // the page's position of entry i
    std::memcpy(k, i == cur ? p->key : key_at(b, j), static_cast<size_t>(klen));
    recs[i] = i == cur ? p->recno : recno_at(b, j);
  }
  if (!leaf) {
    // Children: those before the child that split, its two halves, those after it.
    for (int i = 0; i <= total; ++i) {
      if (i < cur) kids[i] = child_at(b, i);
      else if (i == cur) kids[i] = p->left;
      else if (i == cur + 1) kids[i] = p->right;
      else kids[i] = child_at(b, i - 1);
    }
  }
  int half = total / 2;
  long q_pos = dbTgextend(tag);
  if (q_pos < 0) return -1;
  DBBBLOCK* q = block_new(tag, q_pos);
  if (!q) return -1;

  fill_page(b, half, keys, recs, leaf ? nullptr : kids);
  fill_page(q, total - half - 1, keys + static_cast<size_t>(half + 1) * klen, recs + half + 1,
            leaf ? nullptr : kids + half + 1);
  std::memcpy(p->key, keys + static_cast<size_t>(half) * klen, static_cast<size_t>(klen));
  p->recno = recs[half];
  p->left = b->page_no * kNtxAlign;
  p->right = q_pos;

  dbLadd(&tag->spare, &q->link);
  return up(tag);
}

// Inserts (key, recno) at the insertion point the path holds: 0 with the
// path on the new entry, 1 when pages split (the path is left above), -1.
int insert_at(DBTGTAG* tag, Pending* p) {
  changing(tag);
  DBBBLOCK* b = last(tag);
  if (!b) dbUsevere(tag->code->config, e_info, "dbTgadd()", "Corrupt index structure", nullptr);
  // Before a branch key: the entry goes at the end of that key's left subtree.
  while (!dbBleaf(b)) {
    if (dbTgdown(tag) < 0) return -1;
    b = last(tag);
    b->current = static_cast<int16_t>(dbBcount(b));
  }
  const DBTGHEADER& h = tag->header;
  p->left = p->right = 0;
  bool split_done = false;
  for (;;) {
    b = last(tag);
    int n = dbBcount(b);
    bool leaf = dbBleaf(b) != 0;
    bool room = leaf ? n < h.max_keys : n < h.max_keys && 1020 - n * h.entry_length > 3;
    if (room) {
      dbBinsert(b, reinterpret_cast<const char*>(p->key), p->recno, leaf ? 0 : p->left);
      if (!leaf) set_child(b, b->current + 1, p->right);
      return split_done ? 1 : 0;
    }
    if (split(tag, b, p) != 0) return -1;
    split_done = true;
    if (tag->path.count == 0) {
      // The root split: a new root above the two halves.
      long pos = dbTgextend(tag);
      if (pos < 0) return -1;
      DBBBLOCK* root = block_new(tag, pos);
      if (!root) return -1;
      dbBinsert(root, reinterpret_cast<const char*>(p->key), p->recno, p->left);
      set_child(root, 1, p->right);
      dbLadd(&tag->spare, &root->link);
      tag->header.root = pos;
      tag->root = pos;
      tag->header_changed = 1;
      return trim_spare(tag) != 0 ? -1 : 1;
    }
  }
}

// Descends from the current block (or the root) along the left or right
// edge to a leaf, leaving each page's `current` at its first key or past its
// last. 0 or -1.
int down_to_edge(DBTGTAG* tag, bool right) {
  for (;;) {
    int rc = dbTgdown(tag);
    if (rc < 0) return -1;
    DBBBLOCK* b = last(tag);
    b->current = static_cast<int16_t>(right ? dbBcount(b) : 0);
    if (dbBleaf(b)) return 0;
  }
}

// Takes the empty leaf at the end of the path out of the tree; the parent
// entry it loses goes in again at the same place in key order (just before
// or after the subtree next to it), so equal keys keep their order.
int remove_page(DBTGTAG* tag) {
  DBBBLOCK* leaf = last(tag);
  if (dbBcount(leaf) != 0) dbUsevere(tag->code->config, e_info, "dbTgremove_ref()", "Deleted block not empty", nullptr);
  long leaf_pos = leaf->page_no * kNtxAlign;
  drop_last(tag);
  if (give_up_page(tag, leaf_pos) != 0) return -1;

  DBBBLOCK* parent = last(tag);
  int n = dbBcount(parent);
  int c = parent->current;
  if (n == 0) return fault(tag, "dbTgremove_ref()", "Unexpected empty block");
  Pending saved;
  int idx = c < n ? c : n - 1;
  std::memcpy(saved.key, key_at(parent, idx), static_cast<size_t>(tag->header.key_length));
  saved.recno = recno_at(parent, idx);
  // The saved key follows the emptied child when that child came before it
  // (it goes before everything of the subtree now in its place), else it
  // precedes it (it goes after everything of the subtree left of it).
  bool after_subtree = c >= n;
  if (n == 1) {
    // The parent loses its only key: its other child takes its place.
    long other = child_at(parent, c == 0 ? 1 : 0);
    long parent_pos = parent->page_no * kNtxAlign;
    drop_last(tag);
    if (give_up_page(tag, parent_pos) != 0) return -1;
    if (DBBBLOCK* grand = last(tag)) {
      set_child(grand, grand->current, other);
    } else {
      tag->header.root = other;
      tag->root = other;
      tag->header_changed = 1;
    }
  } else {
    // Key c with its (empty) left child; for the rightmost child, the last
    // key goes and its left child becomes the rightmost.
    parent->current = static_cast<int16_t>(c < n ? c : n);
    dbBremove(parent);
    parent->current = static_cast<int16_t>(c < n ? c : n - 1);
  }
  if (down_to_edge(tag, after_subtree) != 0) return -1;
  return insert_at(tag, &saved) < 0 ? -1 : 0;
}

// Goes down to `level` (0: the root) of a descent from the root and makes
// current the first entry of that page that `order` does not put before
// the point sought (order(page, i) < 0 for an entry before it). A block the
// path already holds at that level, for the page the level above leads to,
// serves as it is; else the blocks from `level` down go back to `spare` and
// the page comes in. Blocks below `level` stay on the path until the next
// level, or until the descent ends (up_to(tag, level + 1)). The page, or
// null on error.
template <class Order>
DBBBLOCK* down_to_point(DBTGTAG* tag, int level, DBBBLOCK* above, Order order) {
  // The path's block at `level`: the first, or the one after `above` (the
  // block this descent left at level - 1).
  DBBBLOCK* b = nullptr;
  if (level < tag->path.count) {
    b = as_block(above ? above->link.next : dbLfirst(&tag->path));
    long want = above ? child_at(above, above->current) / kNtxAlign : tag->root >= 0 ? tag->root / kNtxAlign : -1;
    if (b->page_no != want) b = nullptr;
  }
  if (!b) {
    if (up_to(tag, level) != 0 || dbTgdown(tag) < 0) return nullptr;
    b = last(tag);
  }
  b->current = static_cast<int16_t>(first_not_before(dbBcount(b), [&](int i) { return order(b, i) < 0; }));
  return b;
}

}  // namespace

int fault(DBTGTAG* tag, const char* where, const char* what) {
  if (tag->code->error_code >= 0) dbUerror(tag->code, e_info, where, what, tag->file.name, nullptr);
  return -1;
}

DBBBLOCK* dbTgblock(DBTGTAG* tag) {
  DBBBLOCK* b = last(tag);
  if (!b) dbUsevere(tag->code->config, e_info, "dbTgblock()", nullptr);
  return b;
}

void changing(DBTGTAG* tag) { tag->header.version = static_cast<uint16_t>(tag->version_seen + 1); }

int announce_change(DBTGTAG* tag) {
  if (tag->version_written || tag->header.version == tag->version_seen) return 0;
  if (header_out(tag, 2) != 0) return -1;
  tag->version_written = 1;
  return 0;
}

int dbTgdown(DBTGTAG* tag) {
  long target;
  if (DBBBLOCK* b = last(tag)) {
    if (dbBleaf(b)) return 1;
    if (b->current < 0 || b->current > dbBcount(b)) dbUsevere(tag->code->config, e_info, "dbTgdown()", nullptr);
    target = child_at(b, b->current);
  } else {
    if (tag->root < 0) {
      uint8_t raw[4];
      if (dbHread(&tag->file, tag->header_pos + 4, raw, 4) != 0) return -1;
      tag->root = static_cast<long>(dbBget32le(raw));
      tag->header.root = tag->root;
    }
    target = tag->root;
  }
  if (!page_pos_ok(target)) return fault(tag, "dbTgdown()", "Illegal file block reference");
  long page_no = target / kNtxAlign;
  if (tag->path.count >= kIndexDepthMax) return fault(tag, "dbTgdown()", "Index tree too deep");
  for (DBLLINK* l = dbLfirst(&tag->path); l; l = dbLnext(&tag->path, l))
    if (as_block(l)->page_no == page_no) return fault(tag, "dbTgdown()", "Loop of index pages");

  DBBBLOCK* b = take_spare(tag, page_no);
  DBBBLOCK* reused = nullptr;
  if (!b) {
    if (tag->spare.count >= kNtxSpareMax) {
      // The oldest cached block is written and makes room (whatever block
      // the page then comes in, so that blocks are written at the same
      // moments whether or not the store holds the pages).
      reused = as_block(dbLfirst(&tag->spare));
      dbLremove(&tag->spare, &reused->link);
      if (dbBwrite(reused) != 0) {
        release_block(tag, reused);
        return -1;
      }
      if (is_held_block(tag, reused)) {
        release_block(tag, reused);
        reused = nullptr;
      }
    }
    int held = held_block(tag, page_no, target, &b);
    if (held != 0 && reused) release_block(tag, reused);
    if (held < 0) return -1;
  }
  if (!b) {
    if (!(b = reused ? reused : alloc_block(tag))) return -1;
    b->changed = 0;
    b->page_no = 0;
    if (!image_fetch(tag, page_no, b)) {
      unsigned got = dbHread_part(&tag->file, target, b->page, kNtxPageSize);
      if (tag->code->error_code < 0 || got != kNtxPageSize || !dbBcheck(tag, b)) {
        release_block(tag, b);
        return fault(tag, "dbTgdown()", got != kNtxPageSize ? "Index page beyond the end of the file" : "Damaged index page");
      }
      cache_store(tag, page_no, b->page);
    }
    b->page_no = page_no;
  }
  b->current = 0;
  dbLadd(&tag->path, &b->link);
  return 0;
}

int up(DBTGTAG* tag) {
  DBBBLOCK* b = last(tag);
  if (!b) return 0;
  dbLremove(&tag->path, &b->link);
  if (is_held_block(tag, b)) {
    // The store keeps the page and finds it again: it is written there now,
    // as it would be once it left `spare`. What the store holds at the end
    // of the change is the same; only the file in the middle of a change
    // (a store too full to hold it) can hold the page a little sooner.
    int rc = dbBwrite(b);
    release_block(tag, b);
    return rc;
  }
  dbLadd(&tag->spare, &b->link);
  return trim_spare(tag);
}

int up_all(DBTGTAG* tag) { return up_to(tag, 0); }

long dbTgextend(DBTGTAG* tag) {
  if (tag->header.version == tag->version_seen) dbUsevere(tag->code->config, e_info, "dbTgextend()", nullptr);
  // Shared, a page taken after another in the same change needs no asking:
  // under the lock the file has not grown past the one reserved.
  bool reserved = tag->reserved_end > 0 && tag->header.free_page == 0 && !dbHheld_alone(&tag->file);
  long length = reserved ? tag->reserved_end : file_end(tag);
  if (length < 0) return -1;
  // Pages taken earlier in this change reach the file when they are written
  // (before the index lock goes), not by growing it now.
  if (length < tag->reserved_end) length = tag->reserved_end;
  long pos = tag->header.free_page;
  if (pos != 0) {
    tag->header.free_page = 0;
    tag->header_changed = 1;
    // A free page that is no page of this file, or one the current path
    // holds (a damaged header), is forgotten.
    bool on_path = false;
    for (DBLLINK* l = dbLfirst(&tag->path); l; l = dbLnext(&tag->path, l)) on_path |= as_block(l)->page_no * kNtxAlign == pos;
    if (!on_path && page_pos_ok(pos) && pos + kNtxPageSize <= length) return pos;
  }
  pos = (length + kNtxAlign - 1) / kNtxAlign * kNtxAlign;
  if (pos < kNtxPageSize) pos = kNtxPageSize;
  if (!page_pos_ok(pos)) return fault(tag, "dbTgextend()", "Index file too large");
  tag->reserved_end = pos + kNtxPageSize;
  return pos;
}

DBBBLOCK* block_new(DBTGTAG* tag, long pos) {
  if (DBBBLOCK* old = take_spare(tag, pos / kNtxAlign)) release_block(tag, old);
  cache_forget(tag, pos / kNtxAlign);
  DBBBLOCK* b = alloc_block(tag);
  if (!b) return nullptr;
  b->page_no = pos / kNtxAlign;
  b->fresh = 1;
  dbBinit(b);
  return b;
}

int drop_pages(DBTGTAG* tag) {
  int rc = up_all(tag);
  if (flush(tag) != 0) rc = -1;
  while (tag->spare.last) {
    DBBBLOCK* b = as_block(dbLpop(&tag->spare));
    if (dbBwrite(b) != 0) rc = -1;
    release_block(tag, b);
  }
  cache_clear(tag);
  return rc;
}

int seek(DBTGTAG* tag, const char* key, int len) {
  int match = -1;
  int candidate = -1;
  auto order = [&](DBBBLOCK* b, int i) { return key_order(tag, key_at(b, i), key, static_cast<unsigned>(len)); };
  DBBBLOCK* b = nullptr;
  for (int level = 0;; ++level) {
    b = down_to_point(tag, level, b, order);
    if (!b) return -1;
    int n = dbBcount(b);
    int lo = b->current;
    bool equal = lo < n && order(b, lo) == 0;
    if (dbBleaf(b)) {
      // The path ends on the leaf's key, else on the first equal key met
      // above, else on the entry after the point.
      int end = equal || match < 0 ? level : match;
      if (!equal && match < 0 && lo == n && candidate >= 0) end = candidate;
      if (up_to(tag, end + 1) != 0) return -1;
      return equal || match >= 0 ? 0 : 2;
    }
    if (equal) match = level;
    else if (match < 0 && lo < n) candidate = level;
  }
}

int top(DBTGTAG* tag) {
  if (up_all(tag) != 0) return -1;
  return descend_edge(tag, false) < 0 ? -1 : 0;
}

int bottom(DBTGTAG* tag) {
  if (up_all(tag) != 0) return -1;
  return descend_edge(tag, true) < 0 ? -1 : 0;
}

long skip(DBTGTAG* tag, long n) {
  long moved = 0;
  long want = n < 0 ? -n : n;
  while (moved < want) {
    int rc = n > 0 ? step_forward(tag) : step_backward(tag);
    if (rc < 0) return -n;
    if (rc == 0) {
      if ((n > 0 ? bottom(tag) : top(tag)) != 0) return -n;
      break;
    }
    ++moved;
  }
  return n < 0 ? -moved : moved;
}

long recno(DBTGTAG* tag) {
  DBBBLOCK* b = last(tag);
  if (!b || b->current >= dbBcount(b)) return -2;
  return recno_at(b, b->current);
}

long recno_ahead(DBTGTAG* tag, int ahead) {
  DBBBLOCK* b = last(tag);
  if (!b || !dbBleaf(b)) return 0;
  int i = b->current + ahead;
  return i >= 0 && i < dbBcount(b) ? recno_at(b, i) : 0;
}

const char* key(DBTGTAG* tag) {
  DBBBLOCK* b = last(tag);
  if (!b || b->current >= dbBcount(b)) return nullptr;
  return reinterpret_cast<const char*>(key_at(b, b->current));
}

namespace {

// Descends from the root to the point that `order` gives (order(page, i) < 0
// for an entry before it): the path ends on the first entry after the point,
// in a leaf or (when the point lies after a leaf's last key) in the deepest
// branch that has one, or on a leaf at n past the last key. 1 when an entry
// at the point compares 0, else 0; -1 on error.
template <class Order>
int descend_to(DBTGTAG* tag, Order order) {
  int candidate = -1;  // deepest level whose entry at `current` follows the point
  DBBBLOCK* b = nullptr;
  for (int level = 0;; ++level) {
    b = down_to_point(tag, level, b, order);
    if (!b) return -1;
    int n = dbBcount(b);
    int lo = b->current;
    if (lo < n && order(b, lo) == 0) return up_to(tag, level + 1) != 0 ? -1 : 1;
    if (lo < n) candidate = level;
    if (dbBleaf(b)) {
      int end = lo == n && candidate >= 0 ? candidate : level;
      return up_to(tag, end + 1) != 0 ? -1 : 0;
    }
  }
}

}  // namespace

// Equal keys stand in the order they were added (a new key goes after every
// key equal to it), as other programs keep them; a file they maintain has
// equal keys in any record order. A descent by key and record number finds
// the entry in a file whose equal keys are in record order; when it misses,
// the run of equal keys is walked.
int find(DBTGTAG* tag, const char* k, long rec) {
  unsigned len = static_cast<unsigned>(tag->header.key_length);
  auto by_key_recno = [&](DBBBLOCK* b, int i) { return entry_order(tag, dbBkey(b, i), k, rec); };
  int rc = descend_to(tag, by_key_recno);
  if (rc != 0) return rc < 0 ? -1 : 0;
  // In a leaf whose entry after the point (if any) has another key, the
  // point follows every equal key, and is where a new one goes. When the
  // equal keys before it start in the same leaf, they are all there.
  DBBBLOCK* b = last(tag);
  if (dbBleaf(b)) {
    int c = b->current;
    if (c >= dbBcount(b) || key_order(tag, key_at(b, c), k, len) != 0) {
      int j = c - 1;
      for (; j >= 0 && key_order(tag, key_at(b, j), k, len) == 0; --j) {
        if (recno_at(b, j) == rec) {
          b->current = static_cast<int16_t>(j);
          return 0;
        }
      }
      if (j >= 0) return j == c - 1 ? 2 : 1;
    }
  }
  // The walk: from the first equal key to the last.
  auto before_key = [&](DBBBLOCK* b, int i) { return key_order(tag, key_at(b, i), k, len) < 0 ? -1 : 1; };
  if (descend_to(tag, before_key) < 0) return -1;
  bool equal = false;
  for (;;) {
    const char* at = key(tag);
    if (!at) break;
    // On the first key past the run: where a descent through the key would
    // leave the path (on that key, in whatever page holds it). A smaller key
    // (a tree out of order) takes the descent.
    if (int c = key_order(tag, at, k, len); c != 0) {
      if (c > 0) return equal ? 1 : 2;
      break;
    }
    equal = true;
    if (recno(tag) == rec) return 0;
    int step = step_forward(tag);
    if (step < 0) return -1;
    if (step == 0) break;
  }
  // Not there, and no greater key was met (the end of the tree, or a tree
  // out of order): positioned after the last equal key, where a new one goes.
  auto through_key = [&](DBBBLOCK* b, int i) { return key_order(tag, key_at(b, i), k, len) <= 0 ? -1 : 1; };
  if (descend_to(tag, through_key) < 0) return -1;
  return equal ? 1 : 2;
}

int insert(DBTGTAG* tag, const char* k, long rec) {
  Pending p;
  std::memcpy(p.key, k, static_cast<size_t>(tag->header.key_length));
  p.recno = rec;
  int rc = insert_at(tag, &p);
  if (rc <= 0) return rc;  // in place: the path is on the new entry
  // Left on the new entry.
  rc = find(tag, k, rec);
  if (rc < 0) return -1;
  return rc == 0 ? 0 : fault(tag, "dbTgadd()", "Corrupt index structure");
}

int remove_current(DBTGTAG* tag) {
  DBBBLOCK* b = last(tag);
  if (!b || b->current >= dbBcount(b)) dbUsevere(tag->code->config, e_info, "dbTgremove_current()", nullptr);
  changing(tag);
  if (!dbBleaf(b)) {
    // A branch key is replaced by its successor, the first key of the
    // leftmost leaf of the subtree to its right, which leaves that leaf.
    int c = b->current;
    ++b->current;
    DBBBLOCK* leaf;
    for (;;) {
      if (dbTgdown(tag) < 0) return -1;
      leaf = last(tag);
      leaf->current = 0;
      if (dbBleaf(leaf)) break;
    }
    if (dbBcount(leaf) == 0)
      return fault(tag, "dbTgremove_current()", "Internal dbTgremove_current() failure--index file corrupt");
    held_changing(b);
    uint8_t* dst = dbBkey(b, c);
    std::memcpy(dst + 4, dbBkey(leaf, 0) + 4, static_cast<size_t>(4 + tag->header.key_length));
    b->changed = 1;
    b = leaf;
  }
  dbBremove(b);
  if (dbBcount(b) == 0 && tag->path.count > 1 && remove_page(tag) != 0) return -1;
  return up_all(tag);
}

int end_change(DBTGTAG* tag) {
  int rc = 0;
  // New pages first, then the pages that point to them.
  for (int fresh = 1; fresh >= 0; --fresh) {
    for (DBLLINK* l = dbLfirst(&tag->path); l; l = dbLnext(&tag->path, l))
      if (as_block(l)->fresh == fresh && dbBwrite(as_block(l)) != 0) rc = -1;
    for (DBLLINK* l = dbLfirst(&tag->spare); l; l = dbLnext(&tag->spare, l))
      if (as_block(l)->fresh == fresh && dbBwrite(as_block(l)) != 0) rc = -1;
  }
  if (rc == 0 && (tag->header_changed || tag->header.version != tag->version_seen)) {
    // The version goes with the change, so that another process holding
    // pages of this file drops them at its next lock; raised once more when
    // it went ahead of the pages.
    if (tag->version_written) tag->header.version = static_cast<uint16_t>(tag->version_seen + 2);
    if (header_out(tag, 10) != 0) return -1;
    tag->version_seen = tag->header.version;
    tag->version_written = 0;
    tag->header_changed = 0;
  }
  if (rc == 0) tag->reserved_end = 0;
  return rc;
}

int flush(DBTGTAG* tag) {
  if (end_change(tag) != 0 || write_held(tag) != 0) return -1;
  return 0;
}

}  // namespace zephol::engine::ntx
