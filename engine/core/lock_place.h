// Where the byte-range locks lie. Other xBase programs share the files, and
// two programs exclude each other only when both lock the same bytes, so
// these are the places those programs use. A table locks by the scheme of
// the programs whose files it has (dbDlocks_choose in table.h): its memo
// form and production CDX flag, else its open indexes.
//
// Clipper scheme (DBF with NTX indexes and DBT memos):
//   header / append lock   1,000,000,000                      1 byte
//   record n               1,000,000,000 + n                  1 byte
//   file lock              from 1,000,000,001                 1,000,000,000 bytes
//   NTX file               1,000,000,000 of the index file    1 byte
// FoxPro scheme (CDX indexes, FPT memos), table with a production CDX (header byte 28):
//   header / append lock   0x7FFFFFFE                         1 byte
//   record n               0x7FFFFFFE - n                     1 byte
//   file lock              0x07FFFFFF bytes ending at 0x7FFFFFFD
// FoxPro scheme, table without one:
//   header / append lock   0x40000000                         1 byte
//   record n               0x40000000 + header length + (n - 1) * record length, 1 byte
//   file lock              from 0x40000001                    0x3FFFFFFD bytes
//   CDX file               0x7FFFFFFE of the index file       1 byte
// Memo files (DBT and FPT): byte 0, 1 byte.
//
// An index file's byte is locked shared while a tag is read and exclusive
// while keys change; a memo file's byte exclusive while blocks are allocated
// and written, shared while a text is read.
#pragma once

#include "engine/core/context.h"

namespace zephol::engine {

// The lock places of one open table.
struct DBDLOCKS {
  long header;       // header / append lock (1 byte)
  long record_base;  // record n lies at record_base + n * record_step
  long record_step;  // 1, -1, or the record length
  long file_pos;     // the file lock's first byte
  long file_length;  // and its length
};

// The places of a table locked by `scheme`; `production` is header byte 28.
DBDLOCKS dbDlock_places(Config scheme, int production, long header_length, long record_length);
// The byte of record `recno`; negative when no lock place can hold it.
long dbDlock_record_pos(const DBDLOCKS* locks, long recno);

// The byte an index file of the format (NTX: Clipper) is locked at (1 byte long).
long dbIlock_pos(Config format);
inline constexpr long kIndexLockLength = 1;

// The byte a memo file is locked at.
inline constexpr long kMemoLockPos = 0;
inline constexpr long kMemoLockLength = 1;

}  // namespace zephol::engine
