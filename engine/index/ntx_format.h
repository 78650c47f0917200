// NTX index files: the bytes on disk.
//
// One tag per file: a 1024-byte header page, then 1024-byte B-tree pages.
// Integers are little-endian; positions (root, free page, children) are byte
// offsets from the start of the file, pages lie at multiples of 512 (files
// built here: at multiples of 1024, the first at 1024).
//
// Header page:
//   0    2    signature: 6 (262 accepted on open; 7 = the index has a FOR
//             condition, which this engine does not maintain: refused)
//   2    2    version: raised with every change written; a process that
//             locks the file and finds another version drops its cached pages
//   4    4    position of the root page
//   8    4    position of one free page, 0 when none
//   12   2    entry length = key length + 8
//   14   2    key length, 1 to 338
//   16   2    key decimals (numeric keys), else 0
//   18   2    maximum keys per page = 2 * half page
//   20   2    half page = (1020 / (key length + 10) - 1) / 2, at least 1
//   22   256  key expression text, NUL-padded (at most 255 characters;
//             files built here: at most 220)
//   278  1    1: unique keys
//   279  1    zero
//   280  1    1: descending order (refused: this engine keeps keys ascending)
//   281  1    zero
//   282  256  FOR condition text (signature 7 only; refused)
//   ...       zero up to 1024
//
// Page:
//   0    2    n: keys in the page
//   2    2*(max+1)  offsets: the page offsets of the entry slots; the first n
//             (leaf) or n + 1 (branch) in key order, the rest the free slots
//   s    (max+1)*(entry length)  entry slots; s = 2 * (max + 3) when max is
//             odd, 2 * (max + 2) when even (the first multiple of 4 after
//             the offsets)
//
// Entry: child page position (4; 0 in a leaf), record number (4), key. A
// page is a leaf when the child of its first entry in key order is 0. A
// branch with n keys has n + 1 children: entries 0..n-1 are (left child,
// record, key) and entry n carries only the rightmost child. Every key of
// the tree occurs exactly once, in a leaf or a branch; equal keys are
// ordered by record number.
#pragma once

#include <cstdint>

#include "engine/core/bytes.h"
#include "engine/index/index.h"

namespace zephol::engine {

inline constexpr int kNtxPageSize = 1024;
inline constexpr int kNtxHeaderRead = 22;         // header fields read at every lock
inline constexpr int kNtxExprPos = 22;            // key expression text
inline constexpr int kNtxExprArea = 256;          // bytes of the expression area
inline constexpr int kNtxExprMax = 220;           // longest expression this engine writes
inline constexpr int kNtxUniquePos = 278;         // unique flag byte
inline constexpr int kNtxDescendPos = 280;        // descending flag byte
inline constexpr int kNtxForPos = 282;            // FOR condition text (signature 7)
inline constexpr int kNtxKeyMax = 338;            // longest key the header check accepts
inline constexpr uint16_t kNtxSignature = 6;
inline constexpr uint16_t kNtxSignatureAlt = 262;
inline constexpr uint16_t kNtxSignatureFor = 7;
inline constexpr long kNtxAlign = 512;            // pages lie at multiples of this

// Half page and maximum keys of a key length (the header rule).
inline int dbNtx_half_page(int key_length) { return (1020 / (key_length + 10) - 1) / 2; }
// Start of the entry slots of a page holding at most `max` keys.
inline int dbNtx_slots_start(int max) { return max % 2 ? 2 * (max + 3) : 2 * (max + 2); }

// Decodes the first 22 header bytes.
inline void dbNtx_header_decode(const uint8_t* b, DBTGHEADER* h) {
  h->signature = dbBget16le(b + 0);
  h->version = dbBget16le(b + 2);
  h->root = static_cast<long>(dbBget32le(b + 4));
  h->free_page = static_cast<long>(dbBget32le(b + 8));
  h->entry_length = static_cast<int16_t>(dbBget16le(b + 12));
  h->key_length = static_cast<int16_t>(dbBget16le(b + 14));
  h->key_decimals = static_cast<int16_t>(dbBget16le(b + 16));
  h->max_keys = static_cast<int16_t>(dbBget16le(b + 18));
  h->half_page = static_cast<int16_t>(dbBget16le(b + 20));
}
inline void dbNtx_header_encode(const DBTGHEADER* h, uint8_t* b) {
  dbBput16le(b + 0, h->signature);
  dbBput16le(b + 2, h->version);
  dbBput32le(b + 4, static_cast<uint32_t>(h->root));
  dbBput32le(b + 8, static_cast<uint32_t>(h->free_page));
  dbBput16le(b + 12, static_cast<uint16_t>(h->entry_length));
  dbBput16le(b + 14, static_cast<uint16_t>(h->key_length));
  dbBput16le(b + 16, static_cast<uint16_t>(h->key_decimals));
  dbBput16le(b + 18, static_cast<uint16_t>(h->max_keys));
  dbBput16le(b + 20, static_cast<uint16_t>(h->half_page));
}
// 1 when the header fields describe a page layout this engine can use
// (key length 1..338, half page >= 1, max = 2 * half, entry = key + 8,
// signature 6 or 262, and the slots fit in a page).
int dbNtx_header_valid(const DBTGHEADER* h);

// ---- Pages (ntx_page.cpp) ----------------------------------------------------

// Keys in the page.
inline int dbBcount(const DBBBLOCK* b) { return dbBget16le(b->page); }
// The page offset of the slot at key-order position i.
inline int dbBoffset(const DBBBLOCK* b, int i) { return dbBget16le(b->page + 2 + 2 * i); }
// Entry fields at a slot.
inline long dbBentry_child(const uint8_t* e) { return static_cast<long>(dbBget32le(e)); }
inline long dbBentry_recno(const uint8_t* e) { return static_cast<long>(dbBget32le(e + 4)); }
inline const uint8_t* dbBentry_key(const uint8_t* e) { return e + 8; }

// Checks a page just read against the tag's header: n <= max keys, every
// offset inside the page with room for an entry. 1 when usable.
int dbBcheck(const DBTGTAG* tag, const DBBBLOCK* b);
// The entry at key-order position i (0 <= i <= max keys).
// (Positions beyond the offsets array, max + 1 and max + 2, are never
// used; outside those a severe error.) Inline: every step of a search
// takes it.
void dbBkey_range_error(DBBBLOCK* b);
inline uint8_t* dbBkey(DBBBLOCK* b, int i) {
  int max = b->tag->header.max_keys;
  if (i < 0 || i > max + 2) dbBkey_range_error(b);
  return b->page + dbBoffset(b, i > max ? max : i);
}
inline int dbBleaf(DBBBLOCK* b) { return dbBentry_child(dbBkey(b, 0)) == 0 ? 1 : 0; }
// The last valid position: n - 1 in a leaf, n in a branch.
int dbBlast(DBBBLOCK* b);
// Writes (child, recno, key) into the first free slot and puts that slot at
// position `current`; n + 1.
void dbBinsert(DBBBLOCK* b, const char* key, long recno, long child);
// Takes the slot at `current` out of the order; n - 1.
void dbBremove(DBBBLOCK* b);
// A fresh page: n = 0, offsets[i] = s + i * entry length.
void dbBinit(DBBBLOCK* b);
// Writes the image when changed: 0 or -1.
int dbBwrite(DBBBLOCK* b);

}  // namespace zephol::engine
