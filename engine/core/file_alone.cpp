#include "engine/core/file_alone.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace zephol::engine {

// What one file keeps while it is held alone. Outside the engine allocator:
// the mapping and the gathered bytes are no engine records.
struct DBHALONE {
  uint32_t term;         // the period of being held alone it was learnt in
  long length;           // the file's length, -1 not yet known
  char* map;             // read-only shared mapping from offset 0, or null
  long map_size;         // bytes the mapping reserves (may pass the file's end)
  uint8_t map_failed;    // the system refused a mapping: reads go to it
  char* gathered;        // kGatherMax bytes, taken on first need
  long gathered_pos;     // file position of gathered[0]
  unsigned gathered_len; // bytes gathered, 0 when none
};

}  // namespace zephol::engine

namespace zephol::engine::held {

namespace {

// The mapping reserves room to grow into, so appends seldom move it.
constexpr long kMapMinimum = 16L << 20;
constexpr long kMapMaximum = 1L << 40;

// The record for the file's current period; what an earlier period learnt
// is forgotten (another program may have changed the file in between).
DBHALONE* state(DBHFILE* file) {
  DBHALONE* s = file->kept;
  uint32_t term = dbHalone_term(file);
  if (!s) {
    s = new (std::nothrow) DBHALONE{};
    if (!s) return nullptr;
    s->length = -1;
    s->term = term;
    file->kept = s;
  }
  if (s->term != term) {
    s->term = term;
    s->length = -1;
  }
  return s;
}

bool overlaps(const DBHALONE* s, long pos, unsigned len) {
  return s->gathered_len && pos < s->gathered_pos + static_cast<long>(s->gathered_len) &&
         s->gathered_pos < pos + static_cast<long>(len);
}

long learn_length(DBHFILE* file, DBHALONE* s) {
  if (s->length < 0) {
    struct stat st;
    if (::fstat(file->handle, &st) == 0) s->length = static_cast<long>(st.st_size);
  }
  return s->length;
}

void unmap(DBHALONE* s) {
  if (s->map) ::munmap(s->map, static_cast<size_t>(s->map_size));
  s->map = nullptr;
  s->map_size = 0;
}

// A mapping that reaches `end`: true when there is one.
bool mapped_to(DBHFILE* file, DBHALONE* s, long end) {
  if (s->map && end <= s->map_size) return true;
  if (s->map_failed || end > kMapMaximum) return false;
  unmap(s);
  long page = ::sysconf(_SC_PAGESIZE);
  long size = std::min(kMapMaximum, std::max(kMapMinimum, 2 * std::max(end, s->length)));
  size = (size + page - 1) / page * page;
  void* at = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_SHARED, file->handle, 0);
  if (at == MAP_FAILED) {
    s->map_failed = 1;
    return false;
  }
  s->map = static_cast<char*>(at);
  s->map_size = size;
  return true;
}

}  // namespace

int write_gathered(DBHFILE* file) {
  DBHALONE* s = file->kept;
  if (!s || !s->gathered_len) return 0;
  unsigned len = s->gathered_len;
  s->gathered_len = 0;
  if (dbHtransfer(file->handle, s->gathered_pos, s->gathered, len, true) != static_cast<long>(len))
    return dbHwrite_failed(file);
  note_length(file, s->gathered_pos + static_cast<long>(len), false);
  return 0;
}

bool gather(DBHFILE* file, long pos, const void* buf, unsigned len, int* rc) {
  *rc = 0;
  DBHALONE* s = state(file);
  if (s && s->gathered_len && pos >= s->gathered_pos && pos <= s->gathered_pos + static_cast<long>(s->gathered_len) &&
      pos + static_cast<long>(len) - s->gathered_pos <= static_cast<long>(kGatherMax)) {
    std::memcpy(s->gathered + (pos - s->gathered_pos), buf, len);
    s->gathered_len = std::max(s->gathered_len, static_cast<unsigned>(pos + static_cast<long>(len) - s->gathered_pos));
    return true;
  }
  // Bytes gathered elsewhere go first, so writes reach the file in order.
  if (write_gathered(file) != 0) {
    *rc = -1;
    return false;
  }
  if (!s || len > kGatherMax) return false;
  if (!s->gathered && !(s->gathered = new (std::nothrow) char[kGatherMax])) return false;
  std::memcpy(s->gathered, buf, len);
  s->gathered_pos = pos;
  s->gathered_len = len;
  return true;
}

long read_mapped(DBHFILE* file, long pos, void* buf, unsigned len) {
  DBHALONE* s = state(file);
  if (!s) return -1;
  if (overlaps(s, pos, len) && write_gathered(file) != 0) return -2;
  long end = pos + static_cast<long>(len);
  if (learn_length(file, s) < end || !mapped_to(file, s, end)) return -1;
  std::memcpy(buf, s->map + pos, len);
  return len;
}

void prefetch(DBHFILE* file, long pos, unsigned len) {
  const DBHALONE* s = file->kept;
  long end = pos + static_cast<long>(len);
  if (!s->map || s->term != dbHalone_term(file) || pos < 0 || end > s->length || end > s->map_size) return;
  // Every cache line of the range (a record often spans two).
  constexpr long kLine = 64;
  for (long at = pos & ~(kLine - 1); at < end; at += kLine) __builtin_prefetch(s->map + at);
}

long known_length(DBHFILE* file) {
  DBHALONE* s = state(file);
  if (!s || learn_length(file, s) < 0) return -1;
  return std::max(s->length, s->gathered_len ? s->gathered_pos + static_cast<long>(s->gathered_len) : 0L);
}

void note_length(DBHFILE* file, long len, bool exact) {
  DBHALONE* s = file->kept;
  if (!s || s->term != dbHalone_term(file) || s->length < 0) return;
  s->length = exact ? len : std::max(s->length, len);
}

int end(DBHFILE* file) {
  DBHALONE* s = file->kept;
  if (!s) return 0;
  int rc = write_gathered(file);
  unmap(s);
  delete[] s->gathered;
  delete s;
  file->kept = nullptr;
  return rc;
}

}  // namespace zephol::engine::held
