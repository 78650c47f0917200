// Replacing a small file whole (file_replace.h).
#include "engine/core/file_replace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace zephol::engine {

std::string dbHdirectory_of(const char* path) {
  std::string dir(path);
  size_t slash = dir.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : dir.substr(0, slash);
}

int dbHsync_directory(DBCCODE* code, const char* path) {
  std::string dir = dbHdirectory_of(path);
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return dbUerror(code, e_open, "File Name:", dir.c_str(), nullptr);
  int rc = ::fsync(fd);
  ::close(fd);
  return rc == 0 ? 0 : dbUerror(code, e_write, "File Name:", dir.c_str(), nullptr);
}

int dbHreplace_whole(DBCCODE* code, const char* path, const void* bytes, unsigned length) {
  std::string temp = std::string(path) + ".XXXXXX";
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return dbUerror(code, e_create, "File Name:", temp.c_str(), nullptr);
  const char* at = static_cast<const char*>(bytes);
  unsigned left = length;
  bool ok = true;
  while (ok && left > 0) {
    ssize_t n = ::write(fd, at, left);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) at += n, left -= static_cast<unsigned>(n);
  }
  ok = ok && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok) {
    ::unlink(temp.c_str());
    return dbUerror(code, e_write, "File Name:", path, nullptr);
  }
  if (::rename(temp.c_str(), path) != 0) {
    ::unlink(temp.c_str());
    return dbUerror(code, e_rename, "File Name:", temp.c_str(), path, nullptr);
  }
  return dbHsync_directory(code, path);
}

}  // namespace zephol::engine
