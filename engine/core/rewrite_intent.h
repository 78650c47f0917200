// The mark a rewrite of a table leaves beside it while it works: NAME.ZIN
// for the table NAME.DBF (in the table name's letter case). It is there
// before the rewrite's first temporary file, and once those are complete it
// says which file is which (device and inode of the old and the new data
// and memo files), so that an open after a crash can tell what the table's
// names hold and put the old pair back, or see that the new pair is in
// place, and remove the temporary files.
//
// The mark is a short text, one "key=value" a line:
//   ZEPHOL REWRITE 1
//   phase=writing | replacing
//   memo=, old-memo=           base names of the new and the old memo file
//   bak=, tbk=                 base names of the backups
//   new-data=, new-memo=, old-data=, old-memo-file=   device:inode (0:0 none)
// While it is there, no second rewrite starts and an open settles it first.
#pragma once

#include <sys/types.h>

#include <string>

#include "engine/core/context.h"

namespace zephol::engine {

struct DBRFILEID {
  dev_t dev = 0;
  ino_t ino = 0;
};

struct DBRINTENT {
  bool replacing = false;  // the new files are complete and synced
  std::string memo, old_memo;
  std::string bak, tbk;
  DBRFILEID new_data, new_memo, old_data, old_memo_id;
};

// The mark's name for the table `path`.
std::string dbRintent_name(const char* path);

// Puts the first mark down (phase writing, synced); a mark already there
// is refused: 0 or an error.
int dbRintent_begin(DBCCODE* code, const char* path);

// Writes the mark (replacing a previous one whole, synced): 0 or an error.
int dbRintent_write(DBCCODE* code, const char* path, const DBRINTENT& intent);

// Removes the mark: 0 or an error.
int dbRintent_remove(DBCCODE* code, const char* path);

// Settles what the mark of the table `path` says, with the table held by
// the caller so that nobody else has it: the old pair put back (or the new
// pair found in place), the temporary files removed, the mark removed.
// 0; a negative error with a message saying which file holds what when the
// files are not as any step of the rewrite leaves them (the mark stays).
int dbRintent_settle(DBCCODE* code, const char* path);

// The table open's part (dbDopen, before the table file is taken on):
// when the table `path` has a mark, it is settled while `handle` (the
// caller's descriptor of the table) holds the table exclusively, then the
// descriptor goes back to a shared hold. 0 when there was no mark or it is
// settled; a negative error (reported) when another program has the table
// open, or the files do not fit together, so that the table is not opened.
int dbRintent_settle_on_open(DBCCODE* code, const char* path, int handle);

}  // namespace zephol::engine
