// zephol-tool's index verbs on NTX files: `keys` prints exactly what the
// fixtures' writer reads, `seek` lands where that order says, `index` and
// `reindex` build files that `check` passes, and `check` names what is
// wrong with an index that disagrees with its table. The tool's path comes
// from ZEPHOL_TOOL.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

#include "engine/index_patch.h"
#include "support/expected.h"
#include "support/test_support.h"

namespace zephol::test {
namespace {

std::string shellWord(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

class NtxTool : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tool = std::getenv("ZEPHOL_TOOL");
    if (!tool || !*tool) GTEST_SKIP() << "ZEPHOL_TOOL is not set";
    tool_ = tool;
    for (const char* f : {"CUST.DBF", "CUST.DBT", "BIG.DBF", "CUSTNAME.NTX", "CUSTCITY.NTX", "CUSTAMT.NTX", "CUSTDUE.NTX",
                          "CUSTDTN.NTX", "CUSTUCIT.NTX", "BIGCODE.NTX", "BIGVAL.NTX", "CUSTA30.NTX", "NUMS.DBF",
                          "NUMSAMT.NTX", "NUMSQTY.NTX", "NUMSFLD.NTX"})
      copyFixture(f, dir_);
  }

  // Runs the tool in the directory; `out` and `err` get what it printed.
  int run(const std::string& args) {
    std::string command = "cd " + shellWord(dir_.dir()) + " && " + shellWord(tool_) + " " + args + " >out.txt 2>err.txt";
    int rc = std::system(command.c_str());
    out = readFile(dir_.path("out.txt"));
    err = readFile(dir_.path("err.txt"));
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }

