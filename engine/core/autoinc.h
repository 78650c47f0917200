// Autoincrement fields: Visual FoxPro's I fields with the autoincrement
// flags (0x0C in descriptor byte 18; the next value little-endian at 19,
// its step at 23) and dBASE 7's + fields (the next value little-endian at
// descriptor byte 40, step 1). The next value lives in the header, so an
// append takes it and raises it under the header (append) lock, as the
// programs that made these tables do.
#pragma once

#include "engine/core/table.h"

namespace zephol::engine {

// Whether the table fills this field itself.
bool dbDautoinc(const DBFFIELD* field);
// Under the header lock: every autoincrement field of the record buffer
// gets the next value its descriptor holds on disk. 0 or the read error.
int dbDautoinc_fill(DBDDATA* data);
// Under the header lock, once the appended record is in place: each
// descriptor's next value raised by its step. 0 or the write error.
int dbDautoinc_advance(DBDDATA* data);

}  // namespace zephol::engine
