// The index checker's walk of an NTX tree: every page from the root in key
// order, each read once and checked before anything in it is followed.
#include <cstdio>
#include <cstdlib>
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

struct Walk {
  Run* run;
  DBTGTAG* tag;
  DBTGHEADER h;
  long length;                  // the file's length
  Reached reached;
  Level* levels;                // kIndexDepthMax of them
  int depth;
  uint8_t prev[kIndexKeyMax];   // the last key met
  bool have_prev;
};

const uint8_t* entry_at(const Level* l, int i) { return l->page + dbBget16le(l->page + 2 + 2 * i); }
long child_at(const Level* l, int i) { return static_cast<long>(dbBget32le(entry_at(l, i))); }

void page_note(Walk* w, long pos, const char* format, long a, long b = 0, long c = 0) {
  char what[160];
  std::snprintf(what, sizeof what, format, a, b, c);
  char text[200];
  std::snprintf(text, sizeof text, "page %ld: %s", pos, what);
  note(w->run, Side::tree, text);
}

// Every offset, used or free, names a slot of its own inside the page after
// the offsets (an insert writes into the first free one). True when so.
bool offsets_sound(Walk* w, const Level* l) {
  int low = 2 + 2 * (w->h.max_keys + 1);
  int high = kNtxPageSize - w->h.entry_length;
  int seen[kNtxPageSize];
  std::memset(seen, 0xFF, sizeof seen);
  for (int i = 0; i <= w->h.max_keys; ++i) {
    int off = dbBget16le(l->page + 2 + 2 * i);
    if (off < low || off > high) {
      page_note(w, l->pos, "item %ld at offset %ld, outside the page's slots", i, off);
      return false;
    }
    if (seen[off] >= 0) {
      page_note(w, l->pos, "items %ld and %ld at the same offset %ld", seen[off], i, off);
      return false;
    }
    seen[off] = i;
  }
  return true;
}

// A leaf has no child anywhere, its rightmost pointer (item n) included; a
// branch has one in every item 0..n.
void children_sound(Walk* w, const Level* l) {
  if (l->leaf) {
    for (int i = 1; i <= l->n; ++i)
      if (long c = child_at(l, i)) {
        page_note(w, l->pos, "a leaf, but item %ld has child %ld", i, c);
        return;
      }
    return;
  }
  if (l->n == 0) page_note(w, l->pos, "a branch without keys", 0);
}

// Reads and checks the page at `pos` onto the path: true when it is to be walked.
bool enter(Walk* w, long pos) {
  if (w->depth == kIndexDepthMax) {
    page_note(w, pos, "the tree goes deeper than %ld levels", kIndexDepthMax);
    return false;
  }
  Level* l = &w->levels[w->depth];
  unsigned got = dbHread_part(&w->tag->file, pos, l->page, kNtxPageSize);
  if (got != kNtxPageSize) {
    page_note(w, pos, "cut short by the end of the file at %ld", w->length);
    return false;
  }
  l->pos = pos;
  l->n = dbBget16le(l->page);
  l->step = 0;
  if (l->n > w->h.max_keys) {
    page_note(w, pos, "%ld keys, more than the %ld a page holds", l->n, w->h.max_keys);
    return false;
  }
  if (!offsets_sound(w, l)) return false;
  l->leaf = child_at(l, 0) == 0;
  children_sound(w, l);
  ++w->depth;
  return true;
}

// Child i of the current page, checked before it is entered.
void descend(Walk* w, const Level* l, int i) {
  long c = child_at(l, i);
  if (c == 0) {
    page_note(w, l->pos, "a branch, but item %ld has no child", i);
    return;
  }
  if (c % kNtxAlign != 0) {
    page_note(w, l->pos, "child %ld of item %ld is not on a page boundary", c, i);
    return;
  }
  if (c < kNtxPageSize || c > w->length - kNtxPageSize) {
    page_note(w, l->pos, "child %ld of item %ld is outside the file", c, i);
    return;
  }
  if (reached_mark(&w->reached, c)) {
    bool above = false;
    for (int d = 0; d < w->depth; ++d) above = above || w->levels[d].pos == c;
    if (above) page_note(w, l->pos, "child %ld of item %ld leads back to a page above it (a loop)", c, i);
    else page_note(w, l->pos, "child %ld of item %ld is reached a second time", c, i);
    return;
  }
  enter(w, c);
}

// Key i of the page, in key order: 0 or -1.
int meet(Walk* w, const Level* l, int i) {
  const uint8_t* e = entry_at(l, i);
  const uint8_t* key = dbBentry_key(e);
  long recno = dbBentry_recno(e);
  int klen = w->h.key_length;
  // Equal keys may stand in any record order: the order they were added in.
  if (w->have_prev && ntx::key_order(w->tag, w->prev, key, static_cast<unsigned>(klen)) > 0) {
    char before[96];
    std::snprintf(before, sizeof before, "page %ld item %d: record %ld key ", l->pos, i, recno);
    note_key(w->run, Side::tree, before, key, " out of order");
  }
  std::memcpy(w->prev, key, static_cast<size_t>(klen));
  w->have_prev = true;
  return walked(w->run, key, recno);
}

int walk(Walk* w) {
  long root = w->h.root;
  if (root % kNtxAlign != 0 || root < kNtxPageSize || root > w->length - kNtxPageSize) {
    char text[96];
    std::snprintf(text, sizeof text, "header: the root page %ld is outside the file", root);
    note(w->run, Side::tree, text);
    return 0;
  }
  reached_mark(&w->reached, root);
  enter(w, root);
  while (w->depth > 0) {
    Level* l = &w->levels[w->depth - 1];
    if (l->leaf) {
      for (int i = 0; i < l->n; ++i)
        if (meet(w, l, i) != 0) return -1;
      --w->depth;
      continue;
    }
    if (l->step > 2 * l->n) {
      --w->depth;
      continue;
    }
    int step = l->step++;
    if (step % 2 == 0) descend(w, l, step / 2);
    else if (meet(w, l, step / 2) != 0) return -1;
  }
  long free_page = w->h.free_page;
  if (free_page != 0 && free_page % kNtxAlign == 0 && reached_test(&w->reached, free_page)) {
    char text[96];
    std::snprintf(text, sizeof text, "header: the free page %ld is a page of the tree", free_page);
    note(w->run, Side::tree, text);
  }
  return 0;
}

}  // namespace

int walk_ntx(Run* run) {
  Walk w{};
  w.run = run;
  w.tag = run->tag;
  w.h = run->tag->header;
  w.length = dbHlength(&w.tag->file);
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
