// NTX indexes of a table this process holds alone: changes wait in memory
// (within their bound) and reach the file at flush with the bytes shared use
// writes; the end of the exclusive mode and a second open write them first;
// a failed write-out is reported and loses nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "engine/expr_test_tables.h"
#include "engine/index/ntx_tree.h"
#include "engine/ntx_fixture.h"

using namespace zephol::engine;
using namespace zephol::test;

namespace {

using Model = std::vector<std::pair<std::string, long>>;

std::string key100(int value) {
  std::string k = "k" + std::to_string(value);
  k.resize(100, ' ');
  return k;
}

std::vector<NtxEntry> entries(const Model& model) {
  std::vector<NtxEntry> out;
  for (const auto& [k, r] : model) out.push_back({r, k});
  return out;
}

// The file's tree holds exactly the model's keys.
void expectFileHolds(const std::string& bytes, const Model& model) {
  NtxTreeView tree = ntxTree(bytes);
  ASSERT_TRUE(tree.ok) << tree.fault;
  EXPECT_EQ(tree.keys, entries(model));
}

// Random adds and removes of keys on a K100 index (8 keys a page: many
// splits, emptied pages and the free page), the index unlocked after every
// `unlock_every` of them.
void randomChanges(DBTGTAG* tag, Model& model, int ops, unsigned seed, long* most_held = nullptr, int unlock_every = 1) {
  std::mt19937 rng(seed);
  long next_recno = 1;
  for (int op = 0; op < ops; ++op) {
    if (model.size() < 40 || rng() % 100 < 55) {
      std::string k = key100(static_cast<int>(rng() % 60));
      long r = next_recno++;
      ASSERT_EQ(dbTgadd(tag, k.c_str(), r), 0);
      model.insert(std::find_if(model.begin(), model.end(), [&](const auto& e) { return e.first > k; }), {k, r});
    } else {
      auto it = model.begin() + static_cast<long>(rng() % model.size());
      ASSERT_EQ(dbTgremove(tag, it->first.c_str(), it->second), 0);
      model.erase(it);
    }
    if ((op + 1) % unlock_every != 0) continue;
    ASSERT_EQ(dbIunlock(tag->index), 0);
    if (most_held) *most_held = std::max(*most_held, ntx::held_count(tag));
  }
  ASSERT_EQ(dbIunlock(tag->index), 0);
}

struct Outcome {
  std::string bytes;
  std::string rebuilt;  // after a rebuild that followed more changes
  std::vector<NtxEntry> walk;
  Model model;
  long most_held = 0;
};

// E.DBF (K10, K100) opened, held alone when `alone`, with E.NTX on `key`:
// the tag, or null after a failed expectation.
DBTGTAG* tableWithIndex(NtxTable& files, bool alone, const char* key) {
  writeDbf(files.dir.path("E.DBF"), {{"K10", 'C', 10, 0}, {"K100", 'C', 100, 0}}, {});
  if (!files.open("E.DBF")) {
    ADD_FAILURE() << "E.DBF does not open";
    return nullptr;
  }
  if (alone && dbHshare_lock(&files.data->file, 1) != 0) {
    ADD_FAILURE() << "E.DBF cannot be held alone";
    return nullptr;
  }
  DBTGTAG* tag = files.create("E.NTX", key);
  EXPECT_NE(tag, nullptr);
  return tag;
}

// The same run of changes, shared or with the table held alone under a
// bound of held-back pages (and of the process's store bytes when given).
Outcome changesRun(bool alone, long bound, int unlock_every = 1, long store_bytes = 0) {
  Outcome out;
  long was = ntx::held_limit(bound);
  long bytes_was = dbIstore_bound(store_bytes);
  NtxTable files;
  DBTGTAG* tag = tableWithIndex(files, alone, "K100");
  if (tag) {
    randomChanges(tag, out.model, 3000, 4242, &out.most_held, unlock_every);
    EXPECT_EQ(dbTgflush(tag), 0);
    out.walk = ntxWalk(tag);
    out.bytes = readFile(files.dir.path("E.NTX"));
    // More changes, left unflushed, then a rebuild of the file.
    Model more;
    randomChanges(tag, more, 300, 99);
    EXPECT_EQ(dbTgreindex(tag, nullptr), 0);
    out.rebuilt = readFile(files.dir.path("E.NTX"));
  }
  files.close();
  ntx::held_limit(was);
  dbIstore_bound(bytes_was);
  return out;
}

TEST(NtxHeldAlone, ChangesReachTheFileAtFlushAsSharedUseWritesThem) {
  HookRecorder hooks;
  Outcome shared = changesRun(false, ntx::kNtxHeldMax);
  expectFileHolds(shared.bytes, shared.model);
  EXPECT_EQ(shared.most_held, 0);
  // The bound in pages, the store bound in bytes (0: the default), and the
  // most pages held back they allow.
  struct Bound {
    long pages, bytes, most;
  };
  for (Bound bound : {Bound{ntx::kNtxHeldMax, 0, ntx::kNtxHeldMax}, Bound{5, 0, 5}, Bound{ntx::kNtxHeldMax, 8 << 10, 8}}) {
    SCOPED_TRACE(bound.pages);
    SCOPED_TRACE(bound.bytes);
    Outcome alone = changesRun(true, bound.pages, 1, bound.bytes);
    EXPECT_TRUE(alone.bytes == shared.bytes);
    EXPECT_TRUE(alone.rebuilt == shared.rebuilt);
    EXPECT_EQ(alone.walk, entries(alone.model));
    EXPECT_GT(alone.most_held, 0);
    EXPECT_LE(alone.most_held, bound.most);
  }
  EXPECT_EQ(hooks.count(), 0u);
}

// A bound below the depth of the tree: the pages on the path fill the
// store, and the others pass through blocks of their own and the file.
TEST(NtxHeldAlone, AStoreSmallerThanThePathGivesTheSameBytes) {
  HookRecorder hooks;
  Outcome shared = changesRun(false, ntx::kNtxHeldMax);
  for (long bound : {1L, 2L, 4L}) {
    SCOPED_TRACE(bound);
    Outcome alone = changesRun(true, bound);
    EXPECT_TRUE(alone.bytes == shared.bytes);
    EXPECT_TRUE(alone.rebuilt == shared.rebuilt);
    EXPECT_EQ(alone.walk, entries(alone.model));
    EXPECT_LE(alone.most_held, bound);
  }
  EXPECT_EQ(hooks.count(), 0u);
}

// Several changes under one lock: pages are written (or held back) at the
// same moments either way, so that pages given up keep the same bytes.
TEST(NtxHeldAlone, ChangesUnderOneLockGiveTheSameBytes) {
  HookRecorder hooks;
  Outcome shared = changesRun(false, ntx::kNtxHeldMax, 7);
  for (long bound : {ntx::kNtxHeldMax, 3L}) {
    SCOPED_TRACE(bound);
    Outcome alone = changesRun(true, bound, 7);
    EXPECT_TRUE(alone.bytes == shared.bytes);
    EXPECT_EQ(alone.walk, entries(alone.model));
  }
  EXPECT_EQ(hooks.count(), 0u);
}

// How a period of being held alone ends.
enum class Ending { shared_again, second_open };

class NtxAloneEnds : public ::testing::TestWithParam<Ending> {};

TEST_P(NtxAloneEnds, EverythingHeldIsWrittenFirst) {
  HookRecorder hooks;
  NtxTable files;
  DBTGTAG* tag = tableWithIndex(files, true, "K10");
  ASSERT_NE(tag, nullptr);
  const std::string built = readFile(files.dir.path("E.NTX"));
  std::vector<NtxEntry> want;
  for (long i = 1; i <= 400; ++i) {
    std::string k10 = "n" + std::to_string((i * 7919) % 1000);
    k10.resize(10, ' ');
    std::string rec = " " + k10 + std::string(100, ' ');
    std::memcpy(files.data->record, rec.data(), rec.size());
    long recno = 0;
    ASSERT_EQ(dbDappend(files.data, &recno), 0);
    want.push_back({recno, k10});
  }
  std::stable_sort(want.begin(), want.end(), [](const NtxEntry& a, const NtxEntry& b) { return a.key < b.key; });
  EXPECT_TRUE(readFile(files.dir.path("E.NTX")) == built) << "the keys wait in memory";

  // Another context reads the files once the state has ended.
  DBCCODE other{};
  dbDinit_config(&other, Config::clipper);
  other.auto_open = 0;
  if (GetParam() == Ending::shared_again) {
    ASSERT_EQ(dbHshare_lock(&files.data->file, 0), 0);
  }
  std::string table = files.dir.path("E.DBF");
  DBDDATA* data = dbDopen(&other, table.c_str(), ::open(table.c_str(), O_RDWR));
  ASSERT_NE(data, nullptr);
  DBTGTAG* seen = dbTgopen(data, nullptr, files.dir.path("E.NTX").c_str(), -1);
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(ntxWalk(seen), want);
  expectFileHolds(readFile(files.dir.path("E.NTX")), [&] {
    Model m;
    for (const NtxEntry& e : want) m.push_back({e.key, e.recno});
    return m;
  }());
  EXPECT_EQ(dbDclose(data), 0);
  // The first context goes on under the locks.
  EXPECT_EQ(ntxWalk(tag), want);
  EXPECT_EQ(hooks.count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Endings, NtxAloneEnds, ::testing::Values(Ending::shared_again, Ending::second_open),
                         [](const auto& info) { return info.param == Ending::shared_again ? "SharedAgain" : "SecondOpen"; });

TEST(NtxHeldAlone, AFailedWriteOutIsReportedAndLosesNothing) {
  HookRecorder hooks;
  NtxTable files;
  DBTGTAG* tag = tableWithIndex(files, true, "K100");
  ASSERT_NE(tag, nullptr);
  Model model;
  randomChanges(tag, model, 600, 77);
  ASSERT_GT(ntx::held_count(tag), 0);

  // The index file's descriptor can no longer write.
  std::string path = files.dir.path("E.NTX");
  int handle = tag->file.handle;
  int kept = ::dup(handle);
  int read_only = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(read_only, 0);
  ASSERT_EQ(::dup2(read_only, handle), handle);
  EXPECT_EQ(dbTgflush(tag), -1);
  EXPECT_LT(files.code.error_code, 0);
  EXPECT_GT(hooks.count(), 0u) << "the failure is reported";
  EXPECT_GT(ntx::held_count(tag), 0) << "and everything stays held";

  ASSERT_EQ(::dup2(kept, handle), handle);
  ::close(kept);
  ::close(read_only);
  files.code.error_code = 0;
  EXPECT_EQ(dbTgflush(tag), 0);
  EXPECT_EQ(ntx::held_count(tag), 0);
  expectFileHolds(readFile(path), model);
}

}  // namespace
