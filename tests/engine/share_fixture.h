// Helpers for tests with a second process: running code in a child, what a
// child sees of a file's locks (F_OFD_GETLK, F_GETLK, /proc/locks), and a
// child that holds a lock until told to let go.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace zephol::test {

// Runs `fn` in a child process; its result (0-255) is the exit status.
// -1 when the child could not run or ended otherwise.
inline int inChild(const std::function<int()>& fn) {
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) ::_exit(fn());
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// What a second process finds in the way of a lock of [start, start + len).
struct Probe {
  short ofd_type = F_UNLCK;  // F_OFD_GETLK: the conflicting lock's kind, F_UNLCK for none
  long ofd_start = 0;
  long ofd_len = 0;
  short posix_type = F_UNLCK;  // F_GETLK: the same seen through the traditional call
  pid_t posix_pid = 0;         // -1 for an open-file-description lock
};

// Asks from a child process whether a write lock of the range would
// conflict, and with what.
inline Probe probeLock(const std::string& path, long start, long len) {
  int pipefd[2];
  Probe out;
  if (::pipe(pipefd) != 0) return out;
  int status = inChild([&] {
    ::close(pipefd[0]);
    Probe p;
    int fd = ::open(path.c_str(), O_RDWR);
    struct flock fl = lockRange(F_WRLCK, start, len);
    if (fd < 0 || ::fcntl(fd, F_OFD_GETLK, &fl) != 0) return 1;
    p.ofd_type = fl.l_type;
    p.ofd_start = fl.l_start;
    p.ofd_len = fl.l_len;
    fl = lockRange(F_WRLCK, start, len);
    if (::fcntl(fd, F_GETLK, &fl) != 0) return 1;
    p.posix_type = fl.l_type;
    p.posix_pid = fl.l_pid;
    return ::write(pipefd[1], &p, sizeof p) == static_cast<ssize_t>(sizeof p) ? 0 : 1;
  });
  ::close(pipefd[1]);
  if (status == 0 && ::read(pipefd[0], &out, sizeof out) != static_cast<ssize_t>(sizeof out)) out = Probe{};
  ::close(pipefd[0]);
  EXPECT_EQ(status, 0) << "the probe of " << path << " did not run";
  return out;
}

// Lines of /proc/locks about the file, read by a child process, each as
// "KIND MODE START END" (e.g. "OFDLCK WRITE 1000000000 1000000000").
inline std::vector<std::string> procLocks(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  // The file as /proc/locks names it: MAJOR:MINOR:INODE, the device in hex
  // (every process on the machine shows there, with files of other devices).
  char id[64];
  std::snprintf(id, sizeof id, "%02x:%02x:%lu", major(st.st_dev), minor(st.st_dev), static_cast<unsigned long>(st.st_ino));
  std::string inode = id;
  int pipefd[2];
  if (::pipe(pipefd) != 0) return {};
  inChild([&] {
    ::close(pipefd[0]);
    // /proc/locks is read a page at a time, and the locks of other
    // processes coming and going between two pages can make a line of ours
    // slip past one reading. Ours stay put while we look, so the lines of
    // a few readings together are the file's locks.
    std::string all;
    std::set<std::string> seen;
    for (int reading = 0; reading < 4; ++reading) {
      std::ifstream in("/proc/locks");
      std::string line;
      while (std::getline(in, line)) {
        // id: KIND ADVISORY MODE PID MAJ:MIN:INODE START END
        char kind[16], advisory[16], mode[16], pid[16], file[64], first[32], last[32];
        if (std::sscanf(line.c_str(), "%*s %15s %15s %15s %15s %63s %31s %31s", kind, advisory, mode, pid, file, first,
                        last) != 7)
          continue;
        if (inode != file) continue;
        std::string entry = std::string(kind) + " " + mode + " " + first + " " + last;
        if (seen.insert(entry).second) all += entry + "\n";
      }
    }
    return ::write(pipefd[1], all.data(), all.size()) == static_cast<ssize_t>(all.size()) ? 0 : 1;
  });
  ::close(pipefd[1]);
  std::string all;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(pipefd[0], buf, sizeof buf)) > 0) all.append(buf, static_cast<size_t>(n));
  ::close(pipefd[0]);
  std::vector<std::string> lines;
  for (size_t at = 0; at < all.size();) {
    size_t end = all.find('\n', at);
    lines.push_back(all.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

inline bool hasLine(const std::vector<std::string>& lines, const std::string& line) {
  for (const auto& l : lines)
    if (l == line) return true;
  return false;
}

// A child process that holds a lock on a file of its own opening until the
// holder is released (or destroyed): a byte range (fcntl OFD lock) or the
// whole file (flock).
class LockHolder {
 public:
  enum Kind { range_shared, range_exclusive, flock_shared, flock_exclusive };
  LockHolder(const std::string& path, Kind kind, long start = 0, long len = 0) {
    int ready[2], go[2];
    if (::pipe(ready) != 0 || ::pipe(go) != 0) return;
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      int fd = ::open(path.c_str(), O_RDWR);
      bool ok = fd >= 0;
      if (ok && (kind == flock_shared || kind == flock_exclusive)) {
        ok = ::flock(fd, (kind == flock_shared ? LOCK_SH : LOCK_EX) | LOCK_NB) == 0;
      } else if (ok) {
        struct flock fl = lockRange(kind == range_shared ? F_RDLCK : F_WRLCK, start, len);
        ok = ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
      }
      char c = ok ? 1 : 0;
      if (::write(ready[1], &c, 1) != 1) ::_exit(1);
      ::read(go[0], &c, 1);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(go[0]);
    go_ = go[1];
    char c = 0;
    held_ = ::read(ready[0], &c, 1) == 1 && c == 1;
    ::close(ready[0]);
  }
  ~LockHolder() { release(); }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  bool held() const { return held_; }
  void release() {
    if (pid_ <= 0) return;
    char c = 0;
    if (::write(go_, &c, 1) != 1) {}
    ::close(go_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int go_ = -1;
  bool held_ = false;
};

}  // namespace zephol::test
