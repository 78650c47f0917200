// Pack and Zap: the table rewritten without its deleted records (or without
// any), the old files kept as BAK and TBK, then its indexes rebuilt in their
// own configurations (NTX files in the Clipper one, CDX files in the FoxPro
// one) with the tags, FOR conditions, unique and descending flags their
// files hold, the production CDX among them.
#pragma once

#include <string>

#include "engine/core/rewrite.h"
#include "engine/index/index.h"

namespace zephol::engine {

struct DBRPACK {
  const char* path;             // the table
  const char* const* indexes;   // index files to rebuild (extension NTX or CDX)
  int index_count;
  int zap;                      // 1: keep no record
  int production;               // 1: rebuild the production CDX too (when the table has one)
  void (*show_copy)(int percent, void* window);  // "Processing" progress, or null
  void* window;
  const DBIPROGRESS* progress;  // progress of the index rebuilds, or null
};

// Packs (or zaps) the table and rebuilds its indexes, each in a context of
// its own. 0; r_locked when another program has the table open (nothing
// changed); a negative error, already reported, otherwise.
int dbRpack(const DBRPACK* pack, DBRRESULT* result);

// Rebuilds the given index files of the table `path` and, with
// `production`, its production CDX: 0, r_unique or a negative error.
int dbRreindex_files(const char* path, const char* const* indexes, int index_count, int production,
                     const DBIPROGRESS* progress);

// The table's production CDX (same name, extension CDX, in any letter
// case) when its header flags one and it exists; empty otherwise.
std::string dbRproduction_index(const char* path);

}  // namespace zephol::engine
