// Whether an index file can be an index of a table at all, asked before a
// rebuild is offered or made: an index of another table must never be
// "repaired" with this table's keys.
#pragma once

#include <string>

#include "engine/core/table.h"

namespace zephol::engine {

// Why `file` (an index in the format it names) cannot be one of
// `data`'s: its key or FOR condition names what the table does not have, or
// its keys (a sound NTX header) have another length than its key gives on
// the table (the same expression over a field of another width). Empty
// when nothing speaks against it; a file whose tags cannot be read says
// nothing either (that is damage, which a rebuild mends). Quiet: nothing is
// reported, and the context's error state is left as it was.
// `table` names the table in the reason.
std::string dbIforeign(DBDDATA* data, const char* file, const char* table);

}  // namespace zephol::engine
