// check --repair TABLE: a header count the file does not hold and a record
// cut short are set right, after a copy of the table; a sound table, one in
// use or one whose copy cannot be kept is left as it is.
#include <gtest/gtest.h>

#include <string>

#include "engine/share_fixture.h"
#include "support/test_support.h"
#include "support/tool_run.h"

namespace zephol::test {
namespace {

struct Shape {
  long header;  // header length
  long length;  // record length
};

Shape ShapeOf(const std::string& dbf) {
  auto u16 = [&](size_t at) { return static_cast<long>(static_cast<unsigned char>(dbf[at]) | static_cast<unsigned char>(dbf[at + 1]) << 8); };
  return {u16(8), u16(10)};
}

long CountOf(const std::string& dbf) {
  long n = 0;
  for (int i = 3; i >= 0; --i) n = n << 8 | static_cast<unsigned char>(dbf[4 + static_cast<size_t>(i)]);
  return n;
}

TEST(TableRepair, SetsADamagedCountRightAfterKeepingACopy) {
  struct Case {
    const char* name;
    long records;     // whole records left in the file
    long tail;        // bytes of a partial record after them
    long count;       // the header's count afterwards
    bool changed;     // the file was set right (and copied first)
  };
  const Case cases[] = {
      {"cut to 40 records and a part", 40, 17, 40, true},
      {"cut to 40 whole records", 40, 0, 40, true},
      {"sound", 60, -1, 60, false},  // -1: the end-of-file mark kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string dbf = readFile(copyFixture("CUST.DBF", dir));
    copyFixture("CUST.DBT", dir);
    const Shape s = ShapeOf(dbf);
    dbf.resize(static_cast<size_t>(s.header + s.length * c.records + (c.tail < 0 ? 1 : c.tail)));
    writeFile(dir.path("CUST.DBF"), dbf);
    ToolRun run = runTool("check --repair CUST.DBF", dir);
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string after = readFile(dir.path("CUST.DBF"));
    EXPECT_EQ(CountOf(after), c.count);
    EXPECT_EQ(fileExists(dir.path("CUST.RBK")), c.changed);
    if (c.changed) {
      EXPECT_EQ(readFile(dir.path("CUST.RBK")), dbf);
      EXPECT_EQ(after.size(), static_cast<size_t>(s.header + s.length * c.records + 1));
      EXPECT_EQ(after.back(), '\x1a');
      EXPECT_EQ(runTool("info CUST.DBF", dir).out.find("damaged count"), std::string::npos);
    }
  }
}

TEST(TableRepair, LeavesATableInUseOrWithoutRoomForItsCopy) {
  TempDir dir;
  std::string dbf = readFile(copyFixture("CUST.DBF", dir));
  const Shape s = ShapeOf(dbf);
  dbf.resize(static_cast<size_t>(s.header + s.length * 10 + 5));
  writeFile(dir.path("CUST.DBF"), dbf);
  {
    LockHolder other(dir.path("CUST.DBF"), LockHolder::flock_shared);
    ASSERT_TRUE(other.held());
    ToolRun run = runTool("check --repair CUST.DBF", dir);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("in use by another program"), std::string::npos) << run.err;
  }
  writeFile(dir.path("CUST.RBK"), "an earlier copy");
  ToolRun run = runTool("check --repair CUST.DBF", dir);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("cannot keep a copy in"), std::string::npos) << run.err;
  EXPECT_EQ(readFile(dir.path("CUST.DBF")), dbf);
  EXPECT_EQ(readFile(dir.path("CUST.RBK")), "an earlier copy");
  EXPECT_EQ(runTool("check CUST.DBF", dir).status, 2);
}

}  // namespace
}  // namespace zephol::test
