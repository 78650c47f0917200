// Writers in several processes on one shared table: a process's own view
// of the table (Writer), and a copy of a fixture table with its indexes that
// engine writers and zephol-tool loops change at once, each in a process of
// its own, and that is then checked against a rebuild (SharedTable).
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/core/bytes.h"
#include "engine/core/field.h"
#include "engine/engine.h"
#include "engine/index/index.h"
#include "engine/ntx_fixture.h"
#include "support/index_verdict.h"
#include "support/test_support.h"

extern char** environ;

namespace zephol::test {

struct SharedCase {
  const char* name;
  engine::Config config;
  const char* table;
  const char* memo;
  std::vector<const char*> indexes;  // opened by every writer (the CDX is the production index)
  long index_byte;                   // the index files' lock byte
};

// One process's view of the shared table, opened on its own descriptors.
struct Writer {
  engine::DBCCODE code{};
  engine::DBDDATA* data = nullptr;
  std::vector<engine::DBIINDEX*> indexes;

  Writer(const SharedCase& c, const TempDir& dir) {
    engine::dbDinit_config(&code, c.config);
    code.auto_open = 0;
    std::string path = dir.path(c.table);
    data = engine::dbDopen(&code, path.c_str(), ::open(path.c_str(), O_RDWR));
    if (!data) return;
    for (const char* name : c.indexes) {
      std::string p = dir.path(name);
      indexes.push_back(engine::dbIopen(data, p.c_str(), ::open(p.c_str(), O_RDWR)));
    }
  }
  ~Writer() {
    if (data) engine::dbDclose(data);
  }
  bool ok() const { return data && std::find(indexes.begin(), indexes.end(), nullptr) == indexes.end(); }

  void setField(const char* name, const std::string& value) {
    engine::DBFFIELD* f = engine::dbDfield(data, name);
    engine::dbFassign_text(f, value.data(), static_cast<unsigned>(value.size()));
    data->record_changed = 1;
  }
  void setMemo(const std::string& text) {
    engine::dbMassign(engine::dbDfield(data, "NOTES")->memo, text.data(), static_cast<unsigned>(text.size()));
  }
  // Appends a record named `name`: its number, or 0.
  long append(const std::string& name, const std::string& city, const std::string& amount) {
    std::memset(data->record, ' ', data->record_length);
    setField("NAME", name);
    setField("CITY", city);
    setField("AMOUNT", amount);
    setMemo("memo " + name);
    long recno = 0;
    int rc = engine::dbDappend(data, &recno);
    engine::dbDunlock_indexes(data);
    return rc == 0 ? recno : 0;
  }
  // Gives record `recno` another city and amount, and the memo of its name.
  bool edit(long recno, const std::string& city, const std::string& amount) {
    if (engine::dbDlock(data, recno) != 0 || engine::dbDgo(data, recno) != 0) return false;
    std::string name(engine::dbFptr(engine::dbDfield(data, "NAME")), 20);
    name.erase(name.find_last_not_of(' ') + 1);
    setField("CITY", city);
    setField("AMOUNT", amount);
    setMemo("memo " + name);
    int rc = engine::dbDwrite(data, recno);
    engine::dbDunlock_indexes(data);
    engine::dbDunlock_all(data);
    return rc == 0;
  }
};

const char* const kCities[] = {"Bern", "Oslo", "Rome", "Lima", "Kyiv", "Baku", "Riga", "Oslo"};

inline std::string amountText(std::mt19937& rng) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%10.2f", static_cast<double>(rng() % 200000) / 100.0 - 1000.0);
  return buf;
}

inline engine::DBTGTAG* tagNamed(engine::DBIINDEX* index, const char* name) {
  for (engine::DBTGTAG* t = engine::dbIfirst_tag(index); t && t->index == index; t = engine::dbDtag_next(index->data, t))
    if (std::strcmp(t->name, name) == 0) return t;
  return nullptr;
}

inline long headerCount(const std::string& table) {
  std::string bytes = readFile(table);
  return static_cast<long>(engine::dbBget32le(reinterpret_cast<const uint8_t*>(bytes.data()) + 4));
}

