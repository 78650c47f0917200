// zephol-tool's write verbs as a script runs them: append, set (a memo from
// @FILE), delete and recall keep the indexes given and a production CDX up
// to date; bad values are refused before anything is written; a lock held
// by another waits --wait seconds at most.
#include <gtest/gtest.h>

#include <string>

#include "engine/share_fixture.h"
#include "support/test_support.h"
#include "support/tool_run.h"

namespace zephol::test {
namespace {

class WriteTool : public ::testing::Test {
 protected:
  void SetUp() override {
    if (toolPath().empty()) GTEST_SKIP() << "ZEPHOL_TOOL is not set";
    for (const char* f : {"CUST.DBF", "CUST.DBT", "CUSTNAME.NTX", "CUSTAMT.NTX", "FOXCUST.DBF", "FOXCUST.FPT", "FOXCUST.CDX"})
      copyFixture(f, dir_);
    ntx_ = " --index " + shellQuoted(dir_.path("CUSTNAME.NTX")) + " --index " + shellQuoted(dir_.path("CUSTAMT.NTX"));
  }
  ToolRun run(const std::string& args) { return runTool(args, dir_); }
  std::string table(const char* name) { return shellQuoted(dir_.path(name)); }
  // `check` of every index: all sound.
  void expectChecked() {
    for (const char* index : {"CUSTNAME.NTX", "CUSTAMT.NTX"}) {
      ToolRun r = run("check " + table("CUST.DBF") + " " + table(index));
      EXPECT_EQ(r.status, 0) << index << ": " << r.out << r.err;
    }
    ToolRun r = run("check " + table("FOXCUST.DBF") + " " + table("FOXCUST.CDX") + " --tag NAME");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
  }

  TempDir dir_;
  std::string ntx_;
};

// append --from, once with the tables to itself (held alone) and once while
// another process has them open (the shared protocol): the same files.
TEST_F(WriteTool, AppendFromCsvWritesTheSameFilesAloneAndShared) {
  const std::string csv =
      "name,CITY,AMOUNT,DUE,PAID,NOTES\r\n"
      "\"Bach, J.\",Leipzig,12.5,2024-02-29,true,\"a memo, \"\"quoted\"\"\"\r\n"
      "Abel,Aachen,-3,20240101,N,\n"
      "\n"
      "Zoe,,,,,\n";
  const std::string fox_csv = "NAME,AGE\nZed,41\nAda,7\n";
  TempDir shared;
  for (const char* f : {"CUST.DBF", "CUST.DBT", "CUSTNAME.NTX", "CUSTAMT.NTX", "FOXCUST.DBF", "FOXCUST.FPT", "FOXCUST.CDX"})
    copyFixture(f, shared);
  for (const TempDir* dir : {&dir_, &shared}) {
    writeFile(dir->path("in.csv"), csv);
    writeFile(dir->path("fox.csv"), fox_csv);
    // Another program's copy of the tables open while the shared run runs.
    LockHolder cust(dir->path("CUST.DBF"), LockHolder::flock_shared), fox(dir->path("FOXCUST.DBF"), LockHolder::flock_shared);
    if (dir == &dir_) cust.release(), fox.release();
    const std::string ntx = " --index " + shellQuoted(dir->path("CUSTNAME.NTX")) + " --index " + shellQuoted(dir->path("CUSTAMT.NTX"));
    ToolRun r = runTool(ntx + " append " + shellQuoted(dir->path("CUST.DBF")) + " --from in.csv", *dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "61 63\n");
    r = runTool("append " + shellQuoted(dir->path("FOXCUST.DBF")) + " --from fox.csv", *dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "61 62\n");
  }
  for (const char* f : {"CUST.DBF", "CUST.DBT", "CUSTNAME.NTX", "CUSTAMT.NTX", "FOXCUST.DBF", "FOXCUST.FPT", "FOXCUST.CDX"})
    EXPECT_TRUE(readFile(dir_.path(f)) == readFile(shared.path(f))) << f;
  ToolRun r = run("dump --csv " + table("CUST.DBF"));
  EXPECT_NE(r.out.find("\"Bach, J.\",Leipzig,,12.50,2024-02-29,true,\"a memo, \"\"quoted\"\"\"\r\n"
                       "Abel,Aachen,,-3.00,2024-01-01,false,\r\nZoe,,,,,,\r\n"),
            std::string::npos)
      << r.out;
  expectChecked();
}

// A row that does not fit the table is refused, naming its line, before
// any record is written.
TEST_F(WriteTool, AppendFromCsvRefusesABadRowBeforeWriting) {
  const std::string before = readFile(dir_.path("CUST.DBF"));
  struct Bad {
    const char* csv;
    const char* message;
  };
  for (const Bad& bad : {Bad{"NAME,AMOUNT\nA,1\nB,lots\n", "in.csv line 3: field AMOUNT: 'lots' is not a number"},
                         Bad{"NAME,AMOUNT\nA\n", "in.csv line 2: 1 values where the first line names 2 fields"},
                         Bad{"NAME,COLOUR\nA,red\n", "field COLOUR: no such field in the table"},
                         Bad{"NAME\n\"A\n", "in.csv: a quoted field is not closed"},
                         Bad{"", "in.csv: the first line names no field"}}) {
    writeFile(dir_.path("in.csv"), bad.csv);
    ToolRun r = run(ntx_ + " append " + table("CUST.DBF") + " --from in.csv");
    EXPECT_EQ(r.status, 2) << bad.csv;
    EXPECT_NE(r.err.find(bad.message), std::string::npos) << r.err;
  }
  EXPECT_TRUE(readFile(dir_.path("CUST.DBF")) == before);
}

TEST_F(WriteTool, AppendSetDeleteAndRecallKeepEveryIndex) {
  writeFile(dir_.path("memo.txt"), "a memo from a file");
  ToolRun r = run(ntx_ + " append " + table("CUST.DBF") + " NAME=Aaron CITY=Bern AMOUNT=-12.5 DUE=20240229 PAID=y");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "61\n");
  r = run(ntx_ + " set " + table("CUST.DBF") + " 61 AMOUNT=7 NOTES=@" + shellQuoted(dir_.path("memo.txt")));
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(run(ntx_ + " delete " + table("CUST.DBF") + " 3").status, 0);
  ASSERT_EQ(run(ntx_ + " recall " + table("CUST.DBF") + " 3").status, 0);
  ASSERT_EQ(run(ntx_ + " delete " + table("CUST.DBF") + " 4").status, 0);
  r = run("dump " + table("CUST.DBF"));
  EXPECT_NE(r.out.find("61\t \tAaron               \tBern           \t   \t      7.00\t20240229\tT\t18\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\n3\t \t"), std::string::npos);
  EXPECT_NE(r.out.find("\n4\t*\t"), std::string::npos);
  // The production CDX is kept without being named.
  r = run("append " + table("FOXCUST.DBF") + " NAME=Zoe AGE=41");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "61\n");
  ASSERT_EQ(run("set " + table("FOXCUST.DBF") + " 1 NAME=Abel CITY=Aachen").status, 0);
  // Record 1 takes record 2's name: in the NTX file it stands after record
  // 2 (equal keys in the order they came), which check takes as sound.
  ASSERT_EQ(run(ntx_ + " set " + table("CUST.DBF") + " 1 NAME=White").status, 0);
  r = run("keys " + table("CUST.DBF") + " " + table("CUSTNAME.NTX"));
  size_t two = r.out.find("\n2\tWhite"), one = r.out.find("\n1\tWhite");
  ASSERT_NE(one, std::string::npos) << r.out;
  EXPECT_LT(two, one) << "record 1 after record 2";
  expectChecked();
  r = run("info " + table("CUST.DBF"));
  EXPECT_NE(r.out.find("header records:   61\n"), std::string::npos) << r.out;
}

