// An SQL value as the bytes a DBF field stores, checked as the record form
// checks what is typed: a value the field cannot hold is refused with the
// reason, never cut or stored as something else.
#pragma once

#include <string>

#ifdef SQLITE_CORE
#include <sqlite3.h>
#else
#include <sqlite3ext.h>
#endif

#include "engine/core/codepage.h"
#include "engine/core/field.h"

namespace zephol::dbfsql {

// The stored form of `value` for `field` (C, N, F, D, L: the field's bytes;
// M: the memo's text): true, or false with *error saying why it does not fit.
// NULL blanks the field (a memo loses its text).
// Text goes into `codepage`, the table's.
bool StoredValue(const engine::DBFFIELD& field, engine::DBUCODEPAGE* codepage, sqlite3_value* value, std::string* out,
                 std::string* error);

}  // namespace zephol::dbfsql