// A unique tag keeps the key of whichever record had it first, so it is
// not what a rebuild makes: each key is there once, in order, and is the
// key of the record it names.
inline void expectUniqueSound(engine::DBDDATA* data, engine::DBTGTAG* tag) {
  std::vector<NtxEntry> walk = ntxWalk(tag);
  for (size_t i = 0; i < walk.size(); ++i) {
    if (i > 0) {
      EXPECT_NE(walk[i].key, walk[i - 1].key) << tag->name << ": a key twice";
    }
    ASSERT_EQ(engine::dbDgo(data, walk[i].recno), 0);
    char key[engine::kIndexKeyMax + 8];
    ASSERT_EQ(engine::dbTgkey_calc(tag, key, "test"), 0);
    EXPECT_EQ(std::string(key, static_cast<size_t>(tag->key_length)), walk[i].key) << tag->name << " record " << walk[i].recno;
  }
}

class SharedTable {
 public:
  explicit SharedTable(const SharedCase& c) : shared(c) {
    copyFixture(c.table, dir);
    copyFixture(c.memo, dir);
    for (const char* name : c.indexes) copyFixture(name, dir);
    table = dir.path(c.table);
  }

  // One engine writer: appends (every third operation) and edits.
  int engineWriter(int id, int ops) {
    Writer w(shared, dir);
    if (!w.ok()) return 10;
    w.code.lock_wait = 1;
    std::mt19937 rng(static_cast<unsigned>(id * 7919));
    for (int op = 0; op < ops; ++op) {
      std::string city = kCities[rng() % 8];
      if (op % 3 == 0) {
        if (!w.append("E" + std::to_string(id) + "-" + std::to_string(op), city, amountText(rng))) return 11;
      } else {
        long count = engine::dbDreccount(w.data);
        if (!w.edit(1 + static_cast<long>(rng() % static_cast<unsigned>(count)), city, amountText(rng))) return 12;
      }
    }
    return 0;
  }

