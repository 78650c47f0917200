// CDX tree navigation: descending to a key, the ends of a tag, stepping
// through a leaf and on into its siblings, seek, skip and find.
#include <cstdlib>
#include <cstring>

#include "engine/core/bytes.h"
#include "engine/index/cdx_tree.h"

namespace zephol::engine::cdx {

namespace {

CDXLCUR cursor_of(const DBBBLOCK* b) {
  CDXLCUR cur;
  cur.index = b->current;
  cur.kpos = b->key_pos;
  cur.recno = 0;
  cur.dup = b->dup;
  cur.trail = b->trail;
  return cur;
}

void cursor_store(DBTGTAG* tag, DBBBLOCK* b, const CDXLCUR& cur) {
  b->current = static_cast<int16_t>(cur.index);
  b->key_pos = static_cast<int16_t>(cur.kpos);
  b->dup = static_cast<int16_t>(cur.dup);
  b->trail = static_cast<int16_t>(cur.trail);
  dbBput32le(b->key + tag->key_length, cur.recno);
}

bool is_leaf(const DBBBLOCK* b) { return (dbBcdx_attr(b->page) & kCdxAttrLeaf) != 0; }

// ---- The decoded leaf ----
//
// A walk decodes each leaf it enters once, in full, instead of entry by
// entry: a step backwards then costs what a step forwards does, the next
// leaf's order check reads its ends from the arrays, and the record numbers
// a walk fetches ahead are at hand. Any key change of the tag or any block
// filled raises the tag's leaf_stamp, which retires the decoded leaf.

// The decoded entries of `b`, or null when they are not (or no longer) its.
const CDXDECODED* decoded_of(DBTGTAG* tag, const DBBBLOCK* b) {
  const CDXTAG* st = state_of(tag);
  const CDXDECODED& d = st->decoded;
  return d.stamp == st->leaf_stamp && d.block == b && b ? &d : nullptr;
}

// Decodes the leaf `b` (a checked leaf) as the tag's decoded leaf. Null when
// no memory could be had (the callers then step entry by entry), or while a
// key change is under way (its blocks may not yet hold what the stamp
// stands for).
const CDXDECODED* decode(DBTGTAG* tag, const DBBBLOCK* b) {
  CDXTAG* st = state_of(tag);
  if (st->blocks_changed) return nullptr;
  CDXDECODED& d = st->decoded;
  int klen = tag->key_length;
  if (d.key_length != klen) {
    decoded_release(tag);
    size_t entries = sizeof(CDXLCUR) * kCdxLeafEntriesMax;
    // The keys with the 8 bytes more a decode may write over.
    auto* room = static_cast<uint8_t*>(std::malloc(entries + static_cast<size_t>(klen) * kCdxLeafEntriesMax + 8));
    if (!room) return nullptr;
    d.entries = reinterpret_cast<CDXLCUR*>(room);
    d.keys = room + entries;
    d.key_length = klen;
  }
  int n = dbBcdx_count(b->page);
  if (n > kCdxLeafEntriesMax) return nullptr;
  CDXLEAF w = leaf_widths(b);
  d.count = dbBcdx_ldecode(b->page, &w, klen, tag->pad, d.keys, d.entries);
  d.block = b;
  d.stamp = st->leaf_stamp;
  return &d;
}

const CDXDECODED* decoded_or_decode(DBTGTAG* tag, const DBBBLOCK* b) {
  const CDXDECODED* d = decoded_of(tag, b);
  return d ? d : decode(tag, b);
}

const uint8_t* decoded_key(const CDXDECODED* d, int i) { return d->keys + static_cast<size_t>(i) * d->key_length; }

// Positions `b` on its decoded entry i (0 <= i < count).
void decoded_seek(DBTGTAG* tag, DBBBLOCK* b, const CDXDECODED* d, int i) {
  std::memcpy(b->key, decoded_key(d, i), static_cast<size_t>(tag->key_length));
  cursor_store(tag, b, d->entries[i]);
}

// (key a, recno ra) against (key b, recno rb) over the full key length.
int entry_order(const uint8_t* a, uint32_t ra, const uint8_t* b, uint32_t rb, int len) {
  int c = std::memcmp(a, b, len);
  if (c != 0) return c;
  return ra < rb ? -1 : ra > rb ? 1 : 0;
}

// Asks for the whole node in the processor's cache at once: the entries a
// search then reads one after another are not each waited for in turn.
void node_prefetch(const DBBBLOCK* b) {
  for (int off = 0; off < kCdxNodeSize; off += 64) __builtin_prefetch(b->page + off);
}

// The block of the next node down: loops of children are faults.
DBBBLOCK* descend_to(DBTGTAG* tag, long pos, int depth) {
  if (depth >= kIndexDepthMax) {
    fault(tag, "Tree deeper than possible");
    return nullptr;
  }
  return path_level(tag, depth, pos);
}

// Descends along the first (or last) entries to a leaf.
DBBBLOCK* descend_edge(DBTGTAG* tag, bool leftmost) {
  long pos = root_pos(tag);
  if (!state_of(tag)->full_path || pos < 0) path_clear(tag);
  if (pos < 0) return nullptr;
  for (int depth = 0;; ++depth) {
    DBBBLOCK* b = descend_to(tag, pos, depth);
    if (!b) {
      path_clear(tag);
      return nullptr;
    }
    if (is_leaf(b)) {
      path_end(tag, depth + 1);
      state_of(tag)->full_path = 1;
      return b;
    }
    int i = leftmost ? 0 : dbBcdx_count(b->page) - 1;
    b->current = static_cast<int16_t>(i);
    pos = dbBcdx_ichild(b->page, tag->key_length, i);
  }
}

// The sibling leaf at `pos` becomes the lone path block. Its first (going
// right) or last (going left) entry must lie beyond `from`'s edge entry, and
// its own first entry may not lie beyond its last: together these keep a
// loop of siblings (even of leaves unsorted inside) from running forever.
DBBBLOCK* sibling(DBTGTAG* tag, DBBBLOCK* from, long pos, bool right) {
  int klen = tag->key_length;
  DBBBLOCK* b = block_get(tag, pos);
  if (!b) return nullptr;
  if (b == from || !is_leaf(b) || dbBcdx_count(b->page) == 0) {
    fault(tag, "Sibling node");
    return nullptr;
  }
  uint8_t edge[kCdxKeyMax];
  uint32_t edge_recno;
  int n_from = dbBcdx_count(from->page);
  if (n_from > 0) {
    leaf_seek(tag, from, right ? n_from - 1 : 0);
    std::memcpy(edge, from->key, klen);
    edge_recno = block_recno(from, klen);
    int n = dbBcdx_count(b->page);
    int near_i = right ? 0 : n - 1, far_i = right ? n - 1 : 0;
    int order, inner;
    if (const CDXDECODED* d = decode(tag, b)) {
      const uint8_t* near_key = decoded_key(d, near_i);
      uint32_t near_recno = d->entries[near_i].recno;
      order = entry_order(near_key, near_recno, edge, edge_recno, klen);
      inner = entry_order(near_key, near_recno, decoded_key(d, far_i), d->entries[far_i].recno, klen);
    } else {
      leaf_seek(tag, b, far_i);
      uint8_t far_key[kCdxKeyMax];
      std::memcpy(far_key, b->key, klen);
      uint32_t far_recno = block_recno(b, klen);
      leaf_seek(tag, b, near_i);
      order = entry_order(b->key, block_recno(b, klen), edge, edge_recno, klen);
      inner = entry_order(b->key, block_recno(b, klen), far_key, far_recno, klen);
    }
    if (right ? order <= 0 || inner > 0 : order >= 0 || inner < 0) {
      fault(tag, "Sibling nodes out of order");
      return nullptr;
    }
  }
  path_clear(tag);
  path_push(tag, b);
  return b;
}

}  // namespace

CDXLEAF leaf_widths(const DBBBLOCK* b) { return dbBcdx_lwidths(b->page); }

void leaf_seek(DBTGTAG* tag, DBBBLOCK* b, int i) {
  int n = dbBcdx_count(b->page);
  if (i >= 0 && i < n)
    if (const CDXDECODED* d = decoded_of(tag, b)) {
      decoded_seek(tag, b, d, i);
      return;
    }
  CDXLCUR cur;
  dbBcdx_lstart(&cur);
  if (i >= n) {
    cur.index = n;
  } else if (i >= 0) {
    if (b->current >= 0 && b->current < n && i >= b->current) {
      // Onwards from the current entry.
      cur = cursor_of(b);
      cur.recno = block_recno(b, tag->key_length);
    } else if (b->current > 0 && b->current < n && i == b->current - 1) {
      cur = cursor_of(b);
      CDXLEAF w = leaf_widths(b);
      dbBcdx_lprev(b->page, &w, tag->key_length, tag->pad, &cur, b->key);
      cursor_store(tag, b, cur);
      return;
    }
    CDXLEAF w = leaf_widths(b);
    while (cur.index < i) dbBcdx_lnext(b->page, &w, tag->key_length, tag->pad, &cur, b->key);
  }
  cursor_store(tag, b, cur);
}

namespace {

// descend(), also telling through `before` whether the leaf entry before
// the point reached equals the key over len (1), does not (0), or the
// point is the leaf's first entry (-1).
int descend_to_entry(DBTGTAG* tag, const uint8_t* key, int len, bool with_recno, uint32_t recno, int* before) {
  int klen = tag->key_length;
  if (len > klen) len = klen;
  long pos = root_pos(tag);
  if (!state_of(tag)->full_path || pos < 0) path_clear(tag);
  if (pos < 0) return -1;
  for (int depth = 0;; ++depth) {
    DBBBLOCK* b = descend_to(tag, pos, depth);
    if (!b) {
      // A path that does not end in a leaf is no position.
      path_clear(tag);
      return -1;
    }
    node_prefetch(b);
    int n = dbBcdx_count(b->page);
    if (!is_leaf(b)) {
      // The first entry not below the search; the last when all are.
      int lo = 0, hi = n - 1;
      while (lo < hi) {
        int mid = (lo + hi) / 2;
        const uint8_t* e = dbBcdx_ientry(b->page, klen, mid);
        int c = std::memcmp(e, key, len);
        bool below = c < 0 || (c == 0 && with_recno && dbBcdx_irecno(b->page, klen, mid) < recno);
        if (below) lo = mid + 1;
        else hi = mid;
      }
      b->current = static_cast<int16_t>(lo);
      pos = dbBcdx_ichild(b->page, klen, lo);
      continue;
    }
    path_end(tag, depth + 1);
    state_of(tag)->full_path = 1;
    CDXLEAF w = leaf_widths(b);
    CDXLCUR cur;
    int found = dbBcdx_lsearch(b->page, &w, klen, tag->pad, key, len, with_recno, recno, &cur, b->key, before);
    cursor_store(tag, b, cur);
    if (cur.index < n) return found;
    // Interior keys are the greatest of their subtrees, so only the last
    // leaf ends without a greater key; a file that says otherwise is
    // followed along the siblings when only a key is sought.
    long right = dbBcdx_right(b->page);
    if (with_recno || right == -1) return 2;
    DBBBLOCK* s = sibling(tag, b, right, true);
    if (!s) return -1;
    leaf_seek(tag, s, 0);
    return std::memcmp(s->key, key, len) == 0 ? 0 : 2;
  }
}

}  // namespace

int descend(DBTGTAG* tag, const uint8_t* key, int len, bool with_recno, uint32_t recno) {
  int before;
  return descend_to_entry(tag, key, len, with_recno, recno, &before);
}

int first(DBTGTAG* tag) {
  DBBBLOCK* b = descend_edge(tag, true);
  if (!b) return -1;
  leaf_seek(tag, b, 0);
  return 0;
}

int last(DBTGTAG* tag) {
  DBBBLOCK* b = descend_edge(tag, false);
  if (!b) return -1;
  int n = dbBcdx_count(b->page);
  leaf_seek(tag, b, n > 0 ? n - 1 : 0);
  return 0;
}

int step_next(DBTGTAG* tag) {
  DBBBLOCK* b = leaf_block(tag);
  if (!b) return 0;
  int n = dbBcdx_count(b->page);
  if (b->current + 1 < n) {
    if (const CDXDECODED* d = decoded_or_decode(tag, b)) decoded_seek(tag, b, d, b->current + 1);
    else leaf_seek(tag, b, b->current + 1);
    return 1;
  }
  long right = dbBcdx_right(b->page);
  if (right == -1) return 0;
  DBBBLOCK* s = sibling(tag, b, right, true);
  if (!s) return -1;
  leaf_seek(tag, s, 0);
  return 1;
}

int step_prev(DBTGTAG* tag) {
  DBBBLOCK* b = leaf_block(tag);
  if (!b) return 0;
  int n = dbBcdx_count(b->page);
  if (b->current > 0 && n > 0) {
    int i = b->current > n ? n - 1 : b->current - 1;
    if (const CDXDECODED* d = decoded_or_decode(tag, b)) decoded_seek(tag, b, d, i);
    else leaf_seek(tag, b, i);
    return 1;
  }
  long left = dbBcdx_left(b->page);
  if (left == -1) return 0;
  DBBBLOCK* s = sibling(tag, b, left, false);
  if (!s) return -1;
  leaf_seek(tag, s, dbBcdx_count(s->page) - 1);
  return 1;
}

namespace {

// The current leaf when the tag stands on one of its keys, else null.
DBBBLOCK* key_block(DBTGTAG* tag) {
  DBBBLOCK* b = leaf_block(tag);
  return b && b->current >= 0 && b->current < dbBcdx_count(b->page) ? b : nullptr;
}

bool on_key(DBTGTAG* tag) { return key_block(tag) != nullptr; }

}  // namespace

int top(DBTGTAG* tag) { return tag->descending ? last(tag) : first(tag); }
int bottom(DBTGTAG* tag) { return tag->descending ? first(tag) : last(tag); }

int seek(DBTGTAG* tag, const char* text, int len) {
  auto* key = reinterpret_cast<const uint8_t*>(text);
  if (len > tag->key_length) len = tag->key_length;
  if (!tag->descending) return descend(tag, key, len, false, 0);
  // Keys are stored ascending: go to the first key beyond every key that
  // begins with the search text, then one back.
  uint8_t next[kCdxKeyMax];
  std::memcpy(next, key, len);
  int j = len - 1;
  while (j >= 0 && next[j] == 0xFF) --j;
  if (j < 0) {
    if (last(tag) < 0) return -1;
    DBBBLOCK* b = leaf_block(tag);
    leaf_seek(tag, b, dbBcdx_count(b->page));
  } else {
    ++next[j];
    if (descend(tag, next, j + 1, false, 0) < 0) return -1;
  }
  int moved = step_prev(tag);
  if (moved < 0) return -1;
  if (moved == 0) {
    // Nothing lies before: in walk order the tag is past its last key.
    DBBBLOCK* b = leaf_block(tag);
    if (b) leaf_seek(tag, b, -1);
    return 2;
  }
  DBBBLOCK* b = leaf_block(tag);
  return std::memcmp(b->key, key, len) == 0 ? 0 : 2;
}

long skip(DBTGTAG* tag, long n) {
  if (n == 1 || n == -1) {
    // One step inside the decoded leaf: the walk's common case.
    DBBBLOCK* b = leaf_block(tag);
    if (const CDXDECODED* d = decoded_of(tag, b)) {
      int i = b->current + ((n > 0) != (tag->descending != 0) ? 1 : -1);
      if (b->current >= 0 && b->current < d->count && i >= 0 && i < d->count) {
        decoded_seek(tag, b, d, i);
        return n;
      }
    }
  }
  if (!leaf_block(tag) && top(tag) < 0) return -1;
  bool forward = (n > 0) != (tag->descending != 0);
  long want = n < 0 ? -n : n;
  long moved = 0;
  if (!leaf_block(tag)) return -1;
  if (!on_key(tag)) {
    // Past the last key: one step back reaches it; forward stays.
    DBBBLOCK* b = leaf_block(tag);
    bool past_end = b->current >= dbBcdx_count(b->page);
    if (past_end != forward && want > 0) {
      int r = past_end ? step_prev(tag) : step_next(tag);
      if (r < 0) return -1;
      if (r > 0) moved = 1;
    }
  }
  while (moved < want) {
    int r = forward ? step_next(tag) : step_prev(tag);
    if (r < 0) return -1;
    if (r == 0) break;
    ++moved;
  }
  if (!on_key(tag) && leaf_block(tag)) {
    // Left on the nearest key when the move ran off an end.
    DBBBLOCK* b = leaf_block(tag);
    if (b->current >= dbBcdx_count(b->page)) {
      if (step_prev(tag) < 0) return -1;
    } else if (step_next(tag) < 0) {
      return -1;
    }
  }
  return n < 0 ? -moved : moved;
}

long recno(DBTGTAG* tag) {
  const DBBBLOCK* b = key_block(tag);
  return b ? static_cast<long>(block_recno(b, tag->key_length)) : -2;
}

long recno_ahead(DBTGTAG* tag, int ahead) {
  const DBBBLOCK* b = key_block(tag);
  if (!b) return 0;
  int i = b->current + (tag->descending ? -ahead : ahead);
  if (i < 0 || i >= dbBcdx_count(b->page)) return 0;
  if (const CDXDECODED* d = decoded_of(tag, b)) return static_cast<long>(d->entries[i].recno);
  CDXLEAF leaf = dbBcdx_lwidths(b->page);
  uint32_t recno;
  int dup, trail;
  dbBcdx_lentry(b->page, &leaf, i, &recno, &dup, &trail);
  return static_cast<long>(recno);
}

void decoded_release(DBTGTAG* tag) {
  CDXDECODED& d = state_of(tag)->decoded;
  std::free(d.entries);
  d = CDXDECODED{};
}

const char* key(DBTGTAG* tag) {
  const DBBBLOCK* b = key_block(tag);
  return b ? reinterpret_cast<const char*>(b->key) : nullptr;
}

int find(DBTGTAG* tag, const char* text, long recno) {
  auto* key = reinterpret_cast<const uint8_t*>(text);
  int klen = tag->key_length;
  int before;
  int r = descend_to_entry(tag, key, klen, true, static_cast<uint32_t>(recno), &before);
  if (r < 0) return -1;
  DBBBLOCK* b = leaf_block(tag);
  if (r == 0) return block_recno(b, klen) == static_cast<uint32_t>(recno) ? 0 : 1;
  // Does the entry before the insertion point carry the key?
  if (before >= 0) return before ? 1 : 2;
  uint8_t prev[kCdxKeyMax];
  long left = dbBcdx_left(b->page);
  if (left == -1) return 2;
  DBBBLOCK* lb = block_get(tag, left);
  if (!lb) return -1;
  int ln = dbBcdx_count(lb->page);
  if (!is_leaf(lb) || ln == 0) return fault(tag, "Sibling node");
  CDXLEAF w = leaf_widths(lb);
  CDXLCUR cur;
  dbBcdx_lseek(lb->page, &w, klen, tag->pad, ln - 1, &cur, prev);
  return std::memcmp(prev, key, klen) == 0 ? 1 : 2;
}

}  // namespace zephol::engine::cdx
