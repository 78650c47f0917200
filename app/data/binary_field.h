// Fields stored in binary that the add/edit form and the browse edit:
// integers (I, and the autoincrement +), doubles (B, O), currency (Y) and
// date-times (T, @). Their text on screen, and their stored bytes made by
// the engine's encoders (engine/core/field_encode.h).
//
//   type  on screen
//   I +   the integer, -2147483647..2147483647
//   B O   the number as the engine decodes it
//   Y     the amount with its four decimals, kept exact (never a double)
//   T @   MM/DD/YYYY HH:MM:SS, and .mmm when there are milliseconds: the
//         date as date fields show it, then the time
//
// An empty text is the type's blank (zero bytes).
#pragma once

#include <QByteArray>
#include <QString>

#include "app/data/field_info.h"

namespace zephol::engine {
struct DBDDATA;
}

namespace zephol::app {

// Whether the form edits a field of `type` stored in binary; `dbase7` is
// the table's dialect (there B is a binary memo, I and + big-endian).
bool IsEditedBinary(char type, bool dbase7);
// Bytes such a field takes in the record.
int BinaryLength(char type);
// Characters its editor takes at most.
int BinaryCells(char type);
// Whether `c` may be typed into such an editor, or a varchar (V: any) or
// varbinary one (Q: hexadecimal digits).
bool BinaryAccepts(char type, char c);

// The text on screen of the engine's decoding of the field (dbFvalue_stored).
QByteArray BinaryDisplay(char type, const QByteArray& decoded);
// The stored bytes of the text on screen: true, or false with the type's
// message ("Invalid Date", a number that does not fit, a value out of the
// integer's range) and `bytes` untouched.
bool BinaryToStored(char type, bool dbase7, const QByteArray& display, QByteArray* bytes, QString* message);
// The text on screen of stored bytes (a value as it will read back).
QByteArray BinaryFromStored(char type, bool dbase7, const QByteArray& bytes);

// The value a field shows blank (a new record, a NULL value).
QByteArray NullFieldBlank(const CFieldInfo& field);
// Whether bit `bit` of a record's _NullFlags bytes is set (false for -1).
bool NullBit(const QByteArray& null_flags, int bit);
// The bytes of the _NullFlags field `stored` (zeros when empty, `length`
// of them) with the null bit of each field set as its `null` says, and the
// length bit of each V and Q field as VaryingShort says.
QByteArray NullFlagsStored(const QByteArray& stored, int length, const CFieldList& fields);

// The bytes of a varchar (V: the value's own bytes, in the table's code
// page) or varbinary field (Q: the value typed in hexadecimal): true, or
// false with the message when they are not hexadecimal or take more bytes
// than the field.
bool VaryingBytes(const CFieldInfo& field, QByteArray* bytes, QString* message);
// The field's stored bytes, padded by the engine as it pads them (a short
// value's length in its last byte).
QByteArray VaryingStored(const CFieldInfo& field);
// Whether the field's value is shorter than the field (its length bit set).
bool VaryingShort(const CFieldInfo& field);

// Why the form and the browse must not write this table: read-only to the
// engine, or a field they do not edit (a binary memo, a memo with binary
// block numbers); null when they may.
const char* FormWriteRefusal(const engine::DBDDATA* table);

}  // namespace zephol::app
