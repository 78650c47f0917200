// Fields whose values are stored in binary form, as expressions and keys
// read them (little-endian throughout):
//   I  4 bytes  32-bit two's complement integer
//   B  8 bytes  IEEE double (tables of version 0x30, 0x31, 0x32; elsewhere
//               B is a binary memo)
//   Y  8 bytes  currency: 64-bit integer, ten-thousandths
//   T  8 bytes  date-time: Julian day number (4 bytes), then milliseconds
//               since midnight (4 bytes); taken as the day number plus the
//               fraction of the day, the value its index keys hold
#pragma once

#include "engine/core/field.h"

namespace zephol::engine {

// Whether the field holds one of these binary values.
bool dbEis_binary_number(const DBFFIELD* field);
// Its value as a number (0 for a field that holds none of them).
double dbEbinary_number(DBFFIELD* field);
// The same for the field's bytes at `bytes` (in a record other than the
// table's buffer).
double dbEbinary_number_at(const DBFFIELD* field, const char* bytes);

}  // namespace zephol::engine