  std::string tool_;
  TempDir dir_;
  std::string out, err;
};

TEST_F(NtxTool, KeysPrintWhatTheFixturesWriterReads) {
  struct Case {
    const char* table;
    const char* ntx;
  } cases[] = {{"CUST.DBF", "CUSTNAME.NTX"}, {"CUST.DBF", "CUSTCITY.NTX"}, {"CUST.DBF", "CUSTAMT.NTX"},
               {"CUST.DBF", "CUSTDUE.NTX"},  {"CUST.DBF", "CUSTDTN.NTX"},  {"CUST.DBF", "CUSTUCIT.NTX"},
               {"BIG.DBF", "BIGCODE.NTX"},   {"BIG.DBF", "BIGVAL.NTX"},   {"NUMS.DBF", "NUMSAMT.NTX"},
               {"NUMS.DBF", "NUMSQTY.NTX"},  {"NUMS.DBF", "NUMSFLD.NTX"}};
  for (const Case& c : cases) {
    ASSERT_EQ(run(std::string("keys ") + c.table + " " + c.ntx), 0) << c.ntx << err;
    EXPECT_EQ(out, readFile(expectedPath(c.ntx))) << c.ntx;
    EXPECT_EQ(err, "");
  }
  EXPECT_NE(run("keys CUST.DBF CUSTA30.NTX"), 0);
  EXPECT_NE(err.find("Not a Correct Index File"), std::string::npos);
}

TEST_F(NtxTool, SeekShowsWhereTheKeyLands) {
  struct Case {
    const char* args;
    const char* out;
  } cases[] = {
      {"CUSTNAME.NTX Abb", "found\n25\tAbbott              \n"},
      {"CUSTNAME.NTX Abc", "not found\n26\tBrown               \n"},
      {"CUSTAMT.NTX -9817.71", "found\n37\t-9817.71\n"},
      {"CUSTDUE.NTX 20991231", "found\n26\t20991231\n"},
      {"CUSTDUE.NTX 21000102", "not found\npast the last key\n"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(run(std::string("seek CUST.DBF ") + c.args), 0) << c.args << err;
    EXPECT_EQ(out, c.out) << c.args;
  }
}

TEST_F(NtxTool, IndexReindexAndCheck) {
  ASSERT_EQ(run("index CUST.DBF cityname.ntx 'Upper( CITY ) + NAME'"), 0) << err;
  EXPECT_TRUE(fileExists(dir_.path("cityname.ntx"))) << "created in the case of its name";
  ASSERT_EQ(run("keys CUST.DBF CITYNAME.NTX"), 0) << err;
  std::string built = out;
  std::string want = readFile(expectedPath("CUSTCITY.NTX"));
  // The same keys as the fixture, under the new tag name.
  EXPECT_EQ(built.substr(built.find('\n')), want.substr(want.find('\n')));
  ASSERT_EQ(run("index --unique CUST.DBF UCITY.NTX CITY"), 0) << err;
  ASSERT_EQ(run("keys CUST.DBF UCITY.NTX"), 0);
  EXPECT_NE(out.find("UNIQUE: T"), std::string::npos);
  EXPECT_NE(out.find("KEYCOUNT: 15"), std::string::npos);
  for (const char* ntx : {"CITYNAME.NTX", "UCITY.NTX", "CUSTNAME.NTX", "CUSTUCIT.NTX", "CUSTAMT.NTX"}) {
    EXPECT_EQ(run(std::string("check CUST.DBF ") + ntx), 0) << ntx << out << err;
  }
  // The other program's files pass, blank numeric fields keyed as 0 among them.
  for (const char* ntx : {"NUMSAMT.NTX", "NUMSQTY.NTX", "NUMSFLD.NTX"}) {
    EXPECT_EQ(run(std::string("check NUMS.DBF ") + ntx), 0) << ntx << out << err;
  }
  EXPECT_EQ(run("reindex BIG.DBF BIGCODE.NTX"), 0) << err;
  EXPECT_EQ(run("check BIG.DBF BIGCODE.NTX"), 0) << out;
  EXPECT_NE(out.find("20000 keys"), std::string::npos);
}

TEST_F(NtxTool, CheckNamesWhatIsWrong) {
  // The names as they are, under an expression that upper-cases them: keys
  // missing and keys that belong to no record.
  std::string mine = readFile(dir_.path("CUSTNAME.NTX"));
  mine.replace(22, 11, std::string("UPPER(NAME)"));
  writeFile(dir_.path("OTHER.NTX"), mine);
  EXPECT_EQ(run("check CUST.DBF OTHER.NTX"), 1);
  EXPECT_NE(out.find("missing from the index"), std::string::npos) << out;
  EXPECT_NE(out.find("is not the record's key"), std::string::npos) << out;
  EXPECT_NE(out.find("problems"), std::string::npos) << out;
  // At most 20 lines, then the count.
  EXPECT_NE(out.find("\n... "), std::string::npos) << out;
  EXPECT_NE(out.find(" problems in all\nOTHER: "), std::string::npos) << out;
}

// A leaf whose rightmost pointer holds a page number (left there by a writer
// that trusted an unused slot): another program calls the file corrupt, and
// so does check; --repair rebuilds it.
TEST_F(NtxTool, CheckNamesALeafWithAChildAndRepairRebuildsIt) {
  std::string bytes = readFile(dir_.path("CUSTNAME.NTX"));
  put32(bytes, ntxEntry(bytes, 1024, 32), 2048);
  writeFile(dir_.path("CUSTNAME.NTX"), bytes);
  EXPECT_EQ(run("check CUST.DBF CUSTNAME.NTX"), 1);
  EXPECT_EQ(out, "page 1024: a leaf, but item 32 has child 2048\nCUSTNAME: 1 problems\n");
  EXPECT_EQ(run("check CUST.DBF CUSTNAME.NTX --repair"), 0) << err;
  EXPECT_EQ(out,
            "page 1024: a leaf, but item 32 has child 2048\nCUSTNAME: 1 problems\nCUSTNAME.NTX: rebuilt from the table\n"
            "CUSTNAME: 60 keys in order, every record's key once\n");
}

TEST_F(NtxTool, UsageErrors) {
  EXPECT_EQ(run("index CUST.DBF X.NTX NAME --descending"), 2);
  EXPECT_EQ(run("seek CUST.DBF CUSTNAME.NTX"), 2);
  EXPECT_EQ(run("keys CUST.DBF --tag"), 2);
}

// pack and zap: the given indexes rebuilt, the backups kept, and a table
// another program holds open left alone.
TEST_F(NtxTool, PackAndZapRebuildTheGivenIndexes) {
  std::string dbf = readFile(dir_.path("CUST.DBF"));
  EXPECT_EQ(run("pack CUST.DBF --index CUSTNAME.NTX --index CUSTAMT.NTX"), 0) << err;
  EXPECT_NE(out.find("55 records kept, 5 removed"), std::string::npos) << out;
  EXPECT_EQ(readFile(dir_.path("CUST.BAK")), dbf);
  EXPECT_TRUE(fileExists(dir_.path("CUST.TBK")));
  for (const char* ntx : {"CUSTNAME.NTX", "CUSTAMT.NTX"}) {
    EXPECT_EQ(run(std::string("check CUST.DBF ") + ntx), 0) << ntx << out;
    EXPECT_NE(out.find("55 keys"), std::string::npos) << out;
  }
  // Held by another program (a shared lock on its own open file).
  std::string packed = readFile(dir_.path("CUST.DBF"));
  std::string held = "cd " + shellWord(dir_.dir()) + " && flock -s CUST.DBF " + shellWord(tool_) + " zap CUST.DBF 2>err.txt";
  int rc = std::system(held.c_str());
  EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 1);
  EXPECT_NE(readFile(dir_.path("err.txt")).find("Another program has this table open"), std::string::npos);
  EXPECT_EQ(readFile(dir_.path("CUST.DBF")), packed);
  EXPECT_EQ(run("zap CUST.DBF --index CUSTNAME.NTX"), 0) << err;
  EXPECT_NE(out.find("0 records kept, 55 removed"), std::string::npos) << out;
  EXPECT_EQ(readFile(dir_.path("CUST.BAK")), packed);
  EXPECT_EQ(run("check CUST.DBF CUSTNAME.NTX"), 0) << out;
  EXPECT_NE(out.find("0 keys"), std::string::npos) << out;
  EXPECT_EQ(run("pack CUST.DBF --index"), 2);
}

}  // namespace
}  // namespace zephol::test
