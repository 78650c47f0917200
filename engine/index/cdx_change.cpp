// CDX key changes: inserting and removing entries, re-packing leaves,
// splitting nodes up to a new root, and releasing emptied nodes.
//
// A change works on the full path from the root. Interior entries carry the
// greatest key of their subtree, so whenever a leaf's last key changes the
// entries above it are brought up to date first, as far as it stays the
// last key of its node; a split then never changes a greatest key: the old
// node keeps the lower entries and gets a new parent entry, the new right
// sibling takes over the parent entry that pointed at the old node.
//
// A leaf in the form a re-pack gives it (every leaf this engine writes) is
// changed in place: only the entries after the change whose counts change
// are encoded again, and the tag stays on the entry. A leaf in another form,
// one that must grow wider entries or split is packed again from its
// entries in full, and the tag positioned again by a fresh descent (through
// cached nodes). Either way the node's bytes are the same.
#include <cstring>
#include <initializer_list>

#include "engine/core/bytes.h"
#include "engine/index/cdx_tree.h"

namespace zephol::engine::cdx {

namespace {

using Path = DBBBLOCK* [kIndexDepthMax];

bool is_leaf(const uint8_t* node) { return (dbBcdx_attr(node) & kCdxAttrLeaf) != 0; }
long pos_of(const DBBBLOCK* b) { return b->page_no * kCdxNodeSize; }

// The greatest entry of a node.
void node_last(DBTGTAG* tag, const uint8_t* node, uint8_t* key, uint32_t* recno) {
  int klen = tag->key_length;
  int n = dbBcdx_count(node);
  if (is_leaf(node)) {
    CDXLEAF w = dbBcdx_lwidths(node);
    CDXLCUR cur;
    dbBcdx_lseek(node, &w, klen, tag->pad, n - 1, &cur, key);
    *recno = cur.recno;
  } else {
    std::memcpy(key, dbBcdx_ientry(node, klen, n - 1), klen);
    *recno = dbBcdx_irecno(node, klen, n - 1);
  }
}

// The entries above level `level` take its node's greatest entry, as far up
// as it stays the last entry of its node.
void propagate(DBTGTAG* tag, DBBBLOCK** path, int level) {
  int klen = tag->key_length;
  uint8_t key[kCdxKeyMax];
  uint32_t recno;
  node_last(tag, path[level]->page, key, &recno);
  for (int l = level - 1; l >= 0; --l) {
    DBBBLOCK* p = path[l];
    int j = p->current;
    uint8_t* e = dbBcdx_ientry(p->page, klen, j);
    if (std::memcmp(e, key, klen) == 0 && dbBcdx_irecno(p->page, klen, j) == recno) return;
    dbBcdx_iset(p->page, klen, j, key, recno, dbBcdx_ichild(p->page, klen, j));
    p->changed = 1;
    if (j != dbBcdx_count(p->page) - 1) return;
  }
}

// Points the left (or right) sibling field of node `pos` at `value`.
int set_link(DBTGTAG* tag, long pos, bool left, long value) {
  if (pos == -1) return 0;
  DBBBLOCK* b = block_get(tag, pos);
  if (!b) return -1;
  dbBput32le(b->page + (left ? kCdxNLeft : kCdxNRight), static_cast<uint32_t>(value));
  b->changed = 1;
  return 0;
}

// Leaf widths for the tag's record numbers; a leaf set up in an empty tag
// gets (-2 * D) mod 8 bits more.
CDXLEAF fresh_widths(DBTGTAG* tag, bool empty_tag) {
  long max = state_of(tag)->is_directory ? tag->index->file_length : dbDreccount(tag->index->data);
  if (max < 0) max = 0;
  int dup = dbBcdx_bits(static_cast<uint32_t>(tag->key_length));
  int extra = empty_tag ? ((-2 * dup) % 8 + 8) % 8 : 0;
  return dbBcdx_widths(tag->key_length, static_cast<uint32_t>(max), extra);
}

// The root left without entries stays as an empty leaf.
void empty_root(DBTGTAG* tag, DBBBLOCK* root) {
  CDXLEAF w = fresh_widths(tag, true);
  CDXPACK pack;
  dbBcdx_pstart(&pack, root->page, &w, tag->key_length, tag->pad, kCdxAttrRoot);
  root->packed = 1;
  root->changed = 1;
  root->current = -1;
}

// A new root above two nodes that were split from the old one.
int new_root(DBTGTAG* tag, long left, long right) {
  int klen = tag->key_length;
  long pos = node_alloc(tag);
  if (pos < 0) return -1;
  uint8_t key[kCdxKeyMax];
  uint32_t recno;
  uint8_t node[kCdxNodeSize];
  dbBcdx_iinit(node, kCdxAttrRoot);
  DBBBLOCK* l = block_get(tag, left);
  if (!l) return -1;
  node_last(tag, l->page, key, &recno);
  dbBcdx_iinsert(node, klen, 0, key, recno, static_cast<int32_t>(left));
  DBBBLOCK* r = block_get(tag, right);
  if (!r) return -1;
  node_last(tag, r->page, key, &recno);
  dbBcdx_iinsert(node, klen, 1, key, recno, static_cast<int32_t>(right));
  DBBBLOCK* b = block_new(tag, pos);
  if (!b) return -1;
  std::memcpy(b->page, node, kCdxNodeSize);
  tag->root = pos;
  tag->header_changed = 1;
  changing(tag);
  return 0;
}

int interior_insert(DBTGTAG* tag, DBBBLOCK** path, int level, int at, const uint8_t* key, uint32_t recno, long child);

// The node at `level` was split: its lower entries stay in `left_image`,
// the upper ones go to a new right sibling. Links the new node in and gives
// the parent its entry (or grows a new root). `left_last` is the greatest
// key left (with its record number), null to read it from the node.
int split_finish(DBTGTAG* tag, DBBBLOCK** path, int level, uint8_t* left_image, uint8_t* right_image,
                 const uint8_t* left_last, uint32_t left_last_recno) {
  DBBBLOCK* b = path[level];
  long p = pos_of(b);
  long q = node_alloc(tag);
  if (q < 0) return -1;
  // The top of the path is the root whatever its attributes say.
  bool root = level == 0;
  long old_right = dbBcdx_right(b->page);
  dbBcdx_set_links(left_image, dbBcdx_left(b->page), static_cast<int32_t>(q));
  dbBcdx_set_links(right_image, static_cast<int32_t>(p), static_cast<int32_t>(old_right));
  dbBput16le(left_image + kCdxNAttr, static_cast<uint16_t>(dbBcdx_attr(left_image) & ~kCdxAttrRoot));
  dbBput16le(right_image + kCdxNAttr, static_cast<uint16_t>(dbBcdx_attr(right_image) & ~kCdxAttrRoot));
  std::memcpy(b->page, left_image, kCdxNodeSize);
  b->changed = 1;
  b->current = -1;
  DBBBLOCK* nb = block_new(tag, q);
  if (!nb) return -1;
  std::memcpy(nb->page, right_image, kCdxNodeSize);
  // Leaf halves are packed afresh.
  b->packed = nb->packed = is_leaf(right_image) ? 1 : 0;
  if (set_link(tag, old_right, true, q) < 0) return -1;
  if (root) return new_root(tag, p, q);
  // The parent entry that pointed here keeps its key (the greatest, now in
  // the new node) and points there; the old node gets an entry before it.
  DBBBLOCK* parent = path[level - 1];
  int klen = tag->key_length;
  int j = parent->current;
  dbBcdx_iset(parent->page, klen, j, nullptr, dbBcdx_irecno(parent->page, klen, j), static_cast<int32_t>(q));
  parent->changed = 1;
  if (left_last) return interior_insert(tag, path, level - 1, j, left_last, left_last_recno, p);
  uint8_t key[kCdxKeyMax];
  uint32_t recno;
  node_last(tag, b->page, key, &recno);
  return interior_insert(tag, path, level - 1, j, key, recno, p);
}

// Inserts an interior entry at position `at` of the node at `level`,
// splitting it when it is full. The entry never becomes the node's last.
int interior_insert(DBTGTAG* tag, DBBBLOCK** path, int level, int at, const uint8_t* key, uint32_t recno, long child) {
  int klen = tag->key_length;
  DBBBLOCK* b = path[level];
  int n = dbBcdx_count(b->page);
  if (n < dbBcdx_capacity(klen)) {
    dbBcdx_iinsert(b->page, klen, at, key, recno, static_cast<int32_t>(child));
    b->changed = 1;
    return 0;
  }
  // n + 1 entries: the upper (n + 1) / 2 go to the new node.
  uint8_t all[kCdxNodeSize + kCdxKeyMax + 8];
  int size = klen + 8;
  std::memcpy(all, b->page + kCdxNEntries, static_cast<size_t>(n) * size);
  std::memmove(all + (at + 1) * size, all + at * size, static_cast<size_t>(n - at) * size);
  std::memcpy(all + at * size, key, klen);
  dbBput32be(all + at * size + klen, recno);
  dbBput32be(all + at * size + klen + 4, static_cast<uint32_t>(child));
  int right = (n + 1) / 2, left = n + 1 - right;
  uint8_t limage[kCdxNodeSize], rimage[kCdxNodeSize];
  dbBcdx_iinit(limage, 0);
  dbBcdx_iinit(rimage, 0);
  std::memcpy(limage + kCdxNEntries, all, static_cast<size_t>(left) * size);
  dbBput16le(limage + kCdxNCount, static_cast<uint16_t>(left));
  std::memcpy(rimage + kCdxNEntries, all + left * size, static_cast<size_t>(right) * size);
  dbBput16le(rimage + kCdxNCount, static_cast<uint16_t>(right));
  return split_finish(tag, path, level, limage, rimage, nullptr, 0);
}

bool fits(uint8_t* node, const CDXLEAF* w, DBTGTAG* tag, const uint8_t* keys, const uint32_t* recnos, int n) {
  return dbBcdx_lpack(node, w, tag->key_length, tag->pad, 0, keys, recnos, n) == 0;
}

// Stores the expanded entries into the leaf at the end of the path,
// splitting it when they do not fit (or, with `full`, since they are known
// not to). `split_at` is the preferred number of entries the old leaf keeps.
int leaf_store(DBTGTAG* tag, DBBBLOCK** path, int level, const CDXLEAF* widths, int n, int split_at, bool full) {
  CDXFILE* f = file_of(tag->index);
  DBBBLOCK* b = path[level];
  int klen = tag->key_length;
  uint16_t attr = dbBcdx_attr(b->page);
  uint8_t node[kCdxNodeSize];
  if (!full && dbBcdx_lpack(node, widths, klen, tag->pad, attr, f->keys, f->recnos, n) == 0) {
    dbBcdx_set_links(node, dbBcdx_left(b->page), dbBcdx_right(b->page));
    std::memcpy(b->page, node, kCdxNodeSize);
    b->packed = 1;
    b->changed = 1;
    b->current = -1;
    return 0;
  }
  // The preferred split point, else the nearest one at which both halves
  // fit; the halves packed for the one found are the new nodes (the root
  // bit the old leaf may carry goes when the split is finished).
  uint8_t limage[kCdxNodeSize], rimage[kCdxNodeSize];
  int k = -1;
  for (int d = 0; d < n && k < 0; ++d) {
    for (int c : {split_at - d, split_at + d}) {
      if (c < 1 || c >= n || k >= 0) continue;
      if (fits(limage, widths, tag, f->keys, f->recnos, c) &&
          fits(rimage, widths, tag, f->keys + static_cast<size_t>(c) * klen, f->recnos + c, n - c))
        k = c;
    }
  }
  if (k < 0) return fault(tag, "Leaf entries do not fit");
  return split_finish(tag, path, level, limage, rimage, f->keys + static_cast<size_t>(k - 1) * klen, f->recnos[k - 1]);
}

// The path from the root to the current entry, descending again when only
// the leaf is known (after stepping into a sibling).
int full_path(DBTGTAG* tag, DBBBLOCK** path, int* depth) {
  DBBBLOCK* b = leaf_block(tag);
  int klen = tag->key_length;
  if (!b) dbUsevere(tag->code->config, e_info, "cdx change", "No current entry", nullptr);
  if (!state_of(tag)->full_path) {
    uint8_t key[kCdxKeyMax];
    uint32_t recno = block_recno(b, klen);
    std::memcpy(key, b->key, klen);
    if (descend(tag, key, klen, true, recno) < 0) return -1;
  }
  *depth = path_blocks(tag, path, kIndexDepthMax);
  return 0;
}

// Takes the node at `level` out of the tree: siblings linked past it, the
// node onto the free list, its entry out of the parent.
int release(DBTGTAG* tag, DBBBLOCK** path, int level) {
  DBBBLOCK* b = path[level];
  long pos = pos_of(b);
  long left = dbBcdx_left(b->page), right = dbBcdx_right(b->page);
  if (set_link(tag, left, false, right) < 0 || set_link(tag, right, true, left) < 0) return -1;
  if (node_release(tag, pos) < 0) return -1;
  DBBBLOCK* parent = path[level - 1];
  int klen = tag->key_length;
  int n = dbBcdx_count(parent->page);
  int j = parent->current;
  if (n == 1) {
    if (level - 1 == 0) {
      empty_root(tag, parent);
      return 0;
    }
    return release(tag, path, level - 1);
  }
  dbBcdx_iremove(parent->page, klen, j);
  parent->changed = 1;
  if (j == n - 1) {
    parent->current = static_cast<int16_t>(j - 1);
    propagate(tag, path, level - 1);
  }
  return 0;
}

// The leaf at `level` has a new greatest entry: the entries above take it,
// as far up as it is the last entry of its node.
void raise_last(DBTGTAG* tag, DBBBLOCK** path, int level, const uint8_t* key, uint32_t recno) {
  int klen = tag->key_length;
  for (int l = level - 1; l >= 0; --l) {
    DBBBLOCK* p = path[l];
    int j = p->current;
    dbBcdx_iset(p->page, klen, j, key, recno, dbBcdx_ichild(p->page, klen, j));
    p->changed = 1;
    if (j != dbBcdx_count(p->page) - 1) break;
  }
}

// Changes the leaf `b` in place (dbBcdx_lchange) and puts the tag on entry
// `at` afterwards. 0 done, else (as dbBcdx_lchange returns) the leaf is
// unchanged and is packed again in full.
int leaf_change(DBTGTAG* tag, DBBBLOCK* b, int at, bool remove, const uint8_t* key, uint32_t recno, CDXLCUR* cur) {
  CDXLEAF w = leaf_widths(b);
  int klen = tag->key_length;
  uint8_t cur_key[kCdxKeyMax];
  int r;
  if (b->packed && b->current == at && at < dbBcdx_count(b->page)) {
    // The tag is on the entry: only its neighbours are read.
    CDXLCUR here{b->current, b->key_pos, block_recno(b, klen), b->dup, b->trail};
    r = dbBcdx_lchange_at(b->page, &w, klen, tag->pad, remove, key, recno, &here, b->key, cur, cur_key);
  } else {
    r = dbBcdx_lchange(b->page, &w, klen, tag->pad, at, remove, key, recno, cur, cur_key);
  }
  if (r != 0) return r;
  b->packed = 1;
  b->changed = 1;
  b->current = static_cast<int16_t>(cur->index);
  b->key_pos = static_cast<int16_t>(cur->kpos);
  b->dup = static_cast<int16_t>(cur->dup);
  b->trail = static_cast<int16_t>(cur->trail);
  std::memcpy(b->key, cur_key, klen);
  dbBput32le(b->key + klen, cur->recno);
  return 0;
}

// Keys change only under the file lock: a tag that holds just its read lock
// takes it first and finds its place again (another process may have
// changed the file before the lock was had). 0, r_locked or -1.
int write_lock(DBTGTAG* tag, const uint8_t* key, uint32_t recno) {
  if (tag->index->file_locked) return 0;
  int r = lock_index(tag->index);
  if (r != 0) return r;
  return descend(tag, key, tag->key_length, true, recno) < 0 ? -1 : 0;
}

// The tag on the entry that follows a change at entry `at` of the leaf `b`,
// as a fresh descent to (key, recno) finds it: when the leaf kept all its
// `count` entries (no split) and the entry is among them, the path still
// leads there and only the leaf is read; otherwise the tree is descended.
int reposition(DBTGTAG* tag, DBBBLOCK* b, int count, int at, const uint8_t* key, uint32_t recno) {
  if (at < count && dbBcdx_count(b->page) == count) {
    leaf_seek(tag, b, at);
    return 0;
  }
  return descend(tag, key, tag->key_length, true, recno) < 0 ? -1 : 0;
}

void mark_filtered(DBTGTAG* tag) {
  CDXTAG* st = state_of(tag);
  if (!tag->filter || st->filter_marked) return;
  uint8_t one = 1;
  if (file_write(tag->index, tag->header_pos + kCdxHFilterMark, &one, 1, WriteOrder::header) == 0) st->filter_marked = 1;
}

}  // namespace

int insert(DBTGTAG* tag, const char* text, long recno_in) {
  auto* key = reinterpret_cast<const uint8_t*>(text);
  auto recno = static_cast<uint32_t>(recno_in);
  int klen = tag->key_length;
  int locked = write_lock(tag, key, recno);
  if (locked != 0) return locked;
  Path path;
  int depth;
  if (full_path(tag, path, &depth) < 0 || scratch_ready(tag) < 0) return -1;
  mark_filtered(tag);
  changing(tag);
  CDXFILE* f = file_of(tag->index);
  int level = depth - 1;
  DBBBLOCK* b = path[level];
  int at = b->current < 0 ? 0 : b->current > dbBcdx_count(b->page) ? dbBcdx_count(b->page) : b->current;
  bool at_end = at == dbBcdx_count(b->page);
  CDXLCUR cur;
  int in_place = leaf_change(tag, b, at, false, key, recno, &cur);
  if (in_place == 0) {
    if (at_end) raise_last(tag, path, level, key, recno);
    return 0;
  }
  CDXLEAF w = leaf_widths(b);
  int n = dbBcdx_lexpand(b->page, &w, klen, tag->pad, f->keys, f->recnos);
  std::memmove(f->keys + static_cast<size_t>(at + 1) * klen, f->keys + static_cast<size_t>(at) * klen,
               static_cast<size_t>(n - at) * klen);
  std::memmove(f->recnos + at + 1, f->recnos + at, static_cast<size_t>(n - at) * 4);
  std::memcpy(f->keys + static_cast<size_t>(at) * klen, key, klen);
  f->recnos[at] = recno;
  // A record number beyond the leaf's bits widens every entry by a byte.
  while (recno > w.rec_mask)
    if (!dbBcdx_widen(&w)) return fault(tag, "Record number too large");
  // The new greatest key of the leaf goes up first.
  if (at == n) raise_last(tag, path, level, key, recno);
  // The old leaf keeps n - n / 2 entries; the new one goes where it falls.
  int keep = n - n / 2;
  if (at < keep) ++keep;
  if (leaf_store(tag, path, level, &w, n + 1, keep, in_place == 1) < 0) return -1;
  return reposition(tag, b, n + 1, at, key, recno);
}

int remove_current(DBTGTAG* tag) {
  int klen = tag->key_length;
  if (!tag->index->file_locked) {
    DBBBLOCK* b = leaf_block(tag);
    if (!b || b->current < 0 || b->current >= dbBcdx_count(b->page))
      dbUsevere(tag->code->config, e_info, "cdx remove", "No current entry", nullptr);
    uint8_t key[kCdxKeyMax];
    std::memcpy(key, b->key, klen);
    uint32_t recno = block_recno(b, klen);
    int locked = write_lock(tag, key, recno);
    if (locked != 0) return locked;
    // Another process may have taken the entry out meanwhile.
    b = leaf_block(tag);
    if (b->current >= dbBcdx_count(b->page) || std::memcmp(b->key, key, klen) != 0 || block_recno(b, klen) != recno) return 0;
  }
  Path path;
  int depth;
  if (full_path(tag, path, &depth) < 0 || scratch_ready(tag) < 0) return -1;
  CDXFILE* f = file_of(tag->index);
  int level = depth - 1;
  DBBBLOCK* b = path[level];
  int at = b->current;
  if (at < 0 || at >= dbBcdx_count(b->page)) dbUsevere(tag->code->config, e_info, "cdx remove", "No current entry", nullptr);
  changing(tag);
  uint8_t key[kCdxKeyMax];
  std::memcpy(key, b->key, klen);
  uint32_t recno = block_recno(b, klen);
  CDXLCUR cur;
  int in_place = dbBcdx_count(b->page) > 1 ? leaf_change(tag, b, at, true, nullptr, 0, &cur) : 3;
  if (in_place == 0) {
    if (at < dbBcdx_count(b->page)) return 0;
    // The last entry went: the one before it is the leaf's greatest now,
    // and the tag goes on to the entry that follows in the next leaf.
    raise_last(tag, path, level, b->key, cur.recno);
    return descend(tag, key, klen, true, recno) < 0 ? -1 : 0;
  }
  CDXLEAF w = leaf_widths(b);
  int n = dbBcdx_lexpand(b->page, &w, klen, tag->pad, f->keys, f->recnos);
  std::memmove(f->keys + static_cast<size_t>(at) * klen, f->keys + static_cast<size_t>(at + 1) * klen,
               static_cast<size_t>(n - at - 1) * klen);
  std::memmove(f->recnos + at, f->recnos + at + 1, static_cast<size_t>(n - at - 1) * 4);
  if (n == 1) {
    if (level == 0) empty_root(tag, b);
    else if (release(tag, path, level) < 0) return -1;
  } else {
    if (at == n - 1) raise_last(tag, path, level, f->keys + static_cast<size_t>(n - 2) * klen, f->recnos[n - 2]);
    // Fewer entries normally fit; a leaf packed by another writer may not.
    if (leaf_store(tag, path, level, &w, n - 1, (n - 1) - (n - 1) / 2, in_place == 1) < 0) return -1;
    return reposition(tag, b, n - 1, at, key, recno);
  }
  return descend(tag, key, klen, true, recno) < 0 ? -1 : 0;
}

}  // namespace zephol::engine::cdx
