// The external sort: entries in one large region ordered by radix, or in
// memory blocks behind a pointer array; sorted runs in a work file when the
// memory is used up, and a heap merge of the runs through buffers carved
// from the same memory.
#include "engine/index/sort.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "engine/core/bytes.h"

namespace zephol::engine {

namespace {

void fill_entry(const DBSSORT* s, char* e, const char* key, long recno, const char* info) {
  std::memcpy(e, key, static_cast<size_t>(s->key_length));
  dbBput32be(e + s->key_length, static_cast<uint32_t>(recno));
  if (s->info_length) {
    if (info) std::memcpy(e + s->sort_length, info, static_cast<size_t>(s->info_length));
    else std::memset(e + s->sort_length, 0, static_cast<size_t>(s->info_length));
  }
}

// Bytes kept in front of the entries of a block.
constexpr long kBlockHead = 8;

bool in_error(const DBCCODE* code) { return code->error_code < 0; }

int plain_compare(const void* a, const void* b, unsigned len) { return std::memcmp(a, b, len); }

// Entry order: key by the sort's compare, then the record number.
int entry_compare(const DBSSORT* s, const char* a, const char* b) {
  if (s->compare == plain_compare) return std::memcmp(a, b, static_cast<size_t>(s->sort_length));
  int c = s->compare(a, b, static_cast<unsigned>(s->key_length));
  return c ? c : std::memcmp(a + s->key_length, b + s->key_length, 4);
}

void sort_pointers(DBSSORT* s, long count) {
  std::sort(s->pointers, s->pointers + count, [s](const char* a, const char* b) { return entry_compare(s, a, b) < 0; });
}

int out_of_memory(DBSSORT* s) {
  DBCCODE* code = s->code;
  dbSfree(s);
  if (!in_error(code)) dbUerror(code, e_memory, "Sorting", nullptr);
  return -1;
}

// Takes one more block and points the next free pointers at its slots.
bool add_block(DBSSORT* s) {
  if (s->block_count >= s->block_slots) return false;
  auto* block = static_cast<char*>(dbUalloc(s->code->config, s->block_size));
  if (!block) return false;
  s->blocks[s->block_count++] = block;
  long n = std::min(s->entries_per_block, s->pointer_capacity - s->entry_capacity);
  for (long i = 0; i < n; ++i) s->pointers[s->entry_capacity + i] = block + kBlockHead + i * s->entry_length;
  s->entry_capacity += n;
  return true;
}

// FoxPro configuration, when no block can be had: the unused end of the
// pointer array becomes entry slots with their pointers in front.
void carve_pointer_tail(DBSSORT* s) {
  long free_bytes = (s->pointer_capacity - s->entry_capacity) * static_cast<long>(sizeof(char*));
  long n = (free_bytes - static_cast<long>(sizeof(char*))) / (s->entry_length + static_cast<long>(sizeof(char*)));
  if (n <= 0) return;
  char* storage = reinterpret_cast<char*>(s->pointers + s->entry_capacity + n);
  for (long i = 0; i < n; ++i) s->pointers[s->entry_capacity + i] = storage + i * s->entry_length;
  s->entry_capacity += n;
  s->pointer_capacity = s->entry_capacity;
}

char* large_entry(const DBSSORT* s, long index) { return s->region + index * s->entry_length; }

int sort_threads(long n) {
  if (n < (1L << 16)) return 1;
  unsigned cores = std::thread::hardware_concurrency();
  return cores < 2 ? 1 : static_cast<int>(std::min<unsigned>(cores, kSortThreadsMax));
}

// Orders the entries put into the region: items[0, entries_put).
void sort_large(DBSSORT* s) {
  DBSITEMS set{s->region, s->entry_length, s->sort_length};
  for (long i = 0; i < s->entries_put; ++i) s->items[i] = {dbSitem_window(set, static_cast<uint32_t>(i), 0), static_cast<uint32_t>(i), 0};
  dbSitems_sort(set, s->items, s->scratch, s->entries_put, sort_threads(s->entries_put));
}

// The entry the next item names, looking a few items ahead.
const char* large_next(const DBSSORT* s, long i) {
  constexpr long kAhead = 16;
  if (i + kAhead < s->entries_put) __builtin_prefetch(large_entry(s, s->items[i + kAhead].index));
  return large_entry(s, s->items[i].index);
}

bool spool_ready(DBSSORT* s) {
  if (s->spool.handle >= 0) return true;
  if (dbHtemp(&s->spool, s->code, s->spool_name, 1) != 0) {
    dbSfree(s);
    return false;
  }
  if (!s->large) dbHseq_write_init(&s->writer, &s->spool, 0, s->writer_buffer, s->writer_size);
  return true;
}

// A large run: the entries in order, gathered into the scratch array and
// written in pieces of a few megabytes.
int write_large_run(DBSSORT* s) {
  sort_large(s);
  if (!spool_ready(s)) return -1;
  if (s->runs == 0) s->run_size = s->item_capacity * s->entry_length;
  const long piece = std::min<long>(s->item_capacity * static_cast<long>(sizeof(DBSITEM)), 4L << 20) / s->entry_length;
  char* stage = reinterpret_cast<char*>(s->scratch);
  for (long i = 0; i < s->entries_put;) {
    long n = std::min(piece, s->entries_put - i);
    for (long j = 0; j < n; ++j) std::memcpy(stage + j * s->entry_length, large_next(s, i + j), static_cast<size_t>(s->entry_length));
    if (dbHwrite(&s->spool, s->spool_end, stage, static_cast<unsigned>(n * s->entry_length)) != 0) {
      dbSfree(s);
      return -1;
    }
    s->spool_end += n * s->entry_length;
    i += n;
  }
  s->entries_put = 0;
  ++s->runs;
  return 0;
}

int write_run(DBSSORT* s) {
  if (s->runs >= kSortRunsMax) return out_of_memory(s);
  if (s->large) return write_large_run(s);
  sort_pointers(s, s->entries_put);
  if (!spool_ready(s)) return -1;
  if (s->runs == 0) s->run_size = s->entry_capacity * s->entry_length;
  for (long i = 0; i < s->entries_put; ++i)
    if (dbHseq_write(&s->writer, s->pointers[i], static_cast<unsigned>(s->entry_length)) != 0) {
      dbSfree(s);
      return -1;
    }
  s->spool_end += s->entries_put * s->entry_length;
  s->entries_put = 0;
  ++s->runs;
  return 0;
}

// The region of large runs, when the settings ask for it and it can be had;
// no larger than `entries` need when that is not negative.
bool large_init(DBSSORT* s, long entries) {
  const DBCCODE* code = s->code;
  if (code->sort_memory == 0 || code->sort_buffer_size < kSortBufferDefault) return false;
  const long per_entry = s->entry_length + 2 * static_cast<long>(sizeof(DBSITEM));
  long capacity = std::min<long>(static_cast<long>(code->sort_memory) / per_entry, UINT32_MAX);
  if (entries >= 0) capacity = std::min(capacity, std::max(entries, kSortPointersMin));
  if (capacity < kSortPointersMin) return false;
  auto* region = static_cast<char*>(std::malloc(static_cast<size_t>(capacity * per_entry)));
  if (!region) return false;
  s->large = 1;
  s->region = region;
  s->region_bytes = capacity * per_entry;
  s->item_capacity = capacity;
  // Items are 8-byte aligned: the entry area is rounded up to a multiple of 8.
  long items_at = (capacity * s->entry_length + 7) / 8 * 8;
  if (items_at + 2 * capacity * static_cast<long>(sizeof(DBSITEM)) > s->region_bytes) {
    capacity = (s->region_bytes - 8) / per_entry;
    s->item_capacity = capacity;
    items_at = (capacity * s->entry_length + 7) / 8 * 8;
  }
  s->items = reinterpret_cast<DBSITEM*>(region + items_at);
  s->scratch = s->items + capacity;
  return true;
}

}  // namespace

int dbSinit(DBSSORT* s, DBCCODE* code, int key_length, int info_length) { return dbSinit_for(s, code, key_length, info_length, -1); }

int dbSinit_for(DBSSORT* s, DBCCODE* code, int key_length, int info_length, long entries) {
  std::memset(s, 0, sizeof *s);
  s->code = code;
  s->spool.handle = -1;
  s->compare = plain_compare;
  if (in_error(code)) return -1;
  s->key_length = key_length;
  s->info_length = info_length;
  s->sort_length = key_length + 4;
  s->entry_length = key_length + 4 + info_length;
  s->block_size = code->sort_buffer_size;
  s->entries_per_block = (s->block_size - kBlockHead) / s->entry_length;
  s->initialised = 1;
  if (key_length < 0 || info_length < 0 || s->entries_per_block < 1) return out_of_memory(s);
  if (large_init(s, entries)) return 0;

  long writer = code->write_buffer_size < 1024 ? 1024 : code->write_buffer_size / 1024 * 1024;
  s->writer_size = static_cast<unsigned>(writer);
  s->writer_buffer = static_cast<char*>(dbUalloc(code->config, writer));
  if (!s->writer_buffer) return out_of_memory(s);
  for (s->pointer_capacity = s->block_size / 4; s->pointer_capacity >= kSortPointersMin; s->pointer_capacity /= 2) {
    s->pointers = static_cast<char**>(dbUalloc(code->config, s->pointer_capacity * static_cast<long>(sizeof(char*))));
    if (s->pointers) break;
  }
  if (!s->pointers) return out_of_memory(s);
  s->block_slots = s->pointer_capacity / s->entries_per_block + 2;
  s->blocks = static_cast<char**>(dbUalloc(code->config, s->block_slots * static_cast<long>(sizeof(char*))));
  if (!s->blocks) return out_of_memory(s);
  s->may_allocate = 1;
  return 0;
}

int dbSput(DBSSORT* s, const char* key, long recno, const char* info) {
  if (in_error(s->code)) return -1;
  if (!s->initialised || s->started) dbUsevere(s->code->config, e_parm, "dbSput()", nullptr);
  if (s->large) {
    if (s->entries_put == s->item_capacity && write_run(s) != 0) return -1;
    fill_entry(s, large_entry(s, s->entries_put++), key, recno, info);
    return 0;
  }
  if (s->entries_put == s->entry_capacity && s->entry_capacity < s->pointer_capacity && s->may_allocate &&
      !add_block(s)) {
    s->may_allocate = 0;
    if (s->code->config == Config::foxpro) carve_pointer_tail(s);
  }
  if (s->entries_put == s->entry_capacity) {
    if (s->entry_capacity == 0) return out_of_memory(s);
    if (write_run(s) != 0) return -1;
  }
  fill_entry(s, s->pointers[s->entries_put++], key, recno, info);
  return 0;
}

namespace {

// Refills a run's buffer from the spool file: 1 filled, 0 exhausted, -1.
int refill(DBSSORT* s, DBSRUN* r) {
  long end = std::min((r->run + 1) * s->run_size, s->spool_end);
  long left = end - r->file_pos;
  if (left <= 0) {
    r->file_pos = -1;
    return 0;
  }
  unsigned want = static_cast<unsigned>(std::min(static_cast<long>(s->run_buffer_size), left));
  unsigned got = dbHread_part(&s->spool, r->file_pos, r->buffer, want);
  if (in_error(s->code)) return -1;
  if (got == 0 || got % static_cast<unsigned>(s->entry_length) != 0) {
    dbUerror(s->code, e_read, s->spool_name, nullptr);
    return -1;
  }
  r->pos = 0;
  r->bytes = got;
  r->file_pos += got;
  return 1;
}

const char* current(const DBSRUN* r) { return r->buffer + r->pos; }

void load_head(const DBSSORT* s, DBSRUN* r) {
  r->head = dbSitem_window(DBSITEMS{r->buffer, s->entry_length, s->sort_length}, r->pos / static_cast<unsigned>(s->entry_length), 0);
}

// Merge order of two runs by their current entries; equal entries from the
// earlier run first.
bool run_before(const DBSSORT* s, const DBSRUN* a, const DBSRUN* b) {
  int c;
  if (s->compare != plain_compare) c = entry_compare(s, current(a), current(b));
  else if (a->head != b->head) return a->head < b->head;
  else c = s->sort_length > 8 ? std::memcmp(current(a) + 8, current(b) + 8, static_cast<size_t>(s->sort_length - 8)) : 0;
  return c != 0 ? c < 0 : a->run < b->run;
}

// The heap of live runs: row i's entry is not after those of rows 2i+1, 2i+2.
void sift_down(DBSSORT* s, long i) {
  DBSRUN** heap = s->order;
  const long n = s->live_runs;
  DBSRUN* row = heap[i];
  for (;;) {
    long child = 2 * i + 1;
    if (child >= n) break;
    if (child + 1 < n && run_before(s, heap[child + 1], heap[child])) ++child;
    if (!run_before(s, heap[child], row)) break;
    heap[i] = heap[child];
    i = child;
  }
  heap[i] = row;
}

// A block for the run buffers when none is held: the largest that can be had.
bool merge_block(DBSSORT* s) {
  for (long size = s->block_size; size >= kBlockHead + s->entry_length; size /= 2) {
    auto* block = static_cast<char*>(dbUalloc(s->code->config, size));
    if (!block) continue;
    s->blocks[s->block_count++] = block;
    s->entries_per_block = (size - kBlockHead) / s->entry_length;
    return true;
  }
  return false;
}

// Small runs: the run table from the engine's blocks, the buffers carved
// from the blocks held.
int small_merge_memory(DBSSORT* s) {
  DBCCODE* code = s->code;
  dbUfree(code->config, s->pointers);
  s->pointers = nullptr;
  for (;;) {
    s->run_table = static_cast<DBSRUN*>(dbUalloc(code->config, s->runs * static_cast<long>(sizeof(DBSRUN))));
    s->order = static_cast<DBSRUN**>(dbUalloc(code->config, s->runs * static_cast<long>(sizeof(DBSRUN*))));
    if (s->run_table && s->order) break;
    if (s->run_table) dbUfree(code->config, s->run_table);
    if (s->order) dbUfree(code->config, s->order);
    s->run_table = nullptr;
    s->order = nullptr;
    if (s->block_count == 0) return out_of_memory(s);
    dbUfree(code->config, s->blocks[--s->block_count]);
  }
  if (s->block_count == 0 && !merge_block(s)) return out_of_memory(s);
  long runs_per_block = (s->runs + s->block_count - 1) / s->block_count;
  long per_run = s->entries_per_block / runs_per_block;
  if (per_run == 0) return out_of_memory(s);
  s->run_buffer_size = static_cast<unsigned>(per_run * s->entry_length);
  for (long i = 0; i < s->runs; ++i)
    s->run_table[i].buffer = s->blocks[i / runs_per_block] + kBlockHead + (i % runs_per_block) * s->run_buffer_size;
  return 0;
}

// Large runs: the run table beside the region, the region shared out as
// the runs' buffers.
int large_merge_memory(DBSSORT* s) {
  s->run_table = static_cast<DBSRUN*>(std::malloc(static_cast<size_t>(s->runs) * sizeof(DBSRUN)));
  s->order = static_cast<DBSRUN**>(std::malloc(static_cast<size_t>(s->runs) * sizeof(DBSRUN*)));
  if (!s->run_table || !s->order) return out_of_memory(s);
  long per_run = std::min(s->region_bytes / s->runs / s->entry_length, s->item_capacity);
  per_run = std::min(per_run, static_cast<long>(UINT32_MAX / 2) / s->entry_length);
  if (per_run == 0) return out_of_memory(s);
  s->run_buffer_size = static_cast<unsigned>(per_run * s->entry_length);
  for (long i = 0; i < s->runs; ++i) s->run_table[i].buffer = s->region + i * static_cast<long>(s->run_buffer_size);
  return 0;
}

int start_merge(DBSSORT* s) {
  if ((s->large ? large_merge_memory(s) : small_merge_memory(s)) != 0) return -1;
  s->live_runs = 0;
  for (long i = 0; i < s->runs; ++i) {
    DBSRUN& r = s->run_table[i];
    r.run = i;
    r.file_pos = i * s->run_size;
    int rc = refill(s, &r);
    if (rc < 0) {
      dbSfree(s);
      return -1;
    }
    if (rc > 0) {
      load_head(s, &r);
      s->order[s->live_runs++] = &r;
    }
  }
  for (long i = s->live_runs / 2; i-- > 0;) sift_down(s, i);
  s->merging = 1;
  return 0;
}

// Moves the heap's first run past the entry handed out: 0 or -1.
int advance_merge(DBSSORT* s) {
  DBSRUN& r = *s->order[0];
  r.pos += static_cast<unsigned>(s->entry_length);
  if (r.pos >= r.bytes) {
    int rc = refill(s, &r);
    if (rc < 0) return -1;
    if (rc == 0) {
      s->order[0] = s->order[--s->live_runs];
      if (s->live_runs > 0) sift_down(s, 0);
      return 0;
    }
  }
  load_head(s, &r);
  sift_down(s, 0);
  return 0;
}

}  // namespace

int dbSget_init(DBSSORT* s) {
  if (in_error(s->code)) return -1;
  if (!s->initialised || s->started) dbUsevere(s->code->config, e_parm, "dbSget_init()", nullptr);
  s->started = 1;
  if (s->runs == 0) {
    if (s->large) sort_large(s);
    else sort_pointers(s, s->entries_put);
    s->next_get = 0;
    if (s->writer_buffer) dbUfree(s->code->config, s->writer_buffer);
    s->writer_buffer = nullptr;
    return 0;
  }
  if (s->entries_put > 0 && write_run(s) != 0) return -1;
  if (!s->large && dbHseq_flush(&s->writer) != 0) {
    dbSfree(s);
    return -1;
  }
  if (s->writer_buffer) dbUfree(s->code->config, s->writer_buffer);
  s->writer_buffer = nullptr;
  return start_merge(s);
}

int dbSget(DBSSORT* s, long* recno, char** key, char** info) {
  if (in_error(s->code)) return -1;
  if (!s->initialised) return 1;
  if (!s->started) dbUsevere(s->code->config, e_parm, "dbSget()", nullptr);
  const char* e;
  if (!s->merging) {
    if (s->next_get >= s->entries_put) {
      dbSfree(s);
      return 1;
    }
    e = s->large ? large_next(s, s->next_get) : s->pointers[s->next_get];
    ++s->next_get;
  } else {
    if (s->delivered && advance_merge(s) != 0) {
      dbSfree(s);
      return -1;
    }
    if (s->live_runs == 0) {
      dbSfree(s);
      return 1;
    }
    s->delivered = 1;
    e = current(s->order[0]);
  }
  *key = const_cast<char*>(e);
  *recno = static_cast<long>(dbBget32be(e + s->key_length));
  if (info) *info = const_cast<char*>(e + s->sort_length);
  return 0;
}

void dbSfree(DBSSORT* s) {
  DBCCODE* code = s->code;
  if (!code) return;
  Config config = code->config;
  if (s->writer_buffer) dbUfree(config, s->writer_buffer);
  if (s->pointers) dbUfree(config, s->pointers);
  if (s->blocks) {
    for (long i = 0; i < s->block_count; ++i) dbUfree(config, s->blocks[i]);
    dbUfree(config, s->blocks);
  }
  if (s->large) {
    std::free(s->run_table);
    std::free(s->order);
  } else {
    if (s->run_table) dbUfree(config, s->run_table);
    if (s->order) dbUfree(config, s->order);
  }
  std::free(s->region);
  if (s->spool.handle >= 0) {
    // The work file goes whatever the error state.
    int16_t saved = code->error_code;
    code->error_code = 0;
    dbHclose(&s->spool);
    code->error_code = saved;
  }
  s->writer_buffer = nullptr;
  s->pointers = nullptr;
  s->blocks = nullptr;
  s->run_table = nullptr;
  s->order = nullptr;
  s->region = nullptr;
  s->items = nullptr;
  s->scratch = nullptr;
  s->block_count = 0;
  s->live_runs = 0;
  s->initialised = 0;
}

}  // namespace zephol::engine
