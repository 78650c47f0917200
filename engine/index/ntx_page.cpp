// NTX pages in memory: checking a page read from a file, and the entry
// operations that move 2-byte offsets only.
#include <cstring>

#include "engine/index/ntx_format.h"
#include "engine/index/ntx_tree.h"

namespace zephol::engine {

namespace {

const DBTGHEADER& header_of(const DBBBLOCK* b) { return b->tag->header; }

void set_count(DBBBLOCK* b, int n) { dbBput16le(b->page, static_cast<uint16_t>(n)); }
void set_offset(DBBBLOCK* b, int i, int offset) { dbBput16le(b->page + 2 + 2 * i, static_cast<uint16_t>(offset)); }

// The slot at position n after a change: in a leaf it is the rightmost
// child pointer, 0 like every child of a leaf; in a branch it carries only
// the rightmost child, with no record or key. Its bytes are never taken
// from what the slot held before: other programs leave old entries in the
// free slots, and readers follow a non-zero rightmost child of a leaf.
void settle_rightmost(DBBBLOCK* b, bool leaf) {
  uint8_t* e = b->page + dbBoffset(b, dbBcount(b));
  std::memset(leaf ? e : e + 4, 0, static_cast<size_t>(header_of(b).entry_length - (leaf ? 0 : 4)));
}

}  // namespace

int dbNtx_header_valid(const DBTGHEADER* h) {
  if (h->signature != kNtxSignature && h->signature != kNtxSignatureAlt) return 0;
  if (h->key_length < 1 || h->key_length > kNtxKeyMax) return 0;
  if (h->entry_length != h->key_length + 8) return 0;
  if (h->half_page < 1 || h->max_keys != 2 * h->half_page) return 0;
  // The slots (max + 1 of them) must lie inside the page.
  long end = dbNtx_slots_start(h->max_keys) + static_cast<long>(h->max_keys + 1) * h->entry_length;
  return end <= kNtxPageSize ? 1 : 0;
}

int dbBcheck(const DBTGTAG* tag, const DBBBLOCK* b) {
  const DBTGHEADER& h = tag->header;
  int n = dbBcount(b);
  if (n > h.max_keys) return 0;
  // Every offset, used or free, names a distinct slot inside the page after
  // the offsets array: inserting writes into the first free one.
  int low = 2 + 2 * (h.max_keys + 1);
  int high = kNtxPageSize - h.entry_length;
  uint8_t seen[kNtxPageSize] = {};
  for (int i = 0; i <= h.max_keys; ++i) {
    int off = dbBoffset(b, i);
    if (off < low || off > high || seen[off]) return 0;
    seen[off] = 1;
  }
  return 1;
}

void dbBkey_range_error(DBBBLOCK* b) { dbUsevere(b->tag->code->config, e_parm, "dbBkey()", nullptr); }

int dbBlast(DBBBLOCK* b) { return dbBleaf(b) ? dbBcount(b) - 1 : dbBcount(b); }

void dbBinsert(DBBBLOCK* b, const char* key, long recno, long child) {
  const DBTGHEADER& h = header_of(b);
  int n = dbBcount(b);
  // A leaf uses n slots, a branch n + 1 (its rightmost child); the first
  // free slot is the one after those.
  bool leaf = dbBleaf(b) != 0;
  int used = leaf ? n : n + 1;
  if (!key || recno < 0 || child < 0 || used > h.max_keys || b->current < 0 || b->current > used)
    dbUsevere(b->tag->code->config, e_parm, "dbBinsert()", nullptr);
  ntx::held_changing(b);
  int slot = dbBoffset(b, used);
  uint8_t* e = b->page + slot;
  dbBput32le(e, static_cast<uint32_t>(child));
  dbBput32le(e + 4, static_cast<uint32_t>(recno));
  std::memcpy(e + 8, key, static_cast<size_t>(h.key_length));
  for (int i = used; i > b->current; --i) set_offset(b, i, dbBoffset(b, i - 1));
  set_offset(b, b->current, slot);
  set_count(b, n + 1);
  // A leaf stays a leaf only with a leaf's entry (a root's first entry
  // with a child makes it a branch).
  settle_rightmost(b, leaf && child == 0);
  b->changed = 1;
}

void dbBremove(DBBBLOCK* b) {
  const DBTGHEADER& h = header_of(b);
  int n = dbBcount(b);
  if (n <= 0 || b->current < 0 || b->current > h.max_keys)
    dbUsevere(b->tag->code->config, e_parm, "dbBremove()", nullptr);
  bool leaf = dbBleaf(b) != 0;
  ntx::held_changing(b);
  int slot = dbBoffset(b, b->current);
  for (int i = b->current; i < h.max_keys; ++i) set_offset(b, i, dbBoffset(b, i + 1));
  set_offset(b, h.max_keys, slot);
  set_count(b, n - 1);
  settle_rightmost(b, leaf);
  b->changed = 1;
}

void dbBinit(DBBBLOCK* b) {
  const DBTGHEADER& h = header_of(b);
  ntx::held_changing(b);
  std::memset(b->page, 0, kNtxPageSize);
  int s = dbNtx_slots_start(h.max_keys);
  for (int i = 0; i <= h.max_keys; ++i) set_offset(b, i, s + i * h.entry_length);
  b->current = 0;
  b->changed = 1;
}

int dbBwrite(DBBBLOCK* b) {
  if (!b->changed || b->page_no == 0) return 0;
  if (ntx::announce_change(b->tag) != 0) return -1;
  if (ntx::page_out(b) != 0) return -1;
  b->changed = 0;
  b->fresh = 0;
  return 0;
}

}  // namespace zephol::engine
