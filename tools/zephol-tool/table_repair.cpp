// check --repair TABLE: a table whose header claims more records than the
// file holds, or whose last record was cut short, is set right: the count
// becomes the records the file holds, a partial record is cut off and the
// end-of-file mark written after the last whole one. The table is first
// copied to NAME.RBK (in the letter case of NAME), so nothing is lost.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/bytes.h"
#include "engine/core/rewrite.h"
#include "tools/zephol-tool/tool.h"

namespace zephol::tool {

namespace {

constexpr unsigned char kFileEnd = 0x1A;

int fail(const char* path, const std::string& what) {
  std::fprintf(stderr, "zephol-tool: %s: %s\n", path, what.c_str());
  return kExitFailure;
}

// `path` copied to `backup` (a new file), synced: true, or false with errno.
bool copy_to(int fd, off_t size, const std::string& backup) {
  int out = ::open(backup.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out < 0) return false;
  std::vector<char> buf(1 << 16);
  bool ok = true;
  for (off_t at = 0; ok && at < size;) {
    ssize_t n = ::pread(fd, buf.data(), buf.size(), at);
    ok = n > 0 && ::write(out, buf.data(), static_cast<size_t>(n)) == n;
    at += n > 0 ? n : 0;
  }
  ok = ok && ::fsync(out) == 0;
  int saved = errno;
  ::close(out);
  if (!ok) ::unlink(backup.c_str());
  errno = saved;
  return ok;
}

}  // namespace

int repair_table(const char* path) {
  int fd = ::open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) return fail(path, std::strerror(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  // Other programs keep a table they use open: it is set right only when
  // nobody has it.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return fail(path, "the table is in use by another program; nothing was changed");
  struct stat st;
  unsigned char h[32];
  if (::fstat(fd, &st) != 0 || ::pread(fd, h, sizeof h, 0) != static_cast<ssize_t>(sizeof h))
    return fail(path, "the table's header cannot be read; nothing was changed");
  const long claimed = static_cast<long>(engine::dbBget32le(h + 4));
  const long header = engine::dbBget16le(h + 8), length = engine::dbBget16le(h + 10);
  if (header < 33 || length < 1 || st.st_size < header)
    return fail(path, "the header does not describe a table (header or record length); nothing was changed");
  const long bytes = static_cast<long>(st.st_size) - header;
  long held = bytes / length;
  long partial = bytes % length;
  unsigned char last = 0;
  if (partial == 1 && ::pread(fd, &last, 1, st.st_size - 1) == 1 && last == kFileEnd) partial = 0;
  if (claimed <= held && partial == 0) {
    std::printf("%s: sound: the file holds the header's %ld records\n", path, claimed);
    return kExitOk;
  }
  // Records beyond a smaller count are another writer's append in progress
  // or records nobody counted: the count is raised only as far as claimed.
  const long count = claimed < held ? claimed : held;
  std::string backup(std::strlen(path) + 8, '\0');
  engine::dbRderived_name(backup.data(), static_cast<int>(backup.size()), path, "RBK");
  backup.resize(std::strlen(backup.c_str()));
  if (!copy_to(fd, st.st_size, backup))
    return fail(path, "cannot keep a copy in " + backup + " (" + std::strerror(errno) + "); nothing was changed");
  unsigned char put[4];
  engine::dbBput32le(put, static_cast<uint32_t>(count));
  const off_t end = static_cast<off_t>(header + held * length);
  if (::pwrite(fd, put, 4, 4) != 4 || ::ftruncate(fd, end) != 0 || ::pwrite(fd, &kFileEnd, 1, end) != 1 ||
      ::fsync(fd) != 0)
    return fail(path, std::string("cannot be set right (") + std::strerror(errno) + "); its copy is " + backup);
  std::printf("%s: the header's count set to %ld (it claimed %ld)", path, count, claimed);
  if (partial) std::printf(", a partial record of %ld bytes cut off", partial);
  std::printf("; the table as it was is in %s\n", backup.c_str());
  return kExitOk;
}

}  // namespace zephol::tool
