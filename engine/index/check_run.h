// What the index checker's tree walks share (internal to engine/index): the
// problems found, the pages reached, and the match of the walk's keys with
// the keys the table's records give.
#pragma once

#include <cstdint>

#include "engine/index/index_check.h"
#include "engine/index/sort.h"

namespace zephol::engine::check {

// The keys of the table in order, one group at a time: a key with the
// records that give it (every record of a run of equal keys when they are
// matched as a set), or one (key, record).
struct Expected {
  DBSSORT sort;                 // the table's keys, sorted
  bool by_key;                  // equal keys matched as the set of their records (NTX, unique tags)
  bool done;                    // every key was handed out
  uint8_t key[kIndexKeyMax];    // the group's key
  uint32_t* recnos;             // its records, ascending
  uint8_t* met;                 // per record: met in the walk
  long count;                   // records in the group
  long capacity;                // room in recnos and met
  long matched;                 // records of the group met
  long entries;                 // entries the sort handed out
  uint8_t next_key[kIndexKeyMax];  // the entry read past the group
  long next_recno;
  bool have_next;
};

struct Run {
  DBTGTAG* tag;
  DBTGCHECK* out;
  int key_length;
  long records;                       // the table's record count
  long walked;                        // keys the walk met
  // Problems of the match with the table, shown after the tree's.
  DBCHECKLINE table_lines[kCheckShown];
  int table_shown;
  Expected expected;
};

// Which lines a problem joins.
enum class Side { tree, table };

// A problem: `text` alone, or `before`, the key in quotes, `after`.
void note(Run* run, Side side, const char* text);
void note_key(Run* run, Side side, const char* before, const uint8_t* key, const char* after);

// The next key of the walk in stored order, matched with the table's: 0,
// or -1 on an engine error (reported).
int walked(Run* run, const uint8_t* key, long recno);

// One bit per 512-byte unit of a file: the pages a walk has reached.
struct Reached {
  uint8_t* bits;
  long units;
};
// Marks the page at `pos` (inside the file): true when it was marked before.
inline bool reached_mark(Reached* r, long pos) {
  long u = pos / 512;
  uint8_t bit = static_cast<uint8_t>(1u << (u & 7));
  bool before = (r->bits[u >> 3] & bit) != 0;
  r->bits[u >> 3] = static_cast<uint8_t>(r->bits[u >> 3] | bit);
  return before;
}
inline bool reached_test(const Reached* r, long pos) {
  long u = pos / 512;
  return pos >= 0 && u < r->units && (r->bits[u >> 3] & (1u << (u & 7))) != 0;
}

// What both tree walks keep: the file, the pages reached and the path from
// the root to the page being walked.
struct Walk {
  Run* run;
  const char* page;            // what the format calls a page: "page" (NTX), "node" (CDX)
  const char* item;            // and an entry of one: "item", "entry"
  long length;                 // the file's length
  Reached reached;
  long path[kIndexDepthMax];   // the positions of the pages on the path, from the root
  int depth;                   // pages on the path
  void* levels;                // the format's kIndexDepthMax records of those pages
};
// Sets the walk up over `file` with room for kIndexDepthMax levels of
// `level_size` bytes: 0, or -1 (reported).
int walk_begin(Walk* w, Run* run, DBHFILE* file, const char* page, const char* item, size_t level_size);
void walk_end(Walk* w);
// A problem of the page at `pos`: "page 3072: " and `format` with up to three numbers.
void note_at(Walk* w, long pos, const char* format, long a = 0, long b = 0, long c = 0);
// True when a page below the path fits on it; false (noted for the page at
// `pos`) when the path is already as deep as a tree can be.
bool room_below(Walk* w, long pos);
inline void push(Walk* w, long pos) { w->path[w->depth++] = pos; }
// The root named by the header (`usable`: it is a page of the file);
// false (noted) when it is not one.
bool root_sound(Walk* w, long root, bool usable);
// The header's free page (`what` names it) is none of the tree's: noted when it is.
void free_sound(Walk* w, const char* what, long pos);
// Child `child` (a page's position in the file) of item i of the page at
// `parent`: marked reached. False (noted: reached a second time, or a loop
// when it is a page on the path) when it was reached before.
bool first_reach(Walk* w, long parent, int i, long child);

// The tree walks: 0 (what was found noted), -1 on an engine error.
int walk_ntx(Run* run);
int walk_cdx(Run* run);

}  // namespace zephol::engine::check
