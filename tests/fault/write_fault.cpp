// A preloaded library that counts the calls by which a process changes
// regular files, and fails or kills the process at a chosen one. Tests run
// zephol-tool under it to see what a crash, an I/O error or a full disk at
// each step of a verb leaves on disk.
//
//   ZEPHOL_FAULT_AT=N       the N-th counted call (1-based) is the faulty one;
//                           unset or 0: only count
//   ZEPHOL_FAULT=kill       SIGKILL before the call is made (the default)
//               eio         the call fails with EIO
//               enospc      the call fails with ENOSPC
//               enospc-on   this call and every later write fails with ENOSPC
//                           (as on a full disk, bytes a file already has can
//                           still be overwritten, and a file cut shorter)
//               eio-read    reads are counted instead, and the N-th fails
//                           with EIO
//   ZEPHOL_FAULT_COUNT=F    F is rewritten after each counted call with the
//                           number counted so far
//
// Counted: write, pwrite, writev, pwritev, ftruncate, fsync, fdatasync on a
// regular file; rename, renameat, unlink, unlinkat (with eio-read: read,
// pread, readv on a regular file). Output to terminals, pipes and sockets
// is not counted, so the verb's messages still get out.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

enum class Fault { kill, eio, enospc, enospc_on, eio_read };

struct State {
  long at = 0;
  Fault fault = Fault::kill;
  const char* count_path = nullptr;
  long counted = 0;
  bool full = false;  // enospc-on reached: the disk stays full
};

State& state() {
  static State s = [] {
    State st;
    if (const char* at = getenv("ZEPHOL_FAULT_AT")) st.at = atol(at);
    if (const char* f = getenv("ZEPHOL_FAULT")) {
      if (strcmp(f, "eio") == 0) st.fault = Fault::eio;
      else if (strcmp(f, "enospc") == 0) st.fault = Fault::enospc;
      else if (strcmp(f, "enospc-on") == 0) st.fault = Fault::enospc_on;
      else if (strcmp(f, "eio-read") == 0) st.fault = Fault::eio_read;
    }
    st.count_path = getenv("ZEPHOL_FAULT_COUNT");
    return st;
  }();
  return s;
}

template <typename F>
F real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

void write_count(long n) {
  const char* path = state().count_path;
  if (!path) return;
  static auto real_open = real<int (*)(const char*, int, ...)>("open");
  static auto real_write = real<ssize_t (*)(int, const void*, size_t)>("write");
  static auto real_close = real<int (*)(int)>("close");
  int fd = real_open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  char text[32];
  int len = snprintf(text, sizeof text, "%ld\n", n);
  if (real_write(fd, text, static_cast<size_t>(len)) < 0) { /* a count that cannot be kept is left out */ }
  real_close(fd);
}

bool regular(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// Counts one call; true when it must fail (errno set), never returns when
// the process is to be killed.
bool fails_here(bool is_write) {
  State& s = state();
  if (s.full && is_write) {
    errno = ENOSPC;
    return true;
  }
  long n = ++s.counted;
  write_count(n);
  if (s.at <= 0 || n != s.at) return false;
  switch (s.fault) {
    case Fault::eio_read:
      errno = EIO;
      return true;
    case Fault::kill:
      raise(SIGKILL);
      return false;
    case Fault::eio:
      errno = EIO;
      return true;
    case Fault::enospc_on:
      s.full = true;
      [[fallthrough]];
    case Fault::enospc:
      errno = ENOSPC;
      return true;
  }
  return false;
}

bool counting_reads() { return state().fault == Fault::eio_read; }

// Changes of files are counted unless reads are.
bool fails_on_fd(int fd, bool is_write) { return !counting_reads() && regular(fd) && fails_here(is_write); }

bool read_fails(int fd) { return counting_reads() && regular(fd) && fails_here(false); }

// Writing within a file's bytes, or cutting it shorter, needs no room: on
// a full disk that still works. `end` is where the call would leave the
// file's last byte, -1 when unknown.
bool needs_no_room(int fd, off_t end) {
  struct stat st;
  return state().full && end >= 0 && fstat(fd, &st) == 0 && end <= st.st_size;
}

off_t end_at(int fd, size_t n) {
  off_t at = lseek(fd, 0, SEEK_CUR);
  return at < 0 ? -1 : at + static_cast<off_t>(n);
}

size_t total(const struct iovec* iov, int count) {
  size_t n = 0;
  for (int i = 0; i < count; ++i) n += iov[i].iov_len;
  return n;
}

}  // namespace

