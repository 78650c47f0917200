// Field values as text: every field type's bytes decoded in one place, for
// the tool's dump, the SQL extension and the application's browse.
//
// Binary field forms (integers little-endian unless said):
//   I  4  signed integer (dBASE 7: big-endian with the sign bit flipped)
//   +  4  dBASE 7 autoincrement: big-endian with the sign bit flipped
//   B  8  Visual FoxPro: IEEE double (in dBASE IV/7 a binary memo)
//   O  8  dBASE 7 double: big-endian, sign bit flipped when positive, every
//         bit flipped when negative (so the bytes sort as the numbers)
//   Y  8  currency: signed 64-bit integer of ten-thousandths
//   T  8  Visual FoxPro date-time: Julian day, then milliseconds of the day;
//         both zero for an empty one
//   @  8  dBASE 7 timestamp: an O-form double of milliseconds since the
//         start of Julian day 0
//   V Q   varchar / varbinary: the whole field, unless its _NullFlags bit
//         says it is shorter; its last byte then holds the length
//   G P W general, picture and blob memos (binary)
//   0     _NullFlags: one bit per nullable field (and per V/Q field), in
//         field order; a null field is NULL whatever its bytes
#pragma once

#include <string>

#include "engine/core/dbf_layout.h"
#include "engine/core/field.h"

namespace zephol::engine {

// What a field's value is, for callers that keep types (SQL).
enum class FieldKind : uint8_t {
  empty,     // blank: no value
  null,      // _NullFlags says null
  text,      // characters as stored (code page of the table)
  number,    // decimal text in the C locale
  integer,   // decimal text of a whole number
  date,      // CCYY-MM-DD
  datetime,  // CCYY-MM-DDTHH:MM:SS, and .mmm when there are milliseconds
  logical,   // "true" or "false"
  binary,    // raw bytes (V/Q varbinary, _NullFlags)
  memo,      // the value is in the memo file (M, G, P, W, dBASE B)
};

// Decodes the field in the table's record buffer into `out` (cleared
// first); never reads outside the field's bytes. A memo kind leaves `out`
// empty for the caller to read the memo.
FieldKind dbFvalue(DBFFIELD* field, std::string* out);
// The same for `length` bytes of a field of `type` in a table of
// `dialect`, with its null and length bits already applied (a null field
// is not decoded; a short V or Q value is given its own length).
FieldKind dbFvalue_stored(int type, DbfDialect dialect, const char* bytes, int length, std::string* out);
// Whether the field holds a number in binary form (I, +, Visual FoxPro's
// B, O, Y, T, @), and its value as a double (0 for any other field): a
// date-time is its Julian day number plus the fraction of the day, the
// value its index keys hold. Expressions read these fields through here.
bool dbFis_binary_number(const DBFFIELD* field);
double dbFbinary_number(DBFFIELD* field);
// The same for the field's bytes at `bytes` (a record other than the
// table's buffer).
double dbFbinary_number_at(const DBFFIELD* field, const char* bytes);
// Whether _NullFlags says the field in the table's record buffer is null,
// and the same in `record`, a record of the field's table.
bool dbFis_null(const DBFFIELD* field);
bool dbFis_null_in(const DBFFIELD* field, const char* record);
// What the _NullFlags bytes `flags` (`flags_length` of them; null for a
// table without them) say of a field of `n` bytes at `bytes` whose bits
// are `bits`: true when it is null; else `*n` becomes the length of its
// value (a short V or Q value's from its last byte).
bool dbFnull_flags_apply(const uint8_t* flags, int flags_length, DBDNULLBITS bits, const char* bytes, int* n);
// Whether the value is binary data (never shown as text): G, P, W, Q, the
// dBASE binary memo B, and _NullFlags.
bool dbFbinary(const DBFFIELD* field);

// A field's bytes without trailing blanks and NULs (which some programs
// pad text with), and without leading blanks when `leading`.
std::string dbFtrimmed(const char* bytes, size_t n, bool leading);

}  // namespace zephol::engine
