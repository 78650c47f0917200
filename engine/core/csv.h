// Record values as CSV (RFC 4180, UTF-8): the text zephol-tool's CSV dump
// and the application's export write.
#pragma once

#include <string>

#include "engine/core/codepage.h"
#include "engine/core/field.h"

namespace zephol::engine {

// One CSV field: quoted when it holds a comma, a quote or a line break,
// quotes doubled.
std::string dbCSVfield(const std::string& text);

// The value of `field` in the current record as CSV text (UTF-8, not yet
// quoted): text without its trailing blanks, numbers in the C locale
// without their padding, dates CCYY-MM-DD and date-times
// CCYY-MM-DDTHH:MM:SS[.mmm] (empty when blank), logicals true or false
// (empty when unset), memo fields their text, varbinary and _NullFlags in
// hexadecimal; general, picture and blob memos and NULL are empty. 0, or a
// negative code when the memo cannot be read (the engine has said why).
// Text is converted from the code page `cp` (null: Windows-1252); a picture
// or object memo is binary and written as \x and hexadecimal digits.
int dbCSVvalue(DBFFIELD* field, DBUCODEPAGE* cp, std::string* out);
// Bytes as upper-case hexadecimal digits, two a byte.
std::string dbCSVhex(const char* bytes, size_t n);

}  // namespace zephol::engine
