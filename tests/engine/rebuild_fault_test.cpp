// Index rewrites killed part way: `reindex`, `check --repair`, `index`
// adding a CDX tag, and the index rebuilds of `pack` and `zap`, run under
// the write-fault library and killed (or failed with EIO) at a sample of
// their write calls. After each, every file is as before the verb or as an
// undisturbed run leaves it, the next open leaves no temporary file behind,
// and the verb run again ends as an undisturbed run does.
//
// ZEPHOL_FAULT_SWEEP=all tries every call instead of a sample (the full
// sweep of tools/fault-sweep.sh).
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/fault_run.h"
#include "support/md5.h"
#include "support/test_support.h"

namespace zephol::test {
namespace {

constexpr int kSampled = 10;  // call numbers tried per verb in a normal run

// One index file as a program sees it: its bytes, and its keys in file order.
struct IndexState {
  std::string md5;
  int keys_status;
  std::string keys;
  std::string keys_err;
};

struct State {
  std::string table_md5;
  std::string dump;
  std::map<std::string, IndexState> indexes;
};

// A temporary name some rewrite makes beside `base`: base.XXXXXX.
bool is_temp_of(const std::string& entry, const std::string& base) {
  if (entry.size() != base.size() + 7 || entry.compare(0, base.size(), base) != 0 || entry[base.size()] != '.') return false;
  for (size_t i = base.size() + 1; i < entry.size(); ++i)
    if (!std::isalnum(static_cast<unsigned char>(entry[i]))) return false;
  return true;
}

std::vector<std::string> entries(const TempDir& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.dir().c_str());
  while (d) {
    const dirent* e = ::readdir(d);
    if (!e) break;
    names.emplace_back(e->d_name);
  }
  if (d) ::closedir(d);
  return names;
}

struct KillCase {
  const char* what;
  std::vector<std::string> fixtures;
  std::string table;
  std::vector<std::string> indexes;  // the index files the verb rewrites
  std::string args;
  void (*damage)(const TempDir& dir);  // made before the verb runs, or null
  bool rerun;        // the verb may run again and end as the undisturbed run
  bool keys_kept;    // the undisturbed run leaves every index's keys (tag order included) as they were
  bool eio;          // also fail each sampled call with EIO
};

std::ostream& operator<<(std::ostream& os, const KillCase& c) { return os << c.what; }

// Bytes `bytes` written at `pos` of `path`.
void patch(const std::string& path, long pos, const std::string& bytes) {
  std::string f = readFile(path);
  ASSERT_LE(pos + static_cast<long>(bytes.size()), static_cast<long>(f.size()));
  f.replace(static_cast<size_t>(pos), bytes.size(), bytes);
  writeFile(path, f);
}

// The header of the CDX tag whose key expression is `expr`: its position.
long cdx_header_of(const std::string& path, const std::string& expr) {
  std::string f = readFile(path);
  std::string want = expr + std::string(1, '\0');
  for (long pos = 1024; pos + 1024 <= static_cast<long>(f.size()); pos += 512)
    if (f.compare(static_cast<size_t>(pos + 512), want.size(), want) == 0) return pos;
  return -1;
}

// A leaf of CUSTNAME.NTX (page 2) whose key count no longer matches: the
// header opens, the check finds the tree wrong.
void damage_ntx_tree(const TempDir& dir) { patch(dir.path("CUSTNAME.NTX"), 2048, std::string("\x01\x00", 2)); }
// The root of FOXCUST.CDX's CITY tag beyond the file: the file no longer
// opens, and is created again from its stored tags.
void damage_cdx_header(const TempDir& dir) {
  long pos = cdx_header_of(dir.path("FOXCUST.CDX"), "CITY");
  ASSERT_GT(pos, 0);
  patch(dir.path("FOXCUST.CDX"), pos, std::string("\x00\xFE\xFF\x7F", 4));
}

const std::vector<std::string> kFoxcust = {"FOXCUST.DBF", "FOXCUST.FPT", "FOXCUST.CDX"};
const std::vector<std::string> kCust = {"CUST.DBF", "CUST.DBT", "CUSTNAME.NTX", "CUSTCITY.NTX"};

const KillCase kCases[] = {
    {"reindex NTX", kCust, "CUST.DBF", {"CUSTNAME.NTX"}, "reindex CUST.DBF CUSTNAME.NTX", nullptr, true, true, true},
    {"reindex NTX, three levels", {"BIG.DBF", "BIGCODE.NTX"}, "BIG.DBF", {"BIGCODE.NTX"}, "reindex BIG.DBF BIGCODE.NTX",
     nullptr, true, true, true},
    {"reindex CDX", kFoxcust, "FOXCUST.DBF", {"FOXCUST.CDX"}, "reindex FOXCUST.DBF FOXCUST.CDX", nullptr, true, true, true},
    {"reindex CDX, multi-level", {"FOXBIG.DBF", "FOXBIG.CDX"}, "FOXBIG.DBF", {"FOXBIG.CDX"},
     "reindex FOXBIG.DBF FOXBIG.CDX", nullptr, true, true, true},
    {"check --repair NTX", kCust, "CUST.DBF", {"CUSTNAME.NTX"}, "check --repair CUST.DBF CUSTNAME.NTX", damage_ntx_tree,
     true, false, true},
    {"check --repair CDX", kFoxcust, "FOXCUST.DBF", {"FOXCUST.CDX"}, "check --repair FOXCUST.DBF FOXCUST.CDX",
     damage_cdx_header, true, false, true},
    {"index adding a CDX tag", kFoxcust, "FOXCUST.DBF", {"FOXCUST.CDX"},
     "index FOXCUST.DBF FOXCUST.CDX 'UPPER(NAME)' --tag UNAME", nullptr, false, false, true},
    {"pack with a production CDX", kFoxcust, "FOXCUST.DBF", {"FOXCUST.CDX"}, "pack FOXCUST.DBF", nullptr, false, false,
     false},
    {"zap with a production CDX", kFoxcust, "FOXCUST.DBF", {"FOXCUST.CDX"}, "zap FOXCUST.DBF", nullptr, false, false,
     false},
    {"pack with NTX files", kCust, "CUST.DBF", {"CUSTNAME.NTX", "CUSTCITY.NTX"},
     "pack CUST.DBF --index CUSTNAME.NTX --index CUSTCITY.NTX", nullptr, false, false, false},
};

class RebuildKill : public ::testing::TestWithParam<KillCase> {
 protected:
  void prepare(const TempDir& dir) {
    for (const std::string& f : GetParam().fixtures) copyFixture(f, dir);
    if (GetParam().damage) GetParam().damage(dir);
  }

