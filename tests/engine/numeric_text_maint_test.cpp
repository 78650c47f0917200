// Record writes keep the other program's NUMS indexes as it would: a blank
// numeric field given a number leaves its key of 0, a number written in
// another form than the field's (left-aligned, too few decimals) is keyed
// as its value, and a number blanked again keys as 0. Afterwards the
// maintained tag walks as one built afresh.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/cdx_fixture.h"
#include "engine/ntx_fixture.h"

using namespace zephol::engine;

namespace zephol::test {
namespace {

// The writes, each through dbDwrite: record number and AMT text (N(8,2)).
void writeAmounts(DBDDATA* data) {
  const std::pair<long, const char*> writes[] = {
      {5, "    12.5"},   // blank before, the point out of place now
      {10, "421.85  "},  // blank before, left-aligned
      {2, "        "},   // 12.50 before, blank now
      {8, " 0421.85"},   // the same value in another form
      {13, "-0.5    "},
  };
  DBFFIELD* amt = dbDfield(data, "AMT");
  ASSERT_NE(amt, nullptr);
  for (const auto& [recno, text] : writes) {
    ASSERT_EQ(dbDgo(data, recno), 0);
    std::memcpy(dbFassign_ptr(amt), text, 8);
    ASSERT_EQ(dbDwrite(data, recno), 0) << "record " << recno;
  }
  ASSERT_EQ(dbDunlock_indexes(data), 0);
}

// The value of record `recno`'s AMT text, as a reader of the table takes it.
double amountOf(DBDDATA* data, long recno) {
  EXPECT_EQ(dbDgo(data, recno), 0);
  return std::strtod(std::string(dbFptr(dbDfield(data, "AMT")), 8).c_str(), nullptr);
}

TEST(NumericTextWrites, NtxKeysFollowTheValues) {
  HookRecorder hooks;
  NtxTable files;
  files.copy({"NUMS.DBF", "NUMSAMT.NTX"});
  ASSERT_TRUE(files.open("NUMS.DBF"));
  DBTGTAG* tag = files.ntx("NUMSAMT.NTX");
  ASSERT_NE(tag, nullptr);
  writeAmounts(files.data);
  std::vector<NtxEntry> maintained = ntxWalk(tag);
  DBTGTAG* fresh = files.create("FRESH.NTX", "AMT");
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(ntxRunsByRecno(maintained), ntxRunsByRecno(ntxWalk(fresh)));
  ASSERT_EQ(maintained.size(), 40u);
  for (const NtxEntry& e : maintained) EXPECT_EQ(ntxNumber(e.key), amountOf(files.data, e.recno)) << e.recno;
  EXPECT_EQ(hooks.count(), 0u);
}

TEST(NumericTextWrites, CdxKeysFollowTheValues) {
  HookRecorder hooks;
  FoxTable files;
  DBIINDEX* index = files.openWithIndex("FOXNUMS.DBF", "FOXNUMS.CDX");
  ASSERT_NE(index, nullptr);
  writeAmounts(files.data);
  std::vector<std::string> maintained, rebuilt;
  auto order = tagWalk(FoxTable::tag(index, "AMT"), true, &maintained);
  ASSERT_EQ(dbIreindex(index, nullptr), 0);
  EXPECT_EQ(tagWalk(FoxTable::tag(index, "AMT"), true, &rebuilt), order);
  EXPECT_EQ(maintained, rebuilt);
  ASSERT_EQ(order.size(), 40u);
  for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(cdxKeyDouble(maintained[i]), amountOf(files.data, order[i])) << order[i];
  EXPECT_EQ(hooks.count(), 0u);
}

}  // namespace
}  // namespace zephol::test
