// The CDX B-trees behind the tag operations (internal to engine/index).
//
// Every tag of a compound file, the directory included, is a B-tree of
// 512-byte nodes (layout in cdx_format.h). In memory:
//
// Position: the tag's `path` holds cached blocks; the last is the current
// leaf. After a descent the path runs from the root down and each interior
// block's `current` is the entry followed; after stepping into a sibling
// leaf only that leaf stays on the path (CDXTAG::full_path is 0) and
// an operation that needs the parents descends again. The leaf's `current`
// is the key (0..n-1), -1 before the first key or n after the last; for a
// key the block's `key` holds the key in full, its record number after it,
// and `key_pos`, `dup`, `trail` the decoding state of that entry.
//
// Blocks left behind go to the tag's cache (CDXTAG::cache, in place of the
// tag's `spare` list): interior nodes in the resident set (CDXTAG::upper,
// while the file is held alone and the set has room), the others among at
// most kCdxCacheMax nodes searched by position; when those are full the
// least recently used leaf makes room. Changed blocks are written when they
// leave the cache, on flush, unlock and close: to the file, or, while it is
// held alone, to the file's held pages (cdx_held.cpp), which a flush writes
// out. A node is cached at most once per tag.
//
// Faults of a file (a node that fails its check, a position outside the
// file, a loop of children or siblings) are reported as -910 "Unexpected
// Information" with "Corrupt index file", the place and the file's name;
// the operation returns -1. Faults of this engine's own state end the
// program (dbUsevere).
#pragma once

#include "engine/core/bytes.h"
#include "engine/index/cdx_format.h"
#include "engine/index/index.h"