  State state(const TempDir& dir) {
    const KillCase& c = GetParam();
    State s;
    // The bytes first: the opens below may remove temporary files.
    s.table_md5 = md5Hex(readFile(dir.path(c.table)));
    for (const std::string& i : c.indexes) s.indexes[i].md5 = fileExists(dir.path(i)) ? md5Hex(readFile(dir.path(i))) : "";
    s.dump = runTool("dump " + c.table, dir).out;
    for (const std::string& i : c.indexes) {
      ToolRun keys = runTool("keys " + c.table + " " + i, dir);
      s.indexes[i].keys_status = keys.status;
      s.indexes[i].keys = keys.out;
      s.indexes[i].keys_err = keys.err;
    }
    return s;
  }

  // Every file as `before` or as `after`. Once the table is as after, an
  // index is as after or refused, naming reindex, until it is rebuilt (its
  // keys may be for the old records); the indexes refused are rebuilt here.
  void expect_before_or_after(const TempDir& dir, const State& now, const State& before, const State& after) {
    bool table_before = now.table_md5 == before.table_md5;
    EXPECT_TRUE(table_before || now.dump == after.dump) << "the table is neither as before nor as after";
    for (const auto& [name, index] : now.indexes) {
      bool as_before = index.md5 == before.indexes.at(name).md5;
      bool as_after = index.keys_status == 0 && index.keys == after.indexes.at(name).keys;
      bool refused = index.keys_status == 1 && index.keys_err.find("zephol-tool reindex") != std::string::npos;
      if (table_before) {
        EXPECT_TRUE(as_before || as_after) << name << " is neither as before nor as after:\n" << index.keys;
        continue;
      }
      EXPECT_TRUE(as_after || refused) << name << " is used with the new table, neither as after nor refused:\n"
                                       << index.keys << index.keys_err;
      if (!refused) continue;
      ToolRun reindexed = runTool("reindex " + GetParam().table + " " + name, dir);
      EXPECT_EQ(reindexed.status, 0) << reindexed.err;
      EXPECT_EQ(runTool("keys " + GetParam().table + " " + name, dir).out, after.indexes.at(name).keys) << name;
    }
    if (!table_before) {
      EXPECT_FALSE(fileExists(dir.path(GetParam().table.substr(0, GetParam().table.size() - 3) + "ZIN")))
          << "the mark outlives the rebuilds";
    }
  }

