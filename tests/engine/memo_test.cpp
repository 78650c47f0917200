// Memo files: every fixture memo reads as expected; memos written by the
// engine (new, grown, shrunk, emptied) read back in both formats; the block
// allocation rules of DBT and FPT; damaged memo files give clear errors.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/core/bytes.h"
#include "engine/engine.h"
#include "support/expected.h"
#include "support/md5.h"
#include "support/test_support.h"

namespace zephol::engine {
namespace {

using test::copyFixture;
using test::HookRecorder;
using test::readFile;
using test::TempDir;
using test::writeFile;

DBDDATA* openTable(DBCCODE* code, Config config, const std::string& path) {
  dbDinit_config(code, config);
  code->auto_open = 0;
  return dbDopen(code, path.c_str(), ::open(path.c_str(), O_RDWR | O_CLOEXEC));
}

// A memo text of `n` bytes, different for each seed, with line breaks and
// never a 0x1A.
std::string makeText(size_t n, int seed) {
  std::string s(n, ' ');
  for (size_t i = 0; i < n; ++i) s[i] = (i % 61 == 60) ? '\n' : static_cast<char>('a' + (i * 7 + seed) % 26);
  return s;
}

// The two fixture tables with memos, one per format.
struct FormatCase {
  Config config;
  const char* table;
  const char* memo;
};
const FormatCase kDbt{Config::clipper, "CUST.DBF", "CUST.DBT"};
const FormatCase kFpt{Config::foxpro, "FOXCUST.DBF", "FOXCUST.FPT"};

std::string formatName(const ::testing::TestParamInfo<FormatCase>& info) {
  return info.param.config == Config::foxpro ? "FPT" : "DBT";
}

class MemoFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(MemoFormat, EveryFixtureMemoReadsWithItsLengthAndDigest) {
  const FormatCase& c = GetParam();
  std::string error;
  auto expected = test::loadExpectedTable(test::expectedPath(c.table), &error);
  ASSERT_TRUE(expected) << error;
  HookRecorder hooks;
  TempDir dir;
  std::string path = copyFixture(c.table, dir);
  copyFixture(c.memo, dir);
  DBCCODE code;
  DBDDATA* data = openTable(&code, c.config, path);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->memo.block_size, expected->memo_block_size);
  DBFFIELD* notes = dbDfield(data, "NOTES");
  ASSERT_NE(notes, nullptr);

