#include "app/data/lock_holder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

namespace zephol::app {
namespace {

QString ProcessText(long pid) {
  QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
  QString name;
  if (comm.open(QIODevice::ReadOnly)) name = QString::fromLocal8Bit(comm.readAll()).trimmed();
  return name.isEmpty() ? QStringLiteral("process %1").arg(pid) : QStringLiteral("process %1 (%2)").arg(pid).arg(name);
}

// True when the fdinfo text of a descriptor holds a lock over `pos`. Its
// lock lines read "lock:\t1: OFDLCK ADVISORY WRITE -1 08:01:1234 100 100".
bool FdInfoLocks(const QByteArray& info, long pos) {
  for (const QByteArray& line : info.split('\n')) {
    if (!line.startsWith("lock:")) continue;
    const QList<QByteArray> words = line.simplified().split(' ');
    if (words.size() < 2) continue;
    bool ok_start = false, ok_end = false;
    const long start = words[words.size() - 2].toLong(&ok_start);
    const QByteArray last = words.last();
    const long end = last == "EOF" ? -1 : last.toLong(&ok_end);
    if (ok_start && start <= pos && (last == "EOF" || (ok_end && pos <= end))) return true;
  }
  return false;
}

// Locks tied to a file description name no process: look for the process
// that has the file open with a lock over `pos` on that descriptor.
long FindOfdHolder(int fd, long pos) {
  struct stat own{};
  if (::fstat(fd, &own) != 0) return -1;
  const long self = static_cast<long>(::getpid());
  const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString& name : pids) {
    bool number = false;
    const long pid = name.toLong(&number);
    if (!number || pid == self) continue;
    const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString& entry : QDir(fds).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
      struct stat other{};
      if (::stat(QFile::encodeName(fds + QLatin1Char('/') + entry).constData(), &other) != 0) continue;
      if (other.st_dev != own.st_dev || other.st_ino != own.st_ino) continue;
      QFile info(QStringLiteral("/proc/%1/fdinfo/%2").arg(pid).arg(entry));
      if (info.open(QIODevice::ReadOnly) && FdInfoLocks(info.readAll(), pos)) return pid;
    }
  }
  return -1;
}

}  // namespace

QString LockHolderText(int fd, long pos) {
  struct flock fl{};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = pos;
  fl.l_len = 1;
  if (::fcntl(fd, F_OFD_GETLK, &fl) != 0 || fl.l_type == F_UNLCK) return {};
  long pid = fl.l_pid > 0 ? static_cast<long>(fl.l_pid) : FindOfdHolder(fd, pos);
  return pid > 0 ? ProcessText(pid) : QStringLiteral("another program");
}

}  // namespace zephol::app
