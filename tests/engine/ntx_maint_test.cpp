// Key maintenance: random adds and removes against a model at page sizes
// from 2 to 50 keys (splits, root splits, removal down to an empty root,
// the one free page); random record writes through dbDwrite and through the
// application's two passes against a fresh rebuild; unique codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "engine/expr_test_tables.h"
#include "engine/ntx_fixture.h"

using namespace zephol::engine;
using namespace zephol::test;

namespace {

// ---- Adds and removes against a model ----

struct PageSize {
  const char* expr;  // over an empty table of K10 C(10) and K100 C(100)
  int key_length;
  int max_keys;
};
constexpr PageSize kPageSizes[] = {
    {"K10", 10, 50},
    {"K100", 100, 8},
    {"K100+K100+K100", 300, 2},
};

class NtxTreeChanges : public ::testing::TestWithParam<PageSize> {
 protected:
  void SetUp() override {
    writeDbf(files.dir.path("E.DBF"), {{"K10", 'C', 10, 0}, {"K100", 'C', 100, 0}}, {});
    ASSERT_TRUE(files.open("E.DBF"));
    tag = files.create("E.NTX", GetParam().expr);
    ASSERT_NE(tag, nullptr);
    ASSERT_EQ(tag->header.max_keys, GetParam().max_keys);
  }

  std::string key(int value) const {
    std::string k = "k" + std::to_string(value);
    k.resize(static_cast<size_t>(GetParam().key_length), ' ');
    return k;
  }

  // The tag walks as the model says and its file is a sound tree.
  void expectModel(const std::vector<std::pair<std::string, long>>& model) {
    std::vector<NtxEntry> want;
    for (const auto& [k, r] : model) want.push_back({r, k});
    ASSERT_EQ(ntxWalk(tag), want);
    ASSERT_EQ(dbTgflush(tag), 0);
    NtxTreeView tree = ntxTree(readFile(files.dir.path("E.NTX")));
    ASSERT_TRUE(tree.ok) << tree.fault;
    ASSERT_EQ(tree.keys, want);
    for (size_t i = 1; i < tree.page_counts.size(); ++i) ASSERT_GT(tree.page_counts[i], 0) << "an empty page below the root";
  }