  void expect_no_index_temp(const TempDir& dir) {
    for (const std::string& e : entries(dir))
      for (const std::string& i : GetParam().indexes) EXPECT_FALSE(is_temp_of(e, i)) << e << " left behind";
  }
};

TEST_P(RebuildKill, LeavesEveryIndexAsBeforeOrAsAfter) {
  const KillCase& c = GetParam();
  TempDir base;
  prepare(base);
  State before = state(base);
  if (c.keys_kept) {
    for (const auto& [name, index] : before.indexes) ASSERT_EQ(index.keys_status, 0) << name;
  }

  TempDir undisturbed;
  prepare(undisturbed);
  CountedRun counted = countToolWrites(c.args, undisturbed);
  ASSERT_EQ(counted.run.status, 0) << counted.run.err;
  ASSERT_GT(counted.calls, 0);
  State after = state(undisturbed);
  expect_no_index_temp(undisturbed);
  for (const auto& [name, index] : after.indexes) {
    ASSERT_EQ(index.keys_status, 0) << name;
    // A rebuild of a sound index keeps its keys and the order of its tags.
    if (c.keys_kept) {
      EXPECT_EQ(index.keys, before.indexes.at(name).keys) << name;
    }
  }

  const char* sweep = std::getenv("ZEPHOL_FAULT_SWEEP");
  bool all = sweep && std::strcmp(sweep, "all") == 0;
  std::vector<long> calls = sampleCalls(counted.calls, all ? static_cast<int>(counted.calls) : kSampled);
  std::vector<WriteFault> faults = {WriteFault::kill};
  if (c.eio) faults.push_back(WriteFault::eio);
  for (WriteFault fault : faults) {
    for (long at : calls) {
      SCOPED_TRACE((fault == WriteFault::kill ? "killed at call " : "EIO at call ") + std::to_string(at) + " of " +
                   std::to_string(counted.calls));
      TempDir dir;
      prepare(dir);
      ToolRun run = runToolFaulted(c.args, dir, fault, at);
      if (fault == WriteFault::kill) {
        EXPECT_EQ(run.status, 128 + SIGKILL) << run.err;
      } else if (run.status != 0) {
        // A failed call is one line of error, and the verb fails.
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find("zephol-tool: "), std::string::npos) << run.err;
      }
      State now = state(dir);
      expect_before_or_after(dir, now, before, after);
      expect_no_index_temp(dir);
      if (!c.rerun) continue;
      ToolRun again = runTool(c.args, dir);
      EXPECT_EQ(again.status, 0) << again.err;
      for (const std::string& i : c.indexes) {
        ToolRun keys = runTool("keys " + c.table + " " + i, dir);
        EXPECT_EQ(keys.out, after.indexes.at(i).keys) << i;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Verbs, RebuildKill, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string name;
  for (char ch : std::string(info.param.what))
    if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
  return name;
});

// The lines of `text` that appear more than once.
std::vector<std::string> repeated_lines(const std::string& text) {
  std::istringstream in(text);
  std::set<std::string> seen;
  std::vector<std::string> twice;
  for (std::string line; std::getline(in, line);)
    if (!seen.insert(line).second) twice.push_back(line);
  return twice;
}

TEST(RebuildRepair, ARepairThatCannotRebuildLeavesTheFileAndNamesTheTag) {
  struct Case {
    std::vector<std::string> fixtures;
    std::string args;
    std::string index;
    void (*damage)(const TempDir& dir);
    std::vector<std::string> lost;  // the tags the message names
  };
  // An index of another table: its key names a field NUMS.DBF lacks.
  // A CDX whose CITY tag header no longer holds its expression.
  auto no_city_expression = [](const TempDir& dir) {
    long pos = cdx_header_of(dir.path("FOXCUST.CDX"), "CITY");
    ASSERT_GT(pos, 0);
    patch(dir.path("FOXCUST.CDX"), pos + 512, std::string(512, 'X'));
  };
  const Case cases[] = {
      // (refused before any rebuild is tried: index_fit_test checks its words)
      {{"NUMS.DBF", "CUSTCITY.NTX"}, "check --repair NUMS.DBF CUSTCITY.NTX", "CUSTCITY.NTX", nullptr, {}},
      {kFoxcust, "check --repair FOXCUST.DBF FOXCUST.CDX", "FOXCUST.CDX", no_city_expression, {"CITY"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    TempDir dir;
    for (const std::string& f : c.fixtures) copyFixture(f, dir);
    if (c.damage) c.damage(dir);
    std::string bytes = readFile(dir.path(c.index));
    ToolRun run = runTool(c.args, dir);
    EXPECT_EQ(run.status, 1) << run.err;
    ASSERT_TRUE(fileExists(dir.path(c.index)));
    EXPECT_EQ(readFile(dir.path(c.index)), bytes) << "the index was changed";
    for (const std::string& tag : c.lost)
      EXPECT_NE(run.err.find("Tag " + tag + " not created again"), std::string::npos) << run.err;
    EXPECT_EQ(repeated_lines(run.err), std::vector<std::string>{}) << run.err;
  }
}

TEST(RebuildRepair, AnIndexThatNoLongerOpensIsCreatedAgainWithItsTagsInTheirOrder) {
  for (const char* verb : {"check --repair", "reindex"}) {
    SCOPED_TRACE(verb);
    TempDir dir;
    for (const std::string& f : kFoxcust) copyFixture(f, dir);
    ToolRun before = runTool("keys FOXCUST.DBF FOXCUST.CDX", dir);
    ASSERT_EQ(before.status, 0) << before.err;
    damage_cdx_header(dir);
    ToolRun run = runTool(std::string(verb) + " FOXCUST.DBF FOXCUST.CDX", dir);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(repeated_lines(run.err), std::vector<std::string>{}) << run.err;
    ToolRun after = runTool("keys FOXCUST.DBF FOXCUST.CDX", dir);
    EXPECT_EQ(after.out, before.out);
  }
}

TEST(RebuildHalfWritten, AnNtxWhoseRootLiesOutsideTheFileIsNotUsedAndReindexRebuildsIt) {
  TempDir dir;
  for (const std::string& f : kCust) copyFixture(f, dir);
  ToolRun before = runTool("keys CUST.DBF CUSTNAME.NTX", dir);
  ASSERT_EQ(before.status, 0) << before.err;
  // Cut where a writer stopped: the header names a root page the file lacks.
  std::string bytes = readFile(dir.path("CUSTNAME.NTX"));
  writeFile(dir.path("CUSTNAME.NTX"), bytes.substr(0, 3072));
  for (const char* args : {"keys CUST.DBF CUSTNAME.NTX", "seek CUST.DBF CUSTNAME.NTX Abbott"}) {
    ToolRun refused = runTool(args, dir);
    EXPECT_EQ(refused.status, 1) << args;
    EXPECT_NE(refused.err.find("CUSTNAME.NTX"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("rebuild it with zephol-tool reindex"), std::string::npos) << refused.err;
    EXPECT_EQ(refused.out.find("found"), std::string::npos) << refused.out;
  }
  ToolRun reindexed = runTool("reindex CUST.DBF CUSTNAME.NTX", dir);
  EXPECT_EQ(reindexed.status, 0) << reindexed.err;
  EXPECT_EQ(runTool("keys CUST.DBF CUSTNAME.NTX", dir).out, before.out);
}

TEST(RebuildNew, ANewIndexThatFailsLeavesNoFile) {
  const char* cases[] = {"index FOXCUST.DBF NEW.CDX NOSUCHFIELD --tag X", "index FOXCUST.DBF NEW.NTX NOSUCHFIELD"};
  for (const char* args : cases) {
    SCOPED_TRACE(args);
    TempDir dir;
    for (const std::string& f : kFoxcust) copyFixture(f, dir);
    ToolRun run = runTool(args, dir);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_FALSE(fileExists(dir.path("NEW.CDX")));
    EXPECT_FALSE(fileExists(dir.path("NEW.NTX")));
  }
}

TEST(RebuildTemp, AnOpenRemovesOnlyTheTempFilesNobodyHolds) {
  TempDir dir;
  for (const std::string& f : kFoxcust) copyFixture(f, dir);
  copyFixture("CUST.DBF", dir);
  copyFixture("CUST.DBT", dir);
  copyFixture("CUSTNAME.NTX", dir);
  // The opens of an index and of a table beside it remove what rebuilds
  // left (an index's own, and those of every index beside the table).
  const char* left[] = {"FOXCUST.CDX.a1B2c3", "CUSTNAME.NTX.Zz9Yy8", "OTHER.cdx.a1B2c3"};
  const char* kept[] = {"FOXCUST.CDX.short", "FOXCUST.CDX.ab-123", "OTHER.DBF.a1B2c3", "FOXCUST.CDX.held12"};
  for (const char* n : left) writeFile(dir.path(n), "half");
  for (const char* n : kept) writeFile(dir.path(n), "kept");
  // A rewrite still running in another process holds its temporary file.
  int held = ::open(dir.path("FOXCUST.CDX.held12").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_SH), 0);
  EXPECT_EQ(runTool("keys FOXCUST.DBF FOXCUST.CDX", dir).status, 0);
  EXPECT_EQ(runTool("keys CUST.DBF CUSTNAME.NTX", dir).status, 0);
  ::close(held);
  for (const char* n : left) EXPECT_FALSE(fileExists(dir.path(n))) << n;
  for (const char* n : kept) EXPECT_TRUE(fileExists(dir.path(n))) << n;
}

TEST(RebuildShared, AnIndexAnotherProcessHasOpenIsRebuiltInPlace) {
  // Another process holding the file open keeps its inode: the rebuild
  // writes that file, under the lock, and no new one takes its name.
  const char* cases[][3] = {{"FOXCUST.DBF", "FOXCUST.CDX", nullptr}, {"CUST.DBF", "CUSTNAME.NTX", "CUST.DBT"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c[1]);
    TempDir dir;
    copyFixture(c[0], dir);
    copyFixture(c[1], dir);
    copyFixture(c[2] ? c[2] : "FOXCUST.FPT", dir);
    std::string keys = runTool(std::string("keys ") + c[0] + " " + c[1], dir).out;
    int other = ::open(dir.path(c[1]).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_SH), 0);
    ToolRun run = runTool(std::string("reindex ") + c[0] + " " + c[1], dir);
    EXPECT_EQ(run.status, 0) << run.err;
    struct stat by_other{}, by_name{};
    ASSERT_EQ(::fstat(other, &by_other), 0);
    ASSERT_EQ(::stat(dir.path(c[1]).c_str(), &by_name), 0);
    EXPECT_EQ(by_other.st_ino, by_name.st_ino);
    ::close(other);
    EXPECT_EQ(runTool(std::string("keys ") + c[0] + " " + c[1], dir).out, keys);
  }
}

// An index another process has open, rebuilt in place and killed at a
// sample of the rebuild's write calls: the table's mark names the file
// (with its tags) while its pages are written, so that a half-written file
// is refused, naming reindex, never read as an index; reindex then makes it
// again with every tag, and the mark goes. Multi-user rebuilds still run
// in place.
TEST(RebuildShared, AKilledRebuildInPlaceLeavesAFileThatIsRefusedUntilReindexed) {
  const char* cases[][3] = {{"FOXCUST.DBF", "FOXCUST.CDX", "FOXCUST.FPT"}, {"CUST.DBF", "CUSTNAME.NTX", "CUST.DBT"}};
  for (const auto& c : cases) {
    std::string table = c[0], index = c[1];
    std::string verb = "reindex " + table + " " + index, keys_verb = "keys " + table + " " + index;
    std::string mark = table.substr(0, table.size() - 3) + "ZIN";
    auto prepare = [&](const TempDir& dir) {
      for (const char* f : c) copyFixture(f, dir);
      int other = ::open(dir.path(index).c_str(), O_RDONLY | O_CLOEXEC);
      EXPECT_EQ(::flock(other, LOCK_SH), 0);
      return other;
    };
    TempDir plain;
    int holder = prepare(plain);
    std::string keys = runTool(keys_verb, plain).out;
    CountedRun counted = countToolWrites(verb, plain);
    ::close(holder);
    ASSERT_EQ(counted.run.status, 0) << counted.run.err;
    ASSERT_EQ(runTool(keys_verb, plain).out, keys);
    EXPECT_FALSE(fileExists(plain.path(mark)));
    bool refused_once = false;
    const char* sweep = std::getenv("ZEPHOL_FAULT_SWEEP");
    bool all = sweep && std::strcmp(sweep, "all") == 0;
    for (long at : sampleCalls(counted.calls, all ? static_cast<int>(counted.calls) : kSampled)) {
      SCOPED_TRACE(verb + " in place, killed at call " + std::to_string(at) + " of " + std::to_string(counted.calls));
      TempDir dir;
      int other = prepare(dir);
      ToolRun run = runToolFaulted(verb, dir, WriteFault::kill, at);
      ::close(other);
      EXPECT_EQ(run.status, 128 + SIGKILL) << run.err;
      ToolRun now = runTool(keys_verb, dir);
      bool refused = now.status == 1 && now.err.find("zephol-tool reindex") != std::string::npos;
      EXPECT_TRUE(refused || (now.status == 0 && now.out == keys)) << now.out << now.err;
      refused_once = refused_once || refused;
      ToolRun again = runTool(verb, dir);
      EXPECT_EQ(again.status, 0) << again.err;
      EXPECT_EQ(runTool(keys_verb, dir).out, keys);
      EXPECT_FALSE(fileExists(dir.path(mark)));
    }
    EXPECT_TRUE(refused_once) << "no kill fell while the pages were written in place";
  }
}

}  // namespace
}  // namespace zephol::test
