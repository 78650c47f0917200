// What a verb that changes several files leaves when it is killed, when one
// of its writes fails (EIO, ENOSPC) or the disk is full: the table and every
// index as before or as after an undisturbed run (compared through
// `zephol-tool dump` and `keys`), no temporary file and no rewrite mark after
// the next open, and an exit status and message that say what happened.
// Record writes and reads are tried at every call; for pack, zap and the
// structure change CI tries a sample of the call numbers, and
// ZEPHOL_FAULT_SWEEP=all (as tools/fault-sweep-writes.sh sets it) every one.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/rewrite.h"
#include "engine/core/rewrite_intent.h"
#include "engine/core/bytes.h"
#include "engine/index/pack.h"
#include "support/fault_run.h"
#include "support/test_support.h"

namespace zephol::test {
namespace {

constexpr int kSampledCalls = 10;

std::string selfPath() {
  char path[4096];
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

std::vector<long> callsToTry(long calls) {
  const char* sweep = std::getenv("ZEPHOL_FAULT_SWEEP");
  if (sweep && std::strcmp(sweep, "all") == 0) return sampleCalls(calls, static_cast<int>(calls));
  return sampleCalls(calls, kSampledCalls);
}

const char* faultName(WriteFault fault) {
  switch (fault) {
    case WriteFault::kill: return "kill";
    case WriteFault::eio: return "EIO";
    case WriteFault::enospc: return "ENOSPC";
    case WriteFault::enospcOn: return "full disk";
    case WriteFault::eioRead: return "EIO on a read";
  }
  return "";
}

// A table with its memo and index files, and how the tool names them.
struct FileSet {
  std::vector<const char*> files;  // fixtures copied
  const char* table;
  std::vector<std::string> indexes;  // `keys` arguments after the table, one per index or tag
  std::string index_options;         // --index options of the verbs that take them
  std::vector<std::string> index_files;  // what reindex takes
};

const FileSet kNtxSet{{"CUST.DBF", "CUST.DBT", "CUSTNAME.NTX", "CUSTCITY.NTX"},
                      "CUST.DBF",
                      {"CUSTNAME.NTX", "CUSTCITY.NTX"},
                      "--index CUSTNAME.NTX --index CUSTCITY.NTX",
                      {"CUSTNAME.NTX", "CUSTCITY.NTX"}};
const FileSet kCdxSet{{"FOXCUST.DBF", "FOXCUST.FPT", "FOXCUST.CDX"},
                      "FOXCUST.DBF",
                      {"--tag NAME FOXCUST.CDX", "--tag CITY FOXCUST.CDX", "--tag AMT FOXCUST.CDX",
                       "--tag UCITY FOXCUST.CDX", "--tag AGE30 FOXCUST.CDX"},
                      "",
                      {"FOXCUST.CDX"}};

void copySet(const FileSet& set, const TempDir& dir) {
  for (const char* f : set.files) copyFixture(f, dir);
  writeFile(dir.path("memo.txt"), "a memo written by the fault tests\n");
}

std::string tableSnapshot(const FileSet& set, const TempDir& dir) {
  ToolRun dump = runTool(std::string("dump ") + set.table, dir);
  return dump.out + dump.err;
}

std::string indexSnapshot(const FileSet& set, const TempDir& dir) {
  std::string text;
  for (const std::string& index : set.indexes) {
    ToolRun keys = runTool("keys " + std::string(set.table) + " " + index, dir);
    text += keys.out + keys.err;
  }
  return text;
}

// Files a rewrite leaves when it does not finish: its temporary files
// (NAME.XXXXXX) and its mark.
std::vector<std::string> leftovers(const TempDir& dir) {
  std::vector<std::string> found;
  DIR* d = ::opendir(dir.dir().c_str());
  if (!d) return found;
  while (const dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    size_t dot = name.rfind('.');
    bool temp = dot != std::string::npos && name.size() - dot == 7 && name.find('.') < dot;
    if (temp || name.find(".ZIN") != std::string::npos) found.push_back(name);
  }
  ::closedir(d);
  return found;
}

// The state of a file set before and after an undisturbed run of `verb`.
struct Outcomes {
  std::string table_before, index_before, table_after, index_after;
  long calls = 0;
};

Outcomes outcomesOf(const FileSet& set, const std::string& verb, bool count_reads = false) {
  Outcomes o;
  TempDir dir;
  copySet(set, dir);
  o.table_before = tableSnapshot(set, dir);
  o.index_before = indexSnapshot(set, dir);
  CountedRun counted = count_reads ? countToolReads(verb, dir) : countToolWrites(verb, dir);
  EXPECT_EQ(counted.run.status, 0) << verb << "\n" << counted.run.err;
  o.calls = counted.calls;
  o.table_after = tableSnapshot(set, dir);
  o.index_after = indexSnapshot(set, dir);
  EXPECT_NE(o.table_before + o.index_before, o.table_after + o.index_after) << verb << " changed nothing";
  return o;
}

// The lines of `text` in sorted order.
std::vector<std::string> sortedLines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// ---- Record writes: append and set -----------------------------------------------

// A verb run on a file set: its pattern takes the --index options and the
// table.
struct VerbCase {
  const char* name;
  const FileSet* set;
  const char* verb;
  // Also tried on a full disk. A change of a record writes its keys out
  // after the record, while the indexes are still locked: a full disk that
  // refuses the second index a new page there has the first index's key and
  // the record taken back.
  bool full_disk;
};

const VerbCase kRecordWrites[] = {
    {"NtxAppend", &kNtxSet, "append %s %s NAME=Zwick CITY=Oslo AGE=44 NOTES=@memo.txt", true},
    {"NtxSet", &kNtxSet, "set %s %s 5 NAME=Zwick CITY=Oslo NOTES=@memo.txt", true},
    {"CdxAppend", &kCdxSet, "append %s %s NAME=Zwick CITY=Oslo AGE=44 NOTES=@memo.txt", true},
    {"CdxSet", &kCdxSet, "set %s %s 5 NAME=Zwick CITY=Oslo AGE=50 NOTES=@memo.txt", true},
};

std::string verbLine(const char* pattern, const FileSet& set) {
  char line[512];
  std::snprintf(line, sizeof line, pattern, set.index_options.c_str(), set.table);
  return line;
}

class VerbFaults : public ::testing::TestWithParam<VerbCase> {
 protected:
  void SetUp() override {
    verb_ = verbLine(GetParam().verb, set());
    outcomes_ = outcomesOf(set(), verb_);
    ASSERT_GT(outcomes_.calls, 0);
  }
  const FileSet& set() const { return *GetParam().set; }

  std::string verb_;
  Outcomes outcomes_;
};

using RecordWriteFaults = VerbFaults;

// Each write call of the verb fails in turn: the verb says so (exit 1, a
// message) and the table with every index is as before, or (a failure the
// verb got past, such as the header's date at the close) as after; never a
// key without its record or a record without its keys.
TEST_P(RecordWriteFaults, AFailedWriteLeavesTheTableAndItsIndexesAsBeforeOrAfter) {
  const FileSet& set = this->set();
  const std::string& verb = verb_;
  const Outcomes& o = outcomes_;
  for (WriteFault fault : {WriteFault::eio, WriteFault::enospc, WriteFault::enospcOn}) {
    if (fault == WriteFault::enospcOn && !GetParam().full_disk) continue;
    // A record write makes a dozen calls or so: every one is tried.
    for (long at = 1; at <= o.calls; ++at) {
      SCOPED_TRACE(std::string(faultName(fault)) + " at write call " + std::to_string(at) + " of " + verb);
      TempDir dir;
      copySet(set, dir);
      ToolRun run = runToolFaulted(verb, dir, fault, at);
      std::string table = tableSnapshot(set, dir), index = indexSnapshot(set, dir);
      bool before = table == o.table_before && index == o.index_before;
      bool after = table == o.table_after && index == o.index_after;
      // A key taken back goes in after the keys equal to it (an NTX keeps
      // equal keys in the order they came): the same keys, a sound tree.
      if (!before && !after && table == o.table_before &&
          sortedLines(index) == sortedLines(o.index_before)) {
        before = true;
        for (const std::string& file : set.index_files) {
          ToolRun check = runTool("check " + std::string(set.table) + " " + file, dir);
          EXPECT_EQ(check.status, 0) << file << "\n" << check.out << check.err;
        }
      }
      EXPECT_TRUE(before || after) << "table:\n" << table << "indexes:\n" << index;
      EXPECT_TRUE((run.status == 1 && !run.err.empty()) || (run.status == 0 && after)) << run.status << run.err;
      if (before) {
        EXPECT_EQ(run.status, 1);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Verbs, RecordWriteFaults, ::testing::ValuesIn(kRecordWrites),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Pack and zap ----------------------------------------------------------------------

const VerbCase kRewrites[] = {
    {"NtxPack", &kNtxSet, "pack %s %s", false},
    {"NtxZap", &kNtxSet, "zap %s %s", false},
    {"CdxPack", &kCdxSet, "pack %s %s", false},
    {"CdxZap", &kCdxSet, "zap %s %s", false},
};

using RewriteFaults = VerbFaults;

// The indexes of a table that is as after a rewrite: as after, or each one
// refused (naming reindex) while the mark names it; rebuilt by reindex (or
// check --repair, `repair`), they are as after and the mark is gone.
void expectIndexesAfterOrRefused(const FileSet& set, const TempDir& dir, const Outcomes& o, bool repair) {
  std::string index = indexSnapshot(set, dir);
  if (index == o.index_after) return;
  EXPECT_NE(index.find("zephol-tool reindex"), std::string::npos) << "an index is used though not rebuilt:\n" << index;
  for (const std::string& file : set.index_files) {
    std::string verb = (repair ? "check --repair " : "reindex ") + std::string(set.table) + " " + file;
    ToolRun rebuilt = runTool(verb, dir);
    EXPECT_EQ(rebuilt.status, 0) << verb << "\n" << rebuilt.out << rebuilt.err;
  }
  EXPECT_EQ(indexSnapshot(set, dir), o.index_after);
}

// Killed, or one write failing, at a sample of the verb's write calls. The
// next open (here `info`) settles what the rewrite left: the table as
// before (and its indexes untouched), or as after, with its indexes
// rebuilt or refused until reindex rebuilds them; no temporary file
// remains, and no mark once they are rebuilt. A failure is reported (exit 1
// and a message); a failure after the table was rewritten names the
// indexes left for reindex.
TEST_P(RewriteFaults, AKillOrAFailedWriteLeavesTheOldTableOrTheNew) {
  const FileSet& set = this->set();
  const std::string& verb = verb_;
  const Outcomes& o = outcomes_;
  for (WriteFault fault : {WriteFault::kill, WriteFault::eio}) {
    for (long at : callsToTry(o.calls)) {
      SCOPED_TRACE(std::string(faultName(fault)) + " at write call " + std::to_string(at) + " of " + verb);
      TempDir dir;
      copySet(set, dir);
      ToolRun run = runToolFaulted(verb, dir, fault, at);
      ToolRun info = runTool(std::string("info ") + set.table, dir);
      EXPECT_EQ(info.status, 0) << info.err;
      std::string table = tableSnapshot(set, dir);
      bool before = table == o.table_before, after = table == o.table_after;
      EXPECT_TRUE(before || after) << table;
      if (before) {
        EXPECT_EQ(indexSnapshot(set, dir), o.index_before);
      }
      // Success, or a failure that names no index left: the indexes fit.
      if (after && fault != WriteFault::kill && run.err.find("run reindex") == std::string::npos) {
        EXPECT_EQ(indexSnapshot(set, dir), o.index_after) << run.err;
      }
      if (after) expectIndexesAfterOrRefused(set, dir, o, at % 2 == 1);
      EXPECT_EQ(leftovers(dir), std::vector<std::string>{});
      if (fault == WriteFault::kill) continue;
      EXPECT_TRUE((run.status == 1 && !run.err.empty()) || (run.status == 0 && after)) << run.err;
    }
  }
}

// The first write call at which a kill leaves the new table in place (the
// kill before it leaves the old one): found by halving.
long firstCallOfTheNewTable(const FileSet& set, const std::string& verb, const Outcomes& o) {
  long low = 1, high = o.calls;
  while (low < high) {
    long mid = (low + high) / 2;
    TempDir dir;
    copySet(set, dir);
    runToolFaulted(verb, dir, WriteFault::kill, mid);
    runTool(std::string("info ") + set.table, dir);
    if (tableSnapshot(set, dir) == o.table_after) high = mid;
    else low = mid + 1;
  }
  return low;
}

// Killed between the table's rename and the end of its index rebuilds (a
// sample of those calls): the mark outlives the rebuilds, so that every
// index not yet rebuilt and renamed into place is refused, naming reindex,
// instead of giving keys for the old record numbers; reindex and check
// --repair rebuild it and the mark goes.
TEST_P(RewriteFaults, AKillBeforeTheIndexesAreRebuiltLeavesThemRefusedUntilReindexed) {
  const FileSet& set = this->set();
  const Outcomes& o = outcomes_;
  long first = firstCallOfTheNewTable(set, verb_, o);
  ASSERT_LT(first, o.calls);
  for (long offset : callsToTry(o.calls - first + 1)) {
    long at = first - 1 + offset;
    SCOPED_TRACE("kill at write call " + std::to_string(at) + " of " + std::to_string(o.calls) + " of " + verb_);
    TempDir dir;
    copySet(set, dir);
    runToolFaulted(verb_, dir, WriteFault::kill, at);
    ToolRun info = runTool(std::string("info ") + set.table, dir);
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(tableSnapshot(set, dir), o.table_after);
    expectIndexesAfterOrRefused(set, dir, o, offset % 2 == 0);
    EXPECT_EQ(leftovers(dir), std::vector<std::string>{});
  }
}

INSTANTIATE_TEST_SUITE_P(Verbs, RewriteFaults, ::testing::ValuesIn(kRewrites),
                         [](const auto& info) { return std::string(info.param.name); });

// The bytes of every file of the set (for a faster comparison than the
// tool's, where every call of a verb is tried).
std::string fileBytes(const FileSet& set, const TempDir& dir) {
  std::string bytes;
  for (const char* f : set.files) bytes += readFile(dir.path(f)) + "\n--\n";
  return bytes;
}

// A read that fails anywhere in a pack (the production CDX found from the
// table's header among them) is never reported as success with indexes
// left as they were: success means every tag fits the packed table, a
// failure after the table was packed names what is left for reindex.
TEST(PackReadFaults, AFailedReadIsNeverReportedAsSuccess) {
  std::string verb = "pack FOXCUST.DBF";
  TempDir plain;
  copySet(kCdxSet, plain);
  std::string before = fileBytes(kCdxSet, plain);
  CountedRun counted = countToolReads(verb, plain);
  ASSERT_EQ(counted.run.status, 0) << counted.run.err;
  ASSERT_GT(counted.calls, 0);
  std::string after = fileBytes(kCdxSet, plain), table_after = tableSnapshot(kCdxSet, plain);
  // Every read: the one that hides the production index is a single call.
  for (long at = 1; at <= counted.calls; ++at) {
    SCOPED_TRACE("EIO at read call " + std::to_string(at));
    TempDir dir;
    copySet(kCdxSet, dir);
    ToolRun run = runToolFaulted(verb, dir, WriteFault::eioRead, at);
    std::string now = fileBytes(kCdxSet, dir);
    if (run.status == 0) {
      EXPECT_EQ(now, after);
      continue;
    }
    EXPECT_EQ(run.status, 1) << run.err;
    if (now != before) {
      EXPECT_EQ(tableSnapshot(kCdxSet, dir), table_after);
      EXPECT_NE(run.err.find("run reindex"), std::string::npos) << run.err;
    }
  }
}

// A damaged index stops the pack before the table is touched; once it is
// sound the pack runs; a second pack, with nothing left to remove, keeps
// the backups of the table as it was before the first.
TEST(PackChecks, ADamagedIndexStopsThePackAndBackupsAreNeverThePackedTable) {
  TempDir dir;
  copySet(kNtxSet, dir);
  std::string dbf = readFile(dir.path("CUST.DBF")), dbt = readFile(dir.path("CUST.DBT"));
  std::string city = readFile(dir.path("CUSTCITY.NTX")), name = readFile(dir.path("CUSTNAME.NTX"));
  std::string damaged = name;
  damaged[0] = 9;  // no NTX signature
  writeFile(dir.path("CUSTNAME.NTX"), damaged);
  ToolRun refused = runTool("pack CUST.DBF " + kNtxSet.index_options, dir);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("CUSTNAME.NTX"), std::string::npos) << refused.err;
  EXPECT_EQ(readFile(dir.path("CUST.DBF")), dbf);
  EXPECT_EQ(readFile(dir.path("CUST.DBT")), dbt);
  EXPECT_EQ(readFile(dir.path("CUSTCITY.NTX")), city);
  EXPECT_FALSE(fileExists(dir.path("CUST.BAK")));

  writeFile(dir.path("CUSTNAME.NTX"), name);
  ToolRun packed = runTool("pack CUST.DBF " + kNtxSet.index_options, dir);
  ASSERT_EQ(packed.status, 0) << packed.err;
  EXPECT_NE(packed.out.find("55 records kept, 5 removed"), std::string::npos) << packed.out;
  std::string packed_dbf = readFile(dir.path("CUST.DBF"));
  ToolRun again = runTool("pack CUST.DBF " + kNtxSet.index_options, dir);
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find("55 records kept, 0 removed"), std::string::npos) << again.out;
  EXPECT_EQ(readFile(dir.path("CUST.BAK")), dbf);
  EXPECT_EQ(readFile(dir.path("CUST.TBK")), dbt);
  EXPECT_EQ(readFile(dir.path("CUST.DBF")), packed_dbf);
  for (const char* ntx : {"CUSTNAME.NTX", "CUSTCITY.NTX"}) {
    ToolRun check = runTool(std::string("check CUST.DBF ") + ntx, dir);
    EXPECT_EQ(check.status, 0) << ntx << check.out;
  }
}

// ---- A structure change killed by the library ---------------------------------------

// The structure change of the kill test: CUST without its CITY field (bytes
// 21-35 of a record, the second descriptor).
constexpr int kCityOffset = 21, kCityLength = 15, kCustRecord = 68, kCustHeader = 258;

int dropCity(engine::DBRREWRITE* rewrite, const char* old_record, char* new_record, void*) {
  std::memcpy(new_record, old_record, kCityOffset);
  std::memcpy(new_record + kCityOffset, old_record + kCityOffset + kCityLength,
              kCustRecord - kCityOffset - kCityLength);
  engine::DBDDATA* source = engine::dbRsource(rewrite);
  const engine::DBFFIELD* notes = engine::dbDfield(source, "NOTES");
  return engine::dbRcopy_memo(rewrite, notes, old_record, new_record + notes->offset - kCityLength, notes->length) < 0
             ? -1
             : 1;
}

// Run by StructureChangeFaults in a process of its own, under the fault
// library: changes the structure of the table named by the environment.
TEST(StructureChangeChild, ChangesTheTableTheParentNames) {
  const char* path = std::getenv("ZEPHOL_CHILD_RESTRUCTURE");
  if (!path) GTEST_SKIP() << "run by StructureChangeFaults in a process of its own";
  std::string head = readFile(path).substr(0, kCustHeader);
  head.erase(64, 32);
  auto* h = reinterpret_cast<uint8_t*>(head.data());
  engine::dbBput16le(h + 8, static_cast<uint16_t>(head.size()));
  engine::dbBput16le(h + 10, kCustRecord - kCityLength);
  HookRecorder hooks;
  engine::DBCCODE code{};
  engine::dbDinit_config(&code, engine::Config::clipper);
  code.auto_open = 0;
  engine::DBRPLAN plan{};
  plan.header = h;
  plan.header_length = static_cast<unsigned>(head.size());
  plan.record_length = kCustRecord - kCityLength;
  plan.memo_kind = 1;
  plan.convert = &dropCity;
  // CUSTNAME.NTX follows the new table (its field stays), as the
  // application rebuilds the indexes it keeps.
  std::string name = std::string(path).substr(0, std::strlen(path) - std::strlen("CUST.DBF")) + "CUSTNAME.NTX";
  const char* rebuilt[] = {name.c_str()};
  plan.indexes = rebuilt;
  plan.index_count = 1;
  ASSERT_EQ(engine::dbRrewrite(&code, path, &plan, nullptr), 0);
  ASSERT_EQ(engine::dbRreindex_files(path, rebuilt, 1, 0, nullptr), 0);
}

ToolRun runChild(const TempDir& dir, WriteFault fault, long at) {
  std::string self = selfPath();
  std::string env = "ZEPHOL_CHILD_RESTRUCTURE=" + shellQuoted(dir.path("CUST.DBF"));
  std::string args = "--gtest_filter=StructureChangeChild.*";
  return runFaulted(self, args, dir, fault, at, env);
}

// CUSTNAME.NTX's keys, or the tool's refusal.
std::string nameKeys(const TempDir& dir) {
  ToolRun keys = runTool("keys CUST.DBF CUSTNAME.NTX", dir);
  return keys.out + keys.err;
}

// The change killed at a sample of its write calls, and failed by EIO at
// each: the next open puts the old pair back or finds the new one (never
// the old data with the new memo file), and removes the temporary files.
// With the new table in place, the index it rebuilds is as after or refused
// (naming reindex) until reindex rebuilds it, and the mark then goes.
TEST(StructureChangeFaults, AKillOrAFailedWriteLeavesTheOldTableOrTheNew) {
  TempDir plain;
  copySet(kNtxSet, plain);
  std::string before = tableSnapshot(kNtxSet, plain), keys_before = nameKeys(plain);
  CountedRun counted = countFaulted(selfPath(), "--gtest_filter=StructureChangeChild.*", plain,
                                    "ZEPHOL_CHILD_RESTRUCTURE=" + shellQuoted(plain.path("CUST.DBF")));
  ASSERT_EQ(counted.run.status, 0) << counted.run.out;
  ASSERT_GT(counted.calls, 0);
  std::string after = tableSnapshot(kNtxSet, plain), keys_after = nameKeys(plain);
  ASSERT_NE(after, before);
  EXPECT_FALSE(fileExists(plain.path("CUST.ZIN")));
  // A sample of the calls, and every one of the last, where the index is
  // rebuilt after the new table took its name.
  std::vector<long> calls = callsToTry(counted.calls);
  for (long at = std::max(1L, counted.calls - 8); at <= counted.calls; ++at) calls.push_back(at);
  bool refused = false;
  for (WriteFault fault : {WriteFault::kill, WriteFault::eio}) {
    for (long at : calls) {
      SCOPED_TRACE(std::string(faultName(fault)) + " at write call " + std::to_string(at));
      TempDir dir;
      copySet(kNtxSet, dir);
      ToolRun run = runChild(dir, fault, at);
      std::string table = tableSnapshot(kNtxSet, dir);
      EXPECT_TRUE(table == before || table == after) << table;
      std::string keys = nameKeys(dir);
      if (table == before) {
        EXPECT_EQ(keys, keys_before);
      } else if (keys != keys_after) {
        EXPECT_NE(keys.find("zephol-tool reindex"), std::string::npos) << "an index is used though not rebuilt:\n" << keys;
        refused = true;
        EXPECT_EQ(runTool("reindex CUST.DBF CUSTNAME.NTX", dir).status, 0);
        EXPECT_EQ(nameKeys(dir), keys_after);
      }
      EXPECT_EQ(leftovers(dir), std::vector<std::string>{});
      if (fault == WriteFault::eio && table == before) {
        EXPECT_NE(run.status, 0);
      }
    }
  }
  EXPECT_TRUE(refused) << "no kill fell between the table's rename and the index rebuilt";
}

// ---- The mark on open ----------------------------------------------------------------

// A kill between the memo file's rename and the data file's: the next open
// puts the old memo file back beside the old data (the memos read right),
// and the temporary files and the mark go.
TEST(RewriteMark, AnOpenPutsTheOldMemoBackBesideTheOldData) {
  for (const FileSet* set : {&kNtxSet, &kCdxSet}) {
    TempDir plain;
    copySet(*set, plain);
    std::string before = tableSnapshot(*set, plain);
    std::string verb = std::string("pack ") + set->table;
    CountedRun counted = countToolWrites(verb, plain);
    ASSERT_EQ(counted.run.status, 0);
    // The data file's rename is the first call that changes the table's
    // own name: found as the first kill after which the memo file is new
    // and the data file old, when nothing settles them.
    bool met = false;
    for (long at = 1; at <= counted.calls && !met; ++at) {
      TempDir dir;
      copySet(*set, dir);
      std::string memo = set == &kNtxSet ? "CUST.DBT" : "FOXCUST.FPT";
      std::string dbf = readFile(dir.path(set->table)), old_memo = readFile(dir.path(memo));
      runToolFaulted(verb, dir, WriteFault::kill, at);
      if (readFile(dir.path(set->table)) != dbf || readFile(dir.path(memo)) == old_memo) continue;
      if (!fileExists(dir.path(memo)) || leftovers(dir).empty()) continue;
      met = true;
      SCOPED_TRACE(verb + " killed at write call " + std::to_string(at));
      EXPECT_EQ(tableSnapshot(*set, dir), before);
      EXPECT_EQ(readFile(dir.path(memo)), old_memo);
      EXPECT_EQ(leftovers(dir), std::vector<std::string>{});
    }
    EXPECT_TRUE(met) << "no kill left the new memo file beside the old data of " << set->table;
  }
}

// Temporary files of a rewrite that was killed while it wrote them go at
// the next open, unless someone holds one; files that only look like them
// stay.
TEST(RewriteMark, AnOpenRemovesTheTemporaryFilesNobodyHolds) {
  HookRecorder hooks;
  TempDir dir;
  std::string path = copyFixture("CUST.DBF", dir);
  copyFixture("CUST.DBT", dir);
  writeFile(dir.path("CUST.ZIN"), "ZEPHOL REWRITE 1\nphase=wri");  // cut by the kill
  for (const char* name : {"CUST.DBF.a1B2c3", "CUST.DBT.Zz9yY8", "CUST.ZIN.q0Q0q0", "CUST.DBF.held01",
                           "CUST.DBF.toolong1", "CUST.DBF.a-b.c3", "OTHER.DBF.a1B2c3"})
    writeFile(dir.path(name), "temporary");
  int holder = ::open(dir.path("CUST.DBF.held01").c_str(), O_RDONLY);
  ASSERT_EQ(::flock(holder, LOCK_SH), 0);
  engine::DBCCODE code{};
  engine::dbDinit_config(&code, engine::Config::clipper);
  code.auto_open = 0;
  engine::DBDDATA* data = engine::dbDopen(&code, path.c_str(), ::open(path.c_str(), O_RDWR));
  ASSERT_NE(data, nullptr);
  engine::dbDclose(data);
  ::close(holder);
  EXPECT_EQ(hooks.count(), 0u);
  for (const char* gone : {"CUST.ZIN", "CUST.DBF.a1B2c3", "CUST.DBT.Zz9yY8", "CUST.ZIN.q0Q0q0"})
    EXPECT_FALSE(fileExists(dir.path(gone))) << gone;
  for (const char* kept : {"CUST.DBF.held01", "CUST.DBF.toolong1", "CUST.DBF.a-b.c3", "OTHER.DBF.a1B2c3"})
    EXPECT_TRUE(fileExists(dir.path(kept))) << kept;
}

// Files that fit no step of a rewrite are not guessed at: the open refuses,
// saying which file holds what, and the mark stays.
TEST(RewriteMark, AnOpenRefusesFilesThatDoNotFitTogether) {
  HookRecorder hooks;
  TempDir dir;
  std::string path = copyFixture("CUST.DBF", dir);
  copyFixture("CUST.DBT", dir);
  std::string dbf = readFile(path);
  engine::DBCCODE code{};
  engine::dbDinit_config(&code, engine::Config::clipper);
  engine::DBRINTENT mark;
  mark.replacing = true;
  mark.memo = mark.old_memo = "CUST.DBT";
  mark.bak = "CUST.BAK";
  mark.tbk = "CUST.TBK";
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  mark.old_data = {st.st_dev, st.st_ino + 1000};  // neither file is the one the mark names
  mark.new_data = {st.st_dev, st.st_ino + 1001};
  ASSERT_EQ(engine::dbRintent_write(&code, path.c_str(), mark), 0);
  code.auto_open = 0;
  EXPECT_EQ(engine::dbDopen(&code, path.c_str(), ::open(path.c_str(), O_RDWR)), nullptr);
  ASSERT_EQ(hooks.count(), 1u);
  const std::string& text = hooks.last().text;
  EXPECT_NE(text.find("CUST.DBF holds a file the rewrite did not write"), std::string::npos) << text;
  EXPECT_NE(text.find("CUST.DBT holds a file the rewrite did not write"), std::string::npos) << text;
  EXPECT_NE(text.find("CUST.BAK holds nothing"), std::string::npos) << text;
  EXPECT_NE(text.find("CUST.ZIN is kept"), std::string::npos) << text;
  EXPECT_TRUE(fileExists(dir.path("CUST.ZIN")));
  EXPECT_EQ(readFile(path), dbf);
}

// ---- A full disk --------------------------------------------------------------------

// A filled tmpfs of its own (a user and mount namespace): an append whose
// memo has no room, and a pack whose new files have not, fail and leave the
// table and its indexes as before, with no temporary file and no mark.
TEST(FullDisk, AppendAndPackOnAFilledTmpfs) {
  if (std::system("unshare -rm true >/dev/null 2>&1") != 0) GTEST_SKIP() << "no user and mount namespace here";
  TempDir dir;
  std::string mnt = dir.path("full");
  ::mkdir(mnt.c_str(), 0755);
  std::string fixtures;
  for (const char* f : kNtxSet.files) fixtures += " " + shellQuoted(fixturePath(f));
  std::string tool = shellQuoted(toolPath());
  auto snap = [&](const std::string& out) {
    return tool + " dump CUST.DBF >" + out + " 2>&1; " + tool + " keys CUST.DBF CUSTNAME.NTX >>" + out + " 2>&1; " +
           tool + " keys CUST.DBF CUSTCITY.NTX >>" + out + " 2>&1; ";
  };
  std::string script =
      "set -u; mount -t tmpfs -o size=512k tmpfs " + shellQuoted(mnt) + " || exit 3; cd " + shellQuoted(mnt) +
      " && cp" + fixtures + " . && chmod u+w * && " + snap(shellQuoted(dir.path("before.txt"))) +
      "dd if=/dev/zero of=fill bs=4k >/dev/null 2>&1; dd if=/dev/zero of=fill2 bs=1 >/dev/null 2>&1; " + tool +
      " append --index CUSTNAME.NTX --index CUSTCITY.NTX CUST.DBF NAME=Zwick CITY=Oslo NOTES=@" +
      shellQuoted(dir.path("big.txt")) + " >" +
      shellQuoted(dir.path("append.txt")) + " 2>&1; echo $? >" + shellQuoted(dir.path("append.rc")) + "; " +
      snap(shellQuoted(dir.path("appended.txt"))) +
      // Room for the mark and a part of the new files, not for all of them.
      "rm -f fill fill2; dd if=/dev/zero of=fill bs=1k count=$(( $(df -k . | awk 'NR==2 {print $4}') - 24 )) "
      ">/dev/null 2>&1; " +
      tool + " pack --index CUSTNAME.NTX --index CUSTCITY.NTX CUST.DBF >" +
      shellQuoted(dir.path("pack.txt")) + " 2>&1; echo $? >" + shellQuoted(dir.path("pack.rc")) + "; " + tool +
      " info CUST.DBF >/dev/null 2>&1; " + snap(shellQuoted(dir.path("packed.txt"))) + "ls >" +
      shellQuoted(dir.path("files.txt"));
  writeFile(dir.path("full.sh"), script);
  writeFile(dir.path("big.txt"), std::string(20000, 'm'));  // more memo blocks than the disk has room for
  int rc = std::system(("unshare -rm sh " + shellQuoted(dir.path("full.sh"))).c_str());
  if (WIFEXITED(rc) && WEXITSTATUS(rc) == 3) GTEST_SKIP() << "tmpfs cannot be mounted here";
  std::string before = readFile(dir.path("before.txt"));
  EXPECT_EQ(readFile(dir.path("append.rc")), "1\n") << readFile(dir.path("append.txt"));
  EXPECT_NE(readFile(dir.path("append.txt")).find("Writing to File"), std::string::npos);
  EXPECT_EQ(readFile(dir.path("appended.txt")), before);
  std::string pack_rc = readFile(dir.path("pack.rc"));
  EXPECT_EQ(pack_rc, "1\n") << readFile(dir.path("pack.txt"));  // no room for the new files
  EXPECT_EQ(readFile(dir.path("packed.txt")), before) << readFile(dir.path("pack.txt"));
  std::string files = readFile(dir.path("files.txt"));
  EXPECT_EQ(files.find(".ZIN"), std::string::npos) << files;
  EXPECT_EQ(files.find("CUST.DBF."), std::string::npos) << files;
  EXPECT_EQ(files.find("CUST.BAK"), std::string::npos) << files;
}

}  // namespace
}  // namespace zephol::test