  HookRecorder hooks;
  NtxTable files;
  DBTGTAG* tag = nullptr;
};

TEST_P(NtxTreeChanges, RandomAddsAndRemovesKeepTheModel) {
  std::mt19937 rng(4242);
  // Keys in order; equal keys in the order they were added.
  std::vector<std::pair<std::string, long>> model;
  auto has = [&](const std::string& k, long r) { return std::find(model.begin(), model.end(), std::pair{k, r}) != model.end(); };
  long next_recno = 1;
  bool saw_free_page = false;
  bool reused_free_page = false;
  for (int op = 0; op < 3000; ++op) {
    bool grow = model.size() < 40 || rng() % 100 < 55;
    if (grow) {
      // Few distinct keys: long runs of equal keys, in the order they came.
      std::string k = key(static_cast<int>(rng() % 60));
      long r = next_recno++;
      if (rng() % 4 == 0 && r > 10) r = static_cast<long>(rng() % static_cast<unsigned>(r - 1)) + 1;
      if (has(k, r)) continue;
      long free_before = tag->header.free_page;
      ASSERT_EQ(dbTgadd(tag, k.c_str(), r), 0);
      auto after_equal = std::find_if(model.begin(), model.end(), [&](const auto& e) { return e.first > k; });
      model.insert(after_equal, {k, r});
      ASSERT_EQ(dbTgrecno(tag), r) << "left on the new entry";
      if (free_before && tag->header.free_page == 0 && !reused_free_page) {
        // The free page is back in the tree.
        reused_free_page = true;
        ASSERT_EQ(dbTgflush(tag), 0);
        std::vector<long> pages = ntxTree(readFile(files.dir.path("E.NTX"))).pages;
        EXPECT_NE(std::find(pages.begin(), pages.end(), free_before), pages.end());
      }
    } else {
      auto it = model.begin();
      std::advance(it, static_cast<long>(rng() % model.size()));
      ASSERT_EQ(dbTgremove(tag, it->first.c_str(), it->second), 0);
      ASSERT_EQ(dbTgremove(tag, it->first.c_str(), it->second), r_not_found);
      model.erase(it);
      saw_free_page |= tag->header.free_page != 0;
    }
    if (op % 500 == 499) expectModel(model);
  }
  expectModel(model);
  if (GetParam().max_keys <= 8) {
    // Small pages empty often: each gives its page back, and a split takes it.
    EXPECT_TRUE(saw_free_page);
    EXPECT_TRUE(reused_free_page);
  }
  // Everything out again: the root is left, empty, where it was.
  while (!model.empty()) {
    auto it = model.begin();
    std::advance(it, static_cast<long>(rng() % model.size()));
    ASSERT_EQ(dbTgremove(tag, it->first.c_str(), it->second), 0);
    model.erase(it);
  }
  expectModel(model);
  std::string bytes = readFile(files.dir.path("E.NTX"));
  NtxTreeView tree = ntxTree(bytes);
  EXPECT_EQ(tree.page_counts, std::vector<int>{0});
  EXPECT_EQ(dbTgtop(tag), 0);
  EXPECT_EQ(dbTgrecno(tag), -2);
  EXPECT_EQ(hooks.count(), 0u);
}

TEST_P(NtxTreeChanges, TheLastKeyOfAFullRootSplitsIt) {
  int m = GetParam().max_keys;
  for (int i = 0; i < m; ++i) ASSERT_EQ(dbTgadd(tag, key(i).c_str(), i + 1), 0);
  ASSERT_EQ(dbTgflush(tag), 0);
  EXPECT_EQ(ntxTree(readFile(files.dir.path("E.NTX"))).page_counts, std::vector<int>{m});
  ASSERT_EQ(dbTgadd(tag, key(m).c_str(), m + 1), 0);
  ASSERT_EQ(dbTgflush(tag), 0);
  std::string bytes = readFile(files.dir.path("E.NTX"));
  EXPECT_EQ(ntxTree(bytes).page_counts, (std::vector<int>{1, m / 2, m / 2}));
  EXPECT_NE(ntxHeader(bytes).root, 1024) << "a new root above the two halves";
  EXPECT_NE(ntxHeader(bytes).version, 1) << "a change raises the version";
}

// A writer that dies inside a change leaves the version raised: it goes to
// the header before the first page of the change is written, and once more
// with root and free page after the last; new pages go before the pages
// that point to them.
TEST_P(NtxTreeChanges, TheVersionGoesAheadOfTheFirstPageAndFollowsTheLast) {
  std::string path = files.dir.path("E.NTX");
  std::string original = readFile(path);
  int before = ntxHeader(original).version;
  ASSERT_EQ(dbIlock(tag->index), 0);
  // Enough keys that pages leave the tag's cache before any flush.
  int n = GetParam().max_keys * 12;
  for (int i = 0; i < n; ++i) ASSERT_EQ(dbTgadd(tag, key(i % 97).c_str(), i + 1), 0);
  std::string during = readFile(path);
  ASSERT_NE(during.substr(1024), original.substr(1024)) << "pages were written";
  EXPECT_EQ(ntxHeader(during).version, before + 1) << "raised before the first page";
  EXPECT_EQ(ntxHeader(during).root, 1024) << "the header's root waits for the pages";
  ASSERT_EQ(dbIunlock(tag->index), 0);
  std::string after = readFile(path);
  EXPECT_EQ(ntxHeader(after).version, before + 2) << "and again after the last";
  NtxTreeView tree = ntxTree(after);
  ASSERT_TRUE(tree.ok) << tree.fault;
  EXPECT_EQ(tree.keys.size(), static_cast<size_t>(n));
  EXPECT_EQ(hooks.count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Sizes, NtxTreeChanges, ::testing::ValuesIn(kPageSizes),
                         [](const auto& info) { return "M" + std::to_string(info.param.max_keys); });

// ---- Record writes against a fresh rebuild ----

// People: NAME C(12) with few distinct values, CODE C(6) unique, AMOUNT N(8,2), DUE D.
std::string person(std::mt19937& rng, long code) {
  static const char* names[] = {"Abbott", "Brown", "Evans", "Hall", "Hughes", "Roberts", "Taylor", "Zeta"};
  char rec[64];
  const char* name = names[rng() % 8];
  double amount = (static_cast<int>(rng() % 200000) - 100000) / 100.0;
  int year = 1990 + static_cast<int>(rng() % 40);
  int month = 1 + static_cast<int>(rng() % 12);
  int day = 1 + static_cast<int>(rng() % 28);
  std::snprintf(rec, sizeof rec, "%-12s%06ld%8.2f%04d%02d%02d", name, code, amount, year, month, day);
  return rec;
}

struct Tags {
  const char* file;
  const char* expr;
  int unique;
};
constexpr Tags kTags[] = {
    {"P_NAME.NTX", "NAME", 0},
    {"P_CODE.NTX", "CODE", r_unique},
    {"P_AMT.NTX", "AMOUNT", 0},
    {"P_DUE.NTX", "DTOS(DUE)+NAME", 0},
};

// P.DBF: 300 people with even codes.
void writePeople(NtxTable& files, std::mt19937& rng) {
  std::vector<std::string> records;
  for (long i = 0; i < 300; ++i) records.push_back(person(rng, i * 2));
  writeDbf(files.dir.path("P.DBF"), {{"NAME", 'C', 12, 0}, {"CODE", 'C', 6, 0}, {"AMOUNT", 'N', 8, 2}, {"DUE", 'D', 8, 0}},
           records);
}

class NtxRecordWrites : public ::testing::Test {
 protected:
  void SetUp() override {
    std::mt19937 rng(7);
    writePeople(files, rng);
    ASSERT_TRUE(files.open("P.DBF"));
    for (const Tags& t : kTags) {
      tags.push_back(files.create(t.file, t.expr, t.unique));
      ASSERT_NE(tags.back(), nullptr);
    }
  }

  // Every maintained tag walks as one built afresh from the table.
  void expectRebuilt() {
    for (size_t i = 0; i < tags.size(); ++i) {
      DBTGTAG* fresh = files.create("FRESH.NTX", kTags[i].expr, kTags[i].unique);
      ASSERT_NE(fresh, nullptr);
      std::vector<NtxEntry> want = ntxWalk(fresh);
      ASSERT_EQ(dbIclose(fresh->index), 0);
      ASSERT_EQ(ntxRunsByRecno(ntxWalk(tags[i])), want) << kTags[i].expr;
    }
  }

  // Writes record `recno` into the file as another program does, past the engine.
  void writeRaw(long recno, const std::string& rec) {
    const std::string path = files.dir.path("P.DBF");
    const int fd = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    const long at = files.data->header.header_length + (recno - 1) * static_cast<long>(files.data->record_length);
    EXPECT_EQ(::pwrite(fd, rec.data(), rec.size(), at), static_cast<ssize_t>(rec.size()));
    ::close(fd);
  }

  // Record `recno` with the fields of `text` (no deletion flag).
  void setRecord(const std::string& text) {
    files.data->record[0] = ' ';
    std::memcpy(files.data->record + 1, text.data(), text.size());
  }

  HookRecorder hooks;
  NtxTable files;
  std::vector<DBTGTAG*> tags;
};

TEST_F(NtxRecordWrites, RandomWritesThroughDbDwrite) {
  std::mt19937 rng(99);
  long count = dbDreccount(files.data);
  int refused = 0;
  for (int op = 0; op < 2500; ++op) {
    int kind = static_cast<int>(rng() % 10);
    long recno = kind < 2 ? count + 1 : 1 + static_cast<long>(rng() % static_cast<unsigned>(count));
    if (kind < 8) {
      // Appends and edits; every fifth takes a code that is in use.
      long code = rng() % 5 == 0 ? 2 * static_cast<long>(rng() % 300) : 1000 + op;
      ASSERT_EQ(dbDgo(files.data, recno <= count ? recno : 1), 0);
      setRecord(person(rng, code));
    } else {
      ASSERT_EQ(dbDgo(files.data, recno), 0);  // a rewrite of the record as it is
    }
    int rc = dbDwrite(files.data, recno);
    ASSERT_TRUE(rc == 0 || rc == r_unique) << rc;
    if (rc == r_unique) ++refused;
    else if (recno > count) ++count;
  }
  EXPECT_GT(refused, 50);
  EXPECT_EQ(dbDreccount(files.data), count);
  ASSERT_EQ(dbDunlock_indexes(files.data), 0);
  expectRebuilt();
  EXPECT_EQ(hooks.count(), 0u);
}

// The table and its indexes after a run of appends and edits, the table
// held LOCK_EX by this process or shared.
std::vector<std::string> filesAfterWrites(bool exclusive) {
  NtxTable files;
  std::mt19937 rng(7);
  writePeople(files, rng);
  EXPECT_TRUE(files.open("P.DBF"));
  if (exclusive) {
    EXPECT_EQ(dbHshare_lock(&files.data->file, 1), 0);
  }
  std::vector<DBTGTAG*> tags;
  for (const Tags& t : kTags) tags.push_back(files.create(t.file, t.expr, t.unique));
  long count = dbDreccount(files.data);
  for (int op = 0; op < 1500; ++op) {
    long recno = rng() % 4 == 0 ? count + 1 : 1 + static_cast<long>(rng() % static_cast<unsigned>(count));
    long code = rng() % 5 == 0 ? 2 * static_cast<long>(rng() % 300) : 1000 + op;
    EXPECT_EQ(dbDgo(files.data, recno <= count ? recno : 1), 0);
    files.data->record[0] = ' ';
    std::string text = person(rng, code);
    std::memcpy(files.data->record + 1, text.data(), text.size());
    int rc = dbDwrite(files.data, recno);
    EXPECT_TRUE(rc == 0 || rc == r_unique) << rc;
    if (rc == 0 && recno > count) ++count;
  }
  EXPECT_EQ(dbDunlock_indexes(files.data), 0);
  // Every tag walks as one built afresh.
  for (size_t i = 0; i < tags.size(); ++i) {
    DBTGTAG* fresh = files.create("FRESH.NTX", kTags[i].expr, kTags[i].unique);
    EXPECT_NE(fresh, nullptr);
    if (!fresh) continue;
    std::vector<NtxEntry> want = ntxWalk(fresh);
    EXPECT_EQ(dbIclose(fresh->index), 0);
    EXPECT_EQ(ntxRunsByRecno(ntxWalk(tags[i])), want) << kTags[i].expr;
  }
  files.close();
  std::vector<std::string> out{readFile(files.dir.path("P.DBF"))};
  for (const Tags& t : kTags) out.push_back(readFile(files.dir.path(t.file)));
  return out;
}

TEST(NtxExclusiveUse, TheFilesAreTheSameAsUnderSharedUse) {
  HookRecorder hooks;
  std::vector<std::string> shared = filesAfterWrites(false);
  std::vector<std::string> exclusive = filesAfterWrites(true);
  ASSERT_EQ(shared.size(), exclusive.size());
  for (size_t i = 0; i < shared.size(); ++i) EXPECT_TRUE(shared[i] == exclusive[i]) << "file " << i;
  EXPECT_EQ(hooks.count(), 0u);
}

TEST_F(NtxRecordWrites, RandomWritesThroughTheTwoPasses) {
  std::mt19937 rng(5);
  long count = dbDreccount(files.data);
  for (int op = 0; op < 1500; ++op) {
    long recno = rng() % 5 == 0 ? count + 1 : 1 + static_cast<long>(rng() % static_cast<unsigned>(count));
    ASSERT_EQ(dbDindex_pass(files.data, recno, 0), 0);
    std::string rec = " " + person(rng, 5000 + op);
    writeRaw(recno, rec);
    ASSERT_EQ(dbDindex_pass(files.data, recno, 1), 0);
    if (recno > count) ++count;
  }
  expectRebuilt();
  EXPECT_EQ(hooks.count(), 0u);
}

// The keys of records that another table (the same file in the other
// configuration) writes: dbDindex_update from the disk copy to the new
// record, then the write; and an append taken back loses its keys again.
TEST_F(NtxRecordWrites, RandomWritesOfAnotherTableKeepEveryTag) {
  std::mt19937 rng(11);
  long count = dbDreccount(files.data);
  for (int op = 0; op < 1500; ++op) {
    const bool append = rng() % 5 == 0;
    long recno = append ? count + 1 : 1 + static_cast<long>(rng() % static_cast<unsigned>(count));
    files.data->old_record_number = -1;
    ASSERT_EQ(dbDold_record(files.data, append ? 0 : recno), 0);
    std::string rec = " " + person(rng, 5000 + op);
    std::memcpy(files.data->record, rec.data(), rec.size());
    ASSERT_EQ(dbDindex_update(files.data, recno, append ? 0 : 1, 1), 0);
    if (append && op % 7 == 0) {
      // Taken back before it was written: its keys go again.
      std::swap(files.data->record, files.data->old_record);
      ASSERT_EQ(dbDindex_update(files.data, recno, 1, 0), 0);
      std::swap(files.data->record, files.data->old_record);
    } else {
      writeRaw(recno, rec);
      if (append) ++count;
    }
    ASSERT_EQ(dbDunlock_indexes(files.data), 0);
  }
  expectRebuilt();
  EXPECT_EQ(hooks.count(), 0u);
}

TEST_F(NtxRecordWrites, ARefusedKeyLeavesEveryTagAsItWas) {
  ASSERT_EQ(dbDgo(files.data, 1), 0);
  std::string first(files.data->record + 1, files.data->record_length - 1u);
  ASSERT_EQ(dbDgo(files.data, 2), 0);
  std::vector<std::vector<NtxEntry>> before;
  for (DBTGTAG* t : tags) before.push_back(ntxWalk(t));
  // Record 2 takes record 1's code, and another name, amount and date.
  std::string text = "Zeta        " + first.substr(12, 6) + "  123.45" + "20300101";
  setRecord(text);
  EXPECT_EQ(dbDwrite(files.data, 2), r_unique);
  // The same entries; a key taken out and put back stands after its equals.
  for (size_t i = 0; i < tags.size(); ++i) EXPECT_EQ(ntxRunsByRecno(ntxWalk(tags[i])), ntxRunsByRecno(before[i])) << kTags[i].expr;
  ASSERT_EQ(dbDgo(files.data, 2), 0);
  EXPECT_NE(std::string(files.data->record + 1, 12), "Zeta        ") << "the record was not written";
}

TEST_F(NtxRecordWrites, AnUnchangedKeyLeavesItsFileAlone) {
  ASSERT_EQ(dbDgo(files.data, 3), 0);
  ASSERT_EQ(dbDunlock_indexes(files.data), 0);
  std::string before = readFile(files.dir.path("P_NAME.NTX"));
  ASSERT_EQ(dbDwrite(files.data, 3), 0);
  ASSERT_EQ(dbDunlock_indexes(files.data), 0);
  EXPECT_EQ(readFile(files.dir.path("P_NAME.NTX")), before);
}

// ---- Unique codes of dbTgadd ----

struct UniqueAdd {
  int code;    // the tag's unique code
  int result;  // of adding a key that exists with another record
  size_t boxes;
};
constexpr UniqueAdd kUniqueAdds[] = {
    {r_unique_continue, r_unique_continue, 0},
    {r_unique, r_unique, 0},
    {e_unique, e_unique, 1},
};

TEST(NtxUnique, AddingAnExistingKeyFollowsTheCode) {
  for (const UniqueAdd& c : kUniqueAdds) {
    HookRecorder hooks;
    NtxTable files;
    files.copy({"CUST.DBF", "CUST.DBT", "CUSTUCIT.NTX"});
    ASSERT_TRUE(files.open("CUST.DBF"));
    DBTGTAG* tag = files.ntx("CUSTUCIT.NTX");
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->unique_code, r_unique_continue) << "a unique tag from disk takes default_unique";
    tag->unique_code = static_cast<int16_t>(c.code);
    std::vector<NtxEntry> before = ntxWalk(tag);
    char london[16] = "London         ";
    EXPECT_EQ(dbTgadd(tag, london, 999), c.result);
    EXPECT_EQ(hooks.count(), c.boxes);
    dbUset_error(&files.code, 0);
    EXPECT_EQ(ntxWalk(tag), before);
  }
}

TEST(NtxUnique, AnEntryThatExistsIsAlwaysAnError) {
  HookRecorder hooks;
  NtxTable files;
  files.copy({"CUST.DBF", "CUST.DBT", "CUSTNAME.NTX"});
  ASSERT_TRUE(files.open("CUST.DBF"));
  DBTGTAG* tag = files.ntx("CUSTNAME.NTX");
  ASSERT_NE(tag, nullptr);
  ASSERT_EQ(dbTgtop(tag), 0);
  std::string k(dbTgkey(tag), 20);
  EXPECT_EQ(dbTgadd(tag, k.c_str(), dbTgrecno(tag)), e_unique);
  ASSERT_EQ(hooks.count(), 1u);
  EXPECT_NE(hooks.last().text.find("Unique Key Error"), std::string::npos);
}

}  // namespace
