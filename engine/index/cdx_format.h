// CDX compound index files: the bytes on disk.
//
// A CDX file holds several tags, each a B-tree of 512-byte nodes, plus a
// directory (the file's tag of tags) listing the tags by name. Positions are
// byte offsets in the file; headers and nodes start at multiples of 512.
//
// Header (1024 bytes; the file header at 0 is the directory's, every tag has
// one of its own), integers little-endian:
//   0    4    position of the root node
//   4    4    head of the free-node list (file header only; 0 = empty)
//   8    4    change counter, BIG-endian (file header): raised by every change;
//             the value other programs compare (0 in files this engine creates)
//   12   2    key length in bytes, 1 to 240
//   14   1    options: 0x01 unique, 0x02 keys with a null marker, 0x04
//             candidate (other writers' primary keys: read as a tag),
//             0x08 has a filter, 0x20 compact, 0x40 compound, 0x80
//             directory (0xE0 the directory, 0x60 a tag, 0x61 a unique tag,
//             0x68 a filtered one, 0x62 a tag over nullable fields)
//   15   1    signature (kept as read)
//   16   482  zero (other writers keep bytes of their own at 16-23: ignored)
//   252  1    1 once a key was added to a filtered tag (inside the zero area)
//   498  4    a second change counter (file header only), raised with the one
//             at 8 for readers that look here
//   502  2    1 descending, 0 ascending
//   504  2    key expression length including its NUL (the value at 510)
//   506  2    filter expression length including its NUL (1 = no filter)
//   508  2    zero
//   510  2    key expression length including its NUL
//   512  512  key expression text and NUL, filter text and NUL, zero bytes
//
// Node header (512-byte nodes), little-endian:
//   0    2    attributes: bit 0 root, bit 1 leaf (0 interior, 1 root,
//             2 leaf, 3 root that is a leaf); other writers also set bit 2
//             (4) on leaves: read as a leaf, kept as it is
//   2    2    number of entries
//   4    4    left sibling at the same level, -1 when none
//   8    4    right sibling at the same level, -1 when none
//
// Interior node, from byte 12: entries of key length + 8 bytes, at most
// 500 / (key length + 8): the key, the record number (big-endian 32-bit)
// and the child's position (big-endian 32-bit). An entry carries the last
// (greatest) key and record number of its child's subtree; ascending order.
//
// Leaf node:
//   12   2    free bytes = 488 - count * E - all stored key bytes
//   14   4    record number mask (R ones)
//   18   1    duplicate count mask (D ones)
//   19   1    trailing count mask (T ones)
//   20   1    record number bits R
//   21   1    duplicate count bits D
//   22   1    trailing count bits T
//   23   1    bytes per entry E = (R + D + T) / 8, at most 6
//   24   ...  entry i at 24 + i * E: a little-endian integer of E bytes,
//             bits 0..R-1 the record number, the next D bits the duplicate
//             count d, the next T bits the trailing count t
//   ...  512  key bytes growing down from 512: entry i stores key length -
//             d - t bytes, entry 0's ending at 512 and each following
//             entry's ending where the previous entry's begin
// Key i = the first d bytes of key i-1, its stored bytes, then t pad bytes
// (blank for character keys, 0 for numeric and date keys).
//
// Key forms: character keys as they are; numbers and dates as the 8-byte
// sortable form of a double; logical keys one byte, 'T' or 'F'. A tag over
// fields that can be null (option 0x02) puts one byte before that form:
// 0x80 for a value, 0x00 for null, whose remaining key bytes are zero, so
// that null keys sort first; its key length counts that byte. Keys compare
// as unsigned bytes; equal keys are ordered by record number.
#pragma once

#include <cstdint>