  // One buffer serves every read; it grows when a memo needs more.
  char* buffer = nullptr;
  unsigned capacity = 0;
  for (const auto& r : expected->records) {
    ASSERT_EQ(dbDgo(data, r.recno), 0);
    unsigned size = capacity;
    ASSERT_EQ(dbMfile_read(&data->memo, dbMfield_block(notes), &buffer, &size), 0) << "record " << r.recno;
    if (size + 1 > capacity) capacity = size + 1;
    const test::ExpectedMemo& m = r.memos[6];
    ASSERT_EQ(size, m.length) << "record " << r.recno;
    EXPECT_EQ(test::md5Hex(buffer, size), m.md5) << "record " << r.recno;
    EXPECT_EQ(std::string(buffer, size < 40 ? size : 40), m.head) << "record " << r.recno;
    if (buffer) {
      EXPECT_EQ(buffer[size], '\0');
    }
  }
  dbMtext_free(buffer);
  EXPECT_EQ(hooks.count(), 0u);
  dbDclose(data);
}

TEST_P(MemoFormat, WrittenMemosReadBack) {
  const FormatCase& c = GetParam();
  auto expected = test::loadExpectedTable(test::expectedPath(c.table));
  ASSERT_TRUE(expected);
  HookRecorder hooks;
  TempDir dir;
  std::string path = copyFixture(c.table, dir);
  copyFixture(c.memo, dir);

  // Record 5 has no memo, record 2 one of 510 bytes, record 26 one of 4100.
  struct Step {
    long recno;
    size_t length;
  };
  const Step steps[] = {{5, 300}, {5, 3000}, {5, 20}, {5, 0}, {2, 700}, {2, 100}, {26, 4200}, {11, 1}};
  std::map<long, std::string> written;
  int seed = 0;
  for (const Step& s : steps) {
    DBCCODE code;
    DBDDATA* data = openTable(&code, c.config, path);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(dbDgo(data, s.recno), 0);
    DBMENTRY* entry = dbDfield(data, "NOTES")->memo;
    std::string text = makeText(s.length, ++seed);
    ASSERT_EQ(dbMassign(entry, text.data(), static_cast<unsigned>(text.size())), 0);
    ASSERT_EQ(dbDwrite(data, s.recno), 0) << (hooks.count() ? hooks.last().text : "");
    EXPECT_EQ(entry->changed, 0);
    written[s.recno] = text;
    if (s.length == 0) {
      EXPECT_EQ(std::string(dbFptr(dbDfield(data, "NOTES")), 10), std::string(10, ' '));
    }
    ASSERT_EQ(dbDclose(data), 0);

    // Reopened, every memo is what was written last, or the fixture's.
    data = openTable(&code, c.config, path);
    ASSERT_NE(data, nullptr);
    for (const auto& r : expected->records) {
      ASSERT_EQ(dbDgo(data, r.recno), 0);
      DBMENTRY* e = dbDfield(data, "NOTES")->memo;
      ASSERT_EQ(dbMread(e), 0) << "record " << r.recno;
      std::string got(e->text, e->length);
      auto w = written.find(r.recno);
      std::string want_md5 = w != written.end() ? test::md5Hex(w->second) : r.memos[6].md5;
      EXPECT_EQ(test::md5Hex(got), want_md5) << "record " << r.recno << " after writing " << s.recno;
    }
    dbDclose(data);
  }
  EXPECT_EQ(hooks.count(), 0u);
}

// A memo file the user may only read: the table opens and its memos read;
// writing one fails with a write error and leaves the record as it was. Run
// in a child that, when started as root, gives up its rights first.
TEST_P(MemoFormat, AReadOnlyMemoFileReadsAndRefusesWrites) {
  const FormatCase& c = GetParam();
  auto expected = test::loadExpectedTable(test::expectedPath(c.table));
  ASSERT_TRUE(expected);
  HookRecorder hooks;
  TempDir dir;
  std::string path = copyFixture(c.table, dir);
  std::string memo = copyFixture(c.memo, dir);
  ASSERT_EQ(::chmod(dir.dir().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
  ASSERT_EQ(::chmod(memo.c_str(), 0444), 0);
  std::string table_before = readFile(path), memo_before = readFile(memo);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(9);
    if (::access(memo.c_str(), W_OK) == 0) ::_exit(8);  // the file is writable after all
    DBCCODE code;
    DBDDATA* data = openTable(&code, c.config, path);
    if (!data || data->memo.file.handle < 0) ::_exit(1);
    DBMENTRY* entry = dbDfield(data, "NOTES")->memo;
    if (dbDgo(data, 2) != 0 || dbMread(entry) != 0 || entry->length != expected->records[1].memos[6].length)
      ::_exit(2);
    std::string text = makeText(900, 3);
    if (dbMassign(entry, text.data(), static_cast<unsigned>(text.size())) != 0) ::_exit(3);
    if (dbDwrite(data, 2) >= 0 || code.error_code != e_write) ::_exit(4);
    dbDclose(data);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 8) GTEST_SKIP() << "the memo file stays writable for this user";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(readFile(memo), memo_before);
  EXPECT_EQ(readFile(path), table_before);
}

INSTANTIATE_TEST_SUITE_P(Formats, MemoFormat, ::testing::Values(kDbt, kFpt), formatName);

// --- block allocation --------------------------------------------------------

// A memo file created by the engine, on its own.
class NewMemo {
 public:
  NewMemo(Config config, const TempDir& dir, int block_size = 1024) {
    memo.file.handle = -1;
    dbDinit_config(&code, config);
    code.memo_block_size = static_cast<int16_t>(block_size);
    path = dir.path(config == Config::foxpro ? "NEW.FPT" : "NEW.DBT");
    created = dbMcreate(&memo, &code, nullptr, path.c_str());
  }
  ~NewMemo() { dbMclose(&memo); }

  long write(long block, const std::string& text) {
    EXPECT_EQ(dbMfile_write(&memo, &block, text.data(), static_cast<unsigned>(text.size())), 0);
    return block;
  }
  std::string read(long block) {
    char* buffer = nullptr;
    unsigned size = 0;
    EXPECT_EQ(dbMfile_read(&memo, block, &buffer, &size), 0);
    std::string text(buffer ? buffer : "", size);
    dbMtext_free(buffer);
    return text;
  }
  uint32_t nextFree() {
    std::string head = readFile(path).substr(0, 4);
    return code.config == Config::foxpro ? dbBget32be(head.data()) : dbBget32le(head.data());
  }

  DBCCODE code;
  DBMMEMO memo{};
  std::string path;
  int created;
};

struct RewriteCase {
  Config config;
  size_t first;   // length written first
  size_t second;  // length it is rewritten with
  bool keeps_block;
};

class MemoRewrite : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(MemoRewrite, KeepsItsBlocksWhileTheTextFits) {
  const RewriteCase& c = GetParam();
  HookRecorder hooks;
  TempDir dir;
  NewMemo m(c.config, dir, 64);
  ASSERT_EQ(m.created, 0);
  std::string first = makeText(c.first, 1), second = makeText(c.second, 2), after = makeText(50, 3);
  long block = m.write(0, first);
  long next = m.write(0, after);  // a memo right behind it
  long rewritten = m.write(block, second);
  if (c.keeps_block) {
    EXPECT_EQ(rewritten, block);
  } else {
    EXPECT_GT(rewritten, next);
  }
  EXPECT_EQ(m.read(rewritten), second);
  EXPECT_EQ(m.read(next), after);
  EXPECT_EQ(hooks.count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, MemoRewrite,
    ::testing::Values(
        // DBT: a text and its 0x1A must fit in the blocks up to the old 0x1A.
        RewriteCase{Config::clipper, 100, 400, true}, RewriteCase{Config::clipper, 100, 511, true},
        RewriteCase{Config::clipper, 100, 512, false}, RewriteCase{Config::clipper, 600, 1023, true},
        RewriteCase{Config::clipper, 600, 1024, false}, RewriteCase{Config::clipper, 3000, 10, true},
        // FPT, 64-byte blocks: the text and its 8-byte header in as many blocks.
        RewriteCase{Config::foxpro, 100, 110, true}, RewriteCase{Config::foxpro, 100, 130, false},
        RewriteCase{Config::foxpro, 56, 56, true}, RewriteCase{Config::foxpro, 56, 57, false},
        RewriteCase{Config::foxpro, 130, 10, true}),
    [](const auto& info) {
      return std::string(info.param.config == Config::foxpro ? "FPT_" : "DBT_") + std::to_string(info.param.first) +
             "_to_" + std::to_string(info.param.second);
    });

TEST(DbtMemo, A512ByteMemoTakesTwoBlocksAndKeepsItsEndMark) {
  HookRecorder hooks;
  TempDir dir;
  NewMemo m(Config::clipper, dir);
  ASSERT_EQ(m.created, 0);
  EXPECT_EQ(readFile(m.path), std::string("\x01\0\0\0", 4) + std::string(508, '\0'));
  std::string text = makeText(512, 4);
  EXPECT_EQ(m.write(0, text), 1);
  EXPECT_EQ(m.nextFree(), 3u);
  EXPECT_EQ(m.write(0, "next"), 3);
  EXPECT_EQ(readFile(m.path)[2 * 512], '\x1A');
  EXPECT_EQ(m.read(1), text);
}

TEST(DbtMemo, AnEmptyMemoStoresBlockZeroAndLeavesTheBlocks) {
  HookRecorder hooks;
  TempDir dir;
  for (Config config : {Config::clipper, Config::foxpro}) {
    NewMemo m(config, dir, 64);
    long block = m.write(0, makeText(100, 5));
    uint32_t next = m.nextFree();
    std::string before = readFile(m.path);
    EXPECT_EQ(m.write(block, ""), 0);
    EXPECT_EQ(m.nextFree(), next);
    EXPECT_EQ(readFile(m.path), before);
    EXPECT_EQ(m.read(0), "");
  }
}

struct FptCreateCase {
  int block_size;
  uint32_t next_free;
};

class FptCreate : public ::testing::TestWithParam<FptCreateCase> {};

TEST_P(FptCreate, TheFirstBlockFollowsTheHeader) {
  HookRecorder hooks;
  TempDir dir;
  NewMemo m(Config::foxpro, dir, GetParam().block_size);
  ASSERT_EQ(m.created, 0);
  std::string bytes = readFile(m.path);
  ASSERT_EQ(bytes.size(), 512u);
  EXPECT_EQ(dbBget32be(bytes.data()), GetParam().next_free);
  EXPECT_EQ(dbBget16be(bytes.data() + 6), GetParam().block_size);
  EXPECT_EQ(m.memo.block_size, GetParam().block_size);
  EXPECT_EQ(m.write(0, "text"), static_cast<long>(GetParam().next_free));
  EXPECT_EQ(m.read(GetParam().next_free), "text");
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, FptCreate,
                         ::testing::Values(FptCreateCase{1024, 1}, FptCreateCase{64, 8}, FptCreateCase{512, 1},
                                           FptCreateCase{300, 2}, FptCreateCase{1, 512}),
                         [](const auto& info) { return "Size" + std::to_string(info.param.block_size); });

// Memos of any length: a text past 64 KB is written, read back whole, and
// the memo after it is untouched.
TEST(LongMemo, ATextOver64KbIsWrittenAndReadBack) {
  for (Config config : {Config::foxpro, Config::clipper}) {
    HookRecorder hooks;
    TempDir dir;
    NewMemo m(config, dir, 64);
    std::string text = makeText(200000, 3);
    long first = m.write(0, text);
    long second = m.write(0, "after");
    EXPECT_EQ(m.read(first), text);
    EXPECT_EQ(m.read(second), "after");
    EXPECT_EQ(hooks.count(), 0u) << hooks.last().text;
  }
}

TEST(TempMemo, TakesTheTableNamesCaseAndGoesWhenClosed) {
  HookRecorder hooks;
  TempDir dir;
  std::string path = dir.path("cust.dbf");
  writeFile(path, readFile(test::fixturePath("CUST.DBF")));
  DBCCODE code;
  DBDDATA* data = openTable(&code, Config::clipper, path);
  ASSERT_NE(data, nullptr);
  DBMMEMO memo{};
  memo.file.handle = -1;
  ASSERT_EQ(dbMcreate(&memo, &code, data, nullptr), 0);
  EXPECT_EQ(std::string(memo.file.name), dir.path("cust.tmp"));
  EXPECT_TRUE(test::fileExists(dir.path("cust.tmp")));
  dbMclose(&memo);
  EXPECT_FALSE(test::fileExists(dir.path("cust.tmp")));
  dbDclose(data);
}

// --- damaged memo files -------------------------------------------------------

std::string dbtHeader(uint32_t next) {
  std::string h(512, '\0');
  dbBput32le(h.data(), next);
  return h;
}

std::string fptHeader(uint32_t next, uint16_t block_size) {
  std::string h(512, '\0');
  dbBput32be(h.data(), next);
  dbBput16be(h.data() + 6, block_size);
  return h;
}

std::string fptBlock(uint32_t length, const std::string& text) {
  std::string b(8, '\0');
  dbBput32be(b.data(), 1);
  dbBput32be(b.data() + 4, length);
  return b + text;
}

// A DBT block of the later form: FF FF 08 00, then `length` (which counts
// these 8 bytes), then the text.
std::string dbtCounted(uint32_t length, const std::string& text) {
  std::string b("\xFF\xFF\x08\x00\0\0\0\0", 8);
  dbBput32le(b.data() + 4, length);
  return b + text;
}

struct DamagedMemoCase {
  const char* name;
  Config config;
  std::string memo;    // the memo file's bytes
  long block;          // the block read and rewritten
  const char* reason;  // what the error box says
};

const DamagedMemoCase kDamagedMemos[] = {
    {"DbtBlockPastTheEnd", Config::clipper, dbtHeader(2) + "text\x1A", 9, "Corrupt memo file"},
    {"DbtNoEndMark", Config::clipper, dbtHeader(2) + std::string(100, 'a'), 1, "Corrupt memo file"},
    {"DbtCountedPastTheEnd", Config::clipper, dbtHeader(2) + dbtCounted(5000, "text"), 1, "Corrupt memo file"},
    {"DbtCountedBelowItsHeader", Config::clipper, dbtHeader(2) + dbtCounted(7, "text"), 1, "Corrupt memo file"},
    {"FptLengthNearFourGigabytes", Config::foxpro, fptHeader(9, 64) + fptBlock(0xFFFFFFF0u, "text"), 8,
     "Memo length beyond the file"},
    {"FptBlockPastTheEnd", Config::foxpro, fptHeader(9, 64) + fptBlock(4, "text"), 40, "Corrupt memo file"},
    {"FptLengthPastTheEnd", Config::foxpro, fptHeader(9, 64) + fptBlock(1000, "text"), 8, "Corrupt memo file"},
    {"FptLengthTooLarge", Config::foxpro, fptHeader(9, 64) + fptBlock(70000, "text"), 8, "Memo length beyond the file"},
};

class DamagedMemo : public ::testing::TestWithParam<DamagedMemoCase> {};

TEST_P(DamagedMemo, ReadAndRewriteReportAndChangeNothing) {
  const DamagedMemoCase& c = GetParam();
  const FormatCase& f = c.config == Config::foxpro ? kFpt : kDbt;
  HookRecorder hooks;
  TempDir dir;
  std::string path = copyFixture(f.table, dir);
  writeFile(dir.path(f.memo), c.memo);
  DBCCODE code;
  DBDDATA* data = openTable(&code, c.config, path);
  ASSERT_NE(data, nullptr);

  char* buffer = nullptr;
  unsigned size = 0;
  EXPECT_EQ(dbMfile_read(&data->memo, c.block, &buffer, &size), e_info);
  ASSERT_EQ(hooks.count(), 1u);
  EXPECT_NE(hooks.last().text.find(c.reason), std::string::npos) << hooks.last().text;
  dbMtext_free(buffer);

  dbUset_error(&code, 0);
  long block = c.block;
  std::string text = makeText(30, 6);
  EXPECT_LT(dbMfile_write(&data->memo, &block, text.data(), 30), 0);
  EXPECT_EQ(hooks.count(), 2u);
  EXPECT_EQ(readFile(dir.path(f.memo)), c.memo);
  dbUset_error(&code, 0);
  dbDclose(data);
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedMemo, ::testing::ValuesIn(kDamagedMemos),
                         [](const auto& info) { return std::string(info.param.name); });

struct DamagedHeaderCase {
  const char* name;
  Config config;
  std::string memo;
};

const DamagedHeaderCase kDamagedHeaders[] = {
    {"DbtNextFreeFarPastTheEnd", Config::clipper, dbtHeader(0x7FFFFFFF)},
    {"FptNextFreeFarPastTheEnd", Config::foxpro, fptHeader(0xFFFFFFF0u, 64)},
};

class DamagedMemoHeader : public ::testing::TestWithParam<DamagedHeaderCase> {};

TEST_P(DamagedMemoHeader, ANewMemoIsRefused) {
  const DamagedHeaderCase& c = GetParam();
  const FormatCase& f = c.config == Config::foxpro ? kFpt : kDbt;
  HookRecorder hooks;
  TempDir dir;
  std::string path = copyFixture(f.table, dir);
  writeFile(dir.path(f.memo), c.memo);
  DBCCODE code;
  DBDDATA* data = openTable(&code, c.config, path);
  ASSERT_NE(data, nullptr);
  long block = 0;
  EXPECT_EQ(dbMfile_write(&data->memo, &block, "text", 4), e_info);
  EXPECT_NE(hooks.last().text.find("Corrupt memo file"), std::string::npos) << hooks.last().text;
  EXPECT_EQ(readFile(dir.path(f.memo)), c.memo);
  dbUset_error(&code, 0);
  dbDclose(data);
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedMemoHeader, ::testing::ValuesIn(kDamagedHeaders),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DbtMemo, AFieldTooNarrowForTheBlockNumberIsRefused) {
  HookRecorder hooks;
  TempDir dir;
  // One memo field of width 1, one blank record; the memo's next free block is 12.
  std::string table(32, '\0');
  table[0] = char(0x83), table[4] = 1, table[8] = 65, table[10] = 2;
  std::string field(32, '\0');
  field[0] = 'M', field[11] = 'M', field[16] = 1;
  table += field + "\x0D" + "  " + "\x1A";
  writeFile(dir.path("NARROW.DBF"), table);
  writeFile(dir.path("NARROW.DBT"), dbtHeader(12) + std::string(11 * 512, '\x1A'));
  DBCCODE code;
  DBDDATA* data = openTable(&code, Config::clipper, dir.path("NARROW.DBF"));
  ASSERT_NE(data, nullptr);
  ASSERT_EQ(dbDgo(data, 1), 0);
  ASSERT_EQ(dbMassign(data->fields[0].memo, "text", 4), 0);
  EXPECT_EQ(dbDwrite(data, 1), e_info);
  EXPECT_NE(hooks.last().text.find("Memo field too narrow"), std::string::npos) << hooks.last().text;
  dbUset_error(&code, 0);
  data->record_changed = 0;
  dbDclose(data);
  EXPECT_EQ(readFile(dir.path("NARROW.DBF")), table);
}

TEST(FptMemo, ABlockSizeOfZeroIsNoMemoFile) {
  HookRecorder hooks;
  TempDir dir;
  std::string path = copyFixture("FOXCUST.DBF", dir);
  writeFile(dir.path("FOXCUST.FPT"), fptHeader(8, 0));
  DBCCODE code;
  EXPECT_EQ(openTable(&code, Config::foxpro, path), nullptr);
  EXPECT_EQ(code.error_code, e_info);
  EXPECT_NE(hooks.last().text.find("Corrupt memo file"), std::string::npos);
  EXPECT_EQ(code.data_list.count, 0);
}

}  // namespace
}  // namespace zephol::engine
