// Record values as CSV (RFC 4180, UTF-8): the text zephol-tool's CSV dump
// and the application's export write.
#pragma once

#include <string>

#include "engine/core/field.h"

namespace zephol::engine {

// One CSV field: quoted when it holds a comma, a quote or a line break,
// quotes doubled.
std::string dbCSVfield(const std::string& text);

// The value of `field` in the current record as CSV text (UTF-8, not yet
// quoted): text without its trailing blanks, numbers without their padding,
// dates as CCYY-MM-DD (empty when blank), logicals true or false (empty
// when unset), memo fields their text. 0, or a negative code when the
// memo cannot be read (the engine has said why).
int dbCSVvalue(DBFFIELD* field, std::string* out);

}  // namespace zephol::engine
