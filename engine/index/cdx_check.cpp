// The index checker's walk of a CDX tag's tree: every node from the root in
// key order, each read once and checked before anything in it is followed,
// with the sibling links of each level followed along.
#include <cstdio>
#include <cstdlib>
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

struct Walk {
  Run* run;
  DBTGTAG* tag;
  DBIINDEX* index;
  int klen;
  long length;                  // the file's length
  Reached reached;
  Level* levels;                // kIndexDepthMax of them
  Row rows[kIndexDepthMax];
  int depth;
  uint8_t prev[kCdxKeyMax];     // the last key met (or the last entry above it passed)
  long prev_recno;
  bool have_prev;
};

void node_note(Walk* w, long pos, const char* format, long a = 0, long b = 0, long c = 0) {
  char what[160];
  std::snprintf(what, sizeof what, format, a, b, c);
  char text[200];
  std::snprintf(text, sizeof text, "node %ld: %s", pos, what);
  note(w->run, Side::tree, text);
}

// (key, recno) against the last key met: < 0 before it, 0 equal, > 0 after.
int order(const Walk* w, const uint8_t* key, long recno) {
  int c = std::memcmp(key, w->prev, static_cast<size_t>(w->klen));
  if (c) return c;
  return recno < w->prev_recno ? -1 : recno > w->prev_recno ? 1 : 0;
}
void set_prev(Walk* w, const uint8_t* key, long recno) {
  std::memcpy(w->prev, key, static_cast<size_t>(w->klen));
  w->prev_recno = recno;
  w->have_prev = true;
}

