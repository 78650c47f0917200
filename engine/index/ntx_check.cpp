// The index checker's walk of an NTX tree: every page from the root in key
// order, each read once and checked before anything in it is followed.
#include <cstdio>
#include <cstring>

#include "engine/index/check_run.h"
#include "engine/index/ntx_format.h"
#include "engine/index/ntx_tree.h"

namespace zephol::engine::check {

namespace {

// One page on the walk's path.
struct Level {
  long pos;     // its position in the file
  int n;        // its keys
  bool leaf;
  int step;     // a branch: 2i descends into child i next, 2i + 1 is key i
  uint8_t page[kNtxPageSize];
};

struct NtxWalk {
  Walk w;
  DBTGTAG* tag;
  DBTGHEADER h;
  uint8_t prev[kIndexKeyMax];   // the last key met
  bool have_prev;
};

Level* level(NtxWalk* n, int depth) { return static_cast<Level*>(n->w.levels) + depth; }
const uint8_t* entry_at(const Level* l, int i) { return l->page + dbBget16le(l->page + 2 + 2 * i); }
long child_at(const Level* l, int i) { return static_cast<long>(dbBget32le(entry_at(l, i))); }

// Every offset, used or free, names a slot of its own inside the page after
// the offsets (an insert writes into the first free one). True when so.
bool offsets_sound(NtxWalk* n, const Level* l) {
  int low = 2 + 2 * (n->h.max_keys + 1);
  int high = kNtxPageSize - n->h.entry_length;
  int seen[kNtxPageSize];
  std::memset(seen, 0xFF, sizeof seen);
  for (int i = 0; i <= n->h.max_keys; ++i) {
    int off = dbBget16le(l->page + 2 + 2 * i);
    if (off < low || off > high) {
      note_at(&n->w, l->pos, "item %ld at offset %ld, outside the page's slots", i, off);
      return false;
    }
    if (seen[off] >= 0) {
      note_at(&n->w, l->pos, "items %ld and %ld at the same offset %ld", seen[off], i, off);
      return false;
    }
    seen[off] = i;
  }
  return true;
}

// A leaf has no child anywhere, its rightmost pointer (item n) included; a
// branch has keys.
void children_sound(NtxWalk* n, const Level* l) {
  if (!l->leaf) {
    if (l->n == 0) note_at(&n->w, l->pos, "a branch without keys");
    return;
  }
  for (int i = 1; i <= l->n; ++i)
    if (long c = child_at(l, i)) {
      note_at(&n->w, l->pos, "a leaf, but item %ld has child %ld", i, c);
      return;
    }
}

// A position that names a page: on a page boundary, after the header, inside the file.
bool page_pos(const NtxWalk* n, long pos) {
  return pos % kNtxAlign == 0 && pos >= kNtxPageSize && pos <= n->w.length - kNtxPageSize;
}

// Reads and checks the page at `pos` onto the path.
void enter(NtxWalk* n, long pos) {
  Level* l = level(n, n->w.depth);
  if (dbHread_part(&n->tag->file, pos, l->page, kNtxPageSize) != kNtxPageSize) {
    note_at(&n->w, pos, "cut short by the end of the file at %ld", n->w.length);
    return;
  }
  l->pos = pos;
  l->n = dbBget16le(l->page);
  l->step = 0;
  if (l->n > n->h.max_keys) {
    note_at(&n->w, pos, "%ld keys, more than the %ld a page holds", l->n, n->h.max_keys);
    return;
  }
  if (!offsets_sound(n, l)) return;
  l->leaf = child_at(l, 0) == 0;
  children_sound(n, l);
  push(&n->w, pos);
}

// Child i of the current page, checked before it is entered.
void descend(NtxWalk* n, const Level* l, int i) {
  long c = child_at(l, i);
  if (c == 0) note_at(&n->w, l->pos, "a branch, but item %ld has no child", i);
  else if (c % kNtxAlign != 0) note_at(&n->w, l->pos, "child %ld of item %ld is not on a page boundary", c, i);
  else if (!page_pos(n, c)) note_at(&n->w, l->pos, "child %ld of item %ld is outside the file", c, i);
  else if (first_reach(&n->w, l->pos, i, c) && room_below(&n->w, c)) enter(n, c);
}

// Key i of the page, in key order: 0 or -1.
int meet(NtxWalk* n, const Level* l, int i) {
  const uint8_t* e = entry_at(l, i);
  const uint8_t* key = dbBentry_key(e);
  long recno = dbBentry_recno(e);
  int klen = n->h.key_length;
  // Equal keys may stand in any record order: the order they were added in.
  if (n->have_prev && ntx::key_order(n->tag, n->prev, key, static_cast<unsigned>(klen)) > 0) {
    char before[96];
    std::snprintf(before, sizeof before, "page %ld item %d: record %ld key ", l->pos, i, recno);
    note_key(n->w.run, Side::tree, before, key, " out of order");
  }
  std::memcpy(n->prev, key, static_cast<size_t>(klen));
  n->have_prev = true;
  return walked(n->w.run, key, recno);
}

int walk(NtxWalk* n) {
  long root = n->h.root;
  if (!root_sound(&n->w, root, page_pos(n, root))) return 0;
  reached_mark(&n->w.reached, root);
  enter(n, root);
  while (n->w.depth > 0) {
    Level* l = level(n, n->w.depth - 1);
    if (l->leaf) {
      for (int i = 0; i < l->n; ++i)
        if (meet(n, l, i) != 0) return -1;
      --n->w.depth;
      continue;
    }
    if (l->step > 2 * l->n) {
      --n->w.depth;
      continue;
    }
    int step = l->step++;
    if (step % 2 == 0) descend(n, l, step / 2);
    else if (meet(n, l, step / 2) != 0) return -1;
  }
  free_sound(&n->w, "free page", n->h.free_page);
  return 0;
}

}  // namespace

int walk_ntx(Run* run) {
  NtxWalk n{};
  n.tag = run->tag;
  n.h = run->tag->header;
  int rc = walk_begin(&n.w, run, &n.tag->file, "page", "item", sizeof(Level));
  if (rc == 0) rc = walk(&n);
  walk_end(&n.w);
  return rc;
}

}  // namespace zephol::engine::check