  // One zephol-tool loop: append and set, as a script beside other programs would.
  int toolWriter(int id, int ops) {
    const char* tool = std::getenv("ZEPHOL_TOOL");
    if (!tool) return 20;
    std::mt19937 rng(static_cast<unsigned>(id * 104729));
    for (int op = 0; op < ops; ++op) {
      std::string name = "T" + std::to_string(id) + "-" + std::to_string(op);
      std::vector<std::string> args = {tool, "--wait", "60"};
      for (const char* index : shared.indexes) {
        // The production CDX is kept without being named.
        if (shared.config == engine::Config::foxpro) break;
        args.push_back("--index");
        args.push_back(dir.path(index));
      }
      std::string memo_file = dir.path(name + ".txt");
      if (op % 2 == 0) {
        writeFile(memo_file, "memo " + name);
        args.insert(args.end(), {"append", table, "NAME=" + name, std::string("CITY=") + kCities[rng() % 8],
                                 "NOTES=@" + memo_file});
      } else {
        long count = headerCount(table);
        std::string amount = amountText(rng);
        amount.erase(0, amount.find_first_not_of(' '));
        args.insert(args.end(), {"set", table, std::to_string(1 + rng() % static_cast<unsigned>(count)),
                                 std::string("CITY=") + kCities[rng() % 8], "AMOUNT=" + amount});
      }
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      pid_t pid;
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
      int spawned = posix_spawn(&pid, tool, &actions, nullptr, argv.data(), environ);
      posix_spawn_file_actions_destroy(&actions);
      int status = 0;
      if (spawned != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 21;
    }
    return 0;
  }

  // What every writer leaves: the header's count is the file's, every
  // appended name is there once, each memo belongs to its record, and every
  // index is sound to the checker and walks as one rebuilt from the table.
  void expectSound(const std::vector<std::string>& appended, long before) {
    const SharedCase& c = shared;
    Writer w(c, dir);
    ASSERT_TRUE(w.ok());
    long count = engine::dbDreccount(w.data);
    EXPECT_EQ(headerCount(table), count) << "the header's count is the records in the file";
    EXPECT_EQ(count, before + static_cast<long>(appended.size())) << "no append lost, none twice";
    std::map<std::string, int> names;
    char* text = nullptr;
    unsigned size = 0;
    for (long r = 1; r <= count; ++r) {
      ASSERT_EQ(engine::dbDgo(w.data, r), 0);
      std::string name(engine::dbFptr(engine::dbDfield(w.data, "NAME")), 20);
      name.erase(name.find_last_not_of(' ') + 1);
      ++names[name];
      ASSERT_EQ(engine::dbMfile_read(&w.data->memo, engine::dbMfield_block(engine::dbDfield(w.data, "NOTES")), &text, &size), 0);
      std::string memo(text, size);
      if (memo.rfind("memo ", 0) == 0) {
        EXPECT_EQ(memo, "memo " + name) << "record " << r << ": another record's memo";
      }
    }
    engine::dbMtext_free(text);
    for (const std::string& name : appended) EXPECT_EQ(names[name], 1) << name;
    for (size_t i = 0; i < c.indexes.size(); ++i) {
      const IndexVerdict verdict = checkIndexFile(table, dir.path(c.indexes[i]));
      EXPECT_EQ(verdict.status, 0) << c.indexes[i] << "\n" << verdict.lines;
      std::string copy = dir.path(std::string("REBUILT") + (c.config == engine::Config::foxpro ? ".CDX" : ".NTX"));
      writeFile(copy, readFile(dir.path(c.indexes[i])));
      engine::DBIINDEX* rebuilt = engine::dbIopen(w.data, copy.c_str(), ::open(copy.c_str(), O_RDWR));
      ASSERT_NE(rebuilt, nullptr);
      ASSERT_EQ(engine::dbIreindex(rebuilt, nullptr), 0);
      engine::DBTGTAG* fresh = engine::dbIfirst_tag(rebuilt);
      for (engine::DBTGTAG* kept = engine::dbIfirst_tag(w.indexes[i]); kept && fresh;
           kept = engine::dbDtag_next(w.data, kept), fresh = engine::dbDtag_next(w.data, fresh)) {
        if (kept->index != w.indexes[i]) break;
        if (kept->unique) {
          expectUniqueSound(w.data, kept);
          continue;
        }
        // NTX equal keys stand in the order they came, CDX ones in record order.
        std::vector<NtxEntry> walk = ntxWalk(kept);
        if (c.config == engine::Config::clipper) walk = ntxRunsByRecno(walk);
        EXPECT_EQ(walk, ntxWalk(fresh)) << c.indexes[i] << " " << kept->name;
      }
      ASSERT_EQ(engine::dbIclose(rebuilt), 0);
    }
  }

  // The names that writer `id` appends in `ops` operations (an engine
  // writer every third, a tool loop every second).
  static std::vector<std::string> appendedBy(int id, bool tool, int ops) {
    std::vector<std::string> names;
    for (int op = 0; op < ops; ++op)
      if (tool ? op % 2 == 0 : op % 3 == 0) names.push_back((tool ? "T" : "E") + std::to_string(id) + "-" + std::to_string(op));
    return names;
  }

  // Runs the writers, each in a process of its own; the names they append.
  std::vector<std::string> runWriters(int engine_writers, int tool_writers, int ops) {
    std::vector<pid_t> pids;
    std::vector<std::string> appended;
    for (int id = 0; id < engine_writers + tool_writers; ++id) {
      bool tool = id >= engine_writers;
      for (std::string& name : appendedBy(id, tool, ops)) appended.push_back(name);
      std::fflush(nullptr);
      pid_t pid = ::fork();
      if (pid == 0) ::_exit(tool ? toolWriter(id, ops) : engineWriter(id, ops));
      pids.push_back(pid);
    }
    for (pid_t pid : pids) {
      int status = 0;
      EXPECT_EQ(::waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed: " << WEXITSTATUS(status);
    }
    return appended;
  }

  const SharedCase shared;
  TempDir dir;
  std::string table;
};

}  // namespace zephol::test
