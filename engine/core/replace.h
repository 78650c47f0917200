// Replacing a whole file by a new one written beside it: the one way the
// engine rewrites a file whole (an index rebuilt, a table packed).
//
// The new file is `NAME.XXXXXX` in the directory of NAME (six letters or
// digits), created exclusively and held flock(LOCK_EX) from its creation
// until it is renamed over NAME; it is synced before the rename and the
// directory after it. A kill at any moment leaves NAME as it was, or the
// new file complete under NAME, and at worst a `NAME.XXXXXX` that no
// process holds: the next open of NAME by the engine removes it.
#pragma once

#include <sys/types.h>

#include <string>

#include "engine/core/file.h"
#include "engine/core/file_replace.h"

namespace zephol::engine {

// A file `base`.XXXXXX, created exclusively in the directory of `base` with
// the permissions `mode` and held LOCK_EX: 0, or an error (reported).
int dbHtemp_beside(DBCCODE* code, const std::string& base, mode_t mode, DBHFILE* file);
// Closes and removes a temporary file that did not take its place (the
// context's error state is kept).
void dbHtemp_discard(DBHFILE* file);
// Removes the temporary files `path`.XXXXXX that a killed rewrite left: only
// names of exactly that pattern, and only those no process holds (taken
// LOCK_EX without waiting first). Quiet: nothing is reported.
void dbHtemp_sweep(const char* path);
// The same for every index file (NAME.NTX or NAME.CDX, any letter case) and
// rewrite mark (NAME.ZIN) in the directory of `path`: what the index
// rebuilds of a killed pack or zap, and the mark's own rewrites, left.
void dbHtemp_sweep_indexes(const char* path);

// A rewrite of the open file `file` in progress.
struct DBHREPLACE {
  DBHFILE old;   // the file being replaced, still open, held LOCK_EX
  int active;    // 1 between a start that returned 0 and the finish
  int placed;    // the new file has the name (even when syncing the directory then failed)
};

// Starts rewriting `file` whole: when nobody else has it open (LOCK_EX is
// granted), `file` becomes a new file beside it that has the old one's
// name, owner and locked ranges, and the old file waits in `replace`. With
// `copy` the new file holds a copy of the old bytes; without, it is as long
// as the old one and holds zeros (the caller writes it whole and sets its
// length). 0 started; r_locked when
// another process has the file open (nothing changed: the caller rewrites
// in place under its locks, as every sharer expects); -1 on an error
// (reported, nothing changed).
int dbHreplace_start(DBHFILE* file, DBHREPLACE* replace, int copy);
// Ends a rewrite: with `ok`, the new file is synced and renamed over the
// old name, the directory synced and the old file closed; otherwise (or
// when that fails) the new file is removed and `file` is the old one again.
// 0, or -1 with the first error kept (`placed` says whether `file` is the
// new file then). Nothing happens when not started.
int dbHreplace_finish(DBHFILE* file, DBHREPLACE* replace, int ok);

}  // namespace zephol::engine
