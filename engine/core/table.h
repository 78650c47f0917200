// DBF tables as the engine opens and reads them.
//
// The byte map of a DBF file and its descriptors is in dbf_layout.h.
#pragma once

#include <cstdint>

#include "engine/core/dbf_layout.h"
#include "engine/core/field.h"
#include "engine/core/file.h"
#include "engine/core/lock_place.h"
#include "engine/core/memo.h"

namespace zephol::engine {

struct DBDHEADER {
  uint8_t version;       // byte 0
  uint8_t update[3];     // bytes 1-3: year - 1900, month, day
  int32_t record_count;  // bytes 4-7 as read; the engine's count cache, -1 = not cached
  uint16_t header_length;  // bytes 8-9
};

struct DBDDATA {
  DBLLINK link;             // in the context's data_list
  DBDHEADER header;         // the first 10 header bytes
  char* old_record;         // the record as it is on disk (record_length + 1 bytes)
  char* record;             // the record buffer fields are read and written through
  uint16_t record_length;   // computed from the fields
  uint8_t record_changed;   // `record` must be written before the table moves or closes
  long current_record;      // record number in `record`, -1 = none
  long old_record_number;   // record number in `old_record`, -1 = none
  DBHFILE file;             // the table file
  char alias[11];           // base name without directory and extension, upper case
  uint8_t memo_prepared;    // the record's memo references were taken from the disk copy
  DBCCODE* code;            // the context
  DBFFIELD* fields;         // the fields, in order
  int16_t field_count;
  DBMENTRY* memos;          // one entry per memo field
  int16_t memo_count;
  long* lock_list;          // locked record numbers; starts as `lock_one`
  int16_t lock_capacity;
  int16_t lock_count;
  long lock_one;            // the one-entry lock array inside the record
  uint8_t file_locked;
  uint8_t header_locked;
  uint8_t file_changed;
  DBLLIST index_list;       // open DBIINDEX records; selected = index of the selected tag
  DBMMEMO memo;             // the memo file; its handle is -1 when none is open
  DBDLOCKS locks;           // where this table's locks lie (lock_place.h)
  // While the file is held alone the header's count is kept here from one
  // append to the next and written at flush, close or the end of that state.
  long kept_count;          // the header's count as appends left it
  uint32_t kept_count_term; // the alone period it belongs to (dbHalone_term), 0 none
  uint8_t kept_count_dirty; // kept_count is not yet in the header
  // The most records the table was seen to hold. While it is open the count
  // only grows (shrinking it takes the table to oneself), so a record up to
  // here is an edit without asking the file's length again.
  long count_seen;
  DBDFORMAT format;         // the dialect the version byte names
  DBFFIELD* null_flags;     // the _NullFlags field, when the table has one
  // Why the table can be read but not written (a type or dialect Zephol
  // does not write), null when it can be written.
  const char* read_only;
  // The programs whose files these are, as the table's own files say: an FPT
  // memo (version byte, or the memo file beside it) or a production CDX make
  // it FoxPro, a DBT memo Clipper. `family_known` 0: they say nothing, and
  // the context's configuration stands in (dbDlocks_choose asks the indexes).
  Config family;
  uint8_t family_known;
  uint8_t production_flag;  // header byte 28 bit 0 (the FoxPro lock places of a tagged table)
};

// The lock scheme of the table: its own files' word (family_known), else
// the kind of its open indexes (NTX: Clipper; only CDX files: FoxPro; NTX
// and CDX together: Clipper, the scheme of the table's NTX files, which
// only Clipper programs keep), else the context's configuration. Sets the
// places (locks) from it while the table holds no lock.
void dbDlocks_choose(DBDDATA* data);

// The reason a table opens read-only, or null.
inline const char* dbDread_only(const DBDDATA* data) { return data->read_only; }
// Why a writer that stores every value as the text types' bytes (the
// application's add/edit form and browse) must not write this table: it
// has fields stored in binary (any type but C, N, F, D, L and M, or 4-byte
// binary memo pointers); null when it may. The engine itself and the tool
// write those through the field encoders (field_encode.h).
const char* dbDtext_write_refusal(const DBDDATA* data);
// Reports that a table opened read-only (dbDread_only) cannot be written,
// with the reason: the error, and nothing is written.
int dbDrefuse_write(DBDDATA* data);

// Which part of the header an update writes.
enum class HeaderPart { all, count, date };

DBDDATA* dbDopen(DBCCODE* code, const char* name, int handle);
int dbDclose(DBDDATA* data);
DBDDATA* dbDdata(DBCCODE* code, const char* alias);
int dbDread(DBDDATA* data, long recno, char* buffer);
// Reads record `recno` into the record buffer (and makes it current).
int dbDgo(DBDDATA* data, long recno);
// dbDgo with the record's bytes (record_length of them) already read from
// the file by the caller, as a reader of many records at once does: 0, or
// the failure of writing the record that was current.
int dbDgo_bytes(DBDDATA* data, long recno, const char* bytes);
long dbDreccount(DBDDATA* data);
// A hint that record `recno` will soon be read (a walk in key order).
void dbDprefetch(DBDDATA* data, long recno);
int dbDlock(DBDDATA* data, long recno);
int dbDlock_header(DBDDATA* data);
// Locks the whole table (the file lock): 0, 50 or error.
int dbDlock_file(DBDDATA* data);
int dbDunlock_all(DBDDATA* data);
// Writes the record buffer as record `recno`. A record past the last one is
// appended as dbDappend does, and only as the next record of the header's
// count (else -930 "Record number beyond the end of the table").
int dbDwrite(DBDDATA* data, long recno);
// Appends the record buffer as a new record: under the header (append) lock
// the record number is the header's count + 1; that record is locked,
// written with its memos and keys, the new count written into the header,
// and the locks given back. *recno receives the number. 0, 20 (a unique
// tag refused a key; nothing was appended), 50 (a lock is held by another
// and lock_wait is off) or an error.
int dbDappend(DBDDATA* data, long* recno);
int dbDflush(DBDDATA* data);
int dbDupdate_header(DBDDATA* data, HeaderPart part);
// Reads record n into old_record (blanks for n <= 0 or past the end).
int dbDold_record(DBDDATA* data, long recno);

// Hooks filled in by the index layer, so the table core does not depend on
// it: lock every index of the table, maintain every tag for a record write,
// flush, unlock and close them. Null until an index layer registers.
struct DBDINDEXOPS {
  int (*lock_all)(DBDDATA* data);
  int (*unlock_all)(DBDDATA* data);
  // dbDwrite steps 3 and 4; old_keys 0 for an appended record (it had none)
  int (*maintain)(DBDDATA* data, long recno, int old_keys);
  int (*flush_all)(DBDDATA* data);
  int (*close_all)(DBDDATA* data);
  int (*open_group)(DBDDATA* data);            // auto_open: the index group file
  // Takes out the keys `maintain` gave an appended record (the record
  // buffer) that did not reach the file: 0, or -1 when a tag kept one.
  int (*take_back)(DBDDATA* data, long recno);
  // Whether a tag would refuse the keys of the record buffer as the new
  // record `recno` (old_record the one on disk): 0, 20 or an error; no tag
  // is changed.
  int (*check)(DBDDATA* data, long recno);
  // 0 when every tag can take the record's keys, before a write changes
  // anything (memo blocks included); -1 reported otherwise
  int (*writable)(DBDDATA* data);
  // The kind of the open indexes for the lock scheme: -1 none, else the
  // Config of the programs that keep them (dbDlocks_choose)
  int (*kind)(const DBDDATA* data);
  // Locks only the index files in which the record buffer's change of the
  // record (old_record: it as on disk) changes a key: 0, r_locked or an error
  int (*lock_changed)(DBDDATA* data);
};
void dbDset_index_ops(const DBDINDEXOPS* ops);

}  // namespace zephol::engine
