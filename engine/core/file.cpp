// Engine files over POSIX descriptors: positioned reads and writes, lengths,
// advisory byte-range locks, temporary work files.
#include "engine/core/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "engine/core/file_alone.h"
#include "engine/core/hooks.h"

namespace zephol::engine {

namespace {

// A record that was never opened has no context: every call refuses it.
bool in_error(const DBCCODE* code) { return !code || code->error_code < 0; }

// Clears the record for a new file and applies the open/create rule on the
// error state: refuse while it is set, else start from 0.
int start_file(DBHFILE* file, DBCCODE* code) {
  std::memset(file, 0, sizeof *file);
  file->code = code;
  file->handle = -1;
  if (in_error(code)) return -1;
  code->error_code = 0;
  return 0;
}

// Keeps `name`, as an engine copy when asked; false when out of memory.
bool keep_name(DBHFILE* file, const char* name, int copy_name) {
  if (!copy_name) {
    file->name = const_cast<char*>(name);
    return true;
  }
  size_t n = std::strlen(name) + 1;
  auto* copy = static_cast<char*>(dbUalloc(file->code->config, static_cast<long>(n)));
  if (!copy) return false;
  std::memcpy(copy, name, n);
  file->name = copy;
  file->owns_name = 1;
  return true;
}

enum class ShareTry { done, held, failed };

// One flock attempt without waiting. File systems without flock count as
// done, as byte-range locking does.
ShareTry share_try(int fd, int op) {
  for (;;) {
    if (::flock(fd, op | LOCK_NB) == 0) return ShareTry::done;
    switch (errno) {
      case EINTR:
        continue;
      case EWOULDBLOCK:
        return ShareTry::held;
      case EINVAL:
      case ENOLCK:
      case EOPNOTSUPP:
        return ShareTry::done;
      default:
        return ShareTry::failed;
    }
  }
}

// Files this process holds with flock(LOCK_EX) (dbHshare_lock): further
// opens of them here take no shared mode, which would convert that lock
// (a descriptor duplicated from the holder) or conflict with it (a new open).
struct Exclusive {
  dev_t dev;
  ino_t ino;
  int fd;     // the holder's descriptor
  DBHFILE* holder;
  pid_t pid;  // the holder: a child made by fork holds nothing
};
constexpr int kExclusiveMax = 16;
Exclusive g_exclusive[kExclusiveMax];
int g_exclusive_count = 0;
// Raised when a file held LOCK_EX here is opened a second time in this
// process: the holders share it under the locks again from then on.
uint32_t g_alone_ends = 0;
// Periods of being held alone taken so far (dbHalone_term).
uint32_t g_alone_terms = 0;

int exclusive_slot(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return -1;
  for (int i = 0; i < g_exclusive_count; ++i)
    if (g_exclusive[i].dev == st.st_dev && g_exclusive[i].ino == st.st_ino && g_exclusive[i].pid == ::getpid()) return i;
  return -1;
}

void exclusive_forget(int slot) {
  if (slot >= 0) g_exclusive[slot] = g_exclusive[--g_exclusive_count];
}

void exclusive_remember(DBHFILE* file) {
  struct stat st;
  int fd = file->handle;
  if (exclusive_slot(fd) >= 0 || g_exclusive_count == kExclusiveMax || ::fstat(fd, &st) != 0) return;
  g_exclusive[g_exclusive_count++] = Exclusive{st.st_dev, st.st_ino, fd, file, ::getpid()};
  file->alone = 1;
  file->alone_since = g_alone_ends;
  file->alone_term = ++g_alone_terms;
  if (file->alone_term == 0) file->alone_term = ++g_alone_terms;
}

enum class LockTry { done, held, failed };

// One non-blocking attempt to lock or unlock [pos, pos + len). Locking that
// the file system does not support counts as done.
LockTry lock_range(int fd, short type, long pos, long len) {
  struct flock fl{};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = pos;
  fl.l_len = len;
  for (;;) {
    if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return LockTry::done;
    switch (errno) {
      case EINTR:
        continue;
      case EAGAIN:
      case EACCES:
        return LockTry::held;
      case EBADF:
        // A descriptor open for reading only cannot take a write lock; it
        // takes the shared lock its access allows.
        if (type == F_WRLCK && (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY) {
          fl.l_type = type = F_RDLCK;
          continue;
        }
        return LockTry::failed;
      case EINVAL:
      case ENOLCK:
      case EOPNOTSUPP:
      case ENOSYS:
        return LockTry::done;
      default:
        return LockTry::failed;
    }
  }
}

// Byte-range locks guard against other programs; a file this process holds
// LOCK_EX (or an index of such a table, which every program opens only with
// its table) can have no other user, so its locks are not taken.
bool alone(const DBHFILE* file) { return file->alone && file->alone_since == g_alone_ends; }
bool held_alone(const DBHFILE* file) { return alone(file) || (file->owner && alone(file->owner)); }

// What waits in memory for the file is written out: 0 or -1.
int write_back(DBHFILE* file) {
  int rc = file->write_back && alone(file) ? file->write_back(file->write_back_arg) : 0;
  if (held::end(file) != 0) rc = -1;
  return rc;
}

// A file no longer held alone first writes out what it kept (nothing when
// its write-back already did): 0 or -1.
int kept_ends(DBHFILE* file) { return file->kept && !held_alone(file) ? held::end(file) : 0; }

// Every file held alone here writes out what waits, before another
// descriptor can read it. A failure is reported through that file's context.
void end_alone_states() {
  for (int i = 0; i < g_exclusive_count; ++i)
    if (g_exclusive[i].pid == ::getpid()) write_back(g_exclusive[i].holder);
}

int find_range(const DBHRANGE* ranges, int count, long pos, long len) {
  for (int i = 0; i < count; ++i)
    if (ranges[i].pos == pos && ranges[i].len == len) return i;
  return -1;
}

// Adds or updates a range; false when there is no room.
bool keep_range(DBHRANGE* ranges, uint8_t* count, long pos, long len, int exclusive) {
  int i = find_range(ranges, *count, pos, len);
  if (i < 0) {
    if (*count == kHeldRangesMax) return false;
    i = (*count)++;
  }
  ranges[i] = DBHRANGE{pos, len, static_cast<uint8_t>(exclusive ? 1 : 0)};
  return true;
}

bool drop_range(DBHRANGE* ranges, uint8_t* count, long pos, long len) {
  int i = find_range(ranges, *count, pos, len);
  if (i < 0) return false;
  ranges[i] = ranges[--*count];
  return true;
}

// A file shared again takes the ranges it locked while it was held alone
// (nobody else can hold them yet).
void take_skipped(DBHFILE* file) {
  while (file->skipped_count > 0) {
    const DBHRANGE r = file->skipped[--file->skipped_count];
    if (lock_range(file->handle, r.exclusive ? F_WRLCK : F_RDLCK, r.pos, r.len) == LockTry::done &&
        !keep_range(file->real, &file->real_count, r.pos, r.len, r.exclusive))
      file->real_overflow = 1;
  }
}

// Takes `handle` into the record with its name and its shared mode; a failed
// name copy, or a file another program has to itself, closes it.
int adopt(DBHFILE* file, const char* name, int copy_name, int handle) {
  // Only a regular file is a table, memo or index: a pipe or a device named
  // like one would block a read for ever or never hold what was written.
  struct stat st;
  if (::fstat(handle, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(handle);
    if (file->code->open_error) return dbUerror(file->code, e_open, "Not a regular file", "File Name:", name, nullptr);
    file->code->error_code = r_no_open;
    return r_no_open;
  }
  int held = exclusive_slot(handle);
  // A second descriptor of a file held LOCK_EX here: the two share it under
  // the locks again, and what waited in memory is written out first.
  if (held >= 0) {
    end_alone_states();
    ++g_alone_ends;
  }
  if (held < 0 && share_try(handle, LOCK_SH) != ShareTry::done) {
    ::close(handle);
    if (file->code->open_error) return dbUerror(file->code, e_open, "File is in use", "File Name:", name, nullptr);
    file->code->error_code = r_no_open;
    return r_no_open;
  }
  file->handle = handle;
  if (keep_name(file, name, copy_name)) return 0;
  ::close(handle);
  file->handle = -1;
  return dbUerror(file->code, e_memory, "File Name:", name, nullptr);
}

// The failure of an open or create: reported, or the quiet condition.
int open_failed(DBHFILE* file, const char* name, int report, int error, int quiet) {
  if (report) return dbUerror(file->code, error, "File Name:", name, nullptr);
  file->code->error_code = static_cast<int16_t>(quiet);
  return quiet;
}

// How long the lock wait pumps messages between two attempts.
constexpr auto kLockRetry = std::chrono::milliseconds(200);
constexpr auto kPumpPause = std::chrono::milliseconds(10);
// The longest a lock is waited for (dbHlock_wait_limit).
std::chrono::milliseconds g_lock_wait_limit{30000};

int create_named(DBHFILE* file, DBCCODE* code, const char* name, int copy_name, bool exclusive) {
  if (start_file(file, code) < 0) return -1;
  int flags = O_RDWR | O_CLOEXEC;
  if (exclusive) {
    flags |= O_CREAT | O_EXCL;
  } else {
    struct stat st;
    bool exists = code->create_existing && ::stat(name, &st) == 0;
    // An existing file is kept with its contents; the caller overwrites it.
    if (!exists) flags |= O_CREAT | O_TRUNC;
  }
  int fd = ::open(name, flags, 0666);
  if (fd < 0) return open_failed(file, name, code->create_error, e_create, r_no_create);
  return adopt(file, name, copy_name, fd);
}

}  // namespace

int dbHwrite_failed(DBHFILE* file) {
  if (errno == ENOSPC || errno == EDQUOT) return dbUerror(file->code, e_write, file->name, "The disk is full", nullptr);
  return dbUerror(file->code, e_write, file->name, nullptr);
}

long dbHtransfer(int fd, long pos, void* buf, unsigned len, bool write) {
  errno = 0;
  unsigned done = 0;
  while (done < len) {
    ssize_t n = write ? ::pwrite(fd, static_cast<const char*>(buf) + done, len - done, pos + done)
                      : ::pread(fd, static_cast<char*>(buf) + done, len - done, pos + done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<unsigned>(n);
  }
  return done;
}

int dbHopen(DBHFILE* file, DBCCODE* code, const char* name, int copy_name, int handle) {
  if (start_file(file, code) < 0) return -1;
  if (handle < 0) return open_failed(file, name, code->open_error, e_open, r_no_open);
  return adopt(file, name, copy_name, handle);
}

int dbHopen_name(DBHFILE* file, DBCCODE* code, const char* name, int copy_name) {
  if (start_file(file, code) < 0) return -1;
  // O_NONBLOCK: a pipe under the name must not hold the open up.
  int fd = ::open(name, O_RDWR | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return open_failed(file, name, code->open_error, e_open, r_no_open);
  return adopt(file, name, copy_name, fd);
}

int dbHcreate(DBHFILE* file, DBCCODE* code, const char* name, int copy_name) {
  return create_named(file, code, name, copy_name, false);
}

int dbHclose(DBHFILE* file) {
  DBCCODE* code = file->code;
  // A zeroed record that was never opened holds no descriptor (its 0 is not
  // standard input).
  if (!code) return 0;
  if (file->handle != -1) {
    held::end(file);
    int slot = exclusive_slot(file->handle);
    if (slot >= 0 && g_exclusive[slot].fd == file->handle) exclusive_forget(slot);
    ::close(file->handle);
    if (file->is_temp) ::unlink(file->name);
    if (file->owns_name) dbUfree(code->config, file->name);
    std::memset(file, 0, sizeof *file);
    file->handle = -1;
    // The context stays, so a later call on the closed file reports through it.
    file->code = code;
  }
  return in_error(code) ? -1 : 0;
}

namespace {

// A read from the mapping of a file held alone: the bytes read, -1 when it
// must go to the system, -2 on a reported failure.
long read_kept(DBHFILE* file, long pos, void* buf, unsigned len) {
  if (kept_ends(file) != 0) return -2;
  // Only the table's own file is mapped: index files keep the pages they
  // use themselves, and a mapping of them would only add to what is resident.
  return alone(file) ? held::read_mapped(file, pos, buf, len) : -1;
}

}  // namespace

void dbHmove(DBHFILE* to, DBHFILE* from) {
  *to = *from;
  for (int i = 0; i < g_exclusive_count; ++i)
    if (g_exclusive[i].holder == from) g_exclusive[i].holder = to;
  DBCCODE* code = from->code;
  std::memset(from, 0, sizeof *from);
  from->handle = -1;
  from->code = code;
}

int dbHread(DBHFILE* file, long pos, void* buf, unsigned len) {
  if (in_error(file->code)) return -1;
  if (pos < 0) dbUsevere(file->code->config, e_parm, "dbHread() with negative position", nullptr);
  long kept = read_kept(file, pos, buf, len);
  if (kept == -2) return -1;
  if (kept == static_cast<long>(len)) return 0;
  if (dbHtransfer(file->handle, pos, buf, len, false) != static_cast<long>(len))
    return dbUerror(file->code, e_read, "File Name:", file->name, nullptr);
  return 0;
}

unsigned dbHread_part(DBHFILE* file, long pos, void* buf, unsigned len) {
  if (in_error(file->code)) return 0;
  if (pos < 0) dbUsevere(file->code->config, e_parm, "dbHread() with negative position", nullptr);
  long kept = read_kept(file, pos, buf, len);
  if (kept == -2) return 0;
  if (kept >= 0) return static_cast<unsigned>(kept);
  long n = dbHtransfer(file->handle, pos, buf, len, false);
  if (n < 0) {
    dbUerror(file->code, e_read, "File Name:", file->name, nullptr);
    return 0;
  }
  return static_cast<unsigned>(n);
}

int dbHwrite(DBHFILE* file, long pos, const void* buf, unsigned len) {
  if (in_error(file->code)) return -1;
  if (pos < 0) dbUsevere(file->code->config, e_parm, "dbHwrite()", nullptr);
  if (kept_ends(file) != 0) return -1;
  if (alone(file)) {
    int rc;
    if (held::gather(file, pos, buf, len, &rc)) return 0;
    if (rc) return -1;
  }
  if (dbHtransfer(file->handle, pos, const_cast<void*>(buf), len, true) != static_cast<long>(len))
    return dbHwrite_failed(file);
  held::note_length(file, pos + static_cast<long>(len), false);
  return 0;
}

long dbHlength(DBHFILE* file) {
  if (in_error(file->code)) return -1;
  if (kept_ends(file) != 0) return -1;
  if (held_alone(file)) {
    long known = held::known_length(file);
    if (known >= 0) return known;
  }
  struct stat st;
  if (::fstat(file->handle, &st) != 0) return dbUerror(file->code, e_length, file->name, nullptr);
  return static_cast<long>(st.st_size);
}

int dbHlength_set(DBHFILE* file, long len) {
  if (in_error(file->code)) return -1;
  if (kept_ends(file) != 0 || held::write_gathered(file) != 0) return -1;
  int rc;
  do rc = ::ftruncate(file->handle, len);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) return dbUerror(file->code, e_length_set, "File Name:", file->name, nullptr);
  held::note_length(file, len, true);
  return 0;
}

void dbHprefetch(DBHFILE* file, long pos, unsigned len) {
  if (file->kept && alone(file)) held::prefetch(file, pos, len);
}

int dbHsync(DBHFILE* file) {
  if (in_error(file->code)) return -1;
  if (kept_ends(file) != 0 || held::write_gathered(file) != 0) return -1;
  if (::fsync(file->handle) == 0) return 0;
  return dbUerror(file->code, e_write, "File Name:", file->name, nullptr);
}

long dbHlock_wait_limit(long milliseconds) {
  long previous = static_cast<long>(g_lock_wait_limit.count());
  if (milliseconds > 0) g_lock_wait_limit = std::chrono::milliseconds(milliseconds);
  return previous;
}

int dbHlock(DBHFILE* file, long pos, long len) { return dbHlock_mode(file, pos, len, 1); }

int dbHlock_mode(DBHFILE* file, long pos, long len, int exclusive) {
  DBCCODE* code = file->code;
  if (in_error(code)) return -1;
  if (pos < 0 || len < 0) dbUsevere(code->config, e_parm, "Invalid lock position", nullptr);
  // A range of no bytes locks nothing (the system would read 0 as "to the end").
  if (len == 0) return 0;
  if (!held_alone(file)) take_skipped(file);
  else if (keep_range(file->skipped, &file->skipped_count, pos, len, exclusive)) return 0;
  std::chrono::steady_clock::time_point waited_since{};
  for (;;) {
    switch (lock_range(file->handle, exclusive ? F_WRLCK : F_RDLCK, pos, len)) {
      case LockTry::done:
        if (!keep_range(file->real, &file->real_count, pos, len, exclusive)) file->real_overflow = 1;
        return 0;
      case LockTry::failed:
        return dbUerror(code, e_lock, file->name, nullptr);
      case LockTry::held:
        break;
    }
    if (!code->lock_wait) return r_locked;
    // A wait has a bound: a lock another user (or another descriptor of
    // this process) never gives back is reported, not waited for forever.
    auto now = std::chrono::steady_clock::now();
    if (waited_since == std::chrono::steady_clock::time_point{}) waited_since = now;
    else if (now - waited_since >= g_lock_wait_limit)
      return dbUerror(code, e_lock, "File Name:", file->name, "Lock still held by another user", nullptr);
    // Keep the application responsive until the next attempt.
    auto next = now + kLockRetry;
    do {
      switch (dbHooks().pump()) {
        case PumpResult::destroy:
          return -1;
        case PumpResult::quit:
          return 1;
        case PumpResult::idle:
          break;
      }
      std::this_thread::sleep_for(kPumpPause);
    } while (std::chrono::steady_clock::now() < next);
  }
}

int dbHunlock(DBHFILE* file, long pos, long len) {
  DBCCODE* code = file->code;
  if (in_error(code)) return -1;
  if (pos < 0 || len < 0) dbUsevere(code->config, e_parm, "Invalid lock position", nullptr);
  if (len == 0) return 0;
  if (!held_alone(file)) take_skipped(file);
  bool was_skipped = drop_range(file->skipped, &file->skipped_count, pos, len);
  bool was_real = drop_range(file->real, &file->real_count, pos, len);
  if (was_skipped && !was_real && !file->real_overflow) return 0;
  // Unlocking a range another process holds leaves its lock alone: done.
  if (lock_range(file->handle, F_UNLCK, pos, len) == LockTry::failed)
    return dbUerror(code, e_unlock, file->name, nullptr);
  return 0;
}

int dbHheld_alone(const DBHFILE* file) { return held_alone(file) ? 1 : 0; }

uint32_t dbHalone_term(const DBHFILE* file) {
  if (alone(file)) return file->alone_term;
  return file->owner && alone(file->owner) ? file->owner->alone_term : 0;
}

int dbHshare_lock(DBHFILE* file, int exclusive) {
  DBCCODE* code = file->code;
  if (in_error(code)) return -1;
  if (!exclusive && write_back(file) != 0) return -1;
  switch (share_try(file->handle, exclusive ? LOCK_EX : LOCK_SH)) {
    case ShareTry::done:
      if (exclusive) {
        exclusive_remember(file);
      } else {
        exclusive_forget(exclusive_slot(file->handle));
        file->alone = 0;
        take_skipped(file);
      }
      return 0;
    case ShareTry::held:
      // A refused conversion may have given up the shared mode: take it
      // again, so the file stays open as it was.
      if (exclusive) share_try(file->handle, LOCK_SH);
      return r_locked;
    case ShareTry::failed:
      break;
  }
  return dbUerror(code, e_lock, file->name, nullptr);
}

int dbHtemp(DBHFILE* file, DBCCODE* code, char* name_out, int remove_on_close) {
  LocalTime now = dbHooks().local_time();
  long seconds = (now.hour * 60L + now.minute) * 60L + now.second;
  char local[16];
  char* name = name_out ? name_out : local;
  int saved = code->create_error;
  code->create_error = 0;
  int rc = r_no_create;
  // Each attempt takes the next number: a name already in use is never
  // opened, so two work files never share a file.
  for (int attempt = 0; attempt < 100 && rc == r_no_create; ++attempt) {
    std::memcpy(name, "TEMP", 4);
    dbUltoa((seconds + attempt) % 10000, name + 4, -4);
    std::memcpy(name + 8, ".TMP", 5);
    rc = create_named(file, code, name, name_out ? 0 : 1, true);
  }
  code->create_error = static_cast<int16_t>(saved);
  if (rc == r_no_create) return dbUerror(code, e_create, "Temporary Working File", nullptr);
  if (rc == 0 && remove_on_close) file->is_temp = 1;
  return rc;
}

}  // namespace zephol::engine
