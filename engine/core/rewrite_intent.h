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
//   index=PATH                 an index that awaits its rebuild (absolute path)
//   tag=...                    after an index line: a tag definition of it
// While it is there, no second rewrite starts and an open settles it first.
//
// The indexes a rewrite rebuilds afterwards are named from the replacing
// phase on. Once the new table is in place the mark stays (phase
// rebuilding, only the index lines) until every one of them has been
// rebuilt, so that a kill between the table's rename and the rebuilds
// leaves indexes that an open recognises as stale. An index rebuilt in
// place (another program has it open) is named the same way, with its tag
// definitions, while its pages are written.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "engine/core/context.h"

namespace zephol::engine {

struct DBRFILEID {
  dev_t dev = 0;
  ino_t ino = 0;
};

// An index that awaits its rebuild, and (for an index rebuilt in place)
// its tag definitions as the index layer writes them, one a line.
struct DBRPENDING {
  std::string index;
  std::vector<std::string> tags;
};

struct DBRINTENT {
  bool replacing = false;  // the new files are complete and synced
  bool rebuilding = false; // the table is settled; only `pending` is left
  std::string memo, old_memo;
  std::string bak, tbk;
  DBRFILEID new_data, new_memo, old_data, old_memo_id;
  std::vector<DBRPENDING> pending;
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

// The mark once the rewrite is complete: removed, or, when it names
// indexes to rebuild, written again with only those (phase rebuilding).
int dbRintent_complete(DBCCODE* code, const char* path, const DBRINTENT& intent);

// The absolute name of the index file `index` (as the mark keeps it), or
// empty when it cannot be resolved.
std::string dbRintent_index_name(const char* index);

// Whether the mark of the table `path` names the index file `index` as
// awaiting its rebuild; its tag lines into `tags` when given. Quiet.
bool dbRintent_pending(const char* path, const char* index, std::vector<std::string>* tags);

// Names the index `index` (with its tag lines) as awaiting its rebuild in
// the mark of the table `path` (a mark of phase rebuilding is made when
// there is none): 0 or an error (reported).
int dbRintent_pending_add(DBCCODE* code, const char* path, const char* index, const std::vector<std::string>& tags);

// The index `index` is rebuilt: it leaves the mark, and a mark of phase
// rebuilding that names no index any more goes. 0 or an error (reported).
int dbRintent_pending_drop(DBCCODE* code, const char* path, const char* index);

// Reports that the index file `index` awaits its rebuild (e_index, naming
// the file): the error every open of it gives until it is rebuilt.
int dbRintent_refuse_index(DBCCODE* code, const char* index);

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
