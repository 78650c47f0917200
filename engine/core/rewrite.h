// The crash-safe rewrite of a table: the one way Pack, Zap and a change of
// structure replace a DBF file and its memo file.
//
// The new files are written under temporary names in the table's directory
// and synced; then the old files get their backup names (BAK for the data,
// TBK for the memo) and the new ones take the table's names, each by one
// rename, and the directory is synced. While the files are replaced a kill
// at any moment leaves either the table and its memo file as they were, or
// the new pair complete, or the old pair complete under the backup names:
//
//   steps                         the table's names     the backups
//   1 written, 2 synced           old pair              older backups
//   3 backups cleared             old pair              none
//   4 backups made (hard links)   old pair              old pair
//   5 memo placed                 new memo, old data    old pair
//   6 data placed, 7 done         new pair              old pair
//
// Where the file system has no hard links, step 4 renames the old files to
// their backups, so that between 4 and 6 the table's name is missing.
//
// The mark NAME.ZIN (rewrite_intent.h) lies beside the table from before
// the first temporary file until the end; from step 2 on it says which
// file is which. The next open of the table settles a mark a kill left:
// the old pair back at the table's names (a kill at 5 no longer leaves the
// new memo file beside the old data), or the new pair found in place, and
// the temporary files removed. With the new pair in place, the mark goes on
// naming the indexes the plan lists until they are rebuilt. A rewrite that fails puts the old pair back
// itself.
//
// The old records are read and the new ones written through large
// sequential buffers; memo texts go through the memo layer (DBT or FPT,
// types and lengths kept), packed one after another into the new memo file.
#pragma once

#include <cstdint>

#include "engine/core/context.h"
#include "engine/core/table.h"

namespace zephol::engine {

enum class RewriteStep : int {
  written = 1,      // the new files hold everything
  synced,           // ... and are on disk
  backups_cleared,  // the previous BAK and TBK are gone
  backups_made,     // the old files are also the backups
  memo_placed,      // the new memo file has the memo's name
  data_placed,      // the new data file has the table's name
  done,             // the directory is synced
};

struct DBRREWRITE;

// How a rewrite makes the new table from the old one.
struct DBRPLAN {
  // The new header (32 bytes, the field descriptors and the end mark), or
  // null to carry the old header over byte for byte. Its date and record
  // count are set by the rewrite.
  const uint8_t* header;
  unsigned header_length;      // bytes of `header`
  unsigned record_length;      // of a new record (the old one when header is null)
  // The new table's memo file: 0 none, 1 DBT, 2 FPT with `block_size`.
  // Ignored when header is null (the old table's memo file is followed).
  int memo_kind;
  int16_t block_size;
  // Makes the new record (deletion flag first) from the old one: 1 keep
  // it, 0 drop it, negative an error already reported. Memo texts are
  // carried with dbRcopy_memo. Null: keep the undeleted records as they are,
  // with their memos (pack).
  int (*convert)(DBRREWRITE* rewrite, const char* old_record, char* new_record, void* context);
  void* context;
  int keep_none;  // keep no record at all (zap)
  // "Processing": called at every whole percent of the records read, and
  // with 100 at the end; null draws nothing.
  void (*progress)(int percent, void* window);
  void* window;
  // The index files the caller rebuilds once the new table is in place:
  // the mark names them from the replacing phase on and stays, once the
  // table is replaced, until each is rebuilt (dbRintent_pending_drop).
  const char* const* indexes;
  int index_count;
};

// Results of a rewrite, for its caller.
struct DBRRESULT {
  long kept;       // records in the new table
  long dropped;    // records left out
  // The new table, still open and held to itself (so that its indexes can
  // be rebuilt before another program comes in); the caller closes it with
  // dbHclose. Handle -1 when the rewrite did not get that far.
  DBHFILE held;
  // Pack and zap (dbRpack): 1 when the table was rewritten (a table with
  // nothing to remove is left as it is, backups and all); the indexes
  // rebuilt, and those that could not be, with the name of the first.
  int replaced;
  int rebuilt;
  int not_rebuilt;
  char first_not_rebuilt[256];
};

// Rewrites the table `path` as `plan` says, with `code` (an initialised
// context; the old table's files say which memo file it has).
// The table is refused while another program has it open (r_locked, with
// a message saying so). 0 on success; a negative error, reported, when
// nothing has been replaced.
int dbRrewrite(DBCCODE* code, const char* path, const DBRPLAN* plan, DBRRESULT* result);

// Creates the empty table `path` with `header` (header_length bytes: the
// 32 header bytes, descriptors and end mark; its date and count are set
// here) and, with memo_kind 1 (DBT) or 2 (FPT, `block_size`), an empty memo
// file; both written under temporary names, synced and then renamed into
// place. 0, or a negative error (reported).
int dbRcreate(DBCCODE* code, const char* path, const uint8_t* header, unsigned header_length, int memo_kind,
              int16_t block_size);

// Inside `convert`: the memo of the old record's field `old_field` (a
// DBFFIELD of rewrite->source) is copied into the new memo file, and its
// block number written into `out` (`width` bytes, right-aligned digits,
// blanks for none).
int dbRcopy_memo(DBRREWRITE* rewrite, const DBFFIELD* old_field, const char* old_record, char* out, unsigned width);
// The old table, open in the rewrite's context.
DBDDATA* dbRsource(DBRREWRITE* rewrite);

// The configuration a table file asks for: FoxPro for version 0xF5, a
// production index flag, or memo fields with an FPT file beside it;
// Clipper otherwise (and for a file that cannot be read).
Config dbRconfig_of(const char* path);

// The derived name of `path` with extension `ext`: the one on disk in any
// letter case when there is one, else in the letter case of `path`.
void dbRderived_name(char* out, int size, const char* path, const char* ext);

// Tests: a function called after each step (null: none). The crash tests
// end the process there.
void dbRset_step_hook(void (*hook)(RewriteStep step));

}  // namespace zephol::engine
