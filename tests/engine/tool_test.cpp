// zephol-tool as a user runs it: its output on fixture tables, its usage
// errors and exit statuses. The tool's path comes from ZEPHOL_TOOL.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/expected.h"
#include "support/test_support.h"
#include "support/tool_run.h"

namespace zephol::test {
namespace {

class Tool : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tool = std::getenv("ZEPHOL_TOOL");
    if (!tool || !*tool) GTEST_SKIP() << "ZEPHOL_TOOL is not set";
    tool_ = tool;
  }

  ToolRun run(const std::string& args) { return runTool(tool_, args, dir_); }

  std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

  std::string tool_;
  TempDir dir_;
};

TEST_F(Tool, InfoShowsHeaderFieldsCountAndMemoFile) {
  std::string path = copyFixture("CUST.DBF", dir_);
  copyFixture("CUST.DBT", dir_);
  ToolRun r = run("info " + shellQuoted(path));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("configuration:    clipper\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("version:          0x83\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("last update:      2026-12-24\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("records:          60\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("memo file:        " + dir_.path("CUST.DBT") + " (DBT, block size 512)\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("fields:           7\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("    4  AMOUNT      N     10   2\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("    7  NOTES       M     10   0\n"), std::string::npos) << r.out;
}

struct DumpCase {
  const char* table;
  const char* memo;
  const char* option;  // extra command-line words
  bool memo_lengths;   // the memo file is read in the chosen configuration
};

class ToolDump : public Tool, public ::testing::WithParamInterface<DumpCase> {};

TEST_P(ToolDump, ListsEveryRecordAsStored) {
  const DumpCase& c = GetParam();
  auto expected = loadExpectedTable(expectedPath(c.table));
  ASSERT_TRUE(expected);
  std::string path = copyFixture(c.table, dir_);
  if (c.memo) copyFixture(c.memo, dir_);
  ToolRun r = run(std::string(c.option) + " dump " + shellQuoted(path));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  auto got = lines(r.out);
  ASSERT_EQ(got.size(), expected->records.size());
  for (size_t i = 0; i < got.size(); ++i) {
    const ExpectedRecord& e = expected->records[i];
    std::string want = std::to_string(e.recno) + "\t" + e.flag;
    for (size_t f = 0; f < e.values.size(); ++f) {
      bool memo = expected->fields[f].type == 'M';
      std::string memo_text = c.memo_lengths ? std::to_string(e.memos[f].length) : (e.memos[f].length ? "-" : "0");
      want += "\t" + (memo ? memo_text : e.values[f]);
    }
    ASSERT_EQ(got[i], want) << "line " << i + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(Tables, ToolDump,
                         ::testing::Values(DumpCase{"CUST.DBF", "CUST.DBT", "", true},
                                           DumpCase{"FOXCUST.DBF", "FOXCUST.FPT", "", true},
                                           DumpCase{"FOXCUST.DBF", "FOXCUST.FPT", "--config clipper", false},
                                           DumpCase{"CUST.DBF", "CUST.DBT", "--config=foxpro", false}),
                         [](const auto& info) {
                           std::string name = std::string(info.param.table);
                           name = name.substr(0, name.find('.'));
                           return name + (*info.param.option ? "_other_configuration" : "");
                         });

struct FailureCase {
  const char* name;
  const char* args;     // after the tool's name; TABLE becomes a damaged table
  int status;
  const char* message;  // on standard error
};

class ToolFailure : public Tool, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ToolFailure, ExitsNonZeroWithAClearMessage) {
  const FailureCase& c = GetParam();
  std::string bad = dir_.path("BAD.DBF");
  writeFile(bad, std::string(40, 'x'));
  std::string args = c.args;
  size_t at = args.find("TABLE");
  if (at != std::string::npos) args.replace(at, 5, shellQuoted(bad));
  at = args.find("MISSING");
  if (at != std::string::npos) args.replace(at, 7, shellQuoted(dir_.path("NONE.DBF")));
  ToolRun r = run(args);
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, ToolFailure,
    ::testing::Values(FailureCase{"NoVerb", "", 2, "no verb given"},
                      FailureCase{"UnknownVerb", "frobnicate TABLE", 2, "unknown verb: frobnicate"},
                      FailureCase{"NoOperand", "dump", 2, "wrong number of operands: dump TABLE"},
                      FailureCase{"TwoOperands", "info TABLE TABLE", 2, "wrong number of operands"},
                      FailureCase{"UnknownConfig", "--config dbase info TABLE", 2, "unknown configuration: dbase"},
                      FailureCase{"UnknownOption", "-x info TABLE", 2, "unknown option: -x"},
                      FailureCase{"DamagedTable", "info TABLE", 1, "File is not a Data File"},
                      FailureCase{"DamagedTableFoxpro", "--config foxpro dump TABLE", 1, "File is not a Data File"},
                      FailureCase{"MissingTable", "info MISSING", 1, "Opening File"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Tool, HelpListsTheVerbs) {
  ToolRun r = run("--help");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("info TABLE"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("dump TABLE"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace zephol::test
