// Writers in several processes on one table, in both configurations: a
// process that changes the index the way another program does (raising only
// the change counter) makes ours drop what it cached; eight writers
// appending and editing at once (half of them zephol-tool loops) lose no
// record, leave the header's count right and every index as a rebuild
// makes it. Loop counts are fixed; nothing here is timed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/core/bytes.h"
#include "engine/engine.h"
#include "engine/index/index.h"
#include "engine/ntx_fixture.h"
#include "engine/share_fixture.h"
#include "engine/share_writers.h"

namespace zephol::test {
namespace {

using namespace zephol::engine;

const SharedCase kCases[] = {
    {"Ntx", Config::clipper, "CUST.DBF", "CUST.DBT", {"CUSTNAME.NTX", "CUSTCITY.NTX", "CUSTAMT.NTX"}, 1000000000L},
    {"Cdx", Config::foxpro, "FOXCUST.DBF", "FOXCUST.FPT", {"FOXCUST.CDX"}, 0x7FFFFFFEL},
};

class SharedWriters : public ::testing::TestWithParam<SharedCase>, public SharedTable {
 protected:
  SharedWriters() : SharedTable(GetParam()) {}

  HookRecorder hooks;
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
  dbMtext_free(text);
  EXPECT_EQ(hooks.count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Configurations, SharedWriters, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zephol::test
