// The DBF layout: decoding and checking a table's header and field
// descriptors from bytes already read. No I/O here: the engine's table open
// and the application's record layer both read the bytes themselves and
// decode them with these rules, so the two never disagree on a width, a
// type or the record count.
//
// File header (integers little-endian):
//   0    1   version; it names the dialect (see dbDformat):
//              0x03 0x83                dBASE III (0x83: DBT memo)
//              0x43 0x63 0x8B 0xCB      dBASE IV (0x8B 0xCB: DBT memo)
//              0x04 0x8C                dBASE 7 (0x8C: DBT memo)
//              0xF5 0xFB                FoxBASE / FoxPro 2 (FPT memo)
//              0x30 0x31 0x32           Visual FoxPro (FPT memo; 0x31 with
//                                       autoincrement, 0x32 with V/Q fields)
//   1    3   date of last update: year - 1900, month, day
//   4    4   number of records, unsigned
//   8    2   header length: where the records start
//   10   2   record length = 1 + sum of the field lengths
//   12   16  zero
//   28   1   flags: bit 0 a production index (MDX in dBASE IV/7, CDX in
//            FoxPro); Visual FoxPro bit 1 memo, bit 2 database container
//   29   1   code page
//   30   2   zero
//   dBASE 7 only: 32  32  language driver name, 64  4  zero
//   32   32  one descriptor per field (48 in dBASE 7, from byte 68); 0x0D
//            ends them (some writers put 0x0A or nothing: the header length
//            says where the records start)
//   Visual FoxPro: 263 bytes of database backlink after the 0x0D; dBASE 7:
//            the field properties block. Both are kept as they are.
//   hdr  ... records: record n at header length + (n - 1) * record length
//   end  1   0x1A after the last record
//
// Field descriptor (32 bytes):
//   0    11  name, NUL-padded, at most 10 characters (any case kept)
//   11   1   type letter (any case; unknown letters are read like C)
//   12   4   Visual FoxPro: the field's position in the record
//   16   1   length
//   17   1   decimals (N, F, and allowed on the binary types); on a C field
//            the high byte of its length when the record length agrees
//   18   1   Visual FoxPro flags: 0x01 system (_NullFlags), 0x02 nullable,
//            0x04 binary, 0x0C autoincrement
//   19   4   Visual FoxPro autoincrement: next value; 23  1  its step
// dBASE 7 field descriptor (48 bytes): 0 32 name (NUL-padded, read whole:
//   up to 32 characters, spaces and lower case among them), 32 type, 33 length,
//   34 decimals, 37 production index tag, 40 4 next autoincrement value.
//
// Record: byte 0 is the deletion flag ('*' deleted; ' ' or, from some
// writers, 0x00 active), then the fields in descriptor order with no
// separators.
#pragma once

#include <cstdint>
#include <string>

