// Writers in several processes on one table, in both configurations: a
// process that changes the index the way another program does (raising only
// the change counter) makes ours drop what it cached; eight writers
// appending and editing at once (half of them zephol-tool loops) lose no
// record, leave the header's count right and every index as a rebuild
// makes it. Loop counts are fixed; nothing here is timed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/core/bytes.h"
#include "engine/core/field.h"
#include "engine/engine.h"
#include "engine/index/index.h"
#include "engine/ntx_fixture.h"
#include "engine/share_fixture.h"
#include "support/fixture_table.h"

extern char** environ;

namespace zephol::test {
namespace {

using namespace zephol::engine;

struct SharedCase {
  const char* name;
  Config config;
  const char* table;
  const char* memo;
  std::vector<const char*> indexes;  // opened by every writer (the CDX is the production index)
  long index_byte;                   // the index files' lock byte
};

const SharedCase kCases[] = {
    {"Ntx", Config::clipper, "CUST.DBF", "CUST.DBT", {"CUSTNAME.NTX", "CUSTCITY.NTX", "CUSTAMT.NTX"}, 1000000000L},
    {"Cdx", Config::foxpro, "FOXCUST.DBF", "FOXCUST.FPT", {"FOXCUST.CDX"}, 0x7FFFFFFEL},
};

// One process's view of the shared table, opened on its own descriptors.
struct Writer {
  DBCCODE code{};
  DBDDATA* data = nullptr;
  std::vector<DBIINDEX*> indexes;

  Writer(const SharedCase& c, const TempDir& dir) {
    dbDinit_config(&code, c.config);
    code.auto_open = 0;
    std::string path = dir.path(c.table);
    data = dbDopen(&code, path.c_str(), ::open(path.c_str(), O_RDWR));
    if (!data) return;
    for (const char* name : c.indexes) {
      std::string p = dir.path(name);
      indexes.push_back(dbIopen(data, p.c_str(), ::open(p.c_str(), O_RDWR)));
    }
  }
  ~Writer() {
    if (data) dbDclose(data);
  }
  bool ok() const { return data && std::find(indexes.begin(), indexes.end(), nullptr) == indexes.end(); }

  void setField(const char* name, const std::string& value) {
    DBFFIELD* f = dbDfield(data, name);
    dbFassign_text(f, value.data(), static_cast<unsigned>(value.size()));
    data->record_changed = 1;
  }
  void setMemo(const std::string& text) {
    dbMassign(dbDfield(data, "NOTES")->memo, text.data(), static_cast<unsigned>(text.size()));
  }
  // Appends a record named `name`: its number, or 0.
  long append(const std::string& name, const std::string& city, const std::string& amount) {
    std::memset(data->record, ' ', data->record_length);
    setField("NAME", name);
    setField("CITY", city);
    setField("AMOUNT", amount);
    setMemo("memo " + name);
    long recno = 0;
    int rc = dbDappend(data, &recno);
    dbDunlock_indexes(data);
    return rc == 0 ? recno : 0;
  }
  // Gives record `recno` another city and amount, and the memo of its name.
  bool edit(long recno, const std::string& city, const std::string& amount) {
    if (dbDlock(data, recno) != 0 || dbDgo(data, recno) != 0) return false;
    std::string name(dbFptr(dbDfield(data, "NAME")), 20);
    name.erase(name.find_last_not_of(' ') + 1);
    setField("CITY", city);
    setField("AMOUNT", amount);
    setMemo("memo " + name);
    int rc = dbDwrite(data, recno);
    dbDunlock_indexes(data);
    dbDunlock_all(data);
    return rc == 0;
  }
};

const char* const kCities[] = {"Bern", "Oslo", "Rome", "Lima", "Kyiv", "Baku", "Riga", "Oslo"};

std::string amountText(std::mt19937& rng) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%10.2f", static_cast<double>(rng() % 200000) / 100.0 - 1000.0);
  return buf;
}

DBTGTAG* tagNamed(DBIINDEX* index, const char* name) {
  for (DBTGTAG* t = dbIfirst_tag(index); t && t->index == index; t = dbDtag_next(index->data, t))
    if (std::strcmp(t->name, name) == 0) return t;
  return nullptr;
}

long headerCount(const std::string& table) {
  std::string bytes = readFile(table);
  return static_cast<long>(dbBget32le(reinterpret_cast<const uint8_t*>(bytes.data()) + 4));
}

// A unique tag keeps the key of whichever record had it first, so it is
// not what a rebuild makes: each key is there once, in order, and is the
// key of the record it names.
void expectUniqueSound(DBDDATA* data, DBTGTAG* tag) {
  std::vector<NtxEntry> walk = ntxWalk(tag);
  for (size_t i = 0; i < walk.size(); ++i) {
    if (i > 0) {
      EXPECT_NE(walk[i].key, walk[i - 1].key) << tag->name << ": a key twice";
    }
    ASSERT_EQ(dbDgo(data, walk[i].recno), 0);
    char key[kIndexKeyMax + 8];
    ASSERT_EQ(dbTgkey_calc(tag, key, "test"), 0);
    EXPECT_EQ(std::string(key, static_cast<size_t>(tag->key_length)), walk[i].key) << tag->name << " record " << walk[i].recno;
  }
}

class SharedWriters : public ::testing::TestWithParam<SharedCase> {
 protected:
  void SetUp() override {
    const SharedCase& c = GetParam();
    copyFixture(c.table, dir);
    copyFixture(c.memo, dir);
    for (const char* name : c.indexes) copyFixture(name, dir);
    table = dir.path(c.table);
  }

