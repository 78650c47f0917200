// The index checker's walk of a CDX tag's tree: every node from the root in
// key order, each read once and checked before anything in it is followed,
// with the sibling links of each level followed along.
#include <cstdio>
#include <cstring>

#include "engine/core/bytes.h"
#include "engine/index/cdx_format.h"
#include "engine/index/check_run.h"

namespace zephol::engine::check {

namespace {

// One node on the walk's path.
struct Level {
  long pos;        // its position in the file
  int count;       // its entries
  bool leaf;
  CDXLEAF widths;  // a leaf's
  int next;        // an interior node: the entry whose child comes next
  uint8_t node[kCdxNodeSize];
};

// What the walk knows of one level of the tree, left to right.
struct Row {
  long last;       // the last node met at this level, -1 none
  long right;      // its right sibling as it says
  int kind;        // -1 none met yet, 0 interior nodes, 1 leaves
  bool gap;        // a node of the level was not walked: its links are not checked across the gap
};

struct CdxWalk {
  Walk w;
  DBTGTAG* tag;
  int klen;
  Row rows[kIndexDepthMax];
  uint8_t prev[kCdxKeyMax];     // the last key met (or the last entry above it passed)
  long prev_recno;
  bool have_prev;
};

Level* level(CdxWalk* n, int depth) { return static_cast<Level*>(n->w.levels) + depth; }

// (key, recno) against the last key met: < 0 before it, 0 equal, > 0 after.
int order(const CdxWalk* n, const uint8_t* key, long recno) {
  int c = std::memcmp(key, n->prev, static_cast<size_t>(n->klen));
  if (c) return c;
  return recno < n->prev_recno ? -1 : recno > n->prev_recno ? 1 : 0;
}
void set_prev(CdxWalk* n, const uint8_t* key, long recno) {
  std::memcpy(n->prev, key, static_cast<size_t>(n->klen));
  n->prev_recno = recno;
  n->have_prev = true;
}

// The levels from `depth` down have a node that is not walked.
void gap_below(CdxWalk* n, int depth) {
  for (int d = depth; d < kIndexDepthMax; ++d) n->rows[d].gap = true;
}

const char* damage_text(int fault) {
  switch (fault) {
    case 1: return "attributes %ld are not a node's";
    case 3: return "%ld entries, an interior node holds 1 to %ld";
    case 4:
    case 5: return "its leaf's field widths are damaged";
    case 7:
    case 8: return "an entry's duplicate or trailing count is past the key length";
    default: return "%ld entries do not fit in the node";
  }
}

// The free count of a checked leaf against what its entries leave.
void leaf_free_sound(CdxWalk* n, const Level* l) {
  int stored = 0;
  for (int i = 0; i < l->count; ++i) {
    uint32_t recno;
    int dup, trail;
    dbBcdx_lentry(l->node, &l->widths, i, &recno, &dup, &trail);
    stored += n->klen - dup - trail;
  }
  long left = kCdxLSpace - static_cast<long>(l->count) * l->widths.entry_bytes - stored;
  long said = dbBget16le(l->node + kCdxLFree);
  if (said != left) note_at(&n->w, l->pos, "free bytes %ld, its entries leave %ld", said, left);
}

// The node's place in its level: its kind and its links to the node before it.
void row_sound(CdxWalk* n, const Level* l, int depth) {
  Row* row = &n->rows[depth];
  int kind = l->leaf ? 1 : 0;
  if (row->kind < 0) row->kind = kind;
  else if (row->kind != kind) note_at(&n->w, l->pos, kind ? "a leaf among interior nodes" : "an interior node among leaves");
  long left = dbBcdx_left(l->node);
  if (!row->gap) {
    if (row->last >= 0 && row->right != l->pos)
      note_at(&n->w, row->last, "right sibling %ld, the node after it is %ld", row->right, l->pos);
    if (left != row->last) note_at(&n->w, l->pos, "left sibling %ld, the node before it is %ld", left, row->last);
  }
  row->last = l->pos;
  row->right = dbBcdx_right(l->node);
  row->gap = false;
}

// Reads and checks the node at `pos` onto the path: 0, or -1 when it cannot be read.
int enter(CdxWalk* n, long pos) {
  int depth = n->w.depth;
  Level* l = level(n, depth);
  if (dbHread(&n->tag->index->file, pos, l->node, kCdxNodeSize) != 0) return -1;
  l->pos = pos;
  l->count = dbBcdx_count(l->node);
  l->next = 0;
  uint16_t attr = dbBcdx_attr(l->node);
  if (int fault = dbBcdx_check(l->node, n->klen, &l->widths)) {
    note_at(&n->w, pos, damage_text(fault), fault == 1 ? attr : l->count, dbBcdx_capacity(n->klen));
    gap_below(n, depth);
    return 0;
  }
  l->leaf = (attr & kCdxAttrLeaf) != 0;
  bool root = (attr & kCdxAttrRoot) != 0;
  if (depth == 0 && !root) note_at(&n->w, pos, "the root, but not marked as the root");
  if (depth > 0 && root) note_at(&n->w, pos, "marked as the root, but below the root");
  row_sound(n, l, depth);
  if (l->leaf) leaf_free_sound(n, l);
  push(&n->w, pos);
  return 0;
}

// The child of entry i of the current node, checked before it is entered: 0 or -1.
int descend(CdxWalk* n, const Level* l, int i) {
  long c = dbBcdx_ichild(l->node, n->klen, i);
  if (c % kCdxNodeSize != 0) note_at(&n->w, l->pos, "child %ld of entry %ld is not on a node boundary", c, i);
  else if (!dbBcdx_pos_ok(c, n->w.length) || c < kCdxHeaderSize) note_at(&n->w, l->pos, "child %ld of entry %ld is outside the file", c, i);
  else if (first_reach(&n->w, l->pos, i, c) && room_below(&n->w, c)) return enter(n, c);
  gap_below(n, n->w.depth);
  return 0;
}

// An interior entry after its child's keys: it holds the child's last key.
void passed(CdxWalk* n, const Level* l, int i) {
  const uint8_t* key = dbBcdx_ientry(l->node, n->klen, i);
  long recno = static_cast<long>(dbBcdx_irecno(l->node, n->klen, i));
  if (n->have_prev && order(n, key, recno) < 0) {
    char before[96];
    std::snprintf(before, sizeof before, "node %ld entry %d: record %ld key ", l->pos, i, recno);
    note_key(n->w.run, Side::tree, before, key, " is below the last key of its child");
    return;
  }
  // The keys of the next child come after it.
  set_prev(n, key, recno);
}

// The keys of a leaf in order: 0 or -1.
int leaf_keys(CdxWalk* n, const Level* l) {
  CDXLCUR cur;
  dbBcdx_lstart(&cur);
  uint8_t key[kCdxKeyMax];
  for (int i = 0; i < l->count; ++i) {
    dbBcdx_lnext(l->node, &l->widths, n->klen, n->tag->pad, &cur, key);
    long recno = static_cast<long>(cur.recno);
    // Equal keys stand in record order.
    if (n->have_prev && order(n, key, recno) <= 0) {
      char before[96];
      std::snprintf(before, sizeof before, "node %ld entry %d: record %ld key ", l->pos, i, recno);
      note_key(n->w.run, Side::tree, before, key, " out of order");
    }
    set_prev(n, key, recno);
    if (walked(n->w.run, key, recno) != 0) return -1;
  }
  return 0;
}

// A position read from a header: a node's, inside the file and past the first header.
bool node_pos(const CdxWalk* n, long pos) { return dbBcdx_pos_ok(pos, n->w.length) && pos >= kCdxHeaderSize; }

// The header's position field at `at` (bytes 0-3 there): -1 when it cannot be read.
long head_pos(CdxWalk* n, long at) {
  uint8_t bytes[4];
  if (dbHread(&n->tag->index->file, at, bytes, sizeof bytes) != 0) return -1;
  return static_cast<int32_t>(dbBget32le(bytes));
}

int walk(CdxWalk* n) {
  long root = head_pos(n, n->tag->header_pos + kCdxHRoot);
  if (n->tag->code->error_code < 0) return -1;
  if (!root_sound(&n->w, root, node_pos(n, root))) return 0;
  reached_mark(&n->w.reached, root);
  if (enter(n, root) != 0) return -1;
  while (n->w.depth > 0) {
    Level* l = level(n, n->w.depth - 1);
    if (l->leaf) {
      if (leaf_keys(n, l) != 0) return -1;
      --n->w.depth;
      continue;
    }
    // An interior node: after the child of entry i, the entry itself.
    if (l->next > 0) passed(n, l, l->next - 1);
    if (l->next == l->count) {
      --n->w.depth;
      continue;
    }
    if (descend(n, l, l->next++) != 0) return -1;
  }
  // The last node of every level has no right sibling.
  for (const Row& row : n->rows)
    if (row.last >= 0 && !row.gap && row.right != -1)
      note_at(&n->w, row.last, "right sibling %ld, but it is the last of its level", row.right);
  long free_head = head_pos(n, kCdxHFree);
  if (n->tag->code->error_code < 0) return -1;
  free_sound(&n->w, "first free node", free_head);
  return 0;
}

}  // namespace

int walk_cdx(Run* run) {
  CdxWalk n{};
  n.tag = run->tag;
  n.klen = run->key_length;
  for (Row& row : n.rows) row = Row{-1, -1, -1, false};
  int rc = walk_begin(&n.w, run, &n.tag->index->file, "node", "entry", sizeof(Level));
  if (rc == 0) rc = walk(&n);
  walk_end(&n.w);
  return rc;
}

}  // namespace zephol::engine::check