namespace zephol::engine {

inline constexpr int kDbfHeaderSize = 32;
inline constexpr int kDbfDescriptorSize = 32;
inline constexpr uint8_t kDbfDescriptorEnd = 0x0D;  // ends the field descriptors
inline constexpr uint8_t kDbfFileEnd = 0x1A;        // follows the last record
inline constexpr int kDbfFieldNameMax = 10;         // characters of a field name
inline constexpr int kDbfLongFieldNameMax = 32;     // dBASE 7: characters of its 32-byte name area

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

// The dialects a version byte names.
enum class DbfDialect : uint8_t { dbase3, dbase4, dbase7, foxbase, visual_foxpro };

// What the version byte says about the rest of the file.
struct DBDFORMAT {
  DbfDialect dialect;
  uint8_t descriptor_size;  // 32, or 48 in dBASE 7
  uint8_t descriptors_at;   // 32, or 68 in dBASE 7
  char memo_ext[4];         // "DBT" or "FPT"
};

// Why a header cannot be read: each its own message, with the byte that
// decided it (dbDrefusal_text).
enum class DbfRefusal : uint8_t {
  none,
  short_file,       // fewer bytes than the header needs
  dbase2,           // version 0x02: the dBASE II layout
  unknown_version,  // a version byte no dialect has
  header_length,    // bytes 8-9: no room for the descriptors
  descriptors,      // a descriptor cut short by the header length
  record_length,    // bytes 10-11 disagree with the fields by more than one
};
// The format of version byte `version`: none, or dbase2 / unknown_version
// for a byte no dialect Zephol reads has.
DbfRefusal dbDformat(uint8_t version, DBDFORMAT* out);
// The reason in words, with the deciding byte or value filled in
// (`value`: the version byte, the header or record length).
std::string dbDrefusal_text(DbfRefusal refusal, long value);
// The value that decided a refusal of header `head` (its version byte, its
// record length or its header length), for dbDrefusal_text.
long dbDrefusal_value(DbfRefusal refusal, const DBDHEAD& head);

// The warning for a header whose record length (bytes 10-11, `stated`)
// disagrees by one with the fields' (`fields`), which the records are read
// by; empty when the two agree.
std::string dbDrecord_length_warning(long stated, long fields);

// One field descriptor, decoded.
struct DBDFIELDDESC {
  char name[kDbfLongFieldNameMax + 1];  // NUL-terminated: at most 10 characters, dBASE 7 32
  int type;                         // the type letter, upper case
  int length;                       // bytes in the record
  int decimals;                     // N, F and the binary number types; 0 otherwise
  long offset;                      // position in the record (byte 0 is the deletion flag)
  uint8_t flags;                    // Visual FoxPro field flags (byte 18), else 0
};
inline constexpr uint8_t kDbfFieldNullable = 0x02;  // Visual FoxPro: has a null bit in _NullFlags

// The bits of _NullFlags a field owns; -1 for none.
struct DBDNULLBITS {
  int16_t null_bit;    // set: the field is null
  int16_t length_bit;  // V and Q: set, the value is shorter than the field (its last byte holds the length)
};
// The bits of the next field of a table of `dialect`, the fields taken in
// order with `*next` at 0 for the first: in Visual FoxPro a V or Q field
// first takes the bit that says its value is short, then a nullable field
// the bit that says it is null. A bit past the _NullFlags field's bytes
// belongs to no field (the caller, who knows that field, drops it).
DBDNULLBITS dbDnull_bits_next(DbfDialect dialect, int type, uint8_t flags, int* next);

// The facts of a whole header, checked before anything is built.
struct DBDSHAPE {
  int field_count;       // descriptors before the end mark (or all whole ones)
  int memo_count;        // M fields among them
  long record_length;    // 1 + sum of the field lengths (the header's may differ by one)
  DBDFORMAT format;      // from the version byte
  bool long_character;   // C fields take byte 17 as the high byte of their length
};

// What the first `n` bytes of a table say about its memo and index forms:
// 1 FoxPro (an FPT version, or byte 28's production CDX flag on a table
// that is not dBASE IV or 7, where that flag means an MDX), 0 Clipper (a
// DBT version), -1 nothing (the memo file beside it decides).
int dbDfoxpro_header(const uint8_t* head, long n);
// Whether byte 28 (`flags`) of a table of version `version` names a
// production CDX: bit 0, except in dBASE IV and 7, where it names an MDX.
bool dbDproduction_cdx(uint8_t version, uint8_t flags);

// Type letter upper-cased; N and F are both decimal text ("numeric").
bool dbDtype_numeric(int type);
// Whether Zephol reads fields of this type but cannot write them (every
// type other than C, N, F, D, L and M).
bool dbDtype_read_only(int type);

// Checks a whole header: the `size` bytes from the start of the file (at
// least its header length). Descriptors run until one begins with 0x0D,
// 0x0A or 0x00, or until less than one descriptor is left before the header
// length (a remnant must then begin with one of those bytes). No field at
// all is a table of deletion flags.
DbfRefusal dbDshape(const uint8_t* header, long size, const DBDHEAD& head, DBDSHAPE* out);
// Decodes descriptor `i` of a header dbDshape accepted; `offset` is the sum
// of the lengths before it plus 1.
void dbDdesc_decode(const uint8_t* header, const DBDSHAPE& shape, int i, long offset, DBDFIELDDESC* out);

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