namespace zephol::engine::cdx {

inline constexpr int kCdxCacheMax = 48;
// Behind the cache: clean, checked node images (direct-mapped by node
// number; 8 MB at most per tag, touched as it fills), so that a node read
// once is not read or checked again until the file changes.
inline constexpr int kCdxImageSlots = 16384;
struct CDXIMAGES;
// Interior nodes off the path stay resident while the file is held alone
// (cdx_block.cpp), up to this many per tag (about 3.5 MB), so that a
// descent finds every level above the leaves in memory, found by node
// number through kCdxUpperSlots slots.
inline constexpr int kCdxUpperMax = 4096;
inline constexpr int kCdxUpperSlots = 2 * kCdxUpperMax;
struct CDXUPPER;
// Room for the cache plus a path moved into it.
inline constexpr int kCdxCacheRoom = kCdxCacheMax + kIndexDepthMax;
// Entries a leaf can hold (an entry takes at least one byte in a file from
// elsewhere), with room for one being inserted.
inline constexpr int kCdxLeafEntriesMax = kCdxLSpace + 2;

extern const DBIFORMAT kFormat;

// A slot of the hash of held pages: the page's index + 1 (0 empty) and its
// page number, compared without reading the page arrays.
struct CDXHSLOT {
  int32_t index;
  int32_t page_no;
};

// The pages of a file held back in memory while it is held alone
// (cdx_held.cpp): `count` page images with their page numbers and kinds,
// found through an open-addressed hash of page numbers.
struct CDXHELD {
  long count;        // pages held
  long capacity;     // pages the arrays have room for
  long* page_no;     // per page: its file position / 512
  uint8_t* order;    // per page: its WriteOrder
  uint8_t* pages;    // per page: its 512-byte image
  CDXHSLOT* slots;   // 2 * capacity entries
};

// The kinds of page a write-out puts in order: new nodes first, headers last.
enum class WriteOrder : uint8_t { new_node, node, header };

// Per compound file (DBIINDEX::format_state).
struct CDXFILE {
  CDXHEAD head;            // the file header (the directory's): root, free list, counter
  uint8_t counter_changed; // keys changed since the header was last written
  uint8_t created;         // a new file: its first build writes the counter 0
  uint8_t* keys;           // scratch: the keys of one leaf in full (kCdxLeafEntriesMax keys)
  uint32_t* recnos;        // scratch: their record numbers
  int scratch_key_length;  // key length the scratch was sized for
  CDXHELD held;            // pages held back while the file is held alone
  uint32_t checked_term;   // the alone term (dbHalone_term) whose first lock read the header
};

// The leaf a walk is in, decoded once in full (cdx_search.cpp): per entry
// its key and the cursor state a step leaves in the block. It belongs to
// `block` while the tag's `leaf_stamp` still has the value it was decoded
// under.
struct CDXDECODED {
  const DBBBLOCK* block;  // the block decoded, null for none
  uint32_t stamp;         // the tag's leaf_stamp when it was decoded
  int count;              // entries decoded
  int key_length;         // bytes per key in `keys` (the tag's), 0 before the first
  CDXLCUR* entries;       // kCdxLeafEntriesMax cursor states
  uint8_t* keys;          // kCdxLeafEntriesMax keys in full
};

// Per tag (DBTGTAG::format_state).
struct CDXTAG {
  CDXHEAD head;            // the tag's header fields
  uint8_t full_path;       // the path runs from the root to the current leaf
  uint8_t filter_marked;   // byte 252 of the header was set (filtered tags)
  uint8_t is_directory;    // the file's tag of tags
  char* expr_text;         // the key expression as stored (null for the directory)
  char* filter_text;       // the filter text, null without one
  uint8_t blocks_changed;  // a block may have changed since the last blocks_flush
  int16_t cached;          // blocks in `cache`
  DBBBLOCK* cache[kCdxCacheRoom];  // nodes off the path, the least recently used first
  CDXIMAGES* images;       // clean node images, null until the first node is read
  int16_t clean_cached;    // cache[0 .. clean_cached-1] unchanged since the last blocks_flush
  CDXUPPER* upper;         // resident interior nodes, null until the first
  int16_t path_depth;      // blocks on the tag's path
  DBBBLOCK* path_at[kIndexDepthMax];  // those blocks in the path list's order (found without walking it)
  uint32_t leaf_stamp;     // raised whenever a block is filled or a key change begins
  CDXDECODED decoded;      // the leaf a walk is in, decoded
};

inline CDXFILE* file_of(DBIINDEX* index) { return static_cast<CDXFILE*>(index->format_state); }
inline CDXTAG* state_of(DBTGTAG* tag) { return static_cast<CDXTAG*>(tag->format_state); }
inline uint32_t block_recno(const DBBBLOCK* b, int key_length) { return dbBget32le(b->key + key_length); }

// Reports a fault of the tag's file; returns -1.
int fault(DBTGTAG* tag, const char* where);
// A fault of the file with no tag at hand.
int file_fault(DBIINDEX* index, const char* where);

// ---- File access and held pages (cdx_held.cpp) ----

// Reads bytes of the file as it is with the held pages written: 0 or -1.
int file_read(DBIINDEX* index, long pos, void* buf, unsigned len);
// Writes bytes of the file, or holds them back while it is held alone: 0 or -1.
int file_write(DBIINDEX* index, long pos, const void* buf, unsigned len, WriteOrder order);
// Starts bringing in the hash place of the held page `page_no`: a node read
// for a change is written back there at the end of the operation.
void held_soon(DBIINDEX* index, long page_no);
// Writes every held page out (new nodes, nodes, headers, each in file
// order) and holds none: 0, or -1 with every page still held.
int held_write(DBIINDEX* index);
// Frees the held pages unwritten (after held_write, or when the file is
// rewritten or given up).
void held_release(DBIINDEX* index);

// ---- Blocks (cdx_block.cpp) ----

// Releases the tag's node images, its resident set (emptied by
// blocks_discard) and its decoded leaf.
void images_release(DBTGTAG* tag);

// The cached block holding node `pos`, or the node read, checked and cached.
// Null after a reported fault.
DBBBLOCK* block_get(DBTGTAG* tag, long pos);
// A new block for node `pos` with an all-zero image, changed, cached.
DBBBLOCK* block_new(DBTGTAG* tag, long pos);
// Writes a block when it is changed: 0 or -1.
int block_write(DBTGTAG* tag, DBBBLOCK* b);
// Moves a block onto the end of the path (from wherever it is cached).
void path_push(DBTGTAG* tag, DBBBLOCK* b);
// Every path block goes back to the cache.
void path_clear(DBTGTAG* tag);
// The path block for node `pos` at `depth` (0 = the root) of a descent: the
// one already there when it holds that node, else the path is cut back to
// `depth` blocks and the node's block appended. A node met higher up on the
// path is a loop (reported). Null after a report.
DBBBLOCK* path_level(DBTGTAG* tag, int depth, long pos);
// Cuts the path back to `depth` blocks (the end of a descent).
void path_end(DBTGTAG* tag, int depth);
// The path as an array from the root (or the lone leaf); returns its length.
int path_blocks(DBTGTAG* tag, DBBBLOCK** out, int max);
// The current leaf block, or null when the tag is unpositioned.
DBBBLOCK* leaf_block(DBTGTAG* tag);
// Writes every changed block of the tag: 0 or -1.
int blocks_flush(DBTGTAG* tag);
// Writes (when changed) and releases every cached block: 0 or -1.
int blocks_drop(DBTGTAG* tag);
// Releases every cached block unwritten.
void blocks_discard(DBTGTAG* tag);
// Forgets a cached node without writing it (the node was released).
void block_forget(DBTGTAG* tag, long pos);
// Node positions for new use: the free list's head, or the end of the file.
long node_alloc(DBTGTAG* tag);
// Puts a node onto the free list (its first 4 bytes take the old head).
int node_release(DBTGTAG* tag, long pos);
// Writes the tag's header bytes 0-15 (root changed): 0 or -1.
int head_write(DBTGTAG* tag);
// The tag's root position (read from its header when not cached): > 0, or -1.
long root_pos(DBTGTAG* tag);
// The scratch of the file sized for the tag's key length: 0 or -1.
int scratch_ready(DBTGTAG* tag);
// Marks a key change (the counter is raised when the header is written).
// Blocks change only inside a key change, after this call: a tag with no
// call since its last blocks_flush has no changed block.
void changing(DBTGTAG* tag);

// ---- Leaf cursor helpers (cdx_search.cpp) ----

CDXLEAF leaf_widths(const DBBBLOCK* b);
// Positions the leaf block on entry i (-1 before the first, n after the last).
void leaf_seek(DBTGTAG* tag, DBBBLOCK* b, int i);
// Frees the tag's decoded leaf.
void decoded_release(DBTGTAG* tag);

// ---- Tree operations (the DBIFORMAT routines; the tag is locked) ----

// Descends from the root to the first entry >= key over len bytes, and when
// with_recno, with a record number >= recno among equal keys. 0 the entry's
// key equals over len, 2 not (or past the end), -1.
int descend(DBTGTAG* tag, const uint8_t* key, int len, bool with_recno, uint32_t recno);
int seek(DBTGTAG* tag, const char* key, int len);
int top(DBTGTAG* tag);
int bottom(DBTGTAG* tag);
long skip(DBTGTAG* tag, long n);
long recno(DBTGTAG* tag);
const char* key(DBTGTAG* tag);
int find(DBTGTAG* tag, const char* key, long recno);
// Steps in stored order: 1 moved, 0 at the end (position kept), -1.
int step_next(DBTGTAG* tag);
int step_prev(DBTGTAG* tag);
// Stored-order ends: 0, or -1.
int first(DBTGTAG* tag);
int last(DBTGTAG* tag);

// ---- Changes (cdx_change.cpp) ----

int insert(DBTGTAG* tag, const char* key, long recno);
int remove_current(DBTGTAG* tag);

// ---- Locks and change detection (cdx_lock.cpp) ----

int lock_tag(DBTGTAG* tag);
int lock_index(DBIINDEX* index);
int unlock_index(DBIINDEX* index);
int flush(DBTGTAG* tag);
long recno_ahead(DBTGTAG* tag, int ahead);
int version_check(DBIINDEX* index);

// ---- Files and tags (cdx_file.cpp) ----

int close_index(DBIINDEX* index);
// Reads the directory again and moves each tag to the header position it
// lists for the tag's name (another process may have rebuilt the file).
int directory_refresh(DBIINDEX* index);
// Sets the key routines and pad byte for the tag's key type: 0, or -1
// (reported) for a type a CDX key cannot have.
int set_key_routines(DBTGTAG* tag);
// A new tag record with its CDX state, linked into the index in directory
// (name) order. Null after a report.
DBTGTAG* tag_new(DBIINDEX* index, const char* name);
// Frees a tag: its expressions, texts, state and blocks (already written).
void tag_free(DBTGTAG* tag);
// Evaluates the key once on the record buffer: sets key_length, key_type
// and the routines. 0 or -1 (reported).
int tag_key_ready(DBTGTAG* tag, const char* where);

// Opening and creating (cdx_file.cpp): the index record with its file
// attached (or created); null after a report.
DBIINDEX* open_file(DBDDATA* data, const char* name, int handle, bool create);
// Links a new index into its table; closes and frees one that failed.
DBIINDEX* finish_open(DBIINDEX* index);
DBIINDEX* fail_open(DBIINDEX* index);
// Copies a text into engine memory (null after a report).
char* text_copy(DBCCODE* code, const char* text, int len);

// ---- Builds (cdx_build.cpp) ----

int reindex_index(DBIINDEX* index, const DBIPROGRESS* progress);
// Drops every tag's cached nodes unwritten (the file was rebuilt).
void forget_nodes(DBIINDEX* index);

}  // namespace zephol::engine::cdx
