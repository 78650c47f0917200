// The external sort: entries in memory blocks behind a pointer array,
// sorted runs in a work file when the pointers are used up, and a merge of
// the runs through buffers carved from the same blocks.
#include "engine/index/sort.h"

#include <algorithm>
#include <cstring>

#include "engine/core/bytes.h"

namespace zephol::engine {

namespace {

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

int write_run(DBSSORT* s) {
  if (s->runs >= kSortRunsMax) return out_of_memory(s);
  sort_pointers(s, s->entries_put);
  if (s->spool.handle < 0) {
    if (dbHtemp(&s->spool, s->code, s->spool_name, 1) != 0) {
      dbSfree(s);
      return -1;
    }
    dbHseq_write_init(&s->writer, &s->spool, 0, s->writer_buffer, s->writer_size);
  }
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

}  // namespace

int dbSinit(DBSSORT* s, DBCCODE* code, int key_length, int info_length) {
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
  if (s->entries_put == s->entry_capacity && s->entry_capacity < s->pointer_capacity && s->may_allocate &&
      !add_block(s)) {
    s->may_allocate = 0;
    if (s->code->config == Config::foxpro) carve_pointer_tail(s);
  }
  if (s->entries_put == s->entry_capacity) {
    if (s->entry_capacity == 0) return out_of_memory(s);
    if (write_run(s) != 0) return -1;
  }
  char* e = s->pointers[s->entries_put++];
  std::memcpy(e, key, static_cast<size_t>(s->key_length));
  dbBput32be(e + s->key_length, static_cast<uint32_t>(recno));
  if (s->info_length) {
    if (info) std::memcpy(e + s->sort_length, info, static_cast<size_t>(s->info_length));
    else std::memset(e + s->sort_length, 0, static_cast<size_t>(s->info_length));
  }
  return 0;
}

namespace {

DBHFILE* spool_of(DBSSORT* s) { return &s->spool; }

// Refills a run's buffer from the spool file: 1 filled, 0 exhausted, -1.
int refill(DBSSORT* s, DBSRUN* r) {
  long end = std::min((r->run + 1) * s->run_size, s->spool_end);
  long left = end - r->file_pos;
  if (left <= 0) {
    r->file_pos = -1;
    return 0;
  }
  unsigned want = static_cast<unsigned>(std::min(static_cast<long>(s->run_buffer_size), left));
  unsigned got = dbHread_part(spool_of(s), r->file_pos, r->buffer, want);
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

// The first run has moved on: put it back in order among the others.
void replace_first(DBSSORT* s) {
  DBSRUN* row = s->order[0];
  long lo = 1;
  long hi = s->live_runs;
  while (lo < hi) {
    long mid = (lo + hi) / 2;
    if (entry_compare(s, current(s->order[mid]), current(row)) < 0) lo = mid + 1;
    else hi = mid;
  }
  std::memmove(s->order, s->order + 1, static_cast<size_t>(lo - 1) * sizeof row);
  s->order[lo - 1] = row;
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

int start_merge(DBSSORT* s) {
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
  s->live_runs = 0;
  for (long i = 0; i < s->runs; ++i) {
    DBSRUN& r = s->run_table[i];
    r.buffer = s->blocks[i / runs_per_block] + kBlockHead + (i % runs_per_block) * s->run_buffer_size;
    r.run = i;
    r.file_pos = i * s->run_size;
    int rc = refill(s, &r);
    if (rc < 0) {
      dbSfree(s);
      return -1;
    }
    if (rc > 0) s->order[s->live_runs++] = &r;
  }
  std::sort(s->order, s->order + s->live_runs,
            [s](const DBSRUN* a, const DBSRUN* b) { return entry_compare(s, current(a), current(b)) < 0; });
  s->merging = 1;
  return 0;
}

}  // namespace

int dbSget_init(DBSSORT* s) {
  if (in_error(s->code)) return -1;
  if (!s->initialised || s->started) dbUsevere(s->code->config, e_parm, "dbSget_init()", nullptr);
  s->started = 1;
  if (s->runs == 0) {
    sort_pointers(s, s->entries_put);
    s->next_get = 0;
    dbUfree(s->code->config, s->writer_buffer);
    s->writer_buffer = nullptr;
    return 0;
  }
  if (s->entries_put > 0 && write_run(s) != 0) return -1;
  if (dbHseq_flush(&s->writer) != 0) {
    dbSfree(s);
    return -1;
  }
  dbUfree(s->code->config, s->writer_buffer);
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
    e = s->pointers[s->next_get++];
  } else {
    if (s->delivered) {
      DBSRUN& r = *s->order[0];
      r.pos += static_cast<unsigned>(s->entry_length);
      if (r.pos >= r.bytes) {
        int rc = refill(s, &r);
        if (rc < 0) {
          dbSfree(s);
          return -1;
        }
        if (rc == 0) {
          --s->live_runs;
          std::memmove(s->order, s->order + 1, static_cast<size_t>(s->live_runs) * sizeof(DBSRUN*));
        } else {
          replace_first(s);
        }
      } else {
        replace_first(s);
      }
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
  if (s->run_table) dbUfree(config, s->run_table);
  if (s->order) dbUfree(config, s->order);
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
  s->block_count = 0;
  s->live_runs = 0;
  s->initialised = 0;
}

}  // namespace zephol::engine