  // One engine writer: appends (every third operation) and edits.
  int engineWriter(int id, int ops) {
    Writer w(GetParam(), dir);
    if (!w.ok()) return 10;
    w.code.lock_wait = 1;
    std::mt19937 rng(static_cast<unsigned>(id * 7919));
    for (int op = 0; op < ops; ++op) {
      std::string city = kCities[rng() % 8];
      if (op % 3 == 0) {
        if (!w.append("E" + std::to_string(id) + "-" + std::to_string(op), city, amountText(rng))) return 11;
      } else {
        long count = dbDreccount(w.data);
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
      for (const char* index : GetParam().indexes) {
        // The production CDX is kept without being named.
        if (GetParam().config == Config::foxpro) break;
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
  // index walks as one rebuilt from the table.
  void expectSound(const std::vector<std::string>& appended, long before) {
    const SharedCase& c = GetParam();
    Writer w(c, dir);
    ASSERT_TRUE(w.ok());
    long count = dbDreccount(w.data);
    EXPECT_EQ(headerCount(table), count) << "the header's count is the records in the file";
    EXPECT_EQ(count, before + static_cast<long>(appended.size())) << "no append lost, none twice";
    std::map<std::string, int> names;
    char* text = nullptr;
    unsigned size = 0;
    for (long r = 1; r <= count; ++r) {
      ASSERT_EQ(dbDgo(w.data, r), 0);
      std::string name(dbFptr(dbDfield(w.data, "NAME")), 20);
      name.erase(name.find_last_not_of(' ') + 1);
      ++names[name];
      ASSERT_EQ(dbMfile_read(&w.data->memo, dbMfield_block(dbDfield(w.data, "NOTES")), &text, &size), 0);
      std::string memo(text, size);
      if (memo.rfind("memo ", 0) == 0) {
        EXPECT_EQ(memo, "memo " + name) << "record " << r << ": another record's memo";
      }
    }
    dbUfree(w.code.config, text);
    for (const std::string& name : appended) EXPECT_EQ(names[name], 1) << name;
    for (size_t i = 0; i < c.indexes.size(); ++i) {
      std::string copy = dir.path(std::string("REBUILT") + (c.config == Config::foxpro ? ".CDX" : ".NTX"));
      writeFile(copy, readFile(dir.path(c.indexes[i])));
      DBIINDEX* rebuilt = dbIopen(w.data, copy.c_str(), ::open(copy.c_str(), O_RDWR));
      ASSERT_NE(rebuilt, nullptr);
      ASSERT_EQ(dbIreindex(rebuilt, nullptr), 0);
      DBTGTAG* fresh = dbIfirst_tag(rebuilt);
      for (DBTGTAG* kept = dbIfirst_tag(w.indexes[i]); kept && fresh;
           kept = dbDtag_next(w.data, kept), fresh = dbDtag_next(w.data, fresh)) {
        if (kept->index != w.indexes[i]) break;
        if (kept->unique) {
          expectUniqueSound(w.data, kept);
          continue;
        }
        // NTX equal keys stand in the order they came, CDX ones in record order.
        std::vector<NtxEntry> walk = ntxWalk(kept);
        if (c.config == Config::clipper) walk = ntxRunsByRecno(walk);
        EXPECT_EQ(walk, ntxWalk(fresh)) << c.indexes[i] << " " << kept->name;
      }
      ASSERT_EQ(dbIclose(rebuilt), 0);
    }
  }

  // Runs the writers, each in a process of its own; the names they append.
  std::vector<std::string> runWriters(int engine_writers, int tool_writers, int ops) {
    std::vector<pid_t> pids;
    std::vector<std::string> appended;
    for (int id = 0; id < engine_writers + tool_writers; ++id) {
      bool tool = id >= engine_writers;
      for (int op = 0; op < ops; ++op)
        if (tool ? op % 2 == 0 : op % 3 == 0) appended.push_back((tool ? "T" : "E") + std::to_string(id) + "-" + std::to_string(op));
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

  HookRecorder hooks;
  TempDir dir;
  std::string table;
};

TEST_P(SharedWriters, EightEngineWritersLoseNothing) {
  long before = headerCount(table);
  std::vector<std::string> appended = runWriters(8, 0, 24);
  expectSound(appended, before);
  EXPECT_EQ(hooks.count(), 0u);
}

TEST_P(SharedWriters, FourEngineWritersAndFourToolLoopsLoseNothing) {
  if (!std::getenv("ZEPHOL_TOOL")) GTEST_SKIP() << "ZEPHOL_TOOL is not set";
  long before = headerCount(table);
  std::vector<std::string> appended = runWriters(4, 4, 10);
  expectSound(appended, before);
  EXPECT_EQ(hooks.count(), 0u);
}

// Another program changes the index while ours holds cached pages: it
// takes only the index file's lock byte and raises only the change counter
// (the NTX version; the CDX counter at 8, not ours at 498). Ours must drop
// its cache at its next lock and keep the index sound.
TEST_P(SharedWriters, AnotherProgramsChangeDropsTheCache) {
  const SharedCase& c = GetParam();
  std::optional<Writer> ours(std::in_place, c, dir);
  ASSERT_TRUE(ours->ok());
  ours->code.lock_wait = 0;
  DBTGTAG* tag = tagNamed(ours->indexes[0], c.config == Config::foxpro ? "NAME" : "CUSTNAME");
  std::vector<NtxEntry> seen = ntxWalk(tag);      // every page cached
  ASSERT_EQ(dbDunlock_indexes(ours->data), 0);
  std::string index = dir.path(c.indexes[0]);
  std::string head_before = readFile(index).substr(0, 512);

  // The other program: a new first key, written under the lock byte only.
  ASSERT_EQ(inChild([&] {
              Writer other(c, dir);
              if (!other.ok()) return 1;
              return other.append("AAAA first", "Bern", "      1.00") == 0 ? 2 : 0;
            }),
            0);
  {
    // Counters of this engine that the other program does not keep go back
    // to what ours saw: only the counter it does keep has changed.
    int fd = ::open(index.c_str(), O_RDWR);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_start = c.index_byte;
    fl.l_len = 1;
    ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &fl), 0);
    if (c.config == Config::foxpro) {
      ASSERT_EQ(::pwrite(fd, head_before.data() + 498, 4, 498), 4);
      ASSERT_NE(readFile(index).substr(8, 4), head_before.substr(8, 4)) << "the counter at 8 was raised";
      ASSERT_EQ(readFile(index).substr(4, 4), head_before.substr(4, 4)) << "the free list as it was";
    } else {
      ASSERT_EQ(readFile(index).substr(4, 8), head_before.substr(4, 8)) << "root and free page as they were";
    }
    ::close(fd);
  }
  char key[] = "AAAA first";
  ASSERT_EQ(tag->key_type, 'C');
  EXPECT_EQ(dbTgseek(tag, key, 10), 0) << "the other program's key is found";
  EXPECT_EQ(dbTgrecno(tag), static_cast<long>(seen.size()) + 1);
  std::vector<NtxEntry> walk = ntxWalk(tag);
  EXPECT_EQ(walk.size(), seen.size() + 1);
  // Ours goes on writing; the index stays sound.
  ours->code.lock_wait = 1;
  std::mt19937 rng(3);
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(ours->edit(1 + static_cast<long>(rng() % 60), kCities[i % 8], amountText(rng)));
  ASSERT_NE(ours->append("Zed", "Oslo", "      2.00"), 0);
  ours.reset();
  expectSound({"AAAA first", "Zed"}, 60);
  EXPECT_EQ(hooks.count(), 0u);
}

// NTX: the version alone does not tell every change (it is 16 bits, and a
// writer may put the same value back); a root or free page that moved does.
TEST(SharedNtx, AMovedRootDropsTheCacheWhateverTheVersion) {
  HookRecorder hooks;
  const SharedCase& c = kCases[0];
  TempDir dir;
  copyFixture(c.table, dir);
  copyFixture(c.memo, dir);
  for (const char* name : c.indexes) copyFixture(name, dir);
  Writer ours(c, dir);
  ASSERT_TRUE(ours.ok());
  DBTGTAG* tag = dbIfirst_tag(ours.indexes[0]);
  ASSERT_EQ(ntxWalk(tag).size(), 60u);
  ASSERT_EQ(dbDunlock_indexes(ours.data), 0);
  std::string index = dir.path("CUSTNAME.NTX");
  std::string head_before = readFile(index).substr(0, 12);
  ASSERT_EQ(inChild([&] {
              Writer other(c, dir);
              if (!other.ok()) return 1;
              for (int i = 0; i < 40; ++i)
                if (other.append("AAAA" + std::to_string(100 + i), "Bern", "      1.00") == 0) return 2;
              return dbTgreindex(dbIfirst_tag(other.indexes[0]), nullptr) == 0 ? 0 : 3;
            }),
            0);
  std::string head_after = readFile(index).substr(0, 12);
  ASSERT_NE(head_after.substr(4, 4), head_before.substr(4, 4)) << "the rebuild moved the root";
  int fd = ::open(index.c_str(), O_RDWR);
  ASSERT_EQ(::pwrite(fd, head_before.data() + 2, 2, 2), 2);  // the version ours saw
  ::close(fd);
  std::vector<NtxEntry> walk = ntxWalk(tag);
  EXPECT_EQ(walk.size(), 100u) << "every key of the rebuilt file";
  EXPECT_EQ(hooks.count(), 0u);
}

// A record appended where the file holds bytes past the header's count (a
// writer that died before it wrote the count), here a copy of another
// record with its memo's block number, gets blocks of its own for its memo.
TEST_P(SharedWriters, AnAppendedMemoNeverTakesAnotherRecordsBlocks) {
  Writer w(GetParam(), dir);
  ASSERT_TRUE(w.ok());
  char* text = nullptr;
  unsigned size = 0;
  DBFFIELD* notes = dbDfield(w.data, "NOTES");
  long first = 0;
  for (long r = 1; r <= 60 && !first; ++r) {
    ASSERT_EQ(dbDgo(w.data, r), 0);
    if (dbMfield_block(notes) > 0) first = r;
  }
  ASSERT_GT(first, 0);
  long block = dbMfield_block(notes);
  ASSERT_EQ(dbMfile_read(&w.data->memo, block, &text, &size), 0);
  std::string before(text, size);
  std::string copy(w.data->record, w.data->record_length);
  long end = w.data->header.header_length + 60L * w.data->record_length;
  ASSERT_EQ(dbHwrite(&w.data->file, end, copy.data(), static_cast<unsigned>(copy.size())), 0);
  w.data->header.record_count = -1;
  w.setMemo("a text of the new record's own, longer than most of the fixture's memos");
  long recno = 0;
  ASSERT_EQ(dbDappend(w.data, &recno), 0);
  EXPECT_EQ(recno, 61);
  EXPECT_NE(dbMfield_block(notes), block);
  ASSERT_EQ(dbMfile_read(&w.data->memo, block, &text, &size), 0);
  EXPECT_EQ(std::string(text, size), before) << "record " << first << "'s memo is as it was";
  dbUfree(w.code.config, text);
  EXPECT_EQ(hooks.count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Configurations, SharedWriters, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zephol::test
