// The application's file object over a POSIX descriptor.
//
// A CFile either opens a file by name (and then owns and closes its
// descriptor) or is attached to a descriptor that belongs to someone else
// (a work area's table or index file), which it never closes. Reads and
// writes go through the descriptor's own position, as the record layer
// always seeks before it reads or writes.
//
// Sharing modes, as the other programs sharing the files take them: a
// file opened deny-none (or compatibility) holds flock(LOCK_SH) while open,
// an exclusive or deny open flock(LOCK_EX); both are taken without waiting,
// and a file another program holds in a conflicting mode does not open
// (error EWOULDBLOCK). Records are coordinated through the engine's
// byte-range locks.
#pragma once

#include <QString>

namespace zephol::app {

class CFile {
 public:
  enum OpenFlags : unsigned {
    modeRead = 0x0000,
    modeWrite = 0x0001,
    modeReadWrite = 0x0002,
    shareCompat = 0x0000,
    shareExclusive = 0x0010,
    shareDenyWrite = 0x0020,
    shareDenyRead = 0x0030,
    shareDenyNone = 0x0040,
    modeNoInherit = 0x0080,
    modeCreate = 0x1000,     // create, or truncate an existing file
    modeNoTruncate = 0x2000, // with modeCreate: keep an existing file as it is
  };
  enum SeekPosition { begin, current, end };

  CFile() = default;
  // Attaches to a descriptor that stays the caller's.
  explicit CFile(int handle) : handle_(handle) {}
  ~CFile();
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;

  // Opens `name`; on failure returns false and leaves errno's value in
  // `error` (when given). The descriptor is then owned by this object.
  bool Open(const QString& name, unsigned flags, int* error = nullptr);
  // Attaches to another descriptor without owning it (closing an owned one first).
  void Attach(int handle);
  // Gives up the descriptor without closing it and returns it.
  int Detach();
  // Closes an owned descriptor; an attached one is only forgotten.
  void Close();

  // New position from the start, or -1 when the seek failed.
  long long Seek(long long offset, SeekPosition from);
  long long SeekToBegin() { return Seek(0, begin); }
  long long GetPosition() const;
  // Bytes read (fewer at the end of the file, 0 on error).
  unsigned Read(void* buffer, unsigned count);
  // True when all `count` bytes were written.
  bool Write(const void* buffer, unsigned count);
  // Length of the file, or -1 when unknown.
  long long GetLength() const;
  bool SetLength(long long length);

  int handle() const { return handle_; }
  bool is_open() const { return handle_ >= 0; }
  bool owns_handle() const { return owned_; }

  // The system's words for an errno value.
  static QString ErrorText(int error);

 private:
  // flock of the open's sharing flags on `fd`: false (errno set) when
  // another program holds the file in a conflicting mode.
  static bool TakeShareMode(int fd, unsigned flags);
  int handle_ = -1;     // the descriptor, -1 when none
  bool owned_ = false;  // closed by this object
};

}  // namespace zephol::app
