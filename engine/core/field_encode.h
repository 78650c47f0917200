// Field values from text: the inverse of field_value.h. Each type's value,
// given in the form dbFvalue gives it (numbers in the C locale, dates
// CCYY-MM-DD, date-times CCYY-MM-DDTHH:MM:SS with optional .mmm), becomes
// the bytes the program that made the table writes, with the null and
// length bits of _NullFlags. The binary forms are listed in field_value.h;
// an empty value is the type's blank form (all zero bytes for the binary
// types, blanks for the text types).
#pragma once

#include <string>

#include "engine/core/dbf_layout.h"
#include "engine/core/field.h"

namespace zephol::engine {

// Whether Zephol writes fields of `type` in a table of `dialect`: C, N, F,
// D, L and M everywhere; I, B (a double only in Visual FoxPro), Y, T, V, Q
// and _NullFlags in Visual FoxPro; I, +, O and @ in dBASE 7. General,
// picture and blob memos (G, P, W, dBASE's binary memo B) are only read.
bool dbFwritable(int type, DbfDialect dialect);

// The stored bytes of `text` for a binary field of `type` (I + B O Y T @)
// in a table of `dialect`, exactly `length` of them: true, or false with
// the reason in `message` ("Invalid Date", a number that does not fit, one
// out of the integer's range) and `bytes` untouched.
bool dbFencode(int type, DbfDialect dialect, int length, const std::string& text, std::string* bytes,
               std::string* message);

// The blank form of a field into the table's record buffer (its null and
// length bits cleared).
void dbFblank(DBFFIELD* field);
// A blank record in the record buffer: not deleted, every field blank,
// _NullFlags zero.
void dbDblank_record(DBDDATA* data);

// Stores `bytes` (already in the field's form; at most its length) as the
// field's value and clears its null bit. A V or Q value shorter than the
// field is padded (blanks or zeros), its length in the field's last byte,
// and its length bit set; any other field takes exactly its length.
void dbFassign_bytes(DBFFIELD* field, const std::string& bytes);
// The `length` bytes a field of `type` stores for `bytes` (at most `length`
// of them taken), padded as dbFassign_bytes pads; true when the value is a
// short V or Q value (its length in the last byte, its length bit to set),
// which only a field with a length bit (`has_length_bit`) keeps.
bool dbFvarying_bytes(int type, int length, bool has_length_bit, const std::string& bytes, std::string* out);
// Marks the field NULL (its bytes blank): false when it has no null bit.
bool dbFassign_null(DBFFIELD* field);
// Clears the field's null bit (a memo given a text).
void dbFassign_not_null(DBFFIELD* field);

}  // namespace zephol::engine
