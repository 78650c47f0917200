// Repairing a broken index file.
//
// An index whose header is sound but whose tree is damaged is rebuilt from
// the table. One whose header is damaged, so that it no longer opens, is
// created again from the key expressions stored in it, when they can still
// be read; otherwise it cannot be repaired and must be created anew by the
// user (or closed).
#pragma once

#include <cstdint>

#include "engine/index/index.h"

namespace zephol::engine {

// One tag as its index file describes it.
struct DBISTORED {
  char name[11];         // tag name (NTX: the file's base name), upper case
  char expression[256];  // key expression text
  char filter[256];      // FOR condition text, empty when none
  uint8_t unique;        // the tag has unique keys
  uint8_t descending;    // CDX: keys in descending order
  long position;         // CDX: where the tag's header lies (file order)
};

// Reads the tags an index file describes straight from its bytes, without
// opening it as an index and without any message: NTX its key expression
// and unique flag; CDX every tag its directory lists whose header can be
// read. Returns how many were found (at most `max`); 0 when none can be read.
int dbIstored_tags(Config config, const char* file, DBISTORED* out, int max);

// Creates the CDX file `name` with the `n` tags `tags`, whose headers go in
// the order of `positions` (where each tag's header lay in the file it was
// read from; null: in name order), in one build: the file is replaced only
// when every tag is built. With `positions`, each tag whose expressions do
// not compile is reported by name. The open index, or null (reported; a
// file that was there is left as it was, one made here goes).
DBIINDEX* dbIcreate_cdx_tags(DBDDATA* data, const char* name, const DBTGINFO* tags, const long* positions, int n,
                             const DBIPROGRESS* progress);

// Reports that the tag `tag` of the index file `file` cannot be created
// again (`why`: a context line saying why, or null).
int dbIlost_tag_error(DBCCODE* code, const char* file, const char* tag, const char* why);

// What dbIrepair did.
enum : int {
  kRepairImpossible = 0,  // no key expression could be read: reported
  kRepairReindexed = 1,   // the header was sound: rebuilt from the table
  kRepairRecreated = 2,   // created again from its stored key expressions
};

// Repairs an index of the table. `index` is the open index when its header
// is sound (the damage lies in its tree): it is rebuilt from the table. With
// a null `index` (the file `name` does not open) the file is created again
// from the tags it describes, with the tags' names, expressions, filters and
// flags (a unique tag keeps the first record of each key). Returns the open
// index, or null (reported; *how is kRepairImpossible when nothing could be
// read, and a file that could not be read is left as it was).
DBIINDEX* dbIrepair(DBDDATA* data, DBIINDEX* index, const char* name, const DBIPROGRESS* progress, int* how);

}  // namespace zephol::engine
