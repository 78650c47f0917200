// Index files and tags: what NTX and CDX indexes share.
//
// A tag orders a table's records by the value of a key expression. An NTX
// file (Clipper's format) holds exactly one tag; a CDX file (FoxPro's)
// holds several; indexes of both formats may be open on one table in one
// context, each keyed and locked by its own format. This header gives the records both formats
// use (DBIINDEX, DBTGTAG, DBTGINFO, DBBBLOCK), the tag operations callers use
// whatever the format (seek, top, bottom, skip, find, add, remove, flush,
// select, lock, close) and the table-wide index services (locking every
// index in order, key maintenance of dbDwrite). Where the formats differ, a
// shared operation calls the index's DBIFORMAT: a table of routines each
// format fills in (ntx_*.cpp, cdx*.cpp).
//
// Ownership: a table owns its indexes (DBDDATA::index_list), an index its
// tags and the page blocks of its block pool, a tag its compiled
// expressions and (NTX) its file. A file descriptor handed to an open belongs
// to the engine from then on and is closed with the index.
//
// Results follow the engine: 0 success, negative an error kept in the
// context, small positive values conditions (r_not_found, r_unique,
// r_unique_continue, r_locked). Every operation returns -1 at once while the
// context is in error state.
//
// Locks (shared by both formats): before any tag operation the tag's own
// lock is taken (NTX: the tag file locked whole at LOCK_BASE; CDX: the
// format decides). Whole indexes are locked in the order of the table's
// index_list; locking one while a later one holds a lock is the severe error
// "Locking index could create deadlock.". Locks stay until dbIunlock (or
// dbDunlock_indexes), which flushes first.
#pragma once

#include <cstdint>

#include "engine/core/context.h"
#include "engine/core/file.h"
#include "engine/core/support.h"
#include "engine/core/table.h"