extern "C" {

ssize_t read(int fd, void* buf, size_t n) {
  static auto next = real<ssize_t (*)(int, void*, size_t)>("read");
  if (read_fails(fd)) return -1;
  return next(fd, buf, n);
}

ssize_t pread(int fd, void* buf, size_t n, off_t pos) {
  static auto next = real<ssize_t (*)(int, void*, size_t, off_t)>("pread");
  if (read_fails(fd)) return -1;
  return next(fd, buf, n, pos);
}

ssize_t pread64(int fd, void* buf, size_t n, off_t pos) {
  static auto next = real<ssize_t (*)(int, void*, size_t, off_t)>("pread64");
  if (read_fails(fd)) return -1;
  return next(fd, buf, n, pos);
}

ssize_t readv(int fd, const struct iovec* iov, int count) {
  static auto next = real<ssize_t (*)(int, const struct iovec*, int)>("readv");
  if (read_fails(fd)) return -1;
  return next(fd, iov, count);
}

ssize_t write(int fd, const void* buf, size_t n) {
  static auto next = real<ssize_t (*)(int, const void*, size_t)>("write");
  if (!needs_no_room(fd, end_at(fd, n)) && fails_on_fd(fd, true)) return -1;
  return next(fd, buf, n);
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t pos) {
  static auto next = real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  if (!needs_no_room(fd, pos + static_cast<off_t>(n)) && fails_on_fd(fd, true)) return -1;
  return next(fd, buf, n, pos);
}

ssize_t pwrite64(int fd, const void* buf, size_t n, off_t pos) {
  static auto next = real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64");
  if (!needs_no_room(fd, pos + static_cast<off_t>(n)) && fails_on_fd(fd, true)) return -1;
  return next(fd, buf, n, pos);
}

ssize_t writev(int fd, const struct iovec* iov, int count) {
  static auto next = real<ssize_t (*)(int, const struct iovec*, int)>("writev");
  if (!needs_no_room(fd, end_at(fd, total(iov, count))) && fails_on_fd(fd, true)) return -1;
  return next(fd, iov, count);
}

ssize_t pwritev(int fd, const struct iovec* iov, int count, off_t pos) {
  static auto next = real<ssize_t (*)(int, const struct iovec*, int, off_t)>("pwritev");
  if (!needs_no_room(fd, pos + static_cast<off_t>(total(iov, count))) && fails_on_fd(fd, true)) return -1;
  return next(fd, iov, count, pos);
}

int ftruncate(int fd, off_t len) {
  static auto next = real<int (*)(int, off_t)>("ftruncate");
  if (!needs_no_room(fd, len) && fails_on_fd(fd, true)) return -1;
  return next(fd, len);
}

int ftruncate64(int fd, off_t len) {
  static auto next = real<int (*)(int, off_t)>("ftruncate64");
  if (!needs_no_room(fd, len) && fails_on_fd(fd, true)) return -1;
  return next(fd, len);
}

int fsync(int fd) {
  static auto next = real<int (*)(int)>("fsync");
  if (fails_on_fd(fd, false)) return -1;
  return next(fd);
}

int fdatasync(int fd) {
  static auto next = real<int (*)(int)>("fdatasync");
  if (fails_on_fd(fd, false)) return -1;
  return next(fd);
}

int rename(const char* from, const char* to) {
  static auto next = real<int (*)(const char*, const char*)>("rename");
  if (!counting_reads() && fails_here(false)) return -1;
  return next(from, to);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  static auto next = real<int (*)(int, const char*, int, const char*)>("renameat");
  if (!counting_reads() && fails_here(false)) return -1;
  return next(from_dir, from, to_dir, to);
}

int unlink(const char* path) {
  static auto next = real<int (*)(const char*)>("unlink");
  if (!counting_reads() && fails_here(false)) return -1;
  return next(path);
}

int unlinkat(int dir, const char* path, int flags) {
  static auto next = real<int (*)(int, const char*, int)>("unlinkat");
  if (!counting_reads() && fails_here(false)) return -1;
  return next(dir, path, flags);
}

}  // extern "C"
