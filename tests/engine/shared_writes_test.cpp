// What other programs sharing the files rely on after a write, read from
// the bytes: a memo file's next free block points past the memo just
// written; a key inserted into a CDX leaf with room raises the file's
// change counters; an append writes its record (and keys) before the
// header's count; record locks lie where the other programs look for them.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include "engine/cdx_fixture.h"
#include "engine/core/memo.h"
#include "engine/expr_test_tables.h"
#include "engine/share_fixture.h"

// Every pwrite of the process goes through here, so that a test can see the
// order of an operation's writes (file, position, length).
namespace {

struct WriteSeen {
  int fd;
  long pos;
  size_t len;
};

std::mutex g_seen_mutex;
std::vector<WriteSeen>* g_seen = nullptr;

}  // namespace

extern "C" ssize_t pwrite(int fd, const void* buf, size_t n, off_t pos) {
  using Real = ssize_t (*)(int, const void*, size_t, off_t);
  static Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "pwrite"));
  {
    std::lock_guard<std::mutex> lock(g_seen_mutex);
    if (g_seen) g_seen->push_back(WriteSeen{fd, static_cast<long>(pos), n});
  }
  return real(fd, buf, n, pos);
}

namespace zephol::test {
namespace {

using namespace zephol::engine;

uint32_t be32(const std::string& f, size_t at) {
  return (uint32_t{static_cast<uint8_t>(f[at])} << 24) | (uint32_t{static_cast<uint8_t>(f[at + 1])} << 16) |
         (uint32_t{static_cast<uint8_t>(f[at + 2])} << 8) | static_cast<uint8_t>(f[at + 3]);
}
uint32_t le32(const std::string& f, size_t at) {
  return static_cast<uint8_t>(f[at]) | (uint32_t{static_cast<uint8_t>(f[at + 1])} << 8) |
         (uint32_t{static_cast<uint8_t>(f[at + 2])} << 16) | (uint32_t{static_cast<uint8_t>(f[at + 3])} << 24);
}

// ---- The memo file's next free block ----

struct MemoCase {
  const char* name;
  Config config;
  const char* table;
  const char* memo;
};

class MemoNextFree : public ::testing::TestWithParam<MemoCase> {};

TEST_P(MemoNextFree, PointsPastTheMemoJustWritten) {
  const MemoCase& c = GetParam();
  HookRecorder hooks;
  FixtureTable t(c.config);
  t.copy({c.table, c.memo});
  ASSERT_TRUE(t.open(c.table));
  DBFFIELD* notes = nullptr;
  for (int i = 0; i < t.data->field_count; ++i)
    if (std::string(t.data->fields[i].name) == "NOTES") notes = &t.data->fields[i];
  ASSERT_NE(notes, nullptr);
  const bool fpt = c.config == Config::foxpro;
  // Texts that fill a block exactly (FPT blocks of 64 bytes, DBT of 512),
  // pass it by one byte, or take several; record 1 loses its memo first,
  // so each text goes to new blocks at the end of the file.
  for (unsigned length : {1u, 56u, 57u, 511u, 512u, 1500u}) {
    for (unsigned n : {0u, length}) {
      ASSERT_EQ(dbDgo(t.data, 1), 0);
      std::string text(n, 'x');
      ASSERT_EQ(dbMassign(notes->memo, text.data(), n), 0);
      ASSERT_EQ(dbDwrite(t.data, 1), 0) << n;
      ASSERT_EQ(dbDflush(t.data), 0);
    }
    long block = dbMfield_block(notes);
    std::string f = readFile(t.dir.path(c.memo));
    long bs = fpt ? be32(f, 4) & 0xFFFF : 512;
    long next = fpt ? be32(f, 0) : le32(f, 0);
    // The end of the memo: FPT its 8-byte block header and text, DBT its
    // text and 0x1A.
    long end = block * bs + static_cast<long>(length) + (fpt ? 8 : 1);
    EXPECT_GE(next * bs, end) << length << ": another program's next memo would overwrite this one";
    EXPECT_EQ(next, (end + bs - 1) / bs) << length << ": the first block after the memo";
    EXPECT_EQ(static_cast<long>(f.size()), end) << length;
  }
  EXPECT_EQ(hooks.count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Memos, MemoNextFree,
                         ::testing::Values(MemoCase{"Fpt", Config::foxpro, "FOXCUST.DBF", "FOXCUST.FPT"},
                                           MemoCase{"Dbt", Config::clipper, "CUST.DBF", "CUST.DBT"}),
                         [](const ::testing::TestParamInfo<MemoCase>& p) { return std::string(p.param.name); });

// ---- The CDX change counters ----

TEST(CdxChangeCounter, AKeyInsertedIntoALeafWithRoomRaisesBothCounters) {
  HookRecorder hooks;
  FoxTable t;
  writeDbf(t.dir.path("SMALL.DBF"), {{"NAME", 'C', 10, 0}}, {"Bravo", "Delta", "Alpha"});
  ASSERT_TRUE(t.open("SMALL.DBF"));
  DBTGINFO info{"NAME", "NAME", nullptr, 0, 0};
  ASSERT_NE(t.createTag("SMALL.CDX", info), nullptr);
  t.close();
  ASSERT_TRUE(t.open("SMALL.DBF"));
  DBIINDEX* index = t.index("SMALL.CDX");
  ASSERT_NE(index, nullptr);
  DBTGTAG* tag = FoxTable::tag(index, "NAME");
  ASSERT_NE(tag, nullptr);
  std::string before = readFile(t.dir.path("SMALL.CDX"));
  ASSERT_EQ(dbIlock(index), 0);
  ASSERT_EQ(dbTgadd(tag, "Charlie   ", 4), 0);
  ASSERT_EQ(dbIunlock(index), 0);
  std::string after = readFile(t.dir.path("SMALL.CDX"));
  ASSERT_EQ(after.size(), before.size()) << "the key went into the one leaf, which had room";
  EXPECT_GT(be32(after, kCdxHVersion), be32(before, kCdxHVersion)) << "the big-endian counter at 8";
  EXPECT_GT(le32(after, kCdxHCounter), le32(before, kCdxHCounter)) << "the counter at 498";
  std::vector<std::string> keys;
  EXPECT_EQ(tagWalk(tag, true, &keys), (std::vector<uint32_t>{3, 1, 4, 2}));
  EXPECT_EQ(hooks.count(), 0u);
}

// ---- The order of an append's writes ----

TEST(AppendOrder, TheRecordAndItsKeysAreWrittenBeforeTheHeaderCount) {
  HookRecorder hooks;
  FixtureTable t(Config::clipper);
  t.copy({"CUST.DBF", "CUST.DBT", "CUSTNAME.NTX"});
  ASSERT_TRUE(t.open("CUST.DBF"));
  std::string ntx = t.dir.path("CUSTNAME.NTX");
  int ntx_fd = ::open(ntx.c_str(), O_RDWR);
  ASSERT_NE(dbTgopen(t.data, nullptr, ntx.c_str(), ntx_fd), nullptr);
  std::memset(t.data->record, ' ', t.data->record_length);
  std::memcpy(t.data->record + 1, "Appended", 8);
  std::vector<WriteSeen> seen;
  {
    std::lock_guard<std::mutex> lock(g_seen_mutex);
    g_seen = &seen;
  }
  long recno = 0;
  int rc = dbDappend(t.data, &recno);
  {
    std::lock_guard<std::mutex> lock(g_seen_mutex);
    g_seen = nullptr;
  }
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(recno, 61);
  const int table_fd = t.data->file.handle;
  const long record_pos = 258 + 60 * 68;
  int record_at = -1, count_at = -1, key_at = -1;
  for (int i = 0; i < static_cast<int>(seen.size()); ++i) {
    const WriteSeen& w = seen[static_cast<size_t>(i)];
    if (w.fd == table_fd && w.pos <= record_pos && w.pos + static_cast<long>(w.len) > record_pos && record_at < 0) record_at = i;
    if (w.fd == table_fd && w.pos <= 4 && w.pos + static_cast<long>(w.len) >= 8) count_at = i;
    if (w.fd == ntx_fd && key_at < 0) key_at = i;
  }
  ASSERT_GE(record_at, 0) << "the record was written";
  ASSERT_GE(count_at, 0) << "the count was written";
  ASSERT_GE(key_at, 0) << "the key was written";
  EXPECT_LT(record_at, count_at) << "a program that sees the new count finds the record";
  EXPECT_LT(key_at, count_at) << "and its key";
  EXPECT_EQ(le32(readFile(t.dir.path("CUST.DBF")), 4), 61u);
  EXPECT_EQ(hooks.count(), 0u);
}

// ---- An edit leaves the indexes whose keys it does not change alone ----

struct UntouchedCase {
  const char* name;
  Config config;
  const char* first;   // index file on NAME
  const char* second;  // index file on AMOUNT
};

class UntouchedIndex : public ::testing::TestWithParam<UntouchedCase> {};

DBTGTAG* firstTag(DBIINDEX* index) { return reinterpret_cast<DBTGTAG*>(dbLfirst(&index->tags)); }

// The index file's descriptor: an NTX tag's file, or the compound file.
int indexFd(DBIINDEX* index, Config config) {
  return config == Config::foxpro ? index->file.handle : firstTag(index)->file.handle;
}

// With another program holding the second index's lock, an edit of the
// first key alone goes through and writes nothing to the second file; an
// edit of the second key must wait for its lock.
TEST_P(UntouchedIndex, IsNeitherLockedNorWritten) {
  const UntouchedCase& c = GetParam();
  HookRecorder hooks;
  FixtureTable t(c.config);
  std::vector<std::string> records;
  for (int i = 0; i < 20; ++i) records.push_back("N" + std::to_string(100 + i) + "      " + std::to_string(1000 + i) + "    ");
  writeDbf(t.dir.path("E.DBF"), {{"NAME", 'C', 10, 0}, {"AMOUNT", 'N', 8, 0}}, records);
  ASSERT_TRUE(t.open("E.DBF"));
  t.code.lock_wait = 0;
  std::string first = t.dir.path(c.first), second = t.dir.path(c.second);
  DBTGINFO name{c.config == Config::foxpro ? "NAME" : first.c_str(), "NAME", nullptr, 0, 0};
  DBTGINFO amount{c.config == Config::foxpro ? "AMOUNT" : second.c_str(), "AMOUNT", nullptr, 0, 0};
  DBIINDEX* by_name = c.config == Config::foxpro ? dbIcreate(t.data, first.c_str(), &name, nullptr)
                                                 : dbTgcreate(t.data, &name, nullptr, nullptr)->index;
  DBIINDEX* by_amount = c.config == Config::foxpro ? dbIcreate(t.data, second.c_str(), &amount, nullptr)
                                                   : dbTgcreate(t.data, &amount, nullptr, nullptr)->index;
  ASSERT_NE(by_name, nullptr);
  ASSERT_NE(by_amount, nullptr);
  ASSERT_EQ(dbDunlock_indexes(t.data), 0);
  const int second_fd = indexFd(by_amount, c.config);
  LockHolder other(second, LockHolder::range_exclusive, dbIlock_pos(c.config), kIndexLockLength);
  ASSERT_TRUE(other.held());
  std::vector<WriteSeen> seen;
  {
    std::lock_guard<std::mutex> lock(g_seen_mutex);
    g_seen = &seen;
  }
  ASSERT_EQ(dbDgo(t.data, 3), 0);
  std::memcpy(t.data->record + 1, "M999      ", 10);
  int rc = dbDwrite(t.data, 3);
  if (rc == 0) rc = dbDunlock_indexes(t.data);
  {
    std::lock_guard<std::mutex> lock(g_seen_mutex);
    g_seen = nullptr;
  }
  EXPECT_EQ(rc, 0) << "the first key alone changed";
  for (const WriteSeen& w : seen) EXPECT_NE(w.fd, second_fd) << "a write to the second index at " << w.pos;
  ASSERT_EQ(dbDgo(t.data, 4), 0);
  std::memcpy(t.data->record + 11, "    7777", 8);
  EXPECT_EQ(dbDwrite(t.data, 4), r_locked) << "the second key changes: its index must be locked";
  other.release();
  ASSERT_EQ(dbDwrite(t.data, 4), 0);
  ASSERT_EQ(dbDunlock_indexes(t.data), 0);
  char key[] = "M999";
  EXPECT_EQ(dbTgseek(firstTag(by_name), key, 4), 0);
  char number[] = "    7777";
  EXPECT_EQ(dbTgseek(firstTag(by_amount), number, 8), 0);
  EXPECT_EQ(hooks.count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Formats, UntouchedIndex,
                         ::testing::Values(UntouchedCase{"Ntx", Config::clipper, "NAME.NTX", "AMOUNT.NTX"},
                                           UntouchedCase{"Cdx", Config::foxpro, "NAME.CDX", "AMOUNT.CDX"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Where FoxPro record locks lie ----

struct RecordLockCase {
  const char* name;
  bool production;  // the table has a production CDX (header byte 28)
  long recno;
  long place;       // the one byte locked
};

// FOXCUST: header length 258, record length 68.
const RecordLockCase kRecordLocks[] = {
    {"TaggedFirst", true, 1, 0x7FFFFFFEL - 1},
    {"TaggedLast", true, 60, 0x7FFFFFFEL - 60},
    {"TaggedFarBeyond", true, 1000000, 0x7FFFFFFEL - 1000000},
    {"PlainFirst", false, 1, 0x40000000L + 258},
    {"PlainLast", false, 60, 0x40000000L + 258 + 59 * 68},
    {"PlainFarBeyond", false, 1000000, 0x40000000L + 258 + 999999L * 68},
};

class FoxProRecordLock : public ::testing::TestWithParam<RecordLockCase> {};

TEST_P(FoxProRecordLock, LiesWhereTheOtherProgramsLookForIt) {
  const RecordLockCase& c = GetParam();
  HookRecorder hooks;
  FixtureTable t(Config::foxpro);
  t.copy({"FOXCUST.DBF", "FOXCUST.FPT"});
  std::string table = t.dir.path("FOXCUST.DBF");
  std::string bytes = readFile(table);
  bytes[28] = c.production ? 1 : 0;
  writeFile(table, bytes);
  ASSERT_TRUE(t.open("FOXCUST.DBF"));
  t.code.lock_wait = 0;
  ASSERT_EQ(dbDlock(t.data, c.recno), 0);
  Probe p = probeLock(table, c.place, 1);
  EXPECT_EQ(p.ofd_type, F_WRLCK) << "record " << c.recno;
  EXPECT_EQ(p.ofd_start, c.place);
  EXPECT_EQ(p.ofd_len, 1);
  EXPECT_EQ(probeLock(table, c.place - 1, 1).ofd_type, F_UNLCK) << "the byte before";
  EXPECT_EQ(probeLock(table, c.place + 1, 1).ofd_type, F_UNLCK) << "the byte after";
  ASSERT_EQ(dbDunlock_all(t.data), 0);
  EXPECT_EQ(probeLock(table, c.place, 1).ofd_type, F_UNLCK) << "let go";
  EXPECT_EQ(hooks.count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Places, FoxProRecordLock, ::testing::ValuesIn(kRecordLocks),
                         [](const ::testing::TestParamInfo<RecordLockCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace zephol::test
