// The DBF layout: decoding and checking a table's header and field
// descriptors from bytes already read. No I/O here: the engine's table open
// and the application's record layer both read the bytes themselves and
// decode them with these rules, so the two never disagree on a width, a
// type or the record count.
//
// File header (integers little-endian):
//   0    1   version: 0x03 without memo, 0x83 with a DBT memo, 0xF5 (or 0x30)
//            with an FPT memo
//   1    3   date of last update: year - 1900, month, day
//   4    4   number of records, unsigned
//   8    2   header length = 32 * fields + 33 (+1 for the 0x00 some writers add)
//   10   2   record length = 1 + sum of the field lengths
//   12   16  zero
//   28   1   1 when the table has a production (structural) CDX index
//   29   3   zero
//   32   32  one descriptor per field; 0x0D ends the descriptors
//   hdr  ... records: record n at header length + (n - 1) * record length
//   end  1   0x1A after the last record
//
// Field descriptor (32 bytes):
//   0    11  name, upper case, NUL-padded, at most 10 characters
//   11   1   type letter: C, N, F, L, D or M (any case; unknown letters are
//            read like C)
//   16   1   length (N, F, L, D, M); low byte of the length otherwise
//   17   1   decimals (N, F); high byte of the length otherwise
//
// Record: byte 0 is the deletion flag (' ' active, '*' deleted), then the
// fields in descriptor order with no separators.
#pragma once

#include <cstdint>

namespace zephol::engine {

inline constexpr int kDbfHeaderSize = 32;
inline constexpr int kDbfDescriptorSize = 32;
inline constexpr uint8_t kDbfDescriptorEnd = 0x0D;  // ends the field descriptors
inline constexpr uint8_t kDbfFileEnd = 0x1A;        // follows the last record
inline constexpr int kDbfFieldNameMax = 10;         // characters of a field name

// The first 32 bytes of a table, decoded.
struct DBDHEAD {
  uint8_t version;           // byte 0
  uint8_t update[3];         // bytes 1-3: year - 1900, month, day
  uint32_t record_count;     // bytes 4-7 as stored (see dbDrecords for the count used)
  uint16_t header_length;    // bytes 8-9
  uint16_t record_length;    // bytes 10-11
  uint8_t production_index;  // byte 28: 1 when a production CDX belongs to the table
};

// Decodes `size` bytes of a header; false when fewer than 32 are given.
bool dbDhead_decode(const uint8_t* bytes, long size, DBDHEAD* out);

// One field descriptor, decoded.
struct DBDFIELDDESC {
  char name[kDbfFieldNameMax + 1];  // NUL-terminated
  int type;                         // the type letter, upper case
  int length;                       // bytes in the record
  int decimals;                     // N and F fields; 0 otherwise
  long offset;                      // position in the record (byte 0 is the deletion flag)
};

// The facts of a whole descriptor area, checked before anything is built.
struct DBDSHAPE {
  int field_count;     // descriptors before the 0x0D (or all whole ones)
  int memo_count;      // M fields among them
  long record_length;  // 1 + sum of the field lengths
};

// Type letter upper-cased; N and F are both decimal text ("numeric").
int dbDdesc_type(const uint8_t* descriptor);
bool dbDtype_numeric(int type);
// Bytes a field takes: byte 16 for N, F, L, D and M; bytes 16-17 as one
// 16-bit length for every other type.
int dbDdesc_length(const uint8_t* descriptor);
int dbDdesc_decimals(const uint8_t* descriptor);

// Checks the descriptor bytes (the `len` bytes after the 32-byte header):
// 32-byte units until one begins with 0x0D or the bytes end. A unit cut
// short without 0x0D, no field at all, or a record length other than the
// header's gives false (the file is no data file).
bool dbDshape(const uint8_t* descriptors, long len, uint16_t header_record_length, DBDSHAPE* out);
// Decodes descriptor `i` of an area dbDshape accepted; `offset` is the sum
// of the lengths before it plus 1.
void dbDdesc_decode(const uint8_t* descriptors, int i, long offset, DBDFIELDDESC* out);

// File position of record `recno` (1-based).
inline long long dbDrecord_position(const DBDHEAD& head, long long recno) {
  return head.header_length + (recno - 1) * static_cast<long long>(head.record_length);
}
// The number of records: the whole records the file holds after the header
// (a trailing 0x1A or a record cut short does not count). Every reader takes
// the count this way, so a record another program has written is seen even
// before that program raises the header's count.
long dbDrecords(long long file_length, uint16_t header_length, long record_length);

}  // namespace zephol::engine
