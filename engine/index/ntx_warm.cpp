// Reading ahead the paths of the changes a record write is about to make.
// Each change descends from the root to its leaf, and in a tree larger than
// the processor's cache nearly every page below the top levels is a wait
// for memory. The changes of one write are independent of each other, so
// their descents are walked here side by side, one level at a time, over
// the images the store holds: every page of a level is asked for before any
// is searched, and the waits overlap. Nothing is changed, read from the
// file or checked: a walk stops at a page the store lacks or has not
// checked, and the real descents that follow find their pages at hand.
#include "engine/index/ntx_tree.h"

namespace zephol::engine::ntx {

namespace {

constexpr int kWalksMax = 8;

struct Walk {
  DBTGTAG* tag;
  const char* key;
  long recno;
  long page_no;      // the page to look at next
  const void* entry; // its place in the store, once located
};

// The page to go down to from `page` on the way to (key, recno) as find
// goes, or 0 where its descent ends (the entry itself, or a leaf).
long child_towards(const Walk& w, const uint8_t* page) {
  auto entry = [page](int i) { return page + dbBget16le(page + 2 + 2 * i); };
  auto order = [&](int i) { return entry_order(w.tag, entry(i), w.key, w.recno); };
  // The check a page passed keeps n within max_keys and every slot's entry inside the page.
  int n = dbBget16le(page);
  int lo = first_not_before(n, [&](int i) { return order(i) < 0; });
  if (lo < n && order(lo) == 0) return 0;
  long child = dbBentry_child(entry(lo));
  if (child < kNtxPageSize || child % kNtxAlign != 0) return 0;
  return child / kNtxAlign;
}

}  // namespace

void warm(DBTGTAG* const* tags, const char* const* keys, int n, long recno) {
  Walk walks[kWalksMax];
  int live = 0;
  for (int i = 0; i < n && live < kWalksMax; ++i) {
    DBTGTAG* tag = tags[i];
    if (tag->root < kNtxPageSize || tag->root % kNtxAlign != 0) continue;
    walks[live++] = {tag, keys[i], recno, tag->root / kNtxAlign, nullptr};
  }
  for (int depth = 0; live > 0 && depth < kIndexDepthMax; ++depth) {
    for (int i = 0; i < live; ++i) walks[i].entry = held_locate(walks[i].tag, walks[i].page_no);
    int kept = 0;
    for (int i = 0; i < live; ++i) {
      Walk& w = walks[i];
      const uint8_t* page = w.entry ? held_image(w.entry, w.page_no) : nullptr;
      long next = page ? child_towards(w, page) : 0;
      if (next == 0) continue;
      w.page_no = next;
      held_locate_soon(w.tag, next);
      walks[kept++] = w;
    }
    live = kept;
  }
}

}  // namespace zephol::engine::ntx
