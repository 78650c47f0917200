// The parts of a DBF file the record layer reads and writes itself.
//
//   0    1   version
//   4    4   record count, unsigned
//   8    2   header length
//   10   2   record length
//   32   32  field descriptors, ended by one whose first byte is 0x0D:
//              0   11  name, NUL-terminated
//              11  1   type letter
//              16  1   width (N, F, D, L, M); low byte of the width otherwise
//              17  1   decimals (N, F); high byte of the width otherwise
//   hdr  ...  record n at header length + (n - 1) * record length; its byte 0
//             is the deletion mark, '*' deleted, ' ' not; the fields follow
//             from byte 1 in descriptor order.
//
// Every value read here is checked against the file before it is used: a
// damaged or shortened file gives blank text, never a read out of bounds.
#pragma once

#include <QByteArray>

#include <array>
#include <cstdint>
#include <vector>

namespace zephol::app {

class CFile;

inline constexpr int kDbfHeaderBytes = 32;
inline constexpr int kDescriptorBytes = 32;
// No table has more descriptors than this; a header claiming more is damaged.
inline constexpr int kMaxDescriptors = 2048;

struct DbfHeader {
  uint8_t version = 0;         // byte 0
  uint32_t record_count = 0;   // bytes 4-7
  uint16_t header_length = 0;  // bytes 8-9
  uint16_t record_length = 0;  // bytes 10-11
  bool complete = false;       // all 32 bytes could be read
};

// Seeks to the start and reads the first 32 bytes.
DbfHeader ReadDbfHeader(CFile& file);

struct RawDescriptor {
  std::array<uint8_t, kDescriptorBytes> bytes{};  // the descriptor as stored

  QByteArray name() const;                // bytes 0-10 up to the first NUL
  // The type letter, upper case.
  char type() const {
    const char t = static_cast<char>(bytes[11]);
    return t >= 'a' && t <= 'z' ? static_cast<char>(t - 'a' + 'A') : t;
  }
  int byte16() const { return bytes[16]; }
  int byte17() const { return bytes[17]; }
  int width16() const { return bytes[16] | (bytes[17] << 8); }
  // Bytes the field takes in the record: D 8, L 1, N and F byte 16, every
  // other type the 16-bit width.
  int stored_width() const;
};

using RawDescriptorList = std::vector<RawDescriptor>;

// The descriptors of the table open on `handle`, in order.
RawDescriptorList ReadFieldDescriptors(int handle);

// Byte offset of record `recno` (1-based) in the file.
inline long long RecordOffset(const DbfHeader& header, long long recno) {
  return header.header_length + (recno - 1) * static_cast<long long>(header.record_length);
}

// Reads record `recno` (1-based): record length bytes, blank-filled where
// the file ends early. Empty when the record is outside the header's count.
QByteArray ReadRecordBytes(int handle, const DbfHeader& header, long long recno);

}  // namespace zephol::app
