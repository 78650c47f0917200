// The write-fault library itself: it counts a verb's writes, and the fault
// chosen reaches the verb at the call chosen.
#include <gtest/gtest.h>

#include <csignal>

#include "support/fault_run.h"
#include "support/test_support.h"

namespace zephol::test {
namespace {

TEST(WriteFault, CountsAVerbsWritesAndFailsTheChosenOne) {
  TempDir dir;
  copyFixture("NUMS.DBF", dir);
  CountedRun counted = countToolWrites("delete NUMS.DBF 3", dir);
  ASSERT_EQ(counted.run.status, 0) << counted.run.err;
  ASSERT_GT(counted.calls, 0);

  ToolRun killed = runToolFaulted("recall NUMS.DBF 3", dir, WriteFault::kill, 1);
  EXPECT_EQ(killed.status, 128 + SIGKILL);  // as the shell reports a killed command
  ToolRun failed = runToolFaulted("recall NUMS.DBF 3", dir, WriteFault::eio, 1);
  EXPECT_EQ(failed.status, 1) << failed.err;
  EXPECT_EQ(sampleCalls(10, 3), (std::vector<long>{1, 5, 10}));
  EXPECT_EQ(sampleCalls(2, 5), (std::vector<long>{1, 2}));
}

}  // namespace
}  // namespace zephol::test