// The levels from `depth` down have a node that is not walked.
void gap_below(Walk* w, int depth) {
  for (int d = depth; d < kIndexDepthMax; ++d) w->rows[d].gap = true;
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
void free_sound(Walk* w, const Level* l) {
  int stored = 0;
  for (int i = 0; i < l->count; ++i) {
    uint32_t recno;
    int dup, trail;
    dbBcdx_lentry(l->node, &l->widths, i, &recno, &dup, &trail);
    stored += w->klen - dup - trail;
  }
  long left = kCdxLSpace - static_cast<long>(l->count) * l->widths.entry_bytes - stored;
  long said = dbBget16le(l->node + kCdxLFree);
  if (said != left) node_note(w, l->pos, "free bytes %ld, its entries leave %ld", said, left);
}

// The node's place in its level: its kind and its links to the node before it.
void row_sound(Walk* w, const Level* l, int depth) {
  Row* row = &w->rows[depth];
  int kind = l->leaf ? 1 : 0;
  if (row->kind < 0) row->kind = kind;
  else if (row->kind != kind) node_note(w, l->pos, kind ? "a leaf among interior nodes" : "an interior node among leaves");
  long left = dbBcdx_left(l->node);
  if (!row->gap) {
    if (row->last >= 0 && row->right != l->pos) node_note(w, row->last, "right sibling %ld, the node after it is %ld", row->right, l->pos);
    if (left != row->last) node_note(w, l->pos, "left sibling %ld, the node before it is %ld", left, row->last);
  }
  row->last = l->pos;
  row->right = dbBcdx_right(l->node);
  row->gap = false;
}

// Reads and checks the node at `pos` onto the path: true when it is to be walked.
bool enter(Walk* w, long pos) {
  int depth = w->depth;
  if (depth == kIndexDepthMax) {
    node_note(w, pos, "the tree goes deeper than %ld levels", kIndexDepthMax);
    return false;
  }
  Level* l = &w->levels[depth];
  if (dbHread(&w->index->file, pos, l->node, kCdxNodeSize) != 0) return false;
  l->pos = pos;
  l->count = dbBcdx_count(l->node);
  l->next = 0;
  uint16_t attr = dbBcdx_attr(l->node);
  if (int fault = dbBcdx_check(l->node, w->klen, &l->widths)) {
    node_note(w, pos, damage_text(fault), fault == 1 ? attr : l->count, dbBcdx_capacity(w->klen));
    gap_below(w, depth);
    return false;
  }
  l->leaf = (attr & kCdxAttrLeaf) != 0;
  bool root = (attr & kCdxAttrRoot) != 0;
  if (depth == 0 && !root) node_note(w, pos, "the root, but not marked as the root");
  if (depth > 0 && root) node_note(w, pos, "marked as the root, but below the root");
  row_sound(w, l, depth);
  if (l->leaf) free_sound(w, l);
  ++w->depth;
  return true;
}

// The child of entry i of the current node, checked before it is entered.
void descend(Walk* w, const Level* l, int i) {
  long c = dbBcdx_ichild(l->node, w->klen, i);
  const char* fault = nullptr;
  if (c % kCdxNodeSize != 0) fault = "child %ld of entry %ld is not on a node boundary";
  else if (!dbBcdx_pos_ok(c, w->length) || c < kCdxHeaderSize) fault = "child %ld of entry %ld is outside the file";
  else if (reached_mark(&w->reached, c)) {
    bool above = false;
    for (int d = 0; d < w->depth; ++d) above = above || w->levels[d].pos == c;
    fault = above ? "child %ld of entry %ld leads back to a node above it (a loop)" : "child %ld of entry %ld is reached a second time";
  }
  if (fault) {
    node_note(w, l->pos, fault, c, i);
    gap_below(w, w->depth);
    return;
  }
  enter(w, c);
}

// An interior entry after its child's keys: it holds the child's last key.
void passed(Walk* w, const Level* l, int i) {
  const uint8_t* key = dbBcdx_ientry(l->node, w->klen, i);
  long recno = static_cast<long>(dbBcdx_irecno(l->node, w->klen, i));
  if (w->have_prev && order(w, key, recno) < 0) {
    char before[96];
    std::snprintf(before, sizeof before, "node %ld entry %d: record %ld key ", l->pos, i, recno);
    note_key(w->run, Side::tree, before, key, " is below the last key of its child");
    return;
  }
  // The keys of the next child come after it.
  set_prev(w, key, recno);
}

// The keys of a leaf in order: 0 or -1.
int leaf_keys(Walk* w, const Level* l) {
  CDXLCUR cur;
  dbBcdx_lstart(&cur);
  uint8_t key[kCdxKeyMax];
  for (int i = 0; i < l->count; ++i) {
    dbBcdx_lnext(l->node, &l->widths, w->klen, w->tag->pad, &cur, key);
    long recno = static_cast<long>(cur.recno);
    // Equal keys stand in record order.
    if (w->have_prev && order(w, key, recno) <= 0) {
      char before[96];
      std::snprintf(before, sizeof before, "node %ld entry %d: record %ld key ", l->pos, i, recno);
      note_key(w->run, Side::tree, before, key, " out of order");
    }
    set_prev(w, key, recno);
    if (walked(w->run, key, recno) != 0) return -1;
  }
  return 0;
}

int walk(Walk* w) {
  uint8_t head[8];
  if (dbHread(&w->tag->index->file, w->tag->header_pos, head, sizeof head) != 0) return -1;
  long root = static_cast<int32_t>(dbBget32le(head + kCdxHRoot));
  if (!dbBcdx_pos_ok(root, w->length) || root < kCdxHeaderSize) {
    char text[96];
    std::snprintf(text, sizeof text, "header: the root %ld is not a node of the file", root);
    note(w->run, Side::tree, text);
    return 0;
  }
  reached_mark(&w->reached, root);
  enter(w, root);
  while (w->depth > 0) {
    Level* l = &w->levels[w->depth - 1];
    if (l->leaf) {
      if (leaf_keys(w, l) != 0) return -1;
      --w->depth;
      continue;
    }
    // An interior node: after the child of entry i, the entry itself.
    if (l->next > 0) passed(w, l, l->next - 1);
    if (l->next == l->count) {
      --w->depth;
      continue;
    }
    descend(w, l, l->next++);
  }
  // The last node of every level has no right sibling.
  for (const Row& row : w->rows)
    if (row.last >= 0 && !row.gap && row.right != -1) node_note(w, row.last, "right sibling %ld, but it is the last of its level", row.right);
  uint8_t file_head[8];
  if (dbHread(&w->index->file, 0, file_head, sizeof file_head) != 0) return -1;
  long free_head = static_cast<int32_t>(dbBget32le(file_head + kCdxHFree));
  if (free_head > 0 && free_head % kCdxNodeSize == 0 && reached_test(&w->reached, free_head)) {
    char text[96];
    std::snprintf(text, sizeof text, "header: the first free node %ld is a node of the tree", free_head);
    note(w->run, Side::tree, text);
  }
  return 0;
}

}  // namespace

int walk_cdx(Run* run) {
  Walk w{};
  w.run = run;
  w.tag = run->tag;
  w.index = run->tag->index;
  w.klen = run->key_length;
  for (Row& row : w.rows) row = Row{-1, -1, -1, false};
  w.length = dbHlength(&w.index->file);
  if (w.length < 0 || reached_init(run, &w.reached, w.length) != 0) return -1;
  w.levels = static_cast<Level*>(std::malloc(sizeof(Level) * kIndexDepthMax));
  int rc = -1;
  if (!w.levels) dbUerror(w.tag->code, e_memory, "Checking index", nullptr);
  else rc = walk(&w);
  std::free(w.levels);
  reached_free(&w.reached);
  return rc;
}

}  // namespace zephol::engine::check
