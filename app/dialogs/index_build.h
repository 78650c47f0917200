// Index files built whole before they take the place of anything: a create
// or a rebuild writes a new file under a temporary name in the index's own
// directory, and only a complete file is renamed to the index's name. A
// build that fails or is stopped removes its temporary file and leaves any
// file of that name as it was.
#pragma once

#include <QString>

#include <functional>
#include <vector>

#include "engine/index/index.h"

namespace zephol::app {

class CWorkAreaList;
class IndexBuildProgress;

enum class BuildOutcome {
  built,    // the file is in place
  failed,   // the engine refused or failed (it has said why); nothing changed
  stopped,  // the user stopped the build; nothing changed
  in_use,   // another program has the table open; nothing was started
};

// The table to ourselves (`exclusive`) or back in shared use: 0, or
// non-zero (r_locked while another program holds it in a conflicting mode).
int ShareLockTable(engine::DBHFILE* file, int exclusive);

// Builds the index file `path` from `tags` (NTX: the first description; CDX:
// every description, a tag each) on `table`, whose configuration gives the
// format. A CDX file named after a FoxPro table becomes its production
// index (header byte 28).
BuildOutcome BuildIndexFile(engine::DBDDATA* table, const QString& path, const std::vector<engine::DBTGINFO>& tags,
                            IndexBuildProgress* progress);

// Rebuilds the index file `path` from `table` in the table's configuration:
// a copy is rebuilt and renamed over it. The caller re-opens the file.
BuildOutcome RebuildIndexFile(engine::DBDDATA* table, const QString& path, IndexBuildProgress* progress);

// Adds the tag `info` to the compound index file `path`: a copy gets the
// tag and is renamed over it. The caller re-opens the file.
BuildOutcome AddTagToFile(engine::DBDDATA* table, const QString& path, const engine::DBTGINFO& info,
                          IndexBuildProgress* progress);

// Rebuilds every index of the current work area with the table to
// ourselves, then opens them again (entry 0 still controls the order).
// `before_each` is told the entry about to be rebuilt. Stops at the first
// entry that fails or is stopped; the ones rebuilt before it stay rebuilt.
BuildOutcome ReindexCurrent(CWorkAreaList& list, IndexBuildProgress* progress,
                            const std::function<void(int entry)>& before_each = {});

}  // namespace zephol::app
