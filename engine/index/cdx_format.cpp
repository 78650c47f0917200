// CDX headers and nodes: decoding, checking and packing (byte map in cdx_format.h).
#include "engine/index/cdx_format.h"

#include <cstring>

#include "engine/core/bytes.h"

namespace zephol::engine {

namespace {

uint32_t ones(int bits) { return static_cast<uint32_t>((uint64_t{1} << bits) - 1); }

}  // namespace

void dbBcdx_head_read(const uint8_t* image, CDXHEAD* head) {
  head->root = static_cast<int32_t>(dbBget32le(image + kCdxHRoot));
  head->free_list = static_cast<int32_t>(dbBget32le(image + kCdxHFree));
  head->version = dbBget32be(image + kCdxHVersion);
  head->key_length = dbBget16le(image + kCdxHKeyLength);
  head->options = image[kCdxHOptions];
  head->signature = image[kCdxHSignature];
  head->counter = dbBget32le(image + kCdxHCounter);
  head->descending = dbBget16le(image + kCdxHDescending);
  head->filter_length = dbBget16le(image + kCdxHFilterLength);
  head->expr_length = dbBget16le(image + kCdxHExprLength2);
}

void dbBcdx_head_write16(uint8_t* image, const CDXHEAD* head) {
  dbBput32le(image + kCdxHRoot, static_cast<uint32_t>(head->root));
  dbBput32le(image + kCdxHFree, static_cast<uint32_t>(head->free_list));
  dbBput32be(image + kCdxHVersion, head->version);
  dbBput16le(image + kCdxHKeyLength, head->key_length);
  image[kCdxHOptions] = head->options;
  image[kCdxHSignature] = head->signature;
}

void dbBcdx_head_write(uint8_t* image, const CDXHEAD* head, const char* expr, const char* filter) {
  std::memset(image, 0, kCdxHeaderSize);
  dbBcdx_head_write16(image, head);
  dbBput32le(image + kCdxHCounter, head->counter);
  dbBput16le(image + kCdxHDescending, head->descending);
  dbBput16le(image + kCdxHExprLength, head->expr_length);
  dbBput16le(image + kCdxHFilterLength, head->filter_length);
  dbBput16le(image + kCdxHExprLength2, head->expr_length);
  int room = kCdxHeaderSize - kCdxHExprText;
  int elen = head->expr_length > 0 ? head->expr_length - 1 : 0;
  if (expr != nullptr && elen > 0 && elen < room) std::memcpy(image + kCdxHExprText, expr, elen);
  int flen = head->filter_length > 0 ? head->filter_length - 1 : 0;
  if (filter != nullptr && flen > 0 && elen + 1 + flen < room)
    std::memcpy(image + kCdxHExprText + elen + 1, filter, flen);
}

void dbBcdx_set_links(uint8_t* node, int32_t left, int32_t right) {
  dbBput32le(node + kCdxNLeft, static_cast<uint32_t>(left));
  dbBput32le(node + kCdxNRight, static_cast<uint32_t>(right));
}

int dbBcdx_bits(uint32_t v) {
  int n = 0;
  while (v != 0) {
    ++n;
    v >>= 1;
  }
  return n;
}

namespace {

CDXLEAF make_leaf(int rec_bits, int dup_bits) {
  CDXLEAF leaf{};
  leaf.rec_bits = static_cast<uint8_t>(rec_bits);
  leaf.dup_bits = leaf.trail_bits = static_cast<uint8_t>(dup_bits);
  leaf.rec_mask = ones(rec_bits);
  leaf.dup_mask = leaf.trail_mask = static_cast<uint8_t>(ones(dup_bits));
  leaf.entry_bytes = static_cast<uint8_t>((rec_bits + 2 * dup_bits + 7) / 8);
  return leaf;
}

}  // namespace

CDXLEAF dbBcdx_widths(int key_length, uint32_t max_recno, int extra) {
  int dup = dbBcdx_bits(static_cast<uint32_t>(key_length));
  int rec = dbBcdx_bits(max_recno);
  if (rec < 12) rec = 12;
  rec += extra;
  while ((rec + 2 * dup) % 8 != 0 && rec < 32) ++rec;
  if (rec > 32) rec = 32;
  return make_leaf(rec, dup);
}

bool dbBcdx_widen(CDXLEAF* leaf) {
  int rec = leaf->rec_bits + 8;
  if (rec > 32) rec = 32;
  if (rec == leaf->rec_bits) return false;
  int total = rec + leaf->dup_bits + leaf->trail_bits;
  if ((total + 7) / 8 > 6) return false;
  leaf->rec_bits = static_cast<uint8_t>(rec);
  leaf->rec_mask = ones(rec);
  leaf->entry_bytes = static_cast<uint8_t>((total + 7) / 8);
  return true;
}

CDXLEAF dbBcdx_lwidths(const uint8_t* node) {
  CDXLEAF leaf{};
  leaf.rec_mask = dbBget32le(node + 14);
  leaf.dup_mask = node[18];
  leaf.trail_mask = node[19];
  leaf.rec_bits = node[20];
  leaf.dup_bits = node[21];
  leaf.trail_bits = node[22];
  leaf.entry_bytes = node[23];
  return leaf;
}

bool dbBcdx_pos_ok(long pos, long file_length) {
  return pos > 0 && pos % kCdxNodeSize == 0 && pos <= file_length - kCdxNodeSize;
}

int dbBcdx_check(const uint8_t* node, int key_length, CDXLEAF* leaf) {
  *leaf = CDXLEAF{};
  uint16_t attr = dbBcdx_attr(node);
  int count = dbBcdx_count(node);
  if (attr > (kCdxAttrRoot | kCdxAttrLeaf | kCdxAttrMarked) || attr == kCdxAttrMarked ||
      attr == (kCdxAttrMarked | kCdxAttrRoot))
    return 1;
  if (key_length < 1 || key_length > kCdxKeyMax) return 2;
  if ((attr & kCdxAttrLeaf) == 0) {
    if (count < 1 || count > dbBcdx_capacity(key_length)) return 3;
    return 0;
  }
  CDXLEAF w = dbBcdx_lwidths(node);
  int e = w.entry_bytes;
  if (e < 1 || e > 6 || w.rec_bits < 1 || w.rec_bits > 32 || w.dup_bits > 8 || w.trail_bits > 8 ||
      w.rec_bits + w.dup_bits + w.trail_bits > 8 * e)
    return 4;
  if (w.rec_mask != ones(w.rec_bits) || w.dup_mask != ones(w.dup_bits) || w.trail_mask != ones(w.trail_bits))
    return 5;
  if (count * e > kCdxLSpace) return 6;
  int floor = kCdxLEntries + count * e;
  int kpos = kCdxNodeSize;
  for (int i = 0; i < count; ++i) {
    uint32_t recno;
    int dup, trail;
    dbBcdx_lentry(node, &w, i, &recno, &dup, &trail);
    if (i == 0 && dup != 0) return 7;
    if (dup > key_length || trail > key_length - dup) return 8;
    kpos -= key_length - dup - trail;
    if (kpos < floor) return 9;
  }
  *leaf = w;
  return 0;
}

uint32_t dbBcdx_irecno(const uint8_t* node, int key_length, int i) {
  return dbBget32be(dbBcdx_ientry(node, key_length, i) + key_length);
}

int32_t dbBcdx_ichild(const uint8_t* node, int key_length, int i) {
  return static_cast<int32_t>(dbBget32be(dbBcdx_ientry(node, key_length, i) + key_length + 4));
}

void dbBcdx_iset(uint8_t* node, int key_length, int i, const uint8_t* key, uint32_t recno, int32_t child) {
  uint8_t* p = dbBcdx_ientry(node, key_length, i);
  if (key != nullptr) std::memmove(p, key, key_length);
  dbBput32be(p + key_length, recno);
  dbBput32be(p + key_length + 4, static_cast<uint32_t>(child));
}

void dbBcdx_iinsert(uint8_t* node, int key_length, int i, const uint8_t* key, uint32_t recno, int32_t child) {
  int count = dbBcdx_count(node);
  int size = key_length + 8;
  uint8_t* p = dbBcdx_ientry(node, key_length, i);
  std::memmove(p + size, p, static_cast<size_t>(count - i) * size);
  dbBcdx_iset(node, key_length, i, key, recno, child);
  dbBput16le(node + kCdxNCount, static_cast<uint16_t>(count + 1));
}

void dbBcdx_iremove(uint8_t* node, int key_length, int i) {
  int count = dbBcdx_count(node);
  int size = key_length + 8;
  uint8_t* p = dbBcdx_ientry(node, key_length, i);
  std::memmove(p, p + size, static_cast<size_t>(count - i - 1) * size);
  std::memset(dbBcdx_ientry(node, key_length, count - 1), 0, size);
  dbBput16le(node + kCdxNCount, static_cast<uint16_t>(count - 1));
}

void dbBcdx_iinit(uint8_t* node, uint16_t attr) {
  std::memset(node, 0, kCdxNodeSize);
  dbBput16le(node + kCdxNAttr, attr);
  dbBcdx_set_links(node, -1, -1);
}

void dbBcdx_lstart(CDXLCUR* cur) {
  cur->index = -1;
  cur->kpos = kCdxNodeSize;
  cur->recno = 0;
  cur->dup = 0;
  cur->trail = 0;
}

void dbBcdx_lnext(const uint8_t* node, const CDXLEAF* leaf, int key_length, uint8_t pad, CDXLCUR* cur, uint8_t* key) {
  int i = cur->index + 1;
  dbBcdx_lentry(node, leaf, i, &cur->recno, &cur->dup, &cur->trail);
  int stored = key_length - cur->dup - cur->trail;
  cur->kpos -= stored;
  std::memcpy(key + cur->dup, node + cur->kpos, stored);
  std::memset(key + cur->dup + stored, pad, cur->trail);
  cur->index = i;
}

void dbBcdx_lprev(const uint8_t* node, const CDXLEAF* leaf, int key_length, uint8_t pad, CDXLCUR* cur, uint8_t* key) {
  // Key i-1 shares its first d(i) bytes with key i; the rest comes from entry
  // i-1 itself and, below its own duplicate count, from the entries before it.
  int known = cur->dup;
  int kpos = cur->kpos + (key_length - cur->dup - cur->trail);
  int j = cur->index - 1;
  uint32_t recno;
  int dup, trail;
  dbBcdx_lentry(node, leaf, j, &recno, &dup, &trail);
  cur->index = j;
  cur->kpos = kpos;
  cur->recno = recno;
  cur->dup = dup;
  cur->trail = trail;
  int top = key_length;
  for (;;) {
    int data_end = key_length - trail;
    for (int p = dup > known ? dup : known; p < top; ++p) key[p] = p < data_end ? node[kpos + p - dup] : pad;
    if (dup < top) top = dup;
    if (top <= known) break;
    kpos += key_length - dup - trail;
    --j;
    dbBcdx_lentry(node, leaf, j, &recno, &dup, &trail);
  }
}

void dbBcdx_lseek(const uint8_t* node, const CDXLEAF* leaf, int key_length, uint8_t pad, int i, CDXLCUR* cur, uint8_t* key) {
  dbBcdx_lstart(cur);
  for (int k = 0; k <= i; ++k) dbBcdx_lnext(node, leaf, key_length, pad, cur, key);
}

int dbBcdx_lexpand(const uint8_t* node, const CDXLEAF* leaf, int key_length, uint8_t pad, uint8_t* keys, uint32_t* recnos) {
  int count = dbBcdx_count(node);
  CDXLCUR cur;
  dbBcdx_lstart(&cur);
  for (int i = 0; i < count; ++i) {
    uint8_t* key = keys + static_cast<size_t>(i) * key_length;
    if (i > 0) std::memcpy(key, key - key_length, key_length);
    dbBcdx_lnext(node, leaf, key_length, pad, &cur, key);
    recnos[i] = cur.recno;
  }
  return count;
}

namespace {

// The counts a packed leaf gives `key` after `prev` (null for the first
// entry), whose trailing count was prev_trail: the duplicate count as long
// as the keys agree, within what the previous entry stored and the width;
// the trailing count over the pad bytes after that, within its width.
void entry_counts(const CDXLEAF* w, int klen, uint8_t pad, const uint8_t* prev, int prev_trail, const uint8_t* key,
                  int* dup_out, int* trail_out) {
  int dup = 0;
  if (prev != nullptr) {
    int limit = klen - prev_trail;
    while (dup < limit && key[dup] == prev[dup]) ++dup;
    if (dup > w->dup_mask) dup = w->dup_mask;
  }
  int trail = 0;
  if (dup < klen) {
    while (trail < klen - dup && key[klen - 1 - trail] == pad) ++trail;
    if (trail > w->trail_mask) trail = w->trail_mask;
  }
  *dup_out = dup;
  *trail_out = trail;
}

// Writes entry i's packed integer.
void entry_put(uint8_t* node, const CDXLEAF* w, int i, uint32_t recno, int dup, int trail) {
  uint64_t v = recno | (static_cast<uint64_t>(dup) << w->rec_bits) |
               (static_cast<uint64_t>(trail) << (w->rec_bits + w->dup_bits));
  uint8_t* p = node + kCdxLEntries + i * w->entry_bytes;
  for (int b = 0; b < w->entry_bytes; ++b) p[b] = static_cast<uint8_t>(v >> (8 * b));
}

// The pieces of a decoded key are short and of varying length: they move a
// word of 8 bytes at a time, writing up to 7 bytes past their end (into the
// rest of the key or the next one, written after) so that the number of
// moves, not each byte, decides the branches.
void copy_words(uint8_t* to, const uint8_t* from, int n) {
  for (int k = 0; k < n; k += 8) {
    uint64_t w;
    std::memcpy(&w, from + k, 8);
    std::memcpy(to + k, &w, 8);
  }
}

void fill_words(uint8_t* to, uint64_t pads, int n) {
  for (int k = 0; k < n; k += 8) std::memcpy(to + k, &pads, 8);
}

// Exactly n bytes, for the stored bytes at the top of the node.
void copy_exact(uint8_t* to, const uint8_t* from, int n) {
  for (int k = 0; k < n; ++k) to[k] = from[k];
}

// Completes a key after its duplicate bytes (`to` = the key + d): the
// stored bytes at node offset kpos, whole words where they do not reach
// past the node, then the trailing pad bytes. Writes up to 7 bytes past.
void key_rest(const uint8_t* node, int kpos, int stored, int trail, uint64_t pads, uint8_t* to) {
  if (kpos + stored + 7 < kCdxNodeSize) copy_words(to, node + kpos, stored);
  else copy_exact(to, node + kpos, stored);
  fill_words(to + stored, pads, trail);
}

}  // namespace

int dbBcdx_ldecode(const uint8_t* node, const CDXLEAF* leaf, int key_length, uint8_t pad, uint8_t* keys, CDXLCUR* cursors) {
  const int count = dbBcdx_count(node);
  uint64_t pads;
  std::memset(&pads, pad, sizeof pads);
  int kpos = kCdxNodeSize;
  uint8_t* key = keys;
  for (int i = 0; i < count; ++i, key += key_length) {
    CDXLCUR& cur = cursors[i];
    cur.index = i;
    dbBcdx_lentry(node, leaf, i, &cur.recno, &cur.dup, &cur.trail);
    int stored = key_length - cur.dup - cur.trail;
    kpos -= stored;
    cur.kpos = kpos;
    if (i > 0) copy_words(key, key - key_length, cur.dup);
    key_rest(node, kpos, stored, cur.trail, pads, key + cur.dup);
  }
  return count;
}

int dbBcdx_lsearch(const uint8_t* node, const CDXLEAF* leaf, int key_length, uint8_t pad, const uint8_t* search,
                   int len, bool with_recno, uint32_t recno, CDXLCUR* cur, uint8_t* key, int* before) {
  const int count = dbBcdx_count(node);
  uint64_t pads;
  std::memset(&pads, pad, sizeof pads);
  // The key being built, with room for the words that run past its end
  // (7 bytes; twice that keeps the compiler's vectorised stores in bounds).
  uint8_t k[kCdxKeyMax + 16];
  dbBcdx_lstart(cur);
  *before = -1;
  // The current key agrees with the search over its first `same` bytes
  // (at most len) and sorts as `sign` says against it over len bytes.
  int same = 0, sign = 0;
  // k holds the current key when `built`; else only its first `same` bytes
  // (the search's), which every key passed over since the last one built
  // shares. A key sought in full is always built where it is found; the
  // last key of a leaf the point lies past may need decoding again.
  bool built = false;
  auto give_key = [&] {
    if (built) {
      std::memcpy(key, k, static_cast<size_t>(key_length));
      return;
    }
    CDXLCUR again;
    dbBcdx_lseek(node, leaf, key_length, pad, cur->index, &again, key);
  };
  for (int i = 0; i < count; ++i) {
    if (i > 0) *before = sign == 0;
    cur->index = i;
    dbBcdx_lentry(node, leaf, i, &cur->recno, &cur->dup, &cur->trail);
    int stored = key_length - cur->dup - cur->trail;
    cur->kpos -= stored;
    // The key's first d bytes are the previous key's. When d passes the
    // bytes that agreed with the search, the key sorts as the previous one
    // (it has the same byte where they first differ) and is not built;
    // otherwise it agrees over its first d bytes at least (k holds them)
    // and is built and compared from there.
    built = i == 0 || cur->dup <= same;
    if (built) {
      key_rest(node, cur->kpos, stored, cur->trail, pads, k + cur->dup);
      int p = i == 0 ? 0 : cur->dup;
      while (p < len && k[p] == search[p]) ++p;
      same = p;
      sign = p == len ? 0 : k[p] < search[p] ? -1 : 1;
    }
    if (sign > 0 || (sign == 0 && (!with_recno || cur->recno >= recno))) {
      give_key();
      return sign == 0 ? 0 : 2;
    }
  }
  if (count > 0) {
    *before = sign == 0;
    give_key();
  }
  cur->index = count;
  return 2;
}

namespace {

void pack_store_header(CDXPACK* pack) {
  dbBput16le(pack->node + kCdxNCount, static_cast<uint16_t>(pack->count));
  dbBput16le(pack->node + kCdxLFree, static_cast<uint16_t>(pack->free));
}

}  // namespace

void dbBcdx_pstart(CDXPACK* pack, uint8_t* node, const CDXLEAF* leaf, int key_length, uint8_t pad, uint16_t attr) {
  pack->node = node;
  pack->leaf = *leaf;
  pack->key_length = key_length;
  pack->pad = pad;
  pack->count = 0;
  pack->kend = kCdxNodeSize;
  pack->free = kCdxLSpace;
  pack->prev_trail = key_length;
  std::memset(node, 0, kCdxNodeSize);
  dbBput16le(node + kCdxNAttr, static_cast<uint16_t>(attr | kCdxAttrLeaf));
  dbBcdx_set_links(node, -1, -1);
  dbBput32le(node + 14, leaf->rec_mask);
  node[18] = leaf->dup_mask;
  node[19] = leaf->trail_mask;
  node[20] = leaf->rec_bits;
  node[21] = leaf->dup_bits;
  node[22] = leaf->trail_bits;
  node[23] = leaf->entry_bytes;
  pack_store_header(pack);
}

int dbBcdx_pput(CDXPACK* pack, const uint8_t* key, uint32_t recno) {
  const CDXLEAF& w = pack->leaf;
  if (recno > w.rec_mask) return 2;
  int klen = pack->key_length;
  int dup, trail;
  entry_counts(&w, klen, pack->pad, pack->count > 0 ? pack->prev : nullptr, pack->prev_trail, key, &dup, &trail);
  int stored = klen - dup - trail;
  int need = w.entry_bytes + stored;
  if (pack->free < need) return 1;
  pack->kend -= stored;
  std::memcpy(pack->node + pack->kend, key + dup, stored);
  entry_put(pack->node, &w, pack->count, recno, dup, trail);
  pack->free -= need;
  ++pack->count;
  std::memcpy(pack->prev, key, klen);
  pack->prev_trail = trail;
  pack_store_header(pack);
  return 0;
}

int dbBcdx_lpack(uint8_t* node, const CDXLEAF* leaf, int key_length, uint8_t pad, uint16_t attr,
                 const uint8_t* keys, const uint32_t* recnos, int n) {
  CDXPACK pack;
  dbBcdx_pstart(&pack, node, leaf, key_length, pad, attr);
  for (int i = 0; i < n; ++i) {
    int r = dbBcdx_pput(&pack, keys + static_cast<size_t>(i) * key_length, recnos[i]);
    if (r != 0) return r;
  }
  return 0;
}

namespace {

// One entry of a leaf as a scan met it.
struct EntryAt {
  int kpos;                 // where its stored bytes begin
  uint32_t recno;
  int dup;
  int trail;
  uint8_t key[kCdxKeyMax];  // the key in full
};

// Reads every entry of a checked leaf, checking that each is as a packed
// leaf has it: no bits above the three fields, every duplicate count as
// long as the keys agree and the width allows (never reaching into what
// the previous entry did not store), every trailing count over all the
// pad bytes the width allows. Keeps entries `a` and `b` (-1: none). Returns
// where the lowest key bytes begin, or -1 when the leaf is in another form.
int scan_packed(const uint8_t* node, const CDXLEAF* w, int klen, uint8_t pad, int a, EntryAt* at_a, int b,
                EntryAt* at_b) {
  int n = dbBcdx_count(node);
  int fields = w->rec_bits + w->dup_bits + w->trail_bits;
  int floor = kCdxLEntries + n * w->entry_bytes;
  // The key so far; only the bytes before its trailing count are kept.
  uint8_t key[kCdxKeyMax];
  int kpos = kCdxNodeSize;
  int prev_trail = 0;
  for (int i = 0; i < n; ++i) {
    uint64_t v = dbBcdx_lbits(node, w, i);
    if ((v >> fields) != 0) return -1;
    uint32_t recno;
    int dup, trail;
    dbBcdx_lfields(v, w, &recno, &dup, &trail);
    int stored = klen - dup - trail;
    if (stored < 0 || kpos - stored < floor) return -1;
    const uint8_t* bytes = node + kpos - stored;
    if (i == 0) {
      if (dup != 0) return -1;
    } else {
      int limit = klen - prev_trail;
      if (dup > limit) return -1;
      int cap = limit < w->dup_mask ? limit : w->dup_mask;
      if (dup < cap && (stored > 0 ? bytes[0] : pad) == key[dup]) return -1;
    }
    if (stored > 0 && trail < w->trail_mask && bytes[stored - 1] == pad) return -1;
    std::memcpy(key + dup, bytes, stored);
    kpos -= stored;
    prev_trail = trail;
    if (i == a || i == b) {
      EntryAt* e = i == a ? at_a : at_b;
      e->kpos = kpos;
      e->recno = recno;
      e->dup = dup;
      e->trail = trail;
      std::memcpy(e->key, key, klen - trail);
      std::memset(e->key + klen - trail, pad, trail);
    }
  }
  return kpos;
}

// The leaf being written: entries and key bytes appended in order.
struct LeafOut {
  uint8_t node[kCdxNodeSize];
  const CDXLEAF* leaf;
  int key_length;
  int count = 0;            // entries written
  int kend = kCdxNodeSize;  // lowest key byte written
  int floor;                // where the key bytes may reach down to: the end of all entries
};

// Appends an entry; false when its key bytes would meet the entries.
bool out_put(LeafOut* o, const uint8_t* key, uint32_t recno, int dup, int trail) {
  int stored = o->key_length - dup - trail;
  if (o->kend - stored < o->floor) return false;
  o->kend -= stored;
  std::memcpy(o->node + o->kend, key + dup, stored);
  entry_put(o->node, o->leaf, o->count++, recno, dup, trail);
  return true;
}

// Writes the leaf again after the change at `at`: the entries before it as
// they are, the new one, then the entries after it encoded again while
// their counts change, and the rest as they are. `before` is entry at-1
// (when at > 0), `after` the first entry kept after the change (when there
// is one), `kend` where the lowest key bytes begin. Returns as dbBcdx_lchange.
int leaf_rewrite(uint8_t* node, const CDXLEAF* leaf, int klen, uint8_t pad, int at, bool remove, const uint8_t* key,
                 uint32_t recno, const EntryAt& before, const EntryAt& after, int kend, CDXLCUR* cur, uint8_t* cur_key) {
  int n = dbBcdx_count(node);
  int e = leaf->entry_bytes;
  int first_kept = remove ? at + 1 : at;
  int count = n - (remove ? 1 : 0) + (key != nullptr ? 1 : 0);
  LeafOut out;
  out.leaf = leaf;
  out.key_length = klen;
  out.floor = kCdxLEntries + count * e;
  std::memset(out.node, 0, kCdxNodeSize);
  std::memcpy(out.node, node, kCdxLEntries);
  int prefix_kpos = at > 0 ? before.kpos : kCdxNodeSize;
  std::memcpy(out.node + kCdxLEntries, node + kCdxLEntries, static_cast<size_t>(at) * e);
  std::memcpy(out.node + prefix_kpos, node + prefix_kpos, static_cast<size_t>(kCdxNodeSize - prefix_kpos));
  out.count = at;
  out.kend = prefix_kpos;
  if (out.kend < out.floor) return 1;
  const uint8_t* prev = at > 0 ? before.key : nullptr;
  int prev_trail = at > 0 ? before.trail : 0;
  auto mark = [&](const uint8_t* k, uint32_t r, int dup, int trail) {
    cur->index = out.count - 1;
    cur->kpos = out.kend;
    cur->recno = r;
    cur->dup = dup;
    cur->trail = trail;
    std::memcpy(cur_key, k, klen);
  };
  int dup, trail;
  if (prev != nullptr) mark(prev, before.recno, before.dup, before.trail);
  if (key != nullptr) {
    entry_counts(leaf, klen, pad, prev, prev_trail, key, &dup, &trail);
    if (!out_put(&out, key, recno, dup, trail)) return 1;
    mark(key, recno, dup, trail);
    prev = key;
    prev_trail = trail;
  }
  uint8_t keys[2][kCdxKeyMax];
  int rest = first_kept;  // first old entry not yet written
  if (rest < n) {
    // An entry's counts depend on the key before it and that one's trailing
    // count: once an entry keeps its trailing count, those after it are unchanged.
    std::memcpy(keys[0], after.key, klen);
    int old_dup = after.dup, old_trail = after.trail, old_kpos = after.kpos;
    uint32_t r = after.recno;
    for (int k = 0;; k ^= 1) {
      entry_counts(leaf, klen, pad, prev, prev_trail, keys[k], &dup, &trail);
      bool at_mark = out.count == at;
      if (!out_put(&out, keys[k], r, dup, trail)) return 1;
      if (at_mark) mark(keys[k], r, dup, trail);
      ++rest;
      if (trail == old_trail || rest == n) break;
      // The next old entry's key, from this one and its own stored bytes.
      prev = keys[k];
      prev_trail = trail;
      uint8_t* next = keys[k ^ 1];
      dbBcdx_lentry(node, leaf, rest, &r, &old_dup, &old_trail);
      int stored = klen - old_dup - old_trail;
      old_kpos -= stored;
      std::memcpy(next, keys[k], old_dup);
      std::memcpy(next + old_dup, node + old_kpos, stored);
      std::memset(next + klen - old_trail, pad, old_trail);
    }
    int tail_bytes = old_kpos - kend;
    if (out.kend - tail_bytes < out.floor) return 1;
    std::memcpy(out.node + kCdxLEntries + out.count * e, node + kCdxLEntries + rest * e,
                static_cast<size_t>(n - rest) * e);
    out.kend -= tail_bytes;
    std::memcpy(out.node + out.kend, node + kend, static_cast<size_t>(tail_bytes));
    out.count += n - rest;
  }
  dbBput16le(out.node + kCdxNCount, static_cast<uint16_t>(out.count));
  dbBput16le(out.node + kCdxLFree, static_cast<uint16_t>(out.kend - out.floor));
  std::memcpy(node, out.node, kCdxNodeSize);
  return 0;
}

}  // namespace

int dbBcdx_lchange(uint8_t* node, const CDXLEAF* leaf, int key_length, uint8_t pad, int at, bool remove,
                   const uint8_t* key, uint32_t recno, CDXLCUR* cur, uint8_t* cur_key) {
  int n = dbBcdx_count(node);
  int e = leaf->entry_bytes;
  int klen = key_length;
  if (at < 0 || at > n || (remove && at >= n)) return 3;
  if (key != nullptr && recno > leaf->rec_mask) return 2;
  int first_kept = remove ? at + 1 : at;
  // Every entry is read and checked; kept are the entry before `at` and the
  // first one kept after it.
  EntryAt before, after;
  int kend = scan_packed(node, leaf, klen, pad, at - 1, &before, first_kept < n ? first_kept : -1, &after);
  if (kend < 0) return 3;
  int used = n * e + (kCdxNodeSize - kend);
  if (dbBget16le(node + kCdxLFree) != kCdxLSpace - used) return 3;
  for (int i = kCdxLEntries + n * e; i < kend; ++i)
    if (node[i] != 0) return 3;
  return leaf_rewrite(node, leaf, klen, pad, at, remove, key, recno, before, after, kend, cur, cur_key);
}

int dbBcdx_lchange_at(uint8_t* node, const CDXLEAF* leaf, int key_length, uint8_t pad, bool remove,
                      const uint8_t* key, uint32_t recno, const CDXLCUR* at_cur, const uint8_t* at_key, CDXLCUR* cur,
                      uint8_t* cur_key) {
  int n = dbBcdx_count(node);
  int klen = key_length;
  int at = at_cur->index;
  if (at < 0 || at >= n) return 3;
  // A position that does not describe its entry is no position in this leaf.
  uint32_t at_recno;
  int at_dup, at_trail;
  dbBcdx_lentry(node, leaf, at, &at_recno, &at_dup, &at_trail);
  if (at_recno != at_cur->recno || at_dup != at_cur->dup || at_trail != at_cur->trail) return 3;
  int floor = kCdxLEntries + n * leaf->entry_bytes;
  if (at_cur->kpos < floor || at_cur->kpos + (klen - at_dup - at_trail) > kCdxNodeSize) return 3;
  if (key != nullptr && recno > leaf->rec_mask) return 2;
  auto keep = [klen](EntryAt* e, const CDXLCUR& c, const uint8_t* k) {
    e->kpos = c.kpos;
    e->recno = c.recno;
    e->dup = c.dup;
    e->trail = c.trail;
    std::memcpy(e->key, k, klen);
  };
  EntryAt before, after;
  CDXLCUR c = *at_cur;
  if (at > 0) {
    std::memcpy(before.key, at_key, klen);
    dbBcdx_lprev(node, leaf, klen, pad, &c, before.key);
    keep(&before, c, before.key);
  }
  if (!remove) {
    keep(&after, *at_cur, at_key);
  } else if (at + 1 < n) {
    c = *at_cur;
    std::memcpy(after.key, at_key, klen);
    dbBcdx_lnext(node, leaf, klen, pad, &c, after.key);
    keep(&after, c, after.key);
  }
  int kend = kCdxNodeSize - (kCdxLSpace - dbBget16le(node + kCdxLFree) - n * leaf->entry_bytes);
  if (kend < floor || kend > at_cur->kpos) return 3;
  return leaf_rewrite(node, leaf, klen, pad, at, remove, key, recno, before, after, kend, cur, cur_key);
}

}  // namespace zephol::engine
