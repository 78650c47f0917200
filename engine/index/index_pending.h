// Index files that the table's mark (rewrite_intent.h) names as awaiting
// their rebuild: after a pack, zap or change of structure replaced the
// table (their keys are for the old records), and while an index another
// program has open is rebuilt in place (a kill leaves it half written).
// Such a file is not used: its open is refused with an error naming it, and
// only a rebuild opens it, after which it leaves the mark.
#pragma once

#include <string>
#include <vector>

#include "engine/index/index.h"
#include "engine/index/repair.h"

namespace zephol::engine {

// At an index open: 0, or the e_index error when the table's mark names
// the file (unless the file is being opened by dbIopen_to_rebuild).
int dbIrefuse_pending(DBDDATA* data, const char* file);

// Whether the table's mark names the index file `file`; its tag
// definitions (when the mark keeps them) into `tags`. Quiet.
bool dbIpending(DBDDATA* data, const char* file, std::vector<DBISTORED>* tags);

// Opens the index file `name` to rebuild it, whether or not the mark names
// it: as dbIopen.
DBIINDEX* dbIopen_to_rebuild(DBDDATA* data, const char* name, int handle);

// Before an index is rebuilt in place: the mark names its file with its
// tags' definitions, so that a kill half way leaves a file that is
// recognised and can be made again. `only`: the NTX tag whose file it is;
// null for a CDX (every tag of the index). 0 or an error (reported).
int dbIpending_in_place(DBIINDEX* index, DBTGTAG* only);

// After an index is rebuilt whole: it leaves the mark. 0 or an error.
int dbIpending_done(DBDDATA* data, const char* file);

}  // namespace zephol::engine
