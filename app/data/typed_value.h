// One value carried into a field of another type in a Visual FoxPro
// table, from the engine's decoding of the old field (field_value.h) to
// the new field's bytes through the engine's encoders (field_encode.h):
//
//   into          from
//   I B Y         a number (N F I B Y), or text that is one; an I takes
//                 the number rounded to a whole one, a Y to 4 decimals
//   N F           a number (I B Y), or text that is one
//   D             a date, or a date-time's date (its time is dropped, as a
//                 narrower type drops what it cannot hold), or text as
//                 dates read it
//   T             a date (at midnight), a date-time, or text as a date
//   C             a value as the form shows it (a date-time MM/DD/YYYY
//                 HH:MM:SS), cut to the width
//   L             a logical, or text T F Y N
// Any other pair gives the new field's blank. A value the new field
// cannot hold (an integer out of range, a number too wide) is refused.
#pragma once

#include <QByteArray>
#include <QString>

#include <string>

#include "engine/core/dbf_layout.h"
#include "engine/core/field_value.h"

namespace zephol::app {

// The blank bytes of a field of `type`: zeros for the binary types, else
// blanks.
QByteArray TypedBlank(char type, int length);

// `decoded` (of kind `kind`) as the bytes of a field of `type`, `length`
// and `decimals` in a table of `dialect`: true, or false with the reason
// in `message`.
bool ConvertDecoded(engine::FieldKind kind, const std::string& decoded, char type, engine::DbfDialect dialect,
                    int length, int decimals, QByteArray* out, QString* message);

// The same from the old field's stored bytes (`n` of them, its null and
// length bits already applied) of type `old_type`.
bool ConvertStoredValue(char old_type, const char* bytes, int n, char type, engine::DbfDialect dialect, int length,
                        int decimals, QByteArray* out, QString* message);

}  // namespace zephol::app
