// zephol-tool as a user runs it: its output on fixture tables, its usage
// errors and exit statuses. The tool's path comes from ZEPHOL_TOOL.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/codepage.h"
#include "engine/expr_test_tables.h"
#include "support/expected.h"
#include "support/md5.h"
#include "support/test_support.h"
#include "support/tool_run.h"

namespace zephol::test {
namespace {

class Tool : public ::testing::Test {
 protected:
  void SetUp() override {
    if (toolPath().empty()) GTEST_SKIP() << "ZEPHOL_TOOL is not set";
  }

  ToolRun run(const std::string& args) { return runTool(args, dir_); }

  std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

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

// A header whose record length is one short of the fields' opens read by
// the fields, and info and check say so; the records are those of the
// sound table.
TEST_F(Tool, ARecordLengthOneOffTheFieldsIsAWarning) {
  std::string table = readFile(fixturePath("CUST.DBF"));
  table[10] = static_cast<char>(67);  // the fields make 68
  writeFile(dir_.path("CUST.DBF"), table);
  copyFixture("CUST.DBT", dir_);
  copyFixture("CUSTNAME.NTX", dir_);
  const std::string warning = "the header's record length 67 disagrees with the fields' 68: the records are read by the fields";
  ToolRun info = run("info CUST.DBF");
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("record length:    68\nwarning:          " + warning + "\n"), std::string::npos) << info.out;
  ToolRun sound = run("dump " + shellQuoted(fixturePath("CUST.DBF")));
  EXPECT_EQ(run("dump CUST.DBF").out, sound.out);
  ToolRun check = run("check CUST.DBF CUSTNAME.NTX");
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  EXPECT_NE(check.out.find("CUST.DBF: warning: " + warning + "\n"), std::string::npos) << check.out;
  // The sound table has no warning.
  EXPECT_EQ(run("info " + shellQuoted(fixturePath("CUST.DBF"))).out.find("warning:"), std::string::npos);
}

// Fields _NullFlags calls null dump as NULL, whatever their type and bytes:
// in the corpus's payments.dbf every record's four card fields (C and T).
TEST_F(Tool, DumpShowsNullFieldsAsNull) {
  const std::string table = std::string(ZEPHOL_CORPUS) + "/094/payments.dbf";
  if (!fileExists(table)) GTEST_SKIP() << table << " is absent";
  ToolRun dump = run("dump " + shellQuoted(table));
  ASSERT_EQ(dump.status, 0) << dump.err;
  EXPECT_EQ(dump.out.substr(0, dump.out.find('\n')), "1\t \t1\t2\t1000\t1995-01-03T00:00:00\tNULL\tNULL\tNULL\tNULL\t1\t0xF000");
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
    std::vector<std::string> columns;
    std::istringstream line(got[i]);
    for (std::string column; std::getline(line, column, '\t');) columns.push_back(column);
    ASSERT_EQ(columns.size(), e.values.size() + 2) << "line " << i + 1 << ": " << got[i];
    EXPECT_EQ(columns[0] + columns[1], std::to_string(e.recno) + e.flag) << "line " << i + 1;
    for (size_t f = 0; f < e.values.size(); ++f) {
      // dump shows text in UTF-8; these tables' text is Windows-1252 (their byte 29 is 0).
      const std::string shown = engine::dbUutf8_cp1252(columns[f + 2].data(), columns[f + 2].size());
      if (expected->fields[f].type == 'M') {
        EXPECT_EQ(shown, c.memo_lengths ? std::to_string(e.memos[f].length) : (e.memos[f].length ? "-" : "0"));
      } else {
        EXPECT_TRUE(storedAsShown(expected->fields[f], shown, e.values[f])) << "line " << i + 1 << " field " << f + 1;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Tables, ToolDump,
                         ::testing::Values(DumpCase{"CUST.DBF", "CUST.DBT", "", true},
                                           DumpCase{"FOXCUST.DBF", "FOXCUST.FPT", "", true},
                                           DumpCase{"NUMS.DBF", nullptr, "", true},
                                           // --config is the default for new files: a table's own memo is read
                                           DumpCase{"FOXCUST.DBF", "FOXCUST.FPT", "--config clipper", true},
                                           DumpCase{"CUST.DBF", "CUST.DBT", "--config=foxpro", true}),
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

// Table bytes never reach a terminal raw, and a key holding a newline keeps
// to its line.
TEST_F(Tool, ControlBytesAndBackslashesAreEscaped) {
  writeDbf(dir_.path("RAW.DBF"), {{"K", 'C', 6, 0}}, {"a\nb   ", "c\\d   ", "\x1b[31m", "x\x7fy\ty "});
  ToolRun dump = run("dump RAW.DBF");
  ASSERT_EQ(dump.status, 0) << dump.err;
  EXPECT_EQ(dump.out, "1\t \ta\\x0Ab   \n2\t \tc\\\\d   \n3\t \t\\x1B[31m \n4\t \tx\\x7Fy\\x09y \n");
  ASSERT_EQ(run("index RAW.DBF RAW.NTX K").status, 0);
  ToolRun keys = run("keys RAW.DBF RAW.NTX");
  ASSERT_EQ(keys.status, 0) << keys.err;
  EXPECT_NE(keys.out.find("KEYCOUNT: 4\n3\t\\x1B[31m \n1\ta\\x0Ab   \n2\tc\\\\d   \n4\tx\\x7Fy\\x09y \n"),
            std::string::npos)
      << keys.out;
  ToolRun seek = run("seek RAW.DBF RAW.NTX " + shellQuoted("a\nb"));
  ASSERT_EQ(seek.status, 0) << seek.err;
  EXPECT_EQ(seek.out, "found\n1\ta\\x0Ab   \n");
}

// An engine error is one line naming the file the tool was working on,
// in either configuration; the exit status stays 1.
TEST_F(Tool, EngineErrorsAreOneLine) {
  copyFixture("CUST.DBF", dir_);
  copyFixture("CUST.DBT", dir_);
  copyFixture("FOXCUST.DBF", dir_);
  copyFixture("FOXCUST.FPT", dir_);
  ToolRun ntx = run("index CUST.DBF X.NTX 'XYZ->NAME'");
  EXPECT_EQ(ntx.status, 1);
  EXPECT_EQ(ntx.err, "zephol-tool: X.NTX: error -420: Data File Name not Located (XYZ->NAME)\n");
  ToolRun cdx = run("index FOXCUST.DBF X.CDX 'XYZ->NAME' --tag X");
  EXPECT_EQ(cdx.status, 1);
  EXPECT_EQ(cdx.err, "zephol-tool: X.CDX: error -420: Data File Name not Located (XYZ->NAME)\n");
  writeFile(dir_.path("BAD.DBF"), std::string(40, 'x'));
  ToolRun bad = run("--config foxpro info BAD.DBF");
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, "zephol-tool: BAD.DBF: error -200: File is not a Data File (File Name: BAD.DBF; Version byte 0x78: no known table format)\n");
}

// A key that begins with '-' is sought after "--".
TEST_F(Tool, DoubleDashEndsTheOptions) {
  copyFixture("NUMS.DBF", dir_);
  copyFixture("NUMSFLD.NTX", dir_);
  ToolRun r = run("seek NUMS.DBF -- NUMSFLD.NTX -abc");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "not found\n26\tArec26    \n");
  EXPECT_EQ(run("seek NUMS.DBF NUMSFLD.NTX -abc").status, 2) << "an unknown option before --";
}

// RFC 4180 records of a CSV text.
std::vector<std::vector<std::string>> parseCsv(const std::string& text, bool* crlf) {
  std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
  *crlf = true;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') rows.back().back() += text[++i];
      else if (c == '"') quoted = false;
      else rows.back().back() += c;
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      rows.back().emplace_back();
    } else if (c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      else *crlf = false;
      rows.emplace_back(1);
    } else {
      rows.back().back() += c;
    }
  }
  if (rows.back().size() == 1 && rows.back()[0].empty()) rows.pop_back();
  return rows;
}

// Windows-1252 text of the fixture (no bytes 0x80-0x9F) as UTF-8.
std::string latin1Utf8(const std::string& bytes) {
  std::string out;
  for (unsigned char b : bytes) {
    EXPECT_FALSE(b >= 0x80 && b < 0xA0);
    if (b < 0x80) {
      out += static_cast<char>(b);
    } else {
      out += static_cast<char>(0xC0 | (b >> 6));
      out += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return out;
}

std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

class ToolCsv : public Tool, public ::testing::WithParamInterface<const char*> {};

TEST_P(ToolCsv, DumpWritesTheTableAsCsv) {
  std::string table = GetParam();
  auto expected = loadExpectedTable(expectedPath(table + ".DBF"));
  ASSERT_TRUE(expected);
  copyFixture(table + ".DBF", dir_);
  copyFixture(table + (table == "CUST" ? ".DBT" : ".FPT"), dir_);
  for (bool deleted : {false, true}) {
    ToolRun r = run("dump --csv " + std::string(deleted ? "--deleted " : "") + table + ".DBF");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    bool crlf = false;
    auto rows = parseCsv(r.out, &crlf);
    EXPECT_TRUE(crlf) << "lines end with CR LF";
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0], (std::vector<std::string>{"NAME", "CITY", "AGE", "AMOUNT", "DUE", "PAID", "NOTES"}));
    size_t row = 1;
    for (const ExpectedRecord& e : expected->records) {
      if (e.flag != ' ' && !deleted) continue;
      SCOPED_TRACE("record " + std::to_string(e.recno));
      ASSERT_LT(row, rows.size());
      const std::vector<std::string>& got = rows[row++];
      ASSERT_EQ(got.size(), 7u);
      EXPECT_EQ(got[0], latin1Utf8(rtrim(e.values[0])));
      EXPECT_EQ(got[1], latin1Utf8(rtrim(e.values[1])));
      EXPECT_EQ(got[2], e.values[2].substr(e.values[2].find_first_not_of(' ')));
      EXPECT_EQ(got[3], e.values[3].substr(e.values[3].find_first_not_of(' ')));
      const std::string& d = e.values[4];
      EXPECT_EQ(got[4], d == "        " ? "" : d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2));
      EXPECT_EQ(got[5], e.values[5] == "T" ? "true" : "false");
      EXPECT_EQ(got[6].size(), e.memos[6].length);
      EXPECT_EQ(md5Hex(got[6]), e.memos[6].md5);
    }
    EXPECT_EQ(row, rows.size());
    EXPECT_EQ(rows.size() - 1, deleted ? 60u : 55u);
  }
}

INSTANTIATE_TEST_SUITE_P(Tables, ToolCsv, ::testing::Values("CUST", "FOXCUST"));

// Numbers lose their padding; a number never given (blank) is empty.
TEST_F(Tool, CsvNumbersAsWritten) {
  copyFixture("NUMS.DBF", dir_);
  ToolRun r = run("dump --csv NUMS.DBF");
  ASSERT_EQ(r.status, 0) << r.err;
  auto rows = lines(r.out);
  ASSERT_EQ(rows.size(), 41u);
  EXPECT_EQ(rows[0], "NAME,AMT,QTY\r");
  EXPECT_EQ(rows[1], "Hrec01,0.00,-63\r");
  EXPECT_EQ(rows[5], "Jrec05,,\r");
  EXPECT_EQ(rows[7], "Xrec07,-9999.99,-41\r");
}

TEST_F(Tool, HelpListsTheVerbs) {
  ToolRun r = run("--help");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("info TABLE"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("dump TABLE"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace zephol::test
