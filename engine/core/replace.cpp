// Replacing a whole file by a new one written beside it (replace.h).
#include "engine/core/replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include "engine/core/file_replace.h"

namespace zephol::engine {

namespace {

constexpr char kTempSuffix[] = ".XXXXXX";
constexpr size_t kTempLetters = 6;
constexpr int kTempAttempts = 8;

bool same_inode(int fd, const char* name) {
  struct stat a{}, b{};
  return ::fstat(fd, &a) == 0 && ::lstat(name, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool is_temp_name(const char* entry, const std::string& base) {
  size_t n = std::strlen(entry);
  if (n != base.size() + 1 + kTempLetters || std::strncmp(entry, base.c_str(), base.size()) != 0 || entry[base.size()] != '.')
    return false;
  for (size_t i = base.size() + 1; i < n; ++i)
    if (!std::isalnum(static_cast<unsigned char>(entry[i]))) return false;
  return true;
}

// Removes the files of `dir` that `matches` names and no process holds.
template <typename Matches>
void sweep(const std::string& dir, Matches matches) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  while (const dirent* e = ::readdir(d)) {
    if (!matches(e->d_name)) continue;
    std::string name = dir + "/" + e->d_name;
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat st{};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && same_inode(fd, name.c_str()))
      ::unlink(name.c_str());
    ::close(fd);
  }
  ::closedir(d);
}

// The old file's bytes into the new one: 0 or -1 (reported).
int copy_bytes(DBHFILE* from, DBHFILE* to) {
  struct stat st{};
  if (::fstat(from->handle, &st) != 0) return dbUerror(from->code, e_read, "File Name:", from->name, nullptr);
  std::vector<char> buffer(1 << 20);
  for (off_t pos = 0; pos < st.st_size;) {
    ssize_t n = ::pread(from->handle, buffer.data(), buffer.size(), pos);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return dbUerror(from->code, e_read, "File Name:", from->name, nullptr);
    if (dbHwrite(to, static_cast<long>(pos), buffer.data(), static_cast<unsigned>(n)) != 0) return -1;
    pos += n;
  }
  return 0;
}

// The ranges `from` has locked, locked on `to` as well.
int lock_like(const DBHFILE* from, DBHFILE* to) {
  for (int i = 0; i < from->real_count; ++i)
    if (dbHlock_mode(to, from->real[i].pos, from->real[i].len, from->real[i].exclusive) != 0) return -1;
  for (int i = 0; i < from->skipped_count; ++i)
    if (dbHlock_mode(to, from->skipped[i].pos, from->skipped[i].len, from->skipped[i].exclusive) != 0) return -1;
  return 0;
}

}  // namespace

void dbHtemp_discard(DBHFILE* file) {
  if (file->handle < 0) return;
  std::string name(file->name);
  int16_t error = file->code->error_code;
  dbHclose(file);
  ::unlink(name.c_str());
  file->code->error_code = error;
}

int dbHtemp_beside(DBCCODE* code, const std::string& base, mode_t mode, DBHFILE* file) {
  for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
    std::string name = base + kTempSuffix;
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return dbUerror(code, e_create, "File Name:", name.c_str(), nullptr);
    // Held from the start, so that another process's sweep leaves it alone;
    // one that came between the creation and the lock took it away.
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0 || !same_inode(fd, name.c_str())) {
      ::close(fd);
      continue;
    }
    ::fchmod(fd, mode);
    return dbHopen(file, code, name.c_str(), 1, fd);
  }
  std::string name = base + kTempSuffix;
  return dbUerror(code, e_create, "File Name:", name.c_str(), nullptr);
}

void dbHtemp_sweep(const char* path) {
  if (!path || !*path) return;
  std::string full(path);
  size_t slash = full.rfind('/');
  std::string base = slash == std::string::npos ? full : full.substr(slash + 1);
  sweep(dbHdirectory_of(path), [&](const char* entry) { return is_temp_name(entry, base); });
}

void dbHtemp_sweep_indexes(const char* path) {
  if (!path || !*path) return;
  sweep(dbHdirectory_of(path), [](const char* entry) {
    size_t n = std::strlen(entry);
    if (n < 5 + 1 + kTempLetters) return false;
    std::string base(entry, n - 1 - kTempLetters);
    const char* ext = base.c_str() + base.size() - 4;
    return (strcasecmp(ext, ".NTX") == 0 || strcasecmp(ext, ".CDX") == 0 || strcmp(ext, ".ZIN") == 0) &&
           is_temp_name(entry, base);
  });
}

int dbHreplace_start(DBHFILE* file, DBHREPLACE* replace, int copy) {
  DBCCODE* code = file->code;
  replace->active = 0;
  replace->placed = 0;
  replace->old = DBHFILE{};
  replace->old.handle = -1;
  if (code->error_code < 0) return -1;
  int rc = dbHshare_lock(file, 1);
  if (rc != 0) return rc;
  struct stat st{};
  mode_t mode = ::fstat(file->handle, &st) == 0 ? (st.st_mode & 07777) : 0644;
  DBHFILE fresh{};
  fresh.handle = -1;
  rc = dbHtemp_beside(code, file->name, mode, &fresh);
  if (rc == 0) {
    fresh.owner = file->owner;
    rc = lock_like(file, &fresh);
  }
  if (rc == 0 && copy) rc = copy_bytes(file, &fresh);
  // A rewrite starts at the old file's length (without blocks): writes
  // inside a file's length cost far less than writes that extend it, and
  // the rewrite sets the length it needs at its end.
  if (rc == 0 && !copy && st.st_size > 0) rc = dbHlength_set(&fresh, static_cast<long>(st.st_size));
  if (rc != 0) {
    dbHtemp_discard(&fresh);
    dbHshare_lock(file, 0);
    return -1;
  }
  dbHmove(&replace->old, file);
  dbHmove(file, &fresh);
  replace->active = 1;
  return 0;
}

int dbHreplace_finish(DBHFILE* file, DBHREPLACE* replace, int ok) {
  if (!replace->active) return 0;
  replace->active = 0;
  DBCCODE* code = file->code;
  DBHFILE* old = &replace->old;
  int rc = ok && code->error_code >= 0 ? dbHsync(file) : -1;
  if (rc == 0 && ::rename(file->name, old->name) != 0)
    rc = dbUerror(code, e_rename, "File Name:", file->name, old->name, nullptr);
  if (rc != 0) {
    dbHtemp_discard(file);
    dbHmove(file, old);
    int16_t error = code->error_code;
    code->error_code = 0;
    dbHshare_lock(file, 0);
    code->error_code = error;
    return -1;
  }
  // The new file has the old one's name now; the old file goes.
  replace->placed = 1;
  char* temp_name = file->name;
  uint8_t temp_owned = file->owns_name;
  file->name = old->name;
  file->owns_name = old->owns_name;
  old->name = temp_name;
  old->owns_name = temp_owned;
  dbHclose(old);
  return dbHsync_directory(code, file->name);
}

}  // namespace zephol::engine