struct BadValue {
  const char* assignment;
  const char* message;
};

const BadValue kBadValues[] = {
    {"NAME=abcdefghijklmnopqrstu", "field NAME: 'abcdefghijklmnopqrstu' is longer than 20 characters"},
    {"AGE=1000", "field AGE: '1000' does not fit in 3 characters"},
    {"AGE=1.5", "field AGE: '1.5' has more than 0 decimals"},
    {"AMOUNT=12,5", "field AMOUNT: '12,5' is not a number"},
    {"AMOUNT=1.234", "field AMOUNT: '1.234' has more than 2 decimals"},
    {"DUE=20230229", "field DUE: '20230229' is not a date (CCYYMMDD)"},
    {"DUE=2024-01-01", "field DUE: '2024-01-01' is not a date (CCYYMMDD)"},
    {"PAID=x", "field PAID: 'x' is not a logical value (T, F, Y, N or ?)"},
    {"NOTES=text", "field NOTES: a memo takes its text from @FILE"},
    {"NOSUCH=1", "field NOSUCH: no such field in the table"},
};

TEST_F(WriteTool, ABadValueNamesItsFieldAndWritesNothing) {
  std::string before = readFile(dir_.path("CUST.DBF"));
  std::string index_before = readFile(dir_.path("CUSTNAME.NTX"));
  for (const BadValue& bad : kBadValues) {
    for (const std::string& verb : {std::string("append ") + table("CUST.DBF"), "set " + table("CUST.DBF") + " 2"}) {
      ToolRun r = run(ntx_ + " " + verb + " NAME=Fine " + shellQuoted(bad.assignment));
      EXPECT_EQ(r.status, 2) << bad.assignment;
      EXPECT_NE(r.err.find(bad.message), std::string::npos) << r.err;
    }
  }
  EXPECT_EQ(readFile(dir_.path("CUST.DBF")), before);
  EXPECT_EQ(readFile(dir_.path("CUSTNAME.NTX")), index_before);
  EXPECT_EQ(run("set " + table("CUST.DBF") + " 99 NAME=x").status, 1) << "no record 99";
}

TEST_F(WriteTool, ALockHeldByAnotherWaitsABoundedTime) {
  // Record 5's lock, and the append lock, as another program holds them.
  std::string path = dir_.path("CUST.DBF");
  {
    LockHolder record(path, LockHolder::range_exclusive, 1000000005L, 1);
    ASSERT_TRUE(record.held());
    ToolRun r = run("--wait 0.3 set " + table("CUST.DBF") + " 5 NAME=Late");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("record 5 is in use"), std::string::npos) << r.err;
    r = run("delete " + table("CUST.DBF") + " 5");
    EXPECT_EQ(r.status, 1) << "without --wait there is no wait";
    EXPECT_NE(r.err.find("record 5 is in use"), std::string::npos) << r.err;
    EXPECT_EQ(run("set " + table("CUST.DBF") + " 6 NAME=Other").status, 0) << "other records are free";
  }
  {
    LockHolder header(path, LockHolder::range_exclusive, 1000000000L, 1);
    ASSERT_TRUE(header.held());
    ToolRun r = run("--wait 0.2 append " + table("CUST.DBF") + " NAME=Late");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("record 61 is in use"), std::string::npos) << r.err;
  }
  ToolRun r = run("--wait 5 append " + table("CUST.DBF") + " NAME=Late");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "61\n");
}

}  // namespace
}  // namespace zephol::test
