#include "app/platform/cfile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QFile>

namespace zephol::app {

CFile::~CFile() { Close(); }

bool CFile::TakeShareMode(int fd, unsigned flags) {
  unsigned share = flags & 0x70;
  bool exclusive = share == shareExclusive || share == shareDenyWrite || share == shareDenyRead;
  for (;;) {
    if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    // File systems without flock share nothing and refuse nothing.
    return errno == EINVAL || errno == ENOLCK || errno == EOPNOTSUPP;
  }
}

bool CFile::Open(const QString& name, unsigned flags, int* error) {
  Close();
  int oflags = O_CLOEXEC;
  switch (flags & 0x3) {
    case modeWrite: oflags |= O_WRONLY; break;
    case modeReadWrite: oflags |= O_RDWR; break;
    default: oflags |= O_RDONLY; break;
  }
  if (flags & modeCreate) {
    oflags |= O_CREAT;
    if (!(flags & modeNoTruncate)) oflags |= O_TRUNC;
  }
  const QByteArray path = QFile::encodeName(name);
  int fd;
  do {
    fd = ::open(path.constData(), oflags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) {
    // A directory opens read-only on Linux; it is never a file for us.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fd);
      fd = -1;
      errno = EISDIR;
    }
  }
  if (fd >= 0 && !TakeShareMode(fd, flags)) {
    int taken = errno;
    ::close(fd);
    fd = -1;
    errno = taken;
  }
  if (fd < 0) {
    if (error) *error = errno;
    return false;
  }
  handle_ = fd;
  owned_ = true;
  if (error) *error = 0;
  return true;
}

void CFile::Attach(int handle) {
  Close();
  handle_ = handle;
  owned_ = false;
}

int CFile::Detach() {
  int h = handle_;
  handle_ = -1;
  owned_ = false;
  return h;
}

void CFile::Close() {
  if (handle_ >= 0 && owned_) ::close(handle_);
  handle_ = -1;
  owned_ = false;
}

long long CFile::Seek(long long offset, SeekPosition from) {
  if (handle_ < 0) return -1;
  int whence = from == begin ? SEEK_SET : from == current ? SEEK_CUR : SEEK_END;
  off_t pos = ::lseek(handle_, static_cast<off_t>(offset), whence);
  return pos < 0 ? -1 : static_cast<long long>(pos);
}

long long CFile::GetPosition() const {
  if (handle_ < 0) return -1;
  off_t pos = ::lseek(handle_, 0, SEEK_CUR);
  return pos < 0 ? -1 : static_cast<long long>(pos);
}

unsigned CFile::Read(void* buffer, unsigned count) {
  if (handle_ < 0) return 0;
  auto* out = static_cast<char*>(buffer);
  unsigned done = 0;
  while (done < count) {
    ssize_t n = ::read(handle_, out + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<unsigned>(n);
  }
  return done;
}

bool CFile::Write(const void* buffer, unsigned count) {
  if (handle_ < 0) return false;
  auto* in = static_cast<const char*>(buffer);
  unsigned done = 0;
  while (done < count) {
    ssize_t n = ::write(handle_, in + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<unsigned>(n);
  }
  return true;
}

long long CFile::GetLength() const {
  if (handle_ < 0) return -1;
  struct stat st {};
  if (::fstat(handle_, &st) != 0) return -1;
  return static_cast<long long>(st.st_size);
}

bool CFile::SetLength(long long length) {
  return handle_ >= 0 && ::ftruncate(handle_, static_cast<off_t>(length)) == 0;
}

QString CFile::ErrorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

}  // namespace zephol::app
