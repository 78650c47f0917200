// The NTX B-tree behind the tag operations (internal to engine/index).
//
// Position: the tag's `path` holds the blocks from the root down; each
// block's `current` is the child followed (branch) or the key (the last
// block). The tag is on a key when the last block's `current` < n; a leaf
// with `current` = n is the point just after its last key (a seek past the
// end, an insertion point). Blocks left behind go to `spare`, a cache of at
// most kNtxSpareMax recently used pages searched by page number. While the
// file is held alone, the blocks are mostly the store's own (ntx_cache.cpp):
// they go through the path and `spare` as the others do, and are written
// (into the store) at the same moments.
//
// Faults of a file's tree (a child outside the file, a loop, a damaged or
// truncated page) are reported as -910 "Unexpected Information" with the
// place and the file's name; the operation then returns -1. Faults of this
// engine's own state end the program (dbUsevere).
#pragma once

#include "engine/index/ntx_format.h"

namespace zephol::engine::ntx {

inline constexpr int kNtxSpareMax = 8;
// Slots of a tag's cache of clean page images (direct-mapped by page number;
// 16 MB at most, touched as it fills).
inline constexpr long kNtxCacheSlots = 16384;
// Pages a tag's store keeps at most while its table is held alone (each in a
// page block of its own, touched as it fills): by default no bound of its
// own, only the process's store bound in bytes (dbIstore_bound).
inline constexpr long kNtxHeldMax = 1L << 40;

extern const DBIFORMAT kFormat;

// Reports a tree fault of the tag's file; returns -1.
int fault(DBTGTAG* tag, const char* where, const char* what);

// The current block (the last of the path); severe error when there is none.
DBBBLOCK* dbTgblock(DBTGTAG* tag);
// Descends one level: into the child at the current block's `current`, or
// to the root when the path is empty. 0 descended, 1 already in a leaf, -1.
int dbTgdown(DBTGTAG* tag);
// The current block goes back to `spare`.
int up(DBTGTAG* tag);
// Every path block goes back to `spare` (positioning from the root).
int up_all(DBTGTAG* tag);
// Page position (bytes) for new use: the free page, or the end of the file.
long dbTgextend(DBTGTAG* tag);
// A fresh block holding a new, empty page at `pos` (changed, in no list).
DBBBLOCK* block_new(DBTGTAG* tag, long pos);
// Writes (when changed) and releases every cached block.
int drop_pages(DBTGTAG* tag);
// Gives a block that is on no list back: to the index's pool, or to the
// store (its changes not written dropped).
void release_block(DBTGTAG* tag, DBBBLOCK* b);
// The store's blocks on the path and in `spare` become blocks of the pool
// (the store is about to go). 0, or -1 (reported) when no block could be had.
int path_to_pool(DBTGTAG* tag);

// Page images in memory (ntx_cache.cpp). The cache of clean images behind
// `spare` holds what a page holds on disk, so that a descent need not read
// it again; a page given up or rewritten leaves it. While the tag's file is
// held alone, a store takes its place: what operations write is held back
// there, as the file would then hold it, beside the pages read, up to
// held_limit() pages and the process's store bound (dbIstore_bound). At
// the bound an eighth of the images, clean ones, go (when clean ones are
// few, everything held back is written out first); a flush writes it all out in order: the
// raised version, the pages new to the tree, the other pages, then the
// header.
void cache_store(DBTGTAG* tag, long page_no, const uint8_t* image);  // the page holds `image` on disk
// The image of `page_no` into b, from the store or the cache; false when
// neither has it.
bool image_fetch(DBTGTAG* tag, long page_no, DBBBLOCK* b);
// While held alone: the store's own block for the page at `pos` (read in
// when the store lacks it), pinned for the path and `spare`, in *out: 1; 0
// when the store has no room for it (a block of the pool serves), -1
// (reported).
int held_block(DBTGTAG* tag, long page_no, long pos, DBBBLOCK** out);
// For a walk that only reads ahead (warm), while held alone: the store's
// entry for `page_no` (perhaps another page's), its lines on their way in,
// or null; held_image then gives the checked image, or null. held_locate_soon
// starts bringing in the place held_locate reads first.
const void* held_locate(DBTGTAG* tag, long page_no);
void held_locate_soon(DBTGTAG* tag, long page_no);
const uint8_t* held_image(const void* located, long page_no);
// b is a block of the store.
bool is_held_block(DBTGTAG* tag, const DBBBLOCK* b);
// Before a page is changed: a block of the store not yet changed keeps its
// image as last written.
void held_changing(DBBBLOCK* b);
// A block of the store leaves the path and `spare`; changes not written
// are dropped.
void unpin(DBTGTAG* tag, DBBBLOCK* b);
void cache_forget(DBTGTAG* tag, long page_no);
void cache_clear(DBTGTAG* tag);    // every clean image goes (the file changed under us)
void cache_release(DBTGTAG* tag);  // every image goes with the memory (the tag closes)
// Writes b's image to its page, or holds it back: 0 or -1.
int page_out(DBBBLOCK* b);
// Writes the first `len` bytes (2: the version; 10: with root and free
// page) of the header fields from position 2, or holds them back: 0 or -1.
int header_out(DBTGTAG* tag, int len);
// Writes out everything held back: 0, or -1 (reported; all stays held).
int write_held(DBTGTAG* tag);
// Pages held back, not yet written.
long held_count(DBTGTAG* tag);
// At a header check: everything held back is written out, and the store
// goes when the file is no longer held alone (or its bound changed). 0 or -1.
int store_fit(DBTGTAG* tag);
// The file's length with the pages held back (asked of the file once per
// alone term while held alone, else each time); -1 on error.
long file_end(DBTGTAG* tag);
// The bound of a tag's store in pages (pages > 0 sets it; a store takes a
// new bound at its next header check); returns the previous one.
long held_limit(long pages);
// While held alone, the header needs checking once per alone term: true
// when it was checked in the current one.
bool header_checked(DBTGTAG* tag);
void set_header_checked(DBTGTAG* tag, bool checked);
// Marks the tag as being changed (in-memory version = version_seen + 1).
void changing(DBTGTAG* tag);
// Before the first page of a change is written: the raised version goes to
// the header first, so a process that finds the file half rewritten (its
// writer died) drops what it cached. 0 or -1.
int announce_change(DBTGTAG* tag);

// Tree operations (the DBIFORMAT routines); the tag is locked.
int seek(DBTGTAG* tag, const char* key, int len);
int top(DBTGTAG* tag);
int bottom(DBTGTAG* tag);
long skip(DBTGTAG* tag, long n);
long recno(DBTGTAG* tag);
const char* key(DBTGTAG* tag);
long recno_ahead(DBTGTAG* tag, int ahead);
int find(DBTGTAG* tag, const char* key, long recno);
int insert(DBTGTAG* tag, const char* key, long recno);
int remove_current(DBTGTAG* tag);
// The end of an operation: writes (or holds back) the changed blocks, new
// pages first, then the header. 0 or -1.
int end_change(DBTGTAG* tag);
// end_change, and everything held back written out.
int flush(DBTGTAG* tag);

// Key order of bytes (every key type but binary doubles): as memcmp, 8
// bytes at a time, then 4.
inline int bytes_order(const void* a, const void* b, unsigned len) {
  auto* x = static_cast<const uint8_t*>(a);
  auto* y = static_cast<const uint8_t*>(b);
  for (; len >= 8; len -= 8, x += 8, y += 8) {
    uint64_t u, v;
    __builtin_memcpy(&u, x, 8);
    __builtin_memcpy(&v, y, 8);
    if (u != v) return __builtin_bswap64(u) < __builtin_bswap64(v) ? -1 : 1;
  }
  if (len >= 4) {
    uint32_t u, v;
    __builtin_memcpy(&u, x, 4);
    __builtin_memcpy(&v, y, 4);
    if (u != v) return __builtin_bswap32(u) < __builtin_bswap32(v) ? -1 : 1;
    len -= 4, x += 4, y += 4;
  }
  for (; len > 0; --len, ++x, ++y)
    if (*x != *y) return *x < *y ? -1 : 1;
  return 0;
}
// The compare routine of byte keys (set_key_routines).
int compare_bytes(const void* a, const void* b, unsigned len);
// The tag's key order, inline for byte keys (the searches call it at every step).
inline int key_order(const DBTGTAG* tag, const void* a, const void* b, unsigned len) {
  return tag->compare == compare_bytes ? bytes_order(a, b, len) : tag->compare(a, b, len);
}

// An entry against (key k, record rec): the order find descends by.
inline int entry_order(const DBTGTAG* tag, const uint8_t* entry, const char* k, long rec) {
  int c = key_order(tag, dbBentry_key(entry), k, static_cast<unsigned>(tag->header.key_length));
  if (c) return c;
  long r = dbBentry_recno(entry);
  return r < rec ? -1 : r > rec ? 1 : 0;
}

// The first of n entries that `before(i)` (true for an entry before the
// point) does not put before it. The compare decides the next step only
// through a conditional move, not a branch the processor would guess wrong
// half the time.
template <class Before>
inline int first_not_before(int n, Before before) {
  int lo = 0;
  while (n > 0) {
    int half = n / 2;
    bool is_before = before(lo + half);
    lo = is_before ? lo + half + 1 : lo;
    n = is_before ? n - half - 1 : half;
  }
  return lo;
}

// Locks and the version check (ntx_open.cpp).
int lock_tag(DBTGTAG* tag);
int lock_index(DBIINDEX* index);
// lock_index for a build: `rewritten` (whose file the build writes anew) is
// locked without its version check; every other tag is checked.
int lock_index_except(DBIINDEX* index, DBTGTAG* rewritten);
int unlock_index(DBIINDEX* index);
int close_index(DBIINDEX* index);
int reindex_index(DBIINDEX* index, const DBIPROGRESS* progress);
// Chooses compare and convert for the tag's key type: 0, or -1 (reported)
// for a type an NTX key cannot have.
int set_key_routines(DBTGTAG* tag, const char* where);
// Reads ahead the paths to n entries (ntx_warm.cpp).
void warm(DBTGTAG* const* tags, const char* const* keys, int n, long recno);

}  // namespace zephol::engine::ntx
