// Checking an index: each tag's tree page by page, then its keys against
// the table's records.
//
// The tree walk follows the pages from the root as the file holds them,
// without trusting a byte of it: every child position is checked before it
// is read, every page is read once (a page reached again, from another
// parent or from below itself, is a problem, not a second visit), and a page
// that cannot be a page (more keys than it holds, slots outside it, a
// damaged CDX node) is reported and not walked. What it finds:
// - NTX: a leaf with a child pointer (its rightmost one included), a branch
//   item without a child, a branch without keys, a child outside the file or
//   off a page boundary, a page reached twice or from below itself, a key
//   count over the page's capacity, an item outside the page or two items in
//   one slot, keys out of order within or across pages (equal keys may stand
//   in any record order: NTX files keep them in the order they were added),
//   the free page used in the tree;
// - CDX: a damaged node (attributes, entry count over the node's space,
//   leaf widths, counts or key bytes that do not fit, a wrong free count), a
//   root not marked as one or a node marked as root below it, a leaf among
//   interior nodes of one level (or the other way round), left and right
//   sibling links that are not the level's order, a child outside the file,
//   a node reached twice or from below itself, keys (with record numbers:
//   equal keys stand in record order) out of order, an interior entry below
//   the last key of its child, the head of the free list used in the tree.
// Then every key of the walk is matched with the keys the table's records
// give (the filter applied): each record's key present once, no key of a
// record beyond the table or not the record's own; a unique tag holds keys
// of the table once each, with one of the records that have it (not every
// key: one goes when the record that put it in changes, as unique tags are
// kept, though other records may still have it).
//
// Memory stays bounded: the walk keeps one page per level and a bit per
// page of the file, the table's keys go through the external sort (its
// sort_memory), and a run of equal keys keeps its record numbers.
#pragma once

#include "engine/index/index.h"

namespace zephol::engine {

// Problem lines a check keeps; the rest are only counted.
inline constexpr int kCheckShown = 20;
// Bytes of one problem line (a key in it is cut to fit).
inline constexpr int kCheckLineMax = 512;

// One problem in the system's words, naming where and what: "page 3072: a
// leaf, but item 45 has child 14336". A key in a line is shown as `keys`
// shows it, in quotes, its bytes as they are (a control byte included).
struct DBCHECKLINE {
  int length;                  // bytes of text
  char text[kCheckLineMax];    // the line, NUL after `length` bytes
};

// What a check of one tag found.
struct DBTGCHECK {
  long keys;        // keys the walk met in the tree
  long problems;    // problems found
  int shown;        // lines held: the first problems, those of the tree before those of the table
  DBCHECKLINE lines[kCheckShown];
};

// Checks the tag: its tree, then its keys against the table. 0 sound, 1
// problems found (described in *out), r_locked when another process holds
// the index, -1 an engine error (reported; *out holds what was found so
// far). The tag's changed pages are written first; the table's record
// buffer and current record are as they were afterwards.
int dbTgcheck(DBTGTAG* tag, DBTGCHECK* out);
// Checks every tag of the index: 0 when all are sound, 1 when one has a
// problem, r_locked or -1 as dbTgcheck (the check stops there).
int dbIcheck(DBIINDEX* index);

// The text of a key as `keys` shows it (character keys padded to the key
// size; numbers without padding or trailing zeros, at most six decimals, an
// NTX number too wide for its key in its '*' form; dates as CCYYMMDD, a blank
// date as eight blanks) into `out`, cut to `size` bytes; returns its length.
int dbTgkey_text(const DBTGTAG* tag, const char* key, char* out, int size);

}  // namespace zephol::engine