namespace zephol::engine {

inline constexpr int kCdxNodeSize = 512;
inline constexpr int kCdxHeaderSize = 1024;
inline constexpr int kCdxKeyMax = 240;           // longest key a tag may have
inline constexpr int kCdxExprMax = 220;          // longest expression text stored
inline constexpr int kCdxDirKeyLength = 10;      // directory keys: tag names

// Header field offsets.
inline constexpr int kCdxHRoot = 0;
inline constexpr int kCdxHFree = 4;
inline constexpr int kCdxHVersion = 8;
inline constexpr int kCdxHKeyLength = 12;
inline constexpr int kCdxHOptions = 14;
inline constexpr int kCdxHSignature = 15;
inline constexpr int kCdxHFilterMark = 252;
inline constexpr int kCdxHCounter = 498;
inline constexpr int kCdxHDescending = 502;
inline constexpr int kCdxHExprLength = 504;
inline constexpr int kCdxHFilterLength = 506;
inline constexpr int kCdxHExprLength2 = 510;
inline constexpr int kCdxHExprText = 512;

// Header options.
enum : uint8_t {
  kCdxUnique = 0x01,
  kCdxNullable = 0x02,
  kCdxFilter = 0x08,
  kCdxCompact = 0x20,
  kCdxCompound = 0x40,
  kCdxDirectory = 0x80,
};
inline constexpr uint8_t kCdxDirOptions = kCdxCompact | kCdxCompound | kCdxDirectory;  // 0xE0
inline constexpr uint8_t kCdxTagOptions = kCdxCompact | kCdxCompound;                  // 0x60

// The null marker that begins each key of a tag with option 0x02.
inline constexpr uint8_t kCdxKeyNull = 0x00;
inline constexpr uint8_t kCdxKeyValue = 0x80;

// Node attributes.
enum : uint16_t { kCdxAttrRoot = 1, kCdxAttrLeaf = 2, kCdxAttrMarked = 4 };

// Node header offsets.
inline constexpr int kCdxNAttr = 0;
inline constexpr int kCdxNCount = 2;
inline constexpr int kCdxNLeft = 4;
inline constexpr int kCdxNRight = 8;
inline constexpr int kCdxNEntries = 12;      // interior entries
inline constexpr int kCdxLFree = 12;         // leaf header
inline constexpr int kCdxLEntries = 24;      // leaf entries
inline constexpr int kCdxLSpace = kCdxNodeSize - kCdxLEntries;  // 488

// The header fields a tag keeps (bytes 0-15 and 498-511).
struct CDXHEAD {
  int32_t root;             // 0: root node position
  int32_t free_list;        // 4: free-node list head (file header)
  uint32_t version;         // 8: change counter (big-endian on disk)
  uint16_t key_length;      // 12
  uint8_t options;          // 14
  uint8_t signature;        // 15: kept as read
  uint32_t counter;         // 498: second change counter (file header)
  uint16_t descending;      // 502
  uint16_t expr_length;     // 510 (and 504): key expression length with NUL
  uint16_t filter_length;   // 506: filter length with NUL, 1 = none
};

// The widths of a leaf's packed entries (node bytes 12-23 without the free count).
struct CDXLEAF {
  uint32_t rec_mask;    // R ones
  uint8_t dup_mask;     // D ones
  uint8_t trail_mask;   // T ones
  uint8_t rec_bits;     // R
  uint8_t dup_bits;     // D
  uint8_t trail_bits;   // T
  uint8_t entry_bytes;  // E
};

// Headers. dbBcdx_head_read takes the first 512 bytes of a header image.
void dbBcdx_head_read(const uint8_t* image, CDXHEAD* head);
// Writes the 1024-byte header image: fields, zeros, the expression texts
// (null for none; the filter only when head->filter_length > 1).
void dbBcdx_head_write(uint8_t* image, const CDXHEAD* head, const char* expr, const char* filter);
// Writes only bytes 0-15 of a header.
void dbBcdx_head_write16(uint8_t* image, const CDXHEAD* head);

// Node header fields.
inline uint16_t dbBcdx_attr(const uint8_t* node);
inline int dbBcdx_count(const uint8_t* node);
inline int32_t dbBcdx_left(const uint8_t* node);
inline int32_t dbBcdx_right(const uint8_t* node);
void dbBcdx_set_links(uint8_t* node, int32_t left, int32_t right);

// Bits needed to write v (0 for 0).
int dbBcdx_bits(uint32_t v);
// Leaf widths for a tag with this key length whose record numbers go up to
// max_recno: D = T = bits of the key length, R = bits of max_recno, at least
// 12, plus `extra`, then raised until R + D + T is a multiple of 8.
CDXLEAF dbBcdx_widths(int key_length, uint32_t max_recno, int extra);
// The same widths with R grown by 8 (one byte more per entry), or false when
// the entry would pass 6 bytes or R 32 bits.
bool dbBcdx_widen(CDXLEAF* leaf);

// Checks a node read from a file for the key length: header, entry count and
// (for a leaf) widths, every entry's counts and the key bytes they store.
// Returns 0 when sound, else a nonzero fault; a checked node can be decoded
// without further range checks. A leaf's widths go to `leaf` (interior: zero).
int dbBcdx_check(const uint8_t* node, int key_length, CDXLEAF* leaf);
// A position read from a file names a node: above 0, a multiple of 512 and
// wholly inside a file of `file_length` bytes.
bool dbBcdx_pos_ok(long pos, long file_length);

// Interior entries.
inline int dbBcdx_capacity(int key_length) { return 500 / (key_length + 8); }
inline uint8_t* dbBcdx_ientry(uint8_t* node, int key_length, int i) {
  return node + kCdxNEntries + i * (key_length + 8);
}
inline const uint8_t* dbBcdx_ientry(const uint8_t* node, int key_length, int i) {
  return node + kCdxNEntries + i * (key_length + 8);
}
uint32_t dbBcdx_irecno(const uint8_t* node, int key_length, int i);
int32_t dbBcdx_ichild(const uint8_t* node, int key_length, int i);
void dbBcdx_iset(uint8_t* node, int key_length, int i, const uint8_t* key, uint32_t recno, int32_t child);
// Opens a gap at entry i (moves i.. up by one; the count grows) or closes it.
void dbBcdx_iinsert(uint8_t* node, int key_length, int i, const uint8_t* key, uint32_t recno, int32_t child);
void dbBcdx_iremove(uint8_t* node, int key_length, int i);
// Sets up an empty interior node with these attributes and siblings.
void dbBcdx_iinit(uint8_t* node, uint16_t attr);

// Leaf entries of a checked leaf: entry i, or the fields of an entry's bits.
inline void dbBcdx_lfields(uint64_t v, const CDXLEAF* leaf, uint32_t* recno, int* dup, int* trail);
inline uint64_t dbBcdx_lbits(const uint8_t* node, const CDXLEAF* leaf, int i);
inline void dbBcdx_lentry(const uint8_t* node, const CDXLEAF* leaf, int i, uint32_t* recno, int* dup, int* trail);
// Reads the leaf widths of node bytes 14-23 without checking them.
CDXLEAF dbBcdx_lwidths(const uint8_t* node);

// A cursor over the keys of a checked leaf.
struct CDXLCUR {
  int index;        // current entry; -1 before the first
  int kpos;         // node offset of the current entry's stored bytes (512 before the first)
  uint32_t recno;   // record number of the current entry
  int dup;          // its duplicate count
  int trail;        // its trailing count
};
void dbBcdx_lstart(CDXLCUR* cur);
// Moves to the next entry, completing `key` (key length bytes, holding the
// current key) in place. The caller checks that a next entry exists.
void dbBcdx_lnext(const uint8_t* node, const CDXLEAF* leaf, int key_length, uint8_t pad, CDXLCUR* cur, uint8_t* key);
// Moves to the previous entry (index > 0), rebuilding `key` from the
// entries before it.
void dbBcdx_lprev(const uint8_t* node, const CDXLEAF* leaf, int key_length, uint8_t pad, CDXLCUR* cur, uint8_t* key);
// Positions on entry i (from the start of the leaf).
void dbBcdx_lseek(const uint8_t* node, const CDXLEAF* leaf, int key_length, uint8_t pad, int i, CDXLCUR* cur, uint8_t* key);
// Writes every key (key length bytes each, in order) and record number of a
// checked leaf out in full; returns the count.
int dbBcdx_lexpand(const uint8_t* node, const CDXLEAF* leaf, int key_length, uint8_t pad, uint8_t* keys, uint32_t* recnos);
// The same keys, with each entry's cursor (as dbBcdx_lnext leaves it on
// that entry) in place of the bare record number; returns the count. `keys`
// has room for 7 bytes more than the keys, which it may overwrite.
int dbBcdx_ldecode(const uint8_t* node, const CDXLEAF* leaf, int key_length, uint8_t pad, uint8_t* keys, CDXLCUR* cursors);

// Finds in a checked leaf its first entry not below the search over len
// bytes (and, with_recno, among keys equal to it the first with a record
// number >= recno), the entry a scan with dbBcdx_lnext from the start
// stops at. `cur` and `key` (key length bytes) are left on that entry, or,
// when there is none, with cur->index = count on the last entry. Returns 0
// the entry's key equals the search over len, 2 not or none. `before` is
// 1 when the entry before that point equals the search over len, 0 when
// it does not, -1 when the point is the leaf's first entry.
int dbBcdx_lsearch(const uint8_t* node, const CDXLEAF* leaf, int key_length, uint8_t pad, const uint8_t* search,
                   int len, bool with_recno, uint32_t recno, CDXLCUR* cur, uint8_t* key, int* before);

// Fills a leaf entry by entry (builds and re-packing).
struct CDXPACK {
  uint8_t* node;             // the node being filled
  CDXLEAF leaf;              // its widths
  int key_length;            // bytes per key
  uint8_t pad;               // pad byte of the key type
  int count;                 // entries so far
  int kend;                  // lowest byte of the key area used
  int free;                  // free bytes
  int prev_trail;            // trailing count of the last entry
  uint8_t prev[kCdxKeyMax];  // the last key
};
// Sets up `node` as an empty leaf with these attributes, siblings -1.
void dbBcdx_pstart(CDXPACK* pack, uint8_t* node, const CDXLEAF* leaf, int key_length, uint8_t pad, uint16_t attr);
// Appends (key, recno): 0 when added, 1 when the leaf has no room.
int dbBcdx_pput(CDXPACK* pack, const uint8_t* key, uint32_t recno);
// Packs n expanded entries into `node` (a fresh leaf with these attributes;
// siblings -1): 0 when all fit, 1 otherwise.
int dbBcdx_lpack(uint8_t* node, const CDXLEAF* leaf, int key_length, uint8_t pad, uint16_t attr,
                 const uint8_t* keys, const uint32_t* recnos, int n);
// Changes a leaf that is in the form dbBcdx_lpack gives its entries: takes
// entry `at` out (remove) and/or puts (key, recno) there (key not null),
// encoding again only the entries after it whose counts change, so that
// the node ends up byte for byte as a re-pack of its entries would leave it.
// `cur` and `cur_key` then hold entry `at` (when `at` is past the end, the
// entry before it). Returns 0 done; 1 the entries do not fit, 2 the record
// number needs more bits, 3 the leaf is not in that form (written by
// another program): then the node is unchanged and a re-pack is needed.
int dbBcdx_lchange(uint8_t* node, const CDXLEAF* leaf, int key_length, uint8_t pad, int at, bool remove,
                   const uint8_t* key, uint32_t recno, CDXLCUR* cur, uint8_t* cur_key);
// The same change at the entry `at_cur` is on (`at_key` its key) of a leaf
// already known to be in that form (one dbBcdx_lchange or dbBcdx_lpack
// wrote): nothing is read but the entries next to it. 0, 1 or 2 as above;
// 3 when the position (its entry's counts and record number) or the free
// count cannot be the leaf's.
int dbBcdx_lchange_at(uint8_t* node, const CDXLEAF* leaf, int key_length, uint8_t pad, bool remove,
                      const uint8_t* key, uint32_t recno, const CDXLCUR* at_cur, const uint8_t* at_key, CDXLCUR* cur,
                      uint8_t* cur_key);

// ---- inline definitions ----

inline uint16_t dbBcdx_attr(const uint8_t* node) {
  return static_cast<uint16_t>(node[0] | (node[1] << 8));
}
inline int dbBcdx_count(const uint8_t* node) { return node[2] | (node[3] << 8); }
inline int32_t dbBcdx_left(const uint8_t* node) {
  return static_cast<int32_t>(static_cast<uint32_t>(node[4]) | (static_cast<uint32_t>(node[5]) << 8) |
                              (static_cast<uint32_t>(node[6]) << 16) | (static_cast<uint32_t>(node[7]) << 24));
}
inline int32_t dbBcdx_right(const uint8_t* node) {
  return static_cast<int32_t>(static_cast<uint32_t>(node[8]) | (static_cast<uint32_t>(node[9]) << 8) |
                              (static_cast<uint32_t>(node[10]) << 16) | (static_cast<uint32_t>(node[11]) << 24));
}
inline void dbBcdx_lfields(uint64_t v, const CDXLEAF* leaf, uint32_t* recno, int* dup, int* trail) {
  *recno = static_cast<uint32_t>(v) & leaf->rec_mask;
  *dup = static_cast<int>((v >> leaf->rec_bits) & leaf->dup_mask);
  *trail = static_cast<int>((v >> (leaf->rec_bits + leaf->dup_bits)) & leaf->trail_mask);
}
// Entry i's packed integer (entry_bytes bytes, little-endian): one 8-byte
// read where the node has room for it.
inline uint64_t dbBcdx_lbits(const uint8_t* node, const CDXLEAF* leaf, int i) {
  const int at = kCdxLEntries + i * leaf->entry_bytes;
  const uint8_t* p = node + at;
  uint64_t v = 0;
  if (at + 8 <= kCdxNodeSize) {
    for (int b = 0; b < 8; ++b) v |= uint64_t{p[b]} << (8 * b);
    return leaf->entry_bytes >= 8 ? v : v & ((uint64_t{1} << (8 * leaf->entry_bytes)) - 1);
  }
  for (int b = leaf->entry_bytes - 1; b >= 0; --b) v = (v << 8) | p[b];
  return v;
}
inline void dbBcdx_lentry(const uint8_t* node, const CDXLEAF* leaf, int i, uint32_t* recno, int* dup, int* trail) {
  dbBcdx_lfields(dbBcdx_lbits(node, leaf, i), leaf, recno, dup, trail);
}

}  // namespace zephol::engine
