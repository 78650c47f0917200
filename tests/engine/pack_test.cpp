// Pack and Zap of fixture tables (CUST with its DBT and NTX files, FOXCUST
// with its FPT and production CDX, BIG with its NTX files): what is kept
// equals the expected dump without the deleted records, memos by length and
// MD5; the header bytes stay; every index walks as a fresh build does; the
// old files remain as BAK and TBK. Then the memo layer's edge cases, the
// refusal while another program has the table open, and a process killed
// at every step of the rewrite.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <deque>

#include "engine/core/rewrite.h"
#include "engine/index/pack.h"
#include "ntx_fixture.h"
#include "support/md5.h"

namespace zephol::test {
namespace {

using engine::Config;

struct Kept {
  std::vector<ExpectedRecord> records;  // the undeleted records, in order
};

Kept undeleted(const ExpectedTable& table) {
  Kept k;
  for (const ExpectedRecord& r : table.records)
    if (r.flag != '*') k.records.push_back(r);
  return k;
}

// Checks the table at `path` record by record against `want`: every field
// as stored, every memo by length and MD5.
void expectRecords(Config config, const std::string& path, const ExpectedTable& table,
                   const std::vector<ExpectedRecord>& want) {
  engine::DBCCODE code{};
  engine::dbDinit_config(&code, config);
  code.auto_open = 0;
  engine::DBDDATA* data = engine::dbDopen(&code, path.c_str(), ::open(path.c_str(), O_RDWR));
  ASSERT_NE(data, nullptr);
  ASSERT_EQ(engine::dbDreccount(data), static_cast<long>(want.size()));
  for (size_t r = 0; r < want.size(); ++r) {
    ASSERT_EQ(engine::dbDgo(data, static_cast<long>(r + 1)), 0);
    EXPECT_EQ(data->record[0], want[r].flag);
    for (int i = 0; i < data->field_count; ++i) {
      engine::DBFFIELD* f = &data->fields[i];
      if (table.fields[i].type != 'M') {
        EXPECT_EQ(std::string(engine::dbFptr(f), f->length), want[r].values[i])
            << "record " << want[r].recno << " field " << f->name;
        continue;
      }
      ASSERT_EQ(engine::dbMread(f->memo), 0);
      EXPECT_EQ(f->memo->length, want[r].memos[i].length) << "record " << want[r].recno;
      EXPECT_EQ(md5Hex(f->memo->text, f->memo->length), want[r].memos[i].md5) << "record " << want[r].recno;
    }
  }
  engine::dbDclose(data);
}

// The header bytes a pack keeps: all but the date (1-3) and the count (4-7).
void expectHeaderKept(const std::string& before, const std::string& after, unsigned header_length) {
  ASSERT_GE(after.size(), header_length);
  EXPECT_EQ(after[0], before[0]);
  EXPECT_EQ(after.substr(8, header_length - 8), before.substr(8, header_length - 8));
}

// Every tag of the index `name` walks as a fresh build of the same tag does.
void expectIndexFresh(Config config, const std::string& table_path, const std::string& name, long keys_at_most) {
  engine::DBCCODE code{};
  engine::dbDinit_config(&code, config);
  code.auto_open = 0;
  engine::DBDDATA* data = engine::dbDopen(&code, table_path.c_str(), ::open(table_path.c_str(), O_RDWR));
  ASSERT_NE(data, nullptr);
  engine::DBIINDEX* index = engine::dbIopen(data, name.c_str(), -1);
  ASSERT_NE(index, nullptr) << name;
  std::vector<std::vector<NtxEntry>> walks;
  std::vector<engine::DBTGINFO> infos;
  std::deque<std::string> texts;  // keeps the info strings alive
  int n = 0;
  for (engine::DBTGTAG* tag = engine::dbDtag_next(data, nullptr); tag; tag = engine::dbDtag_next(data, tag)) {
    walks.push_back(ntxWalk(tag));
    EXPECT_LE(static_cast<long>(walks.back().size()), keys_at_most);
    texts.push_back(name + ".fresh" + std::to_string(n++) + (config == Config::foxpro ? ".CDX" : ".NTX"));
    const std::string& fresh = texts.back();
    texts.push_back(tag->name);
    const std::string& tag_name = texts.back();
    engine::DBTGINFO info{};
    info.name = config == Config::foxpro ? tag_name.c_str() : fresh.c_str();
    texts.push_back(tag->expr->source);
    info.expression = texts.back().c_str();
    texts.push_back(tag->filter ? tag->filter->source : "");
    info.filter = tag->filter ? texts.back().c_str() : nullptr;
    info.unique = static_cast<int16_t>(tag->unique ? engine::r_unique_continue : 0);
    info.descending = tag->descending;
    infos.push_back(info);
  }
  engine::dbIclose(index);
  ASSERT_FALSE(walks.empty());
  std::string fresh_cdx = name + ".fresh.CDX";
  engine::DBIINDEX* built = nullptr;
  if (config == Config::foxpro) {
    built = engine::dbIcreate(data, fresh_cdx.c_str(), &infos[0], nullptr);
    for (size_t i = 1; built && i < infos.size(); ++i) built = engine::dbIadd_tag(built, data, &infos[i], nullptr);
    ASSERT_NE(built, nullptr);
  }
  for (size_t i = 0; i < infos.size(); ++i) {
    engine::DBTGTAG* tag = nullptr;
    if (config == Config::foxpro) {
      for (engine::DBTGTAG* t = engine::dbIfirst_tag(built); t; t = engine::dbDtag_next(data, t))
        if (std::strcmp(t->name, infos[i].name) == 0) tag = t;
    } else {
      tag = engine::dbTgcreate(data, &infos[i], nullptr, nullptr);
    }
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(ntxWalk(tag), walks[i]) << name << " tag " << i;
  }
  engine::dbDclose(data);
}

struct PackCase {
  Config config;
  std::vector<const char*> files;  // fixture files copied
  const char* table;
  const char* memo;                // or null
  std::vector<const char*> indexes;  // rebuilt (the production CDX is found by itself)
};

void packAndCheck(const PackCase& c) {
  HookRecorder hooks;
  TempDir dir;
  for (const char* f : c.files) copyFixture(f, dir);
  std::string path = dir.path(c.table);
  std::string before = readFile(path);
  std::string memo_before = c.memo ? readFile(dir.path(c.memo)) : std::string();
  auto table = loadExpectedTable(expectedPath(c.table));
  ASSERT_TRUE(table);

  std::vector<std::string> index_paths;
  for (const char* i : c.indexes) index_paths.push_back(dir.path(i));
  std::vector<const char*> names;
  for (const std::string& p : index_paths) names.push_back(p.c_str());
  engine::DBRPACK pack{};
  pack.path = path.c_str();
  pack.indexes = names.data();
  pack.index_count = static_cast<int>(names.size());
  pack.production = 1;
  engine::DBRRESULT result{};
  ASSERT_EQ(engine::dbRpack(&pack, &result), 0);
  EXPECT_EQ(hooks.count(), 0u);

  Kept kept = undeleted(*table);
  EXPECT_EQ(result.kept, static_cast<long>(kept.records.size()));
  EXPECT_EQ(result.dropped, static_cast<long>(table->records.size() - kept.records.size()));
  expectRecords(c.config, path, *table, kept.records);
  std::string after = readFile(path);
  expectHeaderKept(before, after, static_cast<unsigned>(table->header_length));
  EXPECT_EQ(engine::dbBget32le(reinterpret_cast<const uint8_t*>(after.data()) + 4), kept.records.size());
  EXPECT_EQ(after.size(), table->header_length + kept.records.size() * table->record_length + 1);
  EXPECT_EQ(after.back(), '\x1A');
  // The old files are the backups, in the table name's letter case.
  std::string base = path.substr(0, path.size() - 3);
  EXPECT_EQ(readFile(base + "BAK"), before);
  if (c.memo) {
    EXPECT_EQ(readFile(base + "TBK"), memo_before);
  }
  for (const std::string& p : index_paths) expectIndexFresh(c.config, path, p, static_cast<long>(kept.records.size()));
  if (c.config == Config::foxpro) expectIndexFresh(c.config, path, base + "CDX", static_cast<long>(kept.records.size()));
}

TEST(Pack, CustWithDbtAndNtxFiles) {
  packAndCheck({Config::clipper,
                {"CUST.DBF", "CUST.DBT", "CUSTNAME.NTX", "CUSTCITY.NTX", "CUSTAMT.NTX", "CUSTDUE.NTX", "CUSTDTN.NTX",
                 "CUSTUCIT.NTX"},
                "CUST.DBF",
                "CUST.DBT",
                {"CUSTNAME.NTX", "CUSTCITY.NTX", "CUSTAMT.NTX", "CUSTDUE.NTX", "CUSTDTN.NTX", "CUSTUCIT.NTX"}});
}

TEST(Pack, FoxcustWithFptAndProductionCdx) {
  packAndCheck({Config::foxpro, {"FOXCUST.DBF", "FOXCUST.FPT", "FOXCUST.CDX"}, "FOXCUST.DBF", "FOXCUST.FPT", {}});
}

TEST(Pack, BigWithNtxFiles) {
  packAndCheck({Config::clipper, {"BIG.DBF", "BIGCODE.NTX", "BIGVAL.NTX"}, "BIG.DBF", nullptr,
                {"BIGCODE.NTX", "BIGVAL.NTX"}});
}

TEST(Pack, FoxbigWithCdxGiven) {
  packAndCheck({Config::foxpro, {"FOXBIG.DBF", "FOXBIG.CDX"}, "FOXBIG.DBF", nullptr, {"FOXBIG.CDX"}});
}

// Zap: no record left, a header-only file ending in 0x1A, an empty memo file,
// the old files as backups, indexes rebuilt empty.
TEST(Zap, EmptiesTablesOfBothConfigurations) {
  struct Case {
    Config config;
    std::vector<const char*> files;
    const char* table;
    const char* memo;
    const char* index;
    long next_free;  // of the new, empty memo file
  } cases[] = {
      {Config::clipper, {"CUST.DBF", "CUST.DBT", "CUSTNAME.NTX"}, "CUST.DBF", "CUST.DBT", "CUSTNAME.NTX", 1},
      {Config::foxpro, {"FOXCUST.DBF", "FOXCUST.FPT", "FOXCUST.CDX"}, "FOXCUST.DBF", "FOXCUST.FPT", "FOXCUST.CDX", 8},
  };
  for (const Case& c : cases) {
    HookRecorder hooks;
    TempDir dir;
    for (const char* f : c.files) copyFixture(f, dir);
    std::string path = dir.path(c.table);
    std::string before = readFile(path), memo_before = readFile(dir.path(c.memo));
    std::string index = dir.path(c.index);
    const char* names[] = {index.c_str()};
    engine::DBRPACK pack{};
    pack.path = path.c_str();
    pack.indexes = names;
    pack.index_count = 1;
    pack.zap = 1;
    pack.production = 1;
    engine::DBRRESULT result{};
    ASSERT_EQ(engine::dbRpack(&pack, &result), 0) << c.table;
    EXPECT_EQ(result.kept, 0);
    EXPECT_EQ(result.dropped, 60);
    std::string after = readFile(path);
    unsigned header_length = engine::dbBget16le(reinterpret_cast<const uint8_t*>(before.data()) + 8);
    ASSERT_EQ(after.size(), header_length + 1u);
    EXPECT_EQ(after.back(), '\x1A');
    EXPECT_EQ(engine::dbBget32le(reinterpret_cast<const uint8_t*>(after.data()) + 4), 0u);
    expectHeaderKept(before, after, header_length);
    std::string memo = readFile(dir.path(c.memo));
    auto* m = reinterpret_cast<const uint8_t*>(memo.data());
    EXPECT_EQ(c.config == Config::foxpro ? engine::dbBget32be(m) : engine::dbBget32le(m), c.next_free);
    std::string base = path.substr(0, path.size() - 3);
    EXPECT_EQ(readFile(base + "BAK"), before);
    EXPECT_EQ(readFile(base + "TBK"), memo_before);
    expectIndexFresh(c.config, path, index, 0);
  }
}

// A DBT memo far past block 32767, and an FPT memo of another block type
// holding 0x1A bytes: both come over whole, the FPT's type kept.
TEST(Pack, MemoBlocksReadWholeAndFptTypesKept) {
  HookRecorder hooks;
  {
    TempDir dir;
    copyFixture("CUST.DBF", dir);
    std::string dbt = copyFixture("CUST.DBT", dir);
    std::string path = dir.path("CUST.DBF");
    // Record 1's memo moves to block 40000 (20 MB into the file).
    std::string text = "far memo text\x1A";
    std::string bytes = readFile(dbt);
    bytes.resize(40000L * 512, '\0');
    bytes += text;
    uint8_t next[4];
    engine::dbBput32le(next, 40001);
    bytes.replace(0, 4, reinterpret_cast<char*>(next), 4);
    writeFile(dbt, bytes);
    std::string dbf = readFile(path);
    unsigned hl = engine::dbBget16le(reinterpret_cast<const uint8_t*>(dbf.data()) + 8);
    unsigned rl = engine::dbBget16le(reinterpret_cast<const uint8_t*>(dbf.data()) + 10);
    dbf.replace(hl + rl - 10, 10, "     40000");
    writeFile(path, dbf);
    engine::DBRPACK pack{};
    pack.path = path.c_str();
    ASSERT_EQ(engine::dbRpack(&pack, nullptr), 0);
    engine::DBCCODE code{};
    engine::dbDinit_config(&code, Config::clipper);
    code.auto_open = 0;
    engine::DBDDATA* data = engine::dbDopen(&code, path.c_str(), ::open(path.c_str(), O_RDWR));
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(engine::dbDgo(data, 1), 0);
    engine::DBFFIELD* notes = engine::dbDfield(data, "NOTES");
    ASSERT_EQ(engine::dbMread(notes->memo), 0);
    EXPECT_EQ(std::string(notes->memo->text, notes->memo->length), "far memo text");
    EXPECT_LT(engine::dbMfield_block(notes), 100);
    engine::dbDclose(data);
    // The new file's next free block lies past every block written.
    std::string memo = readFile(dbt);
    EXPECT_EQ(engine::dbBget32le(reinterpret_cast<const uint8_t*>(memo.data())) * 512L,
              static_cast<long>((memo.size() + 511) / 512 * 512));
  }
  {
    TempDir dir;
    copyFixture("FOXCUST.DBF", dir);
    copyFixture("FOXCUST.CDX", dir);
    std::string fpt = copyFixture("FOXCUST.FPT", dir);
    std::string path = dir.path("FOXCUST.DBF");
    // Record 1's memo (block 16): type 0, two of its bytes 0x1A.
    std::string bytes = readFile(fpt);
    long at = 16 * 64;
    bytes[at + 3] = 0;
    bytes[at + 8 + 5] = '\x1A';
    bytes[at + 8 + 6] = '\x1A';
    uint32_t length = engine::dbBget32be(reinterpret_cast<const uint8_t*>(bytes.data()) + at + 4);
    std::string text = bytes.substr(at + 8, length);
    writeFile(fpt, bytes);
    engine::DBRPACK pack{};
    pack.path = path.c_str();
    pack.production = 1;
    ASSERT_EQ(engine::dbRpack(&pack, nullptr), 0);
    std::string dbf = readFile(path);
    unsigned hl = engine::dbBget16le(reinterpret_cast<const uint8_t*>(dbf.data()) + 8);
    unsigned rl = engine::dbBget16le(reinterpret_cast<const uint8_t*>(dbf.data()) + 10);
    long block = std::atol(dbf.substr(hl + rl - 10, 10).c_str());
    std::string after = readFile(fpt);
    EXPECT_EQ(engine::dbBget16be(reinterpret_cast<const uint8_t*>(after.data()) + 6), 64);
    auto* head = reinterpret_cast<const uint8_t*>(after.data()) + block * 64;
    EXPECT_EQ(engine::dbBget32be(head), 0u);
    EXPECT_EQ(engine::dbBget32be(head + 4), length);
    EXPECT_EQ(after.substr(block * 64 + 8, length), text);
    long next = engine::dbBget32be(reinterpret_cast<const uint8_t*>(after.data()));
    EXPECT_GE(next * 64, static_cast<long>(after.size()));
  }
}

// A table whose every record is deleted packs to a header-only file.
TEST(Pack, AllDeletedLeavesHeaderOnly) {
  HookRecorder hooks;
  TempDir dir;
  std::string path = copyFixture("BIG.DBF", dir);
  std::string dbf = readFile(path);
  unsigned hl = engine::dbBget16le(reinterpret_cast<const uint8_t*>(dbf.data()) + 8);
  unsigned rl = engine::dbBget16le(reinterpret_cast<const uint8_t*>(dbf.data()) + 10);
  for (size_t at = hl; at + rl <= dbf.size(); at += rl) dbf[at] = '*';
  writeFile(path, dbf);
  engine::DBRPACK pack{};
  pack.path = path.c_str();
  engine::DBRRESULT result{};
  ASSERT_EQ(engine::dbRpack(&pack, &result), 0);
  EXPECT_EQ(result.kept, 0);
  EXPECT_EQ(result.dropped, 20000);
  EXPECT_EQ(readFile(path).size(), hl + 1u);
}

// Another program holding the table open (a shared lock on its own open
// file) stops the pack before anything is written; the message says why.
TEST(Pack, RefusedWhileAnotherProgramHasTheTable) {
  HookRecorder hooks;
  TempDir dir;
  std::string path = copyFixture("CUST.DBF", dir);
  copyFixture("CUST.DBT", dir);
  std::string before = readFile(path);
  int other = ::open(path.c_str(), O_RDONLY);
  ASSERT_EQ(::flock(other, LOCK_SH), 0);
  engine::DBRPACK pack{};
  pack.path = path.c_str();
  EXPECT_EQ(engine::dbRpack(&pack, nullptr), engine::r_locked);
  ASSERT_EQ(hooks.count(), 1u);
  EXPECT_NE(hooks.last().text.find("Another program"), std::string::npos);
  EXPECT_EQ(readFile(path), before);
  EXPECT_FALSE(fileExists(dir.path("CUST.BAK")));
  ::close(other);
  ASSERT_EQ(engine::dbRpack(&pack, nullptr), 0);
}

// The new table stays held to itself until the caller lets it go: another
// program cannot come in while the indexes are rebuilt.
TEST(Pack, NewTableHeldUntilTheCallerIsDone) {
  HookRecorder hooks;
  TempDir dir;
  std::string path = copyFixture("BIG.DBF", dir);
  engine::DBCCODE code{};
  engine::dbDinit_config(&code, Config::clipper);
  code.auto_open = 0;
  engine::DBRPLAN plan{};
  engine::DBRRESULT result{};
  ASSERT_EQ(engine::dbRrewrite(&code, path.c_str(), &plan, &result), 0);
  ASSERT_GE(result.held.handle, 0);
  int other = ::open(path.c_str(), O_RDONLY);
  EXPECT_NE(::flock(other, LOCK_SH | LOCK_NB), 0);
  engine::dbHclose(&result.held);
  EXPECT_EQ(::flock(other, LOCK_SH | LOCK_NB), 0);
  ::close(other);
}

// A memo file that is missing would lose every memo reference: refused.
TEST(Pack, RefusedWithoutItsMemoFile) {
  HookRecorder hooks;
  TempDir dir;
  std::string path = copyFixture("CUST.DBF", dir);
  std::string before = readFile(path);
  engine::DBRPACK pack{};
  pack.path = path.c_str();
  EXPECT_LT(engine::dbRpack(&pack, nullptr), 0);
  EXPECT_EQ(readFile(path), before);
  EXPECT_FALSE(fileExists(dir.path("CUST.BAK")));
}

// Derived names follow the case found on disk, and new ones the table's.
TEST(Pack, DerivedNamesInTheCaseOnDisk) {
  HookRecorder hooks;
  TempDir dir;
  std::string path = dir.path("cust.dbf");
  writeFile(path, readFile(fixturePath("CUST.DBF")));
  writeFile(dir.path("Cust.Dbt"), readFile(fixturePath("CUST.DBT")));
  writeFile(dir.path("CUST.BAK"), "an older backup");
  engine::DBRPACK pack{};
  pack.path = path.c_str();
  ASSERT_EQ(engine::dbRpack(&pack, nullptr), 0);
  EXPECT_TRUE(fileExists(dir.path("Cust.Dbt")));
  EXPECT_EQ(readFile(dir.path("CUST.BAK")), readFile(fixturePath("CUST.DBF")));
  EXPECT_TRUE(fileExists(dir.path("cust.tbk")));
  EXPECT_FALSE(fileExists(dir.path("cust.bak")));
}

// ---- A process killed at every step ------------------------------------

engine::RewriteStep g_kill_at;

void kill_here(engine::RewriteStep step) {
  if (step == g_kill_at) ::raise(SIGKILL);
}

// The structure change the crash test makes: CUST without its CITY field
// (bytes 21-35 of a record, the second descriptor).
constexpr int kCityOffset = 21, kCityLength = 15;

std::string headerWithoutCity(const std::string& dbf) {
  std::string head = dbf.substr(0, 258);
  head.erase(64, 32);
  auto* h = reinterpret_cast<uint8_t*>(head.data());
  engine::dbBput16le(h + 8, static_cast<uint16_t>(head.size()));
  engine::dbBput16le(h + 10, 68 - kCityLength);
  return head;
}

int dropCity(engine::DBRREWRITE* rewrite, const char* old_record, char* new_record, void*) {
  std::memcpy(new_record, old_record, kCityOffset);
  std::memcpy(new_record + kCityOffset, old_record + kCityOffset + kCityLength, 68 - kCityOffset - kCityLength);
  engine::DBDDATA* source = engine::dbRsource(rewrite);
  const engine::DBFFIELD* notes = engine::dbDfield(source, "NOTES");
  return engine::dbRcopy_memo(rewrite, notes, old_record, new_record + notes->offset - kCityLength, notes->length) < 0
             ? -1
             : 1;
}

// Runs the pack (or the structure change) in a child killed after `step`.
void killedAt(int step, bool restructure, const std::string& path, const std::string& header) {
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    engine::EngineHooks quiet{};
    quiet.message_box = [](const char*, const char*, unsigned) { return static_cast<int>(engine::IDOK); };
    engine::dbHooks_install(quiet);
    g_kill_at = static_cast<engine::RewriteStep>(step);
    engine::dbRset_step_hook(&kill_here);
    if (restructure) {
      engine::DBCCODE code{};
      engine::dbDinit_config(&code, Config::clipper);
      code.auto_open = 0;
      engine::DBRPLAN plan{};
      plan.header = reinterpret_cast<const uint8_t*>(header.data());
      plan.header_length = static_cast<unsigned>(header.size());
      plan.record_length = 68 - kCityLength;
      plan.memo_kind = 1;
      plan.convert = &dropCity;
      engine::dbRrewrite(&code, path.c_str(), &plan, nullptr);
    } else {
      engine::DBRPACK pack{};
      pack.path = path.c_str();
      engine::dbRpack(&pack, nullptr);
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

TEST(PackCrash, KilledAtEveryStepLosesNothing) {
  auto table = loadExpectedTable(expectedPath("CUST.DBF"));
  ASSERT_TRUE(table);
  std::string dbf = readFile(fixturePath("CUST.DBF")), dbt = readFile(fixturePath("CUST.DBT"));
  // What the new table holds: pack keeps the undeleted records; the change
  // keeps all of them without CITY.
  ExpectedTable without_city = *table;
  without_city.fields.erase(without_city.fields.begin() + 1);
  for (ExpectedRecord& r : without_city.records) {
    r.values.erase(r.values.begin() + 1);
    r.memos.erase(r.memos.begin() + 1);
  }
  for (bool restructure : {false, true}) {
    for (int s = static_cast<int>(engine::RewriteStep::written); s <= static_cast<int>(engine::RewriteStep::done);
         ++s) {
      SCOPED_TRACE(std::string(restructure ? "structure change" : "pack") + " killed after step " + std::to_string(s));
      TempDir dir;
      std::string path = copyFixture("CUST.DBF", dir);
      copyFixture("CUST.DBT", dir);
      killedAt(s, restructure, path, headerWithoutCity(dbf));
      bool old_pair = fileExists(path) && readFile(path) == dbf && readFile(dir.path("CUST.DBT")) == dbt;
      bool backups = fileExists(dir.path("CUST.BAK")) && readFile(dir.path("CUST.BAK")) == dbf &&
                     fileExists(dir.path("CUST.TBK")) && readFile(dir.path("CUST.TBK")) == dbt;
      EXPECT_TRUE(old_pair || backups);
      if (s >= static_cast<int>(engine::RewriteStep::data_placed)) {
        EXPECT_TRUE(backups);
        HookRecorder hooks;
        if (restructure) {
          expectRecords(Config::clipper, path, without_city, without_city.records);
        } else {
          expectRecords(Config::clipper, path, *table, undeleted(*table).records);
        }
      } else if (s >= static_cast<int>(engine::RewriteStep::memo_placed)) {
        EXPECT_TRUE(backups);
      } else {
        EXPECT_TRUE(old_pair);
      }
    }
  }
}

}  // namespace
}  // namespace zephol::test
