// The locks other xBase programs take on shared files, seen from a second
// process: share modes (flock), the table's header, record and file locks,
// the index files' lock byte (shared to read, exclusive to change) and the
// memo file's byte 0, in both configurations.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "engine/core/bytes.h"
#include "engine/engine.h"
#include "engine/index/index.h"
#include "engine/share_fixture.h"
#include "support/fixture_table.h"

namespace zephol::test {
namespace {

using namespace zephol::engine;

constexpr long kTagged = 0x7FFFFFFEL;
constexpr long kPlain = 0x40000000L;

struct PlaceCase {
  const char* name;
  Config config;
  const char* table;
  const char* index;   // opened on the table (the production CDX, an NTX)
  bool production;     // header byte 28 as the table is opened
  long header;         // the header / append lock
  long record7;        // record 7's lock
  long file_pos, file_len;
  long index_byte;     // the index file's lock byte
};

// CUST and FOXCUST: header length 258, record length 68.
const PlaceCase kPlaces[] = {
    {"Clipper", Config::clipper, "CUST", "CUSTNAME.NTX", false, 1000000000L, 1000000007L, 1000000001L, 1000000000L,
     1000000000L},
    {"FoxProWithTags", Config::foxpro, "FOXCUST", "FOXCUST.CDX", true, kTagged, kTagged - 7, kTagged - 0x07FFFFFFL,
     0x07FFFFFFL, kTagged},
    {"FoxProWithoutTags", Config::foxpro, "FOXCUST", nullptr, false, kPlain, kPlain + 258 + 6 * 68, kPlain + 1,
     0x3FFFFFFDL, 0},
};

class LockPlaces : public ::testing::TestWithParam<PlaceCase> {
 protected:
  void SetUp() override {
    const PlaceCase& c = GetParam();
    std::string base = c.table;
    t.copy({(base + ".DBF").c_str(), (base + (c.config == Config::foxpro ? ".FPT" : ".DBT")).c_str()});
    if (c.index) t.copy({c.index});
    table = t.dir.path(base + ".DBF");
    if (!c.production && c.config == Config::foxpro) {
      std::string bytes = readFile(table);
      bytes[28] = 0;
      writeFile(table, bytes);
    }
    ASSERT_TRUE(t.open(base + ".DBF"));
    t.code.lock_wait = 0;
    if (c.index) {
      index_path = t.dir.path(c.index);
      index = dbIopen(t.data, index_path.c_str(), ::open(index_path.c_str(), O_RDWR));
      ASSERT_NE(index, nullptr);
    }
  }

  // Exactly [pos, pos + len) is locked, of the kind given, by a lock of an
  // open file description; the bytes either side are free.
  void expectExactly(const std::string& path, long pos, long len, short type) {
    Probe p = probeLock(path, pos, len);
    EXPECT_EQ(p.ofd_type, type) << pos;
    EXPECT_EQ(p.ofd_start, pos);
    EXPECT_EQ(p.ofd_len, len);
    EXPECT_EQ(p.posix_type, type) << "the traditional call sees it too";
    EXPECT_EQ(p.posix_pid, -1) << "an open-file-description lock";
    EXPECT_EQ(probeLock(path, pos - 1, 1).ofd_type, F_UNLCK) << "the byte before " << pos;
    EXPECT_EQ(probeLock(path, pos + len, 1).ofd_type, F_UNLCK) << "the byte after " << pos + len - 1;
    std::string end = std::to_string(pos + len - 1);
    std::string line = std::string("OFDLCK ") + (type == F_WRLCK ? "WRITE " : "READ ") + std::to_string(pos) + " " + end;
    EXPECT_TRUE(hasLine(procLocks(path), line)) << line;
  }

