// The engine's small shared services: the intrusive ring list that links
// every engine record, guarded memory, fixed-size pools shared by unit size,
// and file-name and string utilities.
#pragma once

#include <cstdint>

namespace zephol::engine {

enum class Config : uint8_t;

// Kept at the head of every record that lives on a list; the links of a list
// form a ring.
struct DBLLINK {
  DBLLINK* next;
  DBLLINK* prev;
};

struct DBLLIST {
  DBLLINK* last;      // the last link, null when empty; its next is the first
  DBLLINK* selected;  // a link chosen by the owner (the index of the selected tag)
  int16_t count;      // links on the ring
};

void dbLadd_after(DBLLIST* list, DBLLINK* anchor, DBLLINK* link);
void dbLadd(DBLLIST* list, DBLLINK* link);
void dbLremove(DBLLIST* list, DBLLINK* link);
DBLLINK* dbLpop(DBLLIST* list);
// Walks run on every descent of an index, so these two are inline.
inline DBLLINK* dbLfirst(const DBLLIST* list) { return list->last ? list->last->next : nullptr; }
// The link after `link` (the first for null), null after the last.
inline DBLLINK* dbLnext(const DBLLIST* list, const DBLLINK* link) {
  if (!link) return dbLfirst(list);
  return link == list->last ? nullptr : link->next;
}
void dbLcheck(const DBLLIST* list);

// Guarded memory. The Clipper configuration guards and tracks every block;
// the FoxPro configuration hands out plain blocks (below 64K).
void* dbUalloc(Config config, long size);
void dbUfree(Config config, void* p);

// Bookkeeping of guarded blocks (Clipper configuration), shared by dbUalloc
// and the pools. A guarded block of `size` caller bytes at `p`: 10 bytes 'U',
// the 16-bit total (size + 22) right before `p`, the caller's bytes, 10 bytes
// 'U'. The caller's bytes start 16 bytes into the block so they stay aligned.
inline constexpr int kGuardSize = 22;   // guard bytes counted in a block's size
inline constexpr int kGuardLead = 16;   // bytes before the caller's pointer
inline constexpr int kGuardTrail = 10;  // bytes after the caller's bytes
void dbUguard_set(void* p, long size);
void dbUguard_check(void* p, long size);
// The pointer table: records `p` (with its size; `unit` marks a pool unit as
// against a dbUalloc block), or removes the newest entry equal to `p` of the
// same kind and returns its size. Limits and failures are severe errors.
void dbYpush_pointer(void* p, long size, int unit);
long dbYpop_pointer(void* p, int unit);
// Drops the entries of pointers inside [begin, end) (a chunk being freed).
void dbYforget_pointers(const void* begin, const void* end);
// Pointers tracked at the moment (for checks and tests).
int dbYpointer_count();

struct DBYPOOL {
  DBLLINK link;         // in the registry's list of pools in use
  DBLLIST chunks;       // allocated chunks
  DBLLIST free_units;   // free units, linked through their first bytes
  int16_t first_count;  // units in the first chunk
  int16_t unit_size;    // bytes per unit as stored (requested + guards)
  int16_t more_count;   // units in each later chunk
  int16_t users;        // owners sharing the pool; -1 for a private pool
  int32_t used;         // units handed out
  Config config;        // whose registry the pool belongs to
};

DBYPOOL* dbYcreate(Config config, int first_count, int unit_size, int more_count, int is_private);
void* dbYalloc(DBYPOOL* pool);
void dbYfree(DBYPOOL* pool, void* unit);
void dbYrelease(DBYPOOL* pool);
// Pools registered for a configuration (for checks and tests).
int dbYregistered(Config config);
// Called by context initialisation: frees the configuration's registry
// storage only when no pool of any context is registered any more, so pools
// of contexts still open stay valid and releasable.
void dbYregistry_reset(Config config);

// Strings and names.
int dbUncpy(char* out, const char* in, int size);
void dbUname_piece(char* out, int size, const char* name, int keep_path, int keep_ext);
void dbUname_ext(char* name, int size, const char* ext, int replace);
int dbUname_path(char* out, int size, const char* name);
void dbUtrim(char* text, int size);
void dbUupper(char* text);

// File names on a case-sensitive file system. Names derived from another
// name (memo, backup, index) follow DOS and are upper case; on disk a file
// may carry any letter case.
//
// dbUname_find: when `name` does not exist as written but a file whose name
// differs only in letter case does (in the same directory), rewrites `name`
// to it and returns 1; returns 0 when `name` exists as written or nothing
// matches.
int dbUname_find(char* name, int size);
// dbUname_case: gives a derived name about to be created the letter case of
// the name it derives from: the base name as the source writes it, the
// extension lower case when the source's extension is lower case.
void dbUname_case(char* derived, const char* source);

}  // namespace zephol::engine
