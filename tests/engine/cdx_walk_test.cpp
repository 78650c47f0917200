// A walk through a CDX tag whose leaves change between its steps: each step
// forwards or backwards gives the key and record number the changed tag
// holds there, whether the changes were written out between the steps or
// not, in shared use and with the table held alone.
#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/cdx_fixture.h"
#include "engine/expr_test_tables.h"

using namespace zephol::engine;
using zephol::test::FoxTable;
using zephol::test::HookRecorder;

namespace {

const std::vector<zephol::test::DbfField> kFields = {{"NAME", 'C', 10, 0}};

// Names sharing long prefixes and repeating often.
std::string randomName(std::mt19937& rng) {
  static const char* stems[] = {"", "A", "AB", "ABC", "ABCDEFGHI", "B", "ZZ"};
  std::string name = std::string(stems[rng() % 7]) + static_cast<char>('A' + rng() % 4);
  name.resize(10, ' ');
  return name;
}

using Model = std::set<std::pair<std::string, long>>;

class CdxWalk : public ::testing::TestWithParam<bool> {};

TEST_P(CdxWalk, StepsFollowChangesOfTheLeafTheyWalk) {
  const bool held_alone = GetParam();
  HookRecorder hooks;
  FoxTable t;
  std::mt19937 rng(7);
  std::vector<std::string> records;
  Model model;
  for (long r = 1; r <= 600; ++r) {
    records.push_back(randomName(rng));
    model.insert({records.back(), r});
  }
  zephol::test::writeDbf(t.dir.path("W.DBF"), kFields, records);
  ASSERT_TRUE(t.open("W.DBF"));
  DBTGTAG* tag = t.createTag("W.CDX", {"NAME", "NAME", "", 0, 0});
  ASSERT_NE(tag, nullptr);
  ASSERT_EQ(dbIunlock(tag->index), 0);
  if (held_alone) {
    ASSERT_EQ(dbHshare_lock(&t.data->file, 1), 0);
  }

  ASSERT_EQ(dbTgtop(tag), 0);
  auto at = model.begin();
  long next_recno = 1000;
  for (int op = 0; op < 500; ++op) {
    SCOPED_TRACE(op);
    // Steps one way, each checked against the model.
    const long way = rng() % 2 ? 1 : -1;
    for (int steps = 1 + static_cast<int>(rng() % 40); steps > 0; --steps) {
      if (way > 0 ? std::next(at) == model.end() : at == model.begin()) break;
      at = way > 0 ? std::next(at) : std::prev(at);
      ASSERT_EQ(dbTgskip(tag, way), way);
      ASSERT_EQ(dbTgrecno(tag), at->second);
      ASSERT_EQ(std::string(dbTgkey(tag), 10), at->first);
    }
    // The entry walked to goes out, or one goes in beside it (in the same
    // leaf mostly); the tag then stands where a seek of that entry would.
    std::pair<std::string, long> entry = *at;
    if (rng() % 2 && model.size() > 1) {
      ASSERT_EQ(dbTgremove(tag, entry.first.data(), entry.second), 0);
      model.erase(entry);
    } else {
      entry.second = next_recno++;
      ASSERT_EQ(dbTgadd(tag, entry.first.data(), entry.second), 0);
      model.insert(entry);
    }
    if (rng() % 3 != 0) {
      ASSERT_EQ(dbDunlock_indexes(t.data), 0);
    }
    at = model.lower_bound(entry);
    if (at == model.end()) {
      ASSERT_EQ(dbTgbottom(tag), 0);
      at = std::prev(model.end());
    }
    ASSERT_EQ(dbTgrecno(tag), at->second);
    ASSERT_EQ(std::string(dbTgkey(tag), 10), at->first);
  }
  ASSERT_EQ(dbDunlock_indexes(t.data), 0);
  if (held_alone) {
    ASSERT_EQ(dbHshare_lock(&t.data->file, 0), 0);
  }
  EXPECT_EQ(hooks.count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(CdxUses, CdxWalk, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "HeldAlone" : "Shared"; });

}  // namespace
