// A shared NTX table whose pages hold old entries in their free slots, as
// another program leaves them: engine writers and zephol-tool loops taking
// turns with that program (which leaves its junk again before each turn),
// and writing all at once, keep every index a sound tree as other programs
// read it (every child of a leaf 0, no page reached twice) and as a
// rebuild makes it. Loop counts are fixed; nothing here is timed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/ntx_fixture.h"
#include "engine/share_writers.h"
#include "support/ntx_junk.h"

namespace zephol::test {
namespace {

const SharedCase kNtxTable{"Ntx",
                           engine::Config::clipper,
                           "CUST.DBF",
                           "CUST.DBT",
                           {"CUSTNAME.NTX", "CUSTCITY.NTX", "CUSTAMT.NTX", "CUSTDUE.NTX", "CUSTDTN.NTX"},
                           1000000000L};

class NtxSharedJunk : public ::testing::Test, public SharedTable {
 protected:
  NtxSharedJunk() : SharedTable(kNtxTable) {}

  // The other program's turn: junk in the free slots of every index.
  void leaveJunk(uint32_t seed) {
    for (const char* index : shared.indexes) ASSERT_GT(ntxFillUnusedSlots(dir.path(index), seed++), 0) << index;
  }

  // Every index is a tree other programs read without fault.
  void expectTrees(const std::string& when) {
    for (const char* index : shared.indexes) {
      NtxTreeView tree = ntxTree(readFile(dir.path(index)));
      EXPECT_TRUE(tree.ok) << index << " " << when << ": " << tree.fault;
    }
  }

  // One turn of an engine writer (an append and two edits) in this process.
  void engineTurn(int id, std::vector<std::string>* appended) {
    ASSERT_EQ(engineWriter(id, 3), 0);
    for (std::string& name : appendedBy(id, false, 3)) appended->push_back(name);
  }

  HookRecorder hooks;
};

TEST_F(NtxSharedJunk, TurnsWithAnotherProgramKeepEveryIndexSound) {
  if (!std::getenv("ZEPHOL_TOOL")) GTEST_SKIP() << "ZEPHOL_TOOL is not set";
  long before = headerCount(table);
  std::vector<std::string> appended;
  for (int turn = 0; turn < 12; ++turn) {
    ASSERT_NO_FATAL_FAILURE(leaveJunk(static_cast<uint32_t>(100 * turn)));
    int id = 100 + turn;
    if (turn % 2 == 0) {
      // zephol-tool append and set, each with every index named.
      ASSERT_EQ(toolWriter(id, 2), 0);
      for (std::string& name : appendedBy(id, true, 2)) appended.push_back(name);
    } else {
      ASSERT_NO_FATAL_FAILURE(engineTurn(id, &appended));
    }
    expectTrees("after turn " + std::to_string(turn));
    if (HasFailure()) return;
  }
  expectSound(appended, before);
  EXPECT_EQ(hooks.count(), 0u);
}

TEST_F(NtxSharedJunk, WritersAtOnceKeepEveryIndexSound) {
  if (!std::getenv("ZEPHOL_TOOL")) GTEST_SKIP() << "ZEPHOL_TOOL is not set";
  long before = headerCount(table);
  // Changes first leave pages part full (the other program's build fills
  // them), so that free slots with junk lie where keys go.
  std::vector<std::string> appended;
  for (int id = 90; id < 93; ++id) ASSERT_NO_FATAL_FAILURE(engineTurn(id, &appended));
  ASSERT_NO_FATAL_FAILURE(leaveJunk(7));
  for (std::string& name : runWriters(3, 3, 9)) appended.push_back(name);
  expectTrees("after the writers");
  expectSound(appended, before);
  EXPECT_EQ(hooks.count(), 0u);
}

}  // namespace
}  // namespace zephol::test
