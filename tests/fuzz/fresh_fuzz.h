// What the fuzzers that change files share: for every input, fresh copies of
// fixtures in the process's temporary directory and a table opened from
// them, closed again (with its context's pools) when the input is done, so
// that every input starts from the same files.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "engine/core/context.h"
#include "engine/core/support.h"
#include "engine/core/table.h"
#include "engine/index/index.h"
#include "fuzz_support.h"

namespace zephol::fuzz {

struct FreshTable {
  std::string dir;
  engine::DBCCODE code{};
  engine::DBDDATA* data = nullptr;
  char cwd[4096];

  // Copies `files` (the table first) and opens the table in `config`.
  FreshTable(const char* prefix, engine::Config config, std::initializer_list<const char*> files) {
    static bool hooked = (install_hooks(), true);
    (void)hooked;
    dir = temp_dir(prefix);
    // Work files of the sort go to the current directory: into ours while
    // the input runs (the fuzzer's own paths are relative to the other).
    if (!::getcwd(cwd, sizeof cwd) || ::chdir(dir.c_str()) != 0) std::abort();
    copy_fixtures(dir, files);
    data = open_table(&code, config, path(*files.begin()));
  }
  ~FreshTable() {
    engine::dbUset_error(&code, 0);
    if (data) engine::dbDclose(data);
    engine::dbYrelease(code.data_pool);
    engine::dbYrelease(code.index_pool);
    engine::dbYrelease(code.tag_pool);
    if (::chdir(cwd) != 0) std::abort();
  }
  // A second user of another table's files: its own context and
  // descriptors on the copies already there.
  FreshTable(const FreshTable& first, engine::Config config, const char* table) : dir(first.dir) {
    if (!::getcwd(cwd, sizeof cwd)) std::abort();
    data = open_table(&code, config, path(table));
  }
  FreshTable(const FreshTable&) = delete;
  FreshTable& operator=(const FreshTable&) = delete;

  std::string path(const char* name) const { return dir + "/" + name; }
  void clear() { engine::dbUset_error(&code, 0); }
  // Writes the record buffer as record `recno` (keys kept by every open
  // index) and gives back every lock.
  void write(long recno) {
    data->record_changed = 1;
    engine::dbDwrite(data, recno);
    clear();
    engine::dbDunlock_indexes(data);
    clear();
    engine::dbDunlock_all(data);
  }
};

// The input read front to back; past its end every read gives 0.
struct InputReader {
  const uint8_t* bytes;
  size_t size;
  size_t at = 0;
  bool more() const { return at < size; }
  uint8_t u8() { return at < size ? bytes[at++] : 0; }
  uint32_t u24() {
    uint32_t v = u8();
    v |= static_cast<uint32_t>(u8()) << 8;
    return v | static_cast<uint32_t>(u8()) << 16;
  }
};

// Every tag of every index of the table walked and sought (bounded).
inline void exercise_all(FreshTable& t) {
  for (engine::DBTGTAG* tag = engine::dbDtag_next(t.data, nullptr); tag; tag = engine::dbDtag_next(t.data, tag)) {
    t.clear();
    engine::dbDtag_select(t.data, tag);
    if (engine::dbDtag_selected(t.data) != tag || engine::dbDindex(t.data, tag->index->name) == nullptr) std::abort();
    engine::dbTgtop(tag);
    // The first entry found again by its key and record.
    if (const char* first = engine::dbTgkey(tag)) {
      std::string key(first, static_cast<size_t>(tag->key_length));
      const long recno = engine::dbTgrecno(tag);
      engine::dbTgfind(tag, key.data(), recno);
      t.clear();
      engine::dbTgtop(tag);
    }
    for (int i = 0; i < 30000 && engine::dbTgrecno(tag) > 0 && engine::dbTgskip(tag, 1) == 1; ++i) {
    }
    t.clear();
    char key[] = "M";
    if (tag->key_type == 'C') engine::dbTgseek(tag, key, 1);
    // Record 1's entry found, taken out and put back.
    t.clear();
    if (engine::dbDgo(t.data, 1) == 0 && engine::dbTgremove_calc(tag, 1) == 0) engine::dbTgadd_calc(tag, 1);
    t.clear();
    engine::dbTgflush(tag);
  }
  t.clear();
  engine::dbDunlock_indexes(t.data);
  t.clear();
}

// A progress that counts the engine's calls and, when `stop_at` is above 0,
// stops the build at that percent.
struct FuzzProgress {
  engine::DBIPROGRESS progress{};
  int stop_at = 0;
  int last = 0;
  explicit FuzzProgress(int stop_percent) : stop_at(stop_percent) {
    progress.window = this;
    progress.show_index = [](int percent, void* window, void*, int, int) { static_cast<FuzzProgress*>(window)->last = percent; };
    progress.show_tag = [](engine::DBTGTAG*, void*, void*) {};
    progress.stop = [](void* window, void*) {
      auto* self = static_cast<FuzzProgress*>(window);
      return self->stop_at > 0 && self->last >= self->stop_at ? 1 : 0;
    };
  }
};

}  // namespace zephol::fuzz