  HookRecorder hooks;
  FixtureTable t{GetParam().config};
  std::string table, index_path;
  DBIINDEX* index = nullptr;
};

TEST_P(LockPlaces, TableLocksLieWhereTheOtherProgramsPutThem) {
  const PlaceCase& c = GetParam();
  ASSERT_EQ(dbDlock_header(t.data), 0);
  expectExactly(table, c.header, 1, F_WRLCK);
  ASSERT_EQ(dbDunlock_all(t.data), 0);
  ASSERT_EQ(dbDlock(t.data, 7), 0);
  expectExactly(table, c.record7, 1, F_WRLCK);
  ASSERT_EQ(dbDlock_file(t.data), 0);
  expectExactly(table, c.file_pos, c.file_len, F_WRLCK);
  if (c.config == Config::clipper) {
    EXPECT_EQ(probeLock(table, c.header, 1).ofd_type, F_UNLCK) << "the file lock leaves the header byte free";
  }
  ASSERT_EQ(dbDunlock_all(t.data), 0);
  std::vector<std::string> left = procLocks(table);
  EXPECT_TRUE(hasLine(left, "FLOCK READ 0 EOF")) << ::testing::PrintToString(left);
  for (const std::string& line : left)
    EXPECT_EQ(line.rfind("OFDLCK", 0), std::string::npos) << "only the share mode is left: " << line;
  EXPECT_EQ(hooks.count(), 0u);
}

TEST_P(LockPlaces, AnIndexIsLockedSharedToReadAndExclusiveToChange) {
  const PlaceCase& c = GetParam();
  if (!index) GTEST_SKIP() << "no index";
  DBTGTAG* tag = dbIfirst_tag(index);
  ASSERT_EQ(dbTgtop(tag), 0);
  expectExactly(index_path, c.index_byte, 1, F_RDLCK);
  {
    LockHolder reader(index_path, LockHolder::range_shared, c.index_byte, 1);
    ASSERT_TRUE(reader.held()) << "another reader reads at the same time";
  }
  ASSERT_EQ(dbIlock(index), 0);
  expectExactly(index_path, c.index_byte, 1, F_WRLCK);
  ASSERT_EQ(dbIunlock(index), 0);
  EXPECT_EQ(probeLock(index_path, c.index_byte, 1).ofd_type, F_UNLCK);
  {
    LockHolder writer(index_path, LockHolder::range_exclusive, c.index_byte, 1);
    ASSERT_TRUE(writer.held());
    EXPECT_EQ(dbTgtop(tag), r_locked) << "a reader waits for the other program's writer";
  }
  {
    LockHolder reader(index_path, LockHolder::range_shared, c.index_byte, 1);
    ASSERT_TRUE(reader.held());
    EXPECT_EQ(dbTgtop(tag), 0) << "and reads beside its reader";
    EXPECT_EQ(dbIlock(index), r_locked) << "but changes nothing while it reads";
  }
  EXPECT_EQ(hooks.count(), 0u);
}

TEST_P(LockPlaces, EveryFileIsOpenSharedAndExclusiveWorkRefusesWhileAnotherHasIt) {
  const PlaceCase& c = GetParam();
  std::string memo = t.data->memo.file.name;
  for (const std::string& path : {table, memo, index_path}) {
    if (path.empty()) continue;
    EXPECT_TRUE(hasLine(procLocks(path), "FLOCK READ 0 EOF")) << path;
    EXPECT_EQ(inChild([&] {
                int fd = ::open(path.c_str(), O_RDWR);
                return ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 1 : ::flock(fd, LOCK_SH | LOCK_NB) == 0 ? 0 : 2;
              }),
              0)
        << path << ": shared beside others, never exclusive";
  }
  {
    LockHolder other(table, LockHolder::flock_shared);
    ASSERT_TRUE(other.held());
    EXPECT_EQ(dbHshare_lock(&t.data->file, 1), r_locked) << "another program has the table open";
    EXPECT_TRUE(hasLine(procLocks(table), "FLOCK READ 0 EOF")) << "still open shared";
  }
  ASSERT_EQ(dbHshare_lock(&t.data->file, 1), 0);
  EXPECT_TRUE(hasLine(procLocks(table), "FLOCK WRITE 0 EOF"));
  // Another program, or another of ours, cannot open the table now.
  EXPECT_EQ(inChild([&] {
              DBCCODE code;
              dbDinit_config(&code, c.config);
              code.open_error = 0;
              return dbDopen(&code, table.c_str(), ::open(table.c_str(), O_RDWR)) == nullptr && code.error_code == r_no_open
                         ? 0
                         : 1;
            }),
            0);
  {
    // Work under the exclusive mode may open the table again in this
    // process (on a duplicate, or anew) without giving the mode up.
    DBCCODE code;
    dbDinit_config(&code, c.config);
    code.auto_open = 0;
    DBDDATA* again = dbDopen(&code, "AGAIN.DBF", ::dup(t.data->file.handle));
    ASSERT_NE(again, nullptr);
    DBDDATA* anew = nullptr;
    DBCCODE code2;
    dbDinit_config(&code2, c.config);
    code2.auto_open = 0;
    anew = dbDopen(&code2, table.c_str(), ::open(table.c_str(), O_RDWR));
    ASSERT_NE(anew, nullptr);
    EXPECT_TRUE(hasLine(procLocks(table), "FLOCK WRITE 0 EOF"));
    EXPECT_EQ(dbDclose(anew), 0);
    EXPECT_EQ(dbDclose(again), 0);
  }
  ASSERT_EQ(dbHshare_lock(&t.data->file, 0), 0);
  EXPECT_TRUE(hasLine(procLocks(table), "FLOCK READ 0 EOF"));
  EXPECT_EQ(hooks.count(), 0u);
}

// Held LOCK_EX, the table and its indexes take no byte-range locks from the
// system; a lock taken before still goes when let go, and one held when the
// table is shared again is taken from the system then.
TEST_P(LockPlaces, UnderTheExclusiveModeLocksStayInTheProcessUntilItEnds) {
  const PlaceCase& c = GetParam();
  ASSERT_EQ(dbDlock(t.data, 7), 0);
  ASSERT_EQ(dbHshare_lock(&t.data->file, 1), 0);
  ASSERT_EQ(dbDunlock_all(t.data), 0);
  EXPECT_EQ(probeLock(table, c.record7, 1).ofd_type, F_UNLCK) << "a lock from before goes";
  ASSERT_EQ(dbDlock_header(t.data), 0);
  ASSERT_EQ(dbDlock_indexes(t.data), 0);
  for (const std::string& path : {table, index_path})
    for (const std::string& line : procLocks(path)) EXPECT_EQ(line.rfind("OFDLCK", 0), std::string::npos) << line;
  ASSERT_EQ(dbDunlock_indexes(t.data), 0);
  ASSERT_EQ(dbHshare_lock(&t.data->file, 0), 0);
  expectExactly(table, c.header, 1, F_WRLCK);
  ASSERT_EQ(dbDunlock_all(t.data), 0);
  EXPECT_EQ(probeLock(table, c.header, 1).ofd_type, F_UNLCK);
  EXPECT_EQ(hooks.count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Configurations, LockPlaces, ::testing::ValuesIn(kPlaces),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Memo files -----------------------------------------------------------------

struct MemoCase {
  const char* name;
  Config config;
  const char* table;
  const char* memo;
};

const MemoCase kMemos[] = {
    {"Dbt", Config::clipper, "CUST", "CUST.DBT"},
    {"Fpt", Config::foxpro, "FOXCUST", "FOXCUST.FPT"},
};

class MemoLocks : public ::testing::TestWithParam<MemoCase> {
 protected:
  void SetUp() override {
    const MemoCase& c = GetParam();
    t.copy({(std::string(c.table) + ".DBF").c_str(), c.memo});
    ASSERT_TRUE(t.open(std::string(c.table) + ".DBF"));
    t.code.lock_wait = 0;
    memo = t.dir.path(c.memo);
  }
  HookRecorder hooks;
  FixtureTable t{GetParam().config};
  std::string memo;
};

TEST_P(MemoLocks, BlocksAreWrittenUnderByteZeroExclusiveAndReadUnderItShared) {
  long block = 0;
  char* text = nullptr;
  unsigned size = 0;
  {
    LockHolder reader(memo, LockHolder::range_shared, 0, 1);
    ASSERT_TRUE(reader.held());
    EXPECT_EQ(dbMfile_write(&t.data->memo, &block, "text", 4), r_locked) << "no block is handed out while another reads";
    EXPECT_EQ(block, 0);
  }
  ASSERT_EQ(dbMfile_write(&t.data->memo, &block, "text", 4), 0);
  EXPECT_EQ(probeLock(memo, 0, 1).ofd_type, F_UNLCK) << "the lock goes with the write";
  {
    LockHolder reader(memo, LockHolder::range_shared, 0, 1);
    ASSERT_TRUE(reader.held());
    ASSERT_EQ(dbMfile_read(&t.data->memo, block, &text, &size), 0) << "readers read together";
    EXPECT_EQ(std::string(text, size), "text");
  }
  {
    LockHolder writer(memo, LockHolder::range_exclusive, 0, 1);
    ASSERT_TRUE(writer.held());
    EXPECT_EQ(dbMfile_read(&t.data->memo, block, &text, &size), r_locked) << "a reader waits for the writer";
  }
  dbMtext_free(text);
  EXPECT_EQ(hooks.count(), 0u);
}

// A next-free block that points back into blocks in use (a damaged header,
// or another program that wrote it wrong) never hands them out again.
TEST_P(MemoLocks, NewBlocksNeverStartBeforeTheEndOfTheFile) {
  const MemoCase& c = GetParam();
  std::string before = readFile(memo);
  std::string damaged = before;
  uint8_t* head = reinterpret_cast<uint8_t*>(damaged.data());
  if (c.config == Config::foxpro) dbBput32be(head, 8);  // the first block after a 512-byte header of 64-byte blocks
  else dbBput32le(head, 1);
  writeFile(memo, damaged);
  long block = 0;
  ASSERT_EQ(dbMfile_write(&t.data->memo, &block, "new text", 8), 0);
  long block_size = t.data->memo.block_size;
  EXPECT_GE(block * block_size, static_cast<long>(before.size())) << "the new memo starts past every old one";
  std::string after = readFile(memo);
  EXPECT_EQ(after.substr(4, before.size() - 4), before.substr(4)) << "no old memo byte changed";
  EXPECT_EQ(hooks.count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Formats, MemoLocks, ::testing::ValuesIn(kMemos),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zephol::test