namespace zephol::engine {

struct DBEEXPR;
struct DBIINDEX;
struct DBTGTAG;
struct DBSSORT;

// Longest key of either format (NTX: 338 bytes; CDX: 240).
inline constexpr int kIndexKeyMax = 338;
// How many keys ahead a walk fetches the record it will read, and how many
// records it asks for at once: fetches issued together overlap their waits.
inline constexpr int kWalkAhead = 16;
inline constexpr int kWalkGroup = 8;
// Bytes of the largest page image (NTX pages; CDX nodes use the first 512).
inline constexpr int kIndexPageSize = 1024;
// Deepest tree a descent follows; a deeper path means the file is damaged
// (a loop of child pointers).
inline constexpr int kIndexDepthMax = 40;

// Progress of a build, drawn by the application (its ShowIndexProgress and
// ShowTagInProgress). Passed to every build; null or null members draw nothing.
struct DBIPROGRESS {
  void* window;  // the dialog that draws the progress (the application's)
  void* handle;  // its window handle
  // ShowIndexProgress: percent of the records whose keys were collected;
  // `show` is always 1, `writing` 1 while the last tag of a CDX rebuild
  // (or an added tag) is collected, always 0 for NTX.
  void (*show_index)(int percent, void* window, void* handle, int show, int writing);
  // ShowTagInProgress: called with each CDX tag before its keys are collected.
  void (*show_tag)(DBTGTAG* tag, void* window, void* handle);
  // Asked after each progress call: non-zero stops the build. A stopped
  // build fails (-1, null) without a report and leaves the error state as it
  // was; a create removes its file only where it says so.
  int (*stop)(void* window, void* handle);
};

// The description of a tag to create (dbTgcreate, dbIcreate, dbIadd_tag).
struct DBTGINFO {
  const char* name;        // NTX: file name of the new index; CDX: tag name
  const char* expression;  // key expression source
  const char* filter;      // FOR condition; null or empty for NTX
  int16_t unique;          // unique code: 0, e_unique (-340), r_unique (20), r_unique_continue (25)
  int16_t descending;      // 1 descending (CDX only); 0 for NTX
};

// One page of a tag in memory (NTX page of 1024 bytes; CDX node of 512).
struct DBBBLOCK {
  DBLLINK link;        // in the tag's `path` or `spare`
  DBTGTAG* tag;        // the tag whose page this is
  long page_no;        // file position / 512 of the page held; 0 = none
  uint8_t changed;     // the image differs from the file and must be written
  uint8_t fresh;       // a page new to the tree, not yet written (written before the pages pointing to it)
  int16_t current;     // position within the page: a key index, or n for a branch's rightmost child
  // CDX leaf decoding state (unused by NTX):
  int16_t dup;         // duplicate count of the current entry
  int16_t trail;       // trailing count of the current entry
  int16_t key_pos;     // position in the node of the current entry's stored key bytes
  uint8_t key[kIndexKeyMax + 8];  // CDX: the current key, then its record number
  uint8_t page[kIndexPageSize];   // the page image
  uint8_t packed;      // CDX: a leaf known to be as a re-pack of its entries leaves it
  uint8_t resident;    // CDX: an interior node kept in its tag's resident set (on the path or not)
};

// The NTX tag header image (decoded from the first 22 bytes of the file;
// the layout is in ntx_format.h).
struct DBTGHEADER {
  uint16_t signature;     // 6 (262 accepted on open)
  uint16_t version;       // in memory: version_seen, or version_seen + 1 while changing
  long root;              // position of the root page
  long free_page;         // position of the one free page, 0 when none
  int16_t entry_length;   // key length + 8
  int16_t key_length;     // 1 to 338
  int16_t key_decimals;   // decimals of a numeric key, else 0
  int16_t max_keys;       // keys per page = 2 * half_page
  int16_t half_page;      // at least 1
};

// The routines of one index format. Shared operations have done their
// checks and taken the tag's lock (lock_tag) before calling the tree
// routines; keys given to them are in key form and key_length long unless
// stated.
struct DBIFORMAT {
  const char* name;                             // "NTX" or "CDX"
  int (*lock_tag)(DBTGTAG* tag);                // lock for one tag operation: 0, r_locked, -1
  int (*lock_index)(DBIINDEX* index);           // lock every file of the index (order checked): 0, r_locked, -1
  int (*unlock_index)(DBIINDEX* index);         // changed pages out (held back while the file is held alone), forget the root, unlock: 0 or -1
  int (*seek)(DBTGTAG* tag, const char* key, int len);  // first key >= key over len bytes: 0 equal, 2 not equal or past the end
  int (*top)(DBTGTAG* tag);                     // first key: 0 or -1
  int (*bottom)(DBTGTAG* tag);                  // last key: 0 or -1
  long (*skip)(DBTGTAG* tag, long n);           // from a current key: keys moved, sign of n
  long (*recno)(DBTGTAG* tag);                  // record of the current key; -2 none
  const char* (*key)(DBTGTAG* tag);             // bytes of the current key; null none
  int (*find)(DBTGTAG* tag, const char* key, long recno);  // 0 entry current, 1 key with other records (insertion point), 2 key absent
  int (*insert)(DBTGTAG* tag, const char* key, long recno); // at the insertion point find left: 0 or -1
  int (*remove_current)(DBTGTAG* tag);          // take out the current entry: 0 or -1
  int (*flush)(DBTGTAG* tag);                   // write changed pages and header: 0 or -1
  int (*close)(DBIINDEX* index);                // drop pages, close files, free the tags (dbIclose frees the index)
  int (*reindex)(DBIINDEX* index, const DBIPROGRESS* progress);  // rebuild every tag: 0, r_unique, -1
  // The record of the key `ahead` keys on from the current one (back when
  // negative) in the same leaf, 0 when it is not at hand: what a walk reads next.
  long (*recno_ahead)(DBTGTAG* tag, int ahead);
  // Before the changes of one record write: reads ahead the paths to the
  // n entries (tags[i], keys[i], recno) that find will look for, all side by
  // side. Changes nothing; null when the format has no such walk.
  void (*warm)(DBTGTAG* const* tags, const char* const* keys, int n, long recno);
  Config config;  // the programs whose files these are: Clipper (NTX) or FoxPro (CDX)
};

// An open index file (NTX: one tag; CDX: a compound file).
struct DBIINDEX {
  DBLLINK link;            // in the table's index_list
  DBHFILE group_file;      // NTX: the index group file (closed: handle -1)
  DBDDATA* data;           // the table
  DBCCODE* code;           // the context
  DBLLIST tags;            // the index's DBTGTAG records; `selected` is the selected tag
  char name[11];           // base name of the file, upper case
  DBYPOOL* block_pool;     // DBBBLOCKs of every tag of this index
  DBTGTAG* locked_tag;     // the one tag whose file is locked on its own, or null
  uint8_t all_locked;      // every tag file of the index is locked
  const DBIFORMAT* format; // the routines of the file's format
  // CDX (FoxPro configuration):
  DBHFILE file;            // the compound file (NTX: unused, handle -1)
  long file_length;        // its length as last known
  DBTGTAG* directory;      // the tag of tags
  uint8_t file_locked;     // the whole-file lock is held
  uint32_t change_seen;    // change counter value last seen
  DBTGTAG* read_locked;    // the tag that holds the read lock, or null
  void* format_state;      // anything more the format keeps per index
};

// One tag. Members up to `spare` are the NTX/common ones; NTX page details
// are in ntx_format.h.
struct DBTGTAG {
  DBLLINK link;            // in the index's `tags`
  DBEEXPR* expr;           // the key expression
  DBEEXPR* filter;         // the FOR condition, or null (always null for NTX)
  int16_t unique_code;     // what adding a duplicate key does: 0, e_unique, r_unique, r_unique_continue
  DBIINDEX* index;         // the index the tag belongs to
  // Key comparison over `len` bytes: <0, 0, >0 as memcmp (NTX); the format
  // states its own convention.
  int (*compare)(const void* a, const void* b, unsigned len);
  // Turns a search text of `len` bytes into key form in `out` (room for
  // kIndexKeyMax + 8 bytes); returns the length of the key form, -1 on error.
  int (*convert)(DBTGTAG* tag, const char* text, int len, char* out);
  DBCCODE* code;           // the context
  char name[11];           // tag name (NTX: the file's base name, upper case)
  DBLLIST path;            // DBBBLOCKs from the root to the current page; the last is current
  DBHFILE file;            // NTX: the tag's file
  uint8_t locked;          // this tag's file is locked
  uint32_t version_seen;   // header version met at the last lock
  uint8_t version_written; // NTX: the raised version is on disk ahead of the pages being changed
  long header_pos;         // file position of the tag header (0 for NTX)
  char key_type;           // NTX: 'C', 'c' numeric text, 'd' date text, 'F' double; CDX: 'C', 'f', 'x'
  DBTGHEADER header;       // NTX header image
  int16_t unique;          // 1: the tag has unique keys
  long lock_pos;           // LOCK_BASE (CDX: LOCK_BASE + the tag's number)
  uint8_t header_changed;  // root or free page changed and must be written
  long reserved_end;       // NTX: end of the pages taken since the last flush, not yet written
  DBLLIST spare;           // page blocks kept for reuse, oldest first
  // Beyond the NTX record:
  int16_t key_length;      // bytes of a key in key form (both formats)
  int16_t key_decimals;    // decimals of a numeric key
  uint8_t descending;      // CDX: keys in descending order
  uint8_t pad;             // CDX: pad byte of the key type
  uint8_t null_marker;     // CDX: each key begins with kCdxKeyNull or kCdxKeyValue (a tag over nullable fields)
  long root;               // cached root position; -1 = read it on the next descent
  uint8_t cdx_header[16];  // CDX: the 16 header bytes as read
  uint8_t cdx_tail[10];    // CDX: header bytes 502-511 as read
  void* format_state;      // anything more the format keeps per tag
  long walk_page;          // the leaf a walk last fetched records ahead in
  long walk_fetched;       // keys ahead in it whose records are fetched (negative: backwards)
};

// ---- Opening, creating and closing ----------------------------------------

// NTX (Clipper configuration): opens the NTX file `name` on the descriptor
// `handle` (-1: open it by name, found case-insensitively) into `group`, or
// into a new index when `group` is null (linked into the table's
// index_list). Returns the tag or null (-310 "Not a Correct Index File"
// for a bad header, a descending index or one with a FOR condition).
DBTGTAG* dbTgopen(DBDDATA* data, DBIINDEX* group, const char* name, int handle);
// NTX: creates the NTX file info->name (extension NTX added when missing,
// the letter case of the name kept) and builds it from the table. Returns
// the tag, or null (error, or error_code r_unique when a unique code 20
// stopped the build).
DBTGTAG* dbTgcreate(DBDDATA* data, const DBTGINFO* info, DBIINDEX* group, const DBIPROGRESS* progress);
// NTX: rebuilds the tag's file from the table: 0, r_unique or -1.
int dbTgreindex(DBTGTAG* tag, const DBIPROGRESS* progress);

// CDX (FoxPro configuration), defined by the CDX implementation.
DBIINDEX* dbIopen_cdx(DBDDATA* data, const char* name, int handle);
DBIINDEX* dbIcreate_cdx(DBDDATA* data, const char* name, const DBTGINFO* tags, const DBIPROGRESS* progress);
DBIINDEX* dbIadd_tag(DBIINDEX* index, DBDDATA* data, const DBTGINFO* info, const DBIPROGRESS* progress);
// CDX: while a table is held alone, its CDX files hold changed pages back
// in memory until a flush; at most this many per file (512 bytes each),
// and no more than dbIstore_bound leaves room for.
// Sets the limit (0 keeps it) and returns the previous one.
long dbIcdx_held_limit(long pages);
// CDX: the pages the index holds back now (0 for any other index).
long dbIcdx_held_pages(DBIINDEX* index);
// The bytes every index page store of the process may take together while
// tables are held alone (NTX tags and CDX files alike): by default a quarter
// of the machine's memory, at most 1 GB. Sets it (0 keeps it) and returns
// the previous one; stores keep what they have and take no more past it.
long dbIstore_bound(long bytes);

// The format of the index file `name` (on `handle` when it is >= 0): the
// extension NTX or CDX says, else the file's first bytes (an NTX signature,
// a CDX tag header); else, and for a null name (the table's own CDX), the
// context's configuration. Clipper is NTX, FoxPro CDX.
Config dbIformat_of(const DBCCODE* code, const char* name, int handle);
// The configuration whose files an open index's format is (NTX: Clipper).
inline Config dbIconfig(const DBIINDEX* index) { return index->format->config; }

// Opens an index file in its own format (dbIformat_of), whatever the
// context's configuration; null on failure.
inline DBIINDEX* dbIopen(DBDDATA* data, const char* name, int handle) {
  if (data && data->code && dbIformat_of(data->code, name, handle) == Config::foxpro)
    return dbIopen_cdx(data, name, handle);
  DBTGTAG* tag = dbTgopen(data, nullptr, name, handle);
  return tag ? tag->index : nullptr;
}
// Creates an index file of the context's configuration (the format a new
// index gets) from the first description and builds it. NTX: the file is
// `name`, or info->name when `name` is null.
inline DBIINDEX* dbIcreate(DBDDATA* data, const char* name, const DBTGINFO* tags, const DBIPROGRESS* progress) {
  if (data && data->code && data->code->config == Config::foxpro) return dbIcreate_cdx(data, name, tags, progress);
  if (!tags) {
    dbTgcreate(data, nullptr, nullptr, progress);  // reports the missing description
    return nullptr;
  }
  DBTGINFO info = tags[0];
  if (name) info.name = name;
  DBTGTAG* tag = dbTgcreate(data, &info, nullptr, progress);
  return tag ? tag->index : nullptr;
}
// Rebuilds every tag of the index from the table: 0, r_unique or -1.
int dbIreindex(DBIINDEX* index, const DBIPROGRESS* progress);
// Flushes, unlocks and closes the index and every tag: 0 or the first error.
int dbIclose(DBIINDEX* index);

// NTX: opens the index group file `name` (null: the table's name; the
// extension CGP forced) and every NTX file it lists, as one index linked
// into the table's index_list. Null on failure (-60 when the group file
// cannot be opened, -910 for a damaged one).
DBIINDEX* dbIopen_group(DBDDATA* data, const char* name);
// dbDopen with auto_open on: the Clipper configuration opens the table's
// group file (0 or -1); the FoxPro configuration does nothing here.
int dbDopen_group(DBDDATA* data);

// ---- Selection --------------------------------------------------------------

// The tag's index becomes the table's selected index and the tag its
// selected tag; null clears the selection.
void dbDtag_select(DBDDATA* data, DBTGTAG* tag);
inline void dbTgselect(DBTGTAG* tag) {
  if (tag) dbDtag_select(tag->index->data, tag);
}
DBTGTAG* dbDtag_selected(DBDDATA* data);
// The tag after `prev` over every index of the table (the first when null).
DBTGTAG* dbDtag_next(DBDDATA* data, DBTGTAG* prev);
// The open index named `name` (directory-free base name, any case), or null.
DBIINDEX* dbDindex(DBDDATA* data, const char* name);
// The first (NTX: the only) tag of an index.
DBTGTAG* dbIfirst_tag(DBIINDEX* index);

// ---- Navigation ---------------------------------------------------------------

// Seeks `key` (`len` bytes, a buffer of len + 1; rewritten into key form
// where that keeps its length): 0 found, 2 not found (on the next greater
// key, or past the last key), r_locked, -1. Any text of any length may be
// sought: a character text longer than the key is cut to the key's length,
// a shorter one seeks by prefix; a numeric or date text is read as a number
// or a date and sought in the key's form (a number too wide for an NTX key
// is its all-'*' form, as the key of such a value is).
int dbTgseek(DBTGTAG* tag, char* key, int len);
int dbTgtop(DBTGTAG* tag);
int dbTgbottom(DBTGTAG* tag);
// Keys actually moved, with the sign of n; fewer than |n| at the start or
// end (the tag stays on the first or last key). A failed lock returns -n.
long dbTgskip(DBTGTAG* tag, long n);
// Record number of the current key; -2 when the tag has no current key
// (unpositioned, empty, or past the last key after a seek).
long dbTgrecno(DBTGTAG* tag);
// The current key in key form (key_length bytes), or null.
const char* dbTgkey(DBTGTAG* tag);
// 0 the entry (key, recno) exists and is current; 1 the key exists but not
// with this record (positioned at the insertion point); 2 the key is absent.
int dbTgfind(DBTGTAG* tag, const char* key, long recno);

// ---- Key maintenance ------------------------------------------------------------

// Adds (key, recno): 0 (the tag is then on the new entry), e_unique (the
// same entry exists, or unique code -340), r_unique, r_unique_continue,
// r_locked or -1.
int dbTgadd(DBTGTAG* tag, const char* key, long recno);
// Evaluates the key on the table's record buffer first.
int dbTgadd_calc(DBTGTAG* tag, long recno);
// Removes (key, recno): 0 (the tag is then unpositioned: a skip starts
// from the top), r_not_found, r_locked or -1.
int dbTgremove(DBTGTAG* tag, const char* key, long recno);
int dbTgremove_calc(DBTGTAG* tag, long recno);
// Writes every changed page and the changed header fields.
int dbTgflush(DBTGTAG* tag);

// ---- Locks ----------------------------------------------------------------------

// Locks every file of the index, in the table's index order: 0, r_locked, -1.
int dbIlock(DBIINDEX* index);
// Flushes and releases every lock of the index: 0 or -1.
int dbIunlock(DBIINDEX* index);
int dbDlock_indexes(DBDDATA* data);
// Locks the table's indexes whose place in its index list (0 first) has its
// bit set in `wanted`, in that order; the others keep what they hold, but
// for locks past the first index it must take, which go first (so that
// locks are always taken in list order). 0, r_locked, -1.
int dbDlock_indexes_among(DBDDATA* data, uint64_t wanted);
int dbDunlock_indexes(DBDDATA* data);
// Flushes every tag of every index of the table.
int dbDflush_indexes(DBDDATA* data);
// Closes every index of the table.
int dbDclose_indexes(DBDDATA* data);

// The application's two-pass maintenance around its own write of record
// `recno`: lock the table's indexes, read the record from the file into the
// record buffer, take its keys out of every tag (`add` 0: before the write)
// or put them in (`add` 1: after it), flush and unlock. 0, r_locked or an
// error; with `add`, the first non-zero result of a tag (r_unique ...).
int dbDindex_pass(DBDDATA* data, long recno, int add);

// The key maintenance of a record write without the write, for a table
// whose record another open table (the same file in the other
// configuration) writes: every tag of every index of `data` goes from the
// keys of `old_record` (none when `old_keys` is 0: a new record) to those of
// `record` (none when `new_keys` is 0: a new record taken back). The index
// files are locked first and stay locked (dbDunlock_indexes gives them back).
// 0, r_locked, r_unique or an error; after a refusal every tag is as before.
int dbDindex_update(DBDDATA* data, long recno, int old_keys, int new_keys);

// Makes dbDwrite maintain the keys of every open index (registers the
// table core's DBDINDEXOPS). Done when the program starts, and again by
// every open or create.
void dbIregister_table_ops();

// ---- Shared by the formats ----------------------------------------------------------

// An index file is open once per context: 0 when no index of the context's
// tables (nor `filling`, an index still being opened) holds the file that
// `handle` (or, by name, the file `name`) is; else -60 "Opening File" with
// "Index already open" and the name. A file that does not exist is not open.
int dbIcheck_not_open(DBDDATA* data, const DBIINDEX* filling, int handle, const char* name);
int dbIcheck_name_not_open(DBDDATA* data, const DBIINDEX* filling, const char* name);
// Takes the index file's lock byte (`pos`), shared, to read its headers while
// it is opened: 0, or -1 after -50 "Locking File". Another program's writer
// holds the byte only while it changes the file, so the open waits for it
// whatever the context's lock_wait says, as the engine's lock wait does:
// the wait hook keeps the application going and may end the wait, and the
// wait limit bounds it.
int dbIopen_lock(DBHFILE* file, long pos);

// Lock order check before the whole index is locked: severe error when an
// index after this one in the table's list holds a lock.
void dbIcheck_lock_order(DBIINDEX* index);
// Takes a zeroed DBIINDEX from the context's index pool, with its block
// pool (units of sizeof(DBBBLOCK)); name = base name of `name`, upper case.
DBIINDEX* dbIindex_new(DBDDATA* data, const char* name, const DBIFORMAT* format);
// Gives an index (already emptied of tags) back to the pool.
void dbIindex_free(DBIINDEX* index);
// A zeroed DBTGTAG from the context's tag pool, or null (-920 reported).
DBTGTAG* dbTgtag_new(DBCCODE* code);
void dbTgtag_free(DBCCODE* code, DBTGTAG* tag);
// Checks a key expression as stored in an index header (`area` bytes that
// must hold its NUL): 0, or -310 "Not a Correct Index File" saying that the
// text is empty or not terminated, with the file (and the tag, when given).
int dbIstored_expression_check(DBCCODE* code, const char* text, int area, const char* file, const char* tag);
// Reports -910 for a key expression whose key is empty: the field of length
// 0 it names, or the expression. `where` names the build step.
int dbTgempty_key_error(DBTGTAG* tag, const char* where);
// The name of the file that holds the tag (NTX: its own; CDX: the compound file).
const char* dbTgfile_name(const DBTGTAG* tag);
// Reports -340 "Unique Key Error" naming the index file and the tag (after
// `doing`, when given, and before the group file's name when there is one).
int dbTgunique_error(DBTGTAG* tag, const char* doing = nullptr);
// The base name of a file name (no directory, no extension), upper case,
// cut to 10 characters.
void dbIbase_name(char out[11], const char* name);
// A date search text in the CCYYMMDD form of date keys (8 bytes into
// `out`): a text written in the context's date picture (MM/DD/YY by
// default: separators where the picture has them) is read through that
// picture, a two-digit year placed in the hundred years from 50 years
// before the current one; any other text is taken as CCYYMMDD, blank padded
// or cut to 8.
void dbTgdate_text(DBCCODE* code, const char* text, int len, char out[8]);
// Evaluates the tag's key on the table's record buffer into `out`
// (key_length bytes; a character key of another length is blank padded or
// cut): 0 or -1. `where` names the caller in the severe report of a key
// whose type does not fit the tag.
int dbTgkey_calc(DBTGTAG* tag, char* out, const char* where);
// The same on `record` (record_length bytes of the table) instead.
int dbTgkey_calc_record(DBTGTAG* tag, const char* record, char* out, const char* where);
// 0 when every tag of the table can take keys; -1 after the report of the
// first whose key or filter calls a function this engine lacks (-470 with
// its name), so that a write is refused before anything is written.
int dbDindexes_writable(DBDDATA* data);
// A numeric-text tag ('c') has every computed number key written at its
// key length and decimals, whatever width the value itself would give
// (MAX(AMOUNT, 0) chooses values of two widths).
void dbTgfix_number_keys(DBTGTAG* tag);
// Collects the key of every record of the table into `sort` (filter applied
// when the tag has one), drawing progress. 0 or -1.
int dbRcollect_keys(DBTGTAG* tag, DBSSORT* sort, const DBIPROGRESS* progress, int writing);
// The sorted keys of a build handed out in order with the tag's unique rule
// applied (a key equal to the one before it is skipped, stops the build or
// fails it, as the tag's unique_code says).
struct DBRFEED {
  DBSSORT* sort;                // the sort the keys come from (dbSget_init done)
  char previous[kIndexKeyMax];  // the last key handed out
  int have_previous;            // 0 until a key was handed out
};
void dbRfeed_init(DBRFEED* feed, DBSSORT* sort);
// The next key the build writes (in the sort's memory, valid until the next
// call): 0 with *recno and *key set, 1 when every key was handed out,
// r_unique when the build stops, -1 on error (e_unique reported).
int dbRfeed_next(DBTGTAG* tag, DBRFEED* feed, long* recno, char** key);

}  // namespace zephol::engine
