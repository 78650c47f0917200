// DBSSORT: the external sort behind every index build.
//
// Entries are (key bytes, 32-bit record number, info bytes); they come out
// ordered by key (the sort's `compare` over the key length, unsigned bytes
// unless the caller sets another), equal keys by record number ascending.
//
// Memory is bounded, in one of two ways.
//
// Large runs (the context's sort_memory above 0 and its sort_buffer_size at
// least kSortBufferDefault): one region of sort_memory bytes, taken outside
// the engine's block allocator, holds as many entries as fit with two
// 16-byte items each. A full region is ordered by a radix sort of the items
// (sort_items.h), several threads sharing the work where the machine has
// the cores, and written as one run. The whole region then serves as the
// runs' read buffers during the merge. Memory stays the same at any size of
// table; only the number of runs grows.
//
// Small runs (otherwise, or when the region cannot be had): an array of
// entry pointers of sort_buffer_size / 4 slots (halved down to 256 when it
// cannot be had) and blocks of sort_buffer_size bytes holding the entries,
// taken as they are needed, at most enough to back every pointer. When the
// pointers are used up the entries are sorted and written as one run.
// Getting the entries merges the runs, each read through its own buffer
// carved out of the same blocks.
//
// Runs go to a temporary work file (dbHtemp, created at the first run,
// removed when the sort is released). The merge keeps the runs in a heap
// by their current entry; equal entries come from the earlier run first.
//
// Entry in memory and in the spool file: key, record number (big-endian, so
// that key and record number compare as one run of bytes), info.
// Spool file: run i lies at i * run size, its entries back to back; the last
// run may be shorter.
#pragma once

#include <cstdint>

#include "engine/core/context.h"
#include "engine/core/file.h"
#include "engine/index/sort_items.h"

namespace zephol::engine {

// Most runs one sort writes (a run table of 14-byte rows within 64 KB).
inline constexpr long kSortRunsMax = 4682;
// Fewest entry pointers a sort works with.
inline constexpr long kSortPointersMin = 256;
// The sort_buffer_size a context starts with; below it the small runs serve.
inline constexpr unsigned kSortBufferDefault = 61440;
// Most threads that order one large run.
inline constexpr int kSortThreadsMax = 4;

// One run during the merge.
struct DBSRUN {
  uint64_t head;     // the first eight sort bytes of the current entry (sort_items.h)
  char* buffer;      // the run's buffer
  unsigned pos;      // position of the current entry in the buffer
  unsigned bytes;    // bytes in the buffer
  long file_pos;     // offset of the run's next unread byte; -1 once exhausted
  long run;          // the run's number
};

struct DBSSORT {
  DBCCODE* code;            // the context
  int key_length;           // bytes of key
  int info_length;          // bytes of info after the record number
  int sort_length;          // key_length + 4
  int entry_length;         // key_length + 4 + info_length
  char** pointers;          // one pointer per entry slot
  long pointer_capacity;    // slots in `pointers`
  long entry_capacity;      // entry slots backed by memory so far
  long entries_put;         // entries put since the last run
  long next_get;            // next entry handed out (no runs written)
  char** blocks;            // memory blocks of sort_buffer_size bytes
  long block_count;         // blocks held
  long block_slots;         // room in `blocks`
  long block_size;          // bytes per block
  long entries_per_block;   // (block_size - 8) / entry_length
  uint8_t may_allocate;     // more blocks may be taken
  DBHFILE spool;            // the work file; handle -1 until the first run
  char spool_name[16];      // its name
  DBHSEQ writer;            // sequential writer over the spool file
  char* writer_buffer;      // the writer's buffer
  unsigned writer_size;     // its size: write_buffer_size rounded down to 1024, at least 1024
  long runs;                // runs written
  long run_size;            // bytes of a full run (fixed by the first run)
  long spool_end;           // bytes written to the spool file
  DBSRUN* run_table;        // merge: one row per run
  DBSRUN** order;           // merge: the live runs by their current entry, the smallest first
  long live_runs;           // entries in `order`
  unsigned run_buffer_size; // bytes of each run's buffer
  uint8_t merging;          // dbSget_init found runs
  uint8_t started;          // dbSget_init was called
  uint8_t delivered;        // the merge's row 0 entry was handed out
  uint8_t initialised;      // dbSinit succeeded and dbSfree has not run since
  // Large runs (see above): the region holds item_capacity entries, then
  // the items, then as many scratch items.
  uint8_t large;            // the sort works with large runs
  char* region;             // the region, null with small runs
  long region_bytes;        // its size
  long item_capacity;       // entries one large run holds
  DBSITEM* items;           // one per entry put, in order once sorted
  DBSITEM* scratch;         // the radix sort's second array; staging for spool writes
  // Key comparison over the key length: <0, 0, >0.
  int (*compare)(const void* a, const void* b, unsigned len);
};

// Sets up an empty sort: 0, or -920 "Out of Memory" ("Sorting").
int dbSinit(DBSSORT* sort, DBCCODE* code, int key_length, int info_length);
// The same for about `entries` entries: the region of large runs is no
// larger than they need (more may still be put: they go to further runs).
int dbSinit_for(DBSSORT* sort, DBCCODE* code, int key_length, int info_length, long entries);
// Adds an entry (info may be null when info_length is 0): 0 or -1.
int dbSput(DBSSORT* sort, const char* key, long recno, const char* info);
// Ends the input and prepares ordered output: 0 or -1.
int dbSget_init(DBSSORT* sort);
// The next entry: 0 (pointers into sort memory, valid until the next call),
// 1 when every entry was delivered (the sort is then released), -1 error.
int dbSget(DBSSORT* sort, long* recno, char** key, char** info);
// Releases buffers, blocks and the work file (removing it). Safe at any
// point, also twice.
void dbSfree(DBSSORT* sort);

}  // namespace zephol::engine
