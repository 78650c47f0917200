// An index of another table is never repaired with this table's keys: its
// key naming a field the table lacks, or its keys of another length than
// its key gives here, make check --repair refuse and leave the file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/test_support.h"
#include "support/tool_run.h"

namespace zephol::test {
namespace {

// A table of one field AMT N(12,2) and three records, as bytes.
std::string WideAmountTable() {
  std::string h(32, '\0');
  h[0] = 0x03;
  h[1] = 126, h[2] = 12, h[3] = 24;
  h[4] = 3;                        // records
  h[8] = 32 + 32 + 1;              // header length
  h[10] = 1 + 12;                  // record length
  std::string field(32, '\0');
  std::memcpy(field.data(), "AMT", 3);
  field[11] = 'N';
  field[16] = 12;
  field[17] = 2;
  std::string records = "       123.45" "        -1.00" "         0.00";
  return h + field + "\r" + records + "\x1a";
}

TEST(IndexFit, RepairRefusesAnIndexOfAnotherTable) {
  struct Case {
    const char* table;
    const char* index;
    const char* why;
  };
  const Case cases[] = {
      {"NUMS.DBF", "CUSTCITY.NTX", "cannot be evaluated on"},
      {"WIDE.DBF", "NUMSAMT.NTX", "its keys are 8 characters long, but its key expression AMT gives keys of 12"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    if (std::string(c.table) == "WIDE.DBF") writeFile(dir.path("WIDE.DBF"), WideAmountTable());
    else copyFixture(c.table, dir);
    const std::string before = readFile(copyFixture(c.index, dir));
    ToolRun run = runTool(std::string("check --repair ") + c.table + " " + c.index, dir);
    EXPECT_EQ(run.status, 1) << c.index;
    EXPECT_NE(run.err.find("does not belong"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.why), std::string::npos) << run.err;
    EXPECT_EQ(readFile(dir.path(c.index)), before) << c.index;
  }
  // The table's own index, damaged, is still repaired.
  TempDir dir;
  copyFixture("NUMS.DBF", dir);
  std::string index = readFile(copyFixture("NUMSAMT.NTX", dir));
  index[1024 + 2 + 2 * 3] ^= 0x40;  // a slot offset of the root points astray
  writeFile(dir.path("NUMSAMT.NTX"), index);
  ToolRun run = runTool("check --repair NUMS.DBF NUMSAMT.NTX", dir);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
}

}  // namespace
}  // namespace zephol::test
