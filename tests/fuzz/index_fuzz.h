// What the index fuzzers share: a copy of a fixture table opened once per
// process, and the work done on every tag an input file gives: walks both
// ways (bounded), seeks of a few keys, and one key added and taken out again,
// with the checker's walk of the tree before and after.
#pragma once

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "engine/core/context.h"
#include "engine/core/table.h"
#include "engine/index/index.h"
#include "engine/index/index_check.h"
#include "fuzz_support.h"

namespace zephol::fuzz {

// The fixture table the index files belong to, and where an input goes.
struct IndexFuzzTable {
  std::string dir;
  std::string index_path;  // the input's bytes are written here
  engine::DBCCODE code{};
  engine::DBDDATA* data = nullptr;
};

// Once per process: `files` (the table first) copied into a temporary
// directory, the table opened in a context of `config`; inputs are written
// to `index_file` there.
inline IndexFuzzTable* index_fuzz_table(const char* prefix, engine::Config config,
                                        std::initializer_list<const char*> files, const char* index_file) {
  static IndexFuzzTable* s = [&] {
    auto* st = new IndexFuzzTable;
    install_hooks();
    st->dir = temp_dir(prefix);
    copy_fixtures(st->dir, files);
    st->data = open_table(&st->code, config, st->dir + "/" + *files.begin());
    if (!st->data) std::abort();
    st->index_path = st->dir + "/" + index_file;
    return st;
  }();
  return s;
}

// The work on one tag; the context is taken out of error state before each
// step, so that a refused step does not stop the next.
inline void exercise_tag(engine::DBCCODE* code, engine::DBTGTAG* tag) {
  using namespace zephol::engine;
  static DBTGCHECK checked;
  dbUset_error(code, 0);
  dbTgcheck(tag, &checked);
  dbUset_error(code, 0);
  if (dbTgtop(tag) == 0)
    for (int i = 0; i < 3000 && dbTgrecno(tag) > 0 && dbTgskip(tag, 1) == 1; ++i) {
    }
  dbUset_error(code, 0);
  if (dbTgbottom(tag) == 0)
    for (int i = 0; i < 3000 && dbTgrecno(tag) > 0 && dbTgskip(tag, -1) == -1; ++i) {
    }
  char key[kIndexKeyMax + 1];
  // Any text of any length may be sought.
  const std::string longest(kIndexKeyMax, 'k');
  for (const char* text : {"A", "M", "zz", "0", "-5", "19990101", "12/31/99", "\xFF\xFF", "1e400", longest.c_str()}) {
    dbUset_error(code, 0);
    std::memset(key, 0, sizeof key);
    std::strncpy(key, text, sizeof key - 1);
    dbTgseek(tag, key, static_cast<int>(std::strlen(key)));
    dbTgskip(tag, -2);
  }
  dbUset_error(code, 0);
  std::memset(key, 'M', sizeof key);
  if (dbTgadd(tag, key, 61) == 0) dbTgremove(tag, key, 61);
  dbTgskip(tag, 7);
  dbTgflush(tag);
  dbUset_error(code, 0);
  dbTgcheck(tag, &checked);
}

}  // namespace zephol::fuzz
