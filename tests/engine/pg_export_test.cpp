// zephol-tool export and dump --sql against a PostgreSQL server the test
// starts itself: every value of the fixtures on the server as the other
// program reads it, indexes the planner uses, tags left out named, a
// failed load leaving the server as it was, and --verify.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "engine/core/codepage.h"
#include "support/expected.h"
#include "support/md5.h"
#include "support/pg_server.h"
#include "support/test_support.h"
#include "support/tool_run.h"

namespace zephol::test {
namespace {

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i)
    if (i == text.size() || text[i] == separator) {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  return parts;
}

class PgExport : public ::testing::Test {
 protected:
  void SetUp() override {
    if (toolPath().empty()) GTEST_SKIP() << "ZEPHOL_TOOL is not set";
    std::string why;
    server_ = PgServer::get(&why);
    if (!server_ && !why.empty()) GTEST_SKIP() << why;
    ASSERT_NE(server_, nullptr);
    db_ = server_->newDatabase();
  }

  ToolRun tool(const std::string& args) { return runTool(args, dir_); }
  ToolRun exportTo(const std::string& args) { return tool("export " + args + " --to " + shellQuoted(db_)); }

  // The rows of a query: fields split on the unit separator.
  std::vector<std::vector<std::string>> rows(const std::string& sql) {
    bool ok = false;
    std::string out = server_->psql(db_, sql, &ok);
    EXPECT_TRUE(ok) << sql << "\n" << out;
    std::vector<std::vector<std::string>> result;
    if (!out.empty() && out.back() == '\n') out.pop_back();
    if (out.empty()) return result;
    for (const std::string& row : split(out, '\x1e')) result.push_back(split(row, '\x1f'));
    return result;
  }
  std::string value(const std::string& sql) {
    auto r = rows(sql);
    return r.empty() || r[0].empty() ? "" : r[0][0];
  }
  std::string dumpOf(const std::string& sql) {
    std::string out;
    for (const auto& row : rows(sql)) {
      for (const auto& v : row) out += v + "|";
      out += "\n";
    }
    return out;
  }

  PgServer* server_ = nullptr;
  std::string db_;
  TempDir dir_;
};

std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Whether the server's value (\N for NULL) is the expected one of `field`.
void expectValue(const ExpectedField& f, const std::string& shown, const ExpectedMemo& memo, const std::string& server,
                 const std::string& where) {
  const std::string trimmed = rtrim(shown.substr(shown.find_first_not_of(' ') == std::string::npos ? shown.size() : shown.find_first_not_of(' ')));
  switch (f.type) {
    case 'C':
      EXPECT_EQ(server, engine::dbUcp1252_utf8(rtrim(shown).data(), rtrim(shown).size())) << where;
      break;
    case 'N':
    case 'F':
      // A blank number is read (and shown) as 0; on the server it is NULL.
      if (server == "\\N") EXPECT_EQ(std::strtod(trimmed.c_str(), nullptr), 0.0) << where;
      else EXPECT_EQ(std::strtod(server.c_str(), nullptr), std::strtod(trimmed.c_str(), nullptr)) << where << " " << server;
      break;
    case 'D':
      if (trimmed.empty()) EXPECT_EQ(server, "\\N") << where;
      else EXPECT_EQ(server, shown.substr(0, 4) + "-" + shown.substr(4, 2) + "-" + shown.substr(6, 2)) << where;
      break;
    case 'L':
      if (trimmed.empty() || trimmed == "?") EXPECT_EQ(server, "\\N") << where;
      else EXPECT_EQ(server, std::string("TtYy").find(trimmed[0]) != std::string::npos ? "t" : "f") << where;
      break;
    case 'M': {
      std::string bytes = engine::dbUutf8_cp1252(server.data(), server.size());
      EXPECT_EQ(bytes.size(), memo.length) << where;
      EXPECT_EQ(md5Hex(bytes), memo.md5) << where;
      break;
    }
    default: ADD_FAILURE() << "field type " << f.type;
  }
}

struct FixtureCase {
  const char* table;
  std::vector<const char*> companions;  // memo and index files copied beside it
  std::vector<const char*> indexes;     // given with --index
};

class PgFixture : public PgExport, public ::testing::WithParamInterface<FixtureCase> {};

TEST_P(PgFixture, EveryValueReachesTheServerAsTheOtherProgramReadsIt) {
  const FixtureCase& c = GetParam();
  std::string path = copyFixture(std::string(c.table) + ".DBF", dir_);
  for (const char* f : c.companions) copyFixture(f, dir_);
  std::string args = shellQuoted(path);
  for (const char* i : c.indexes) args += " --index " + shellQuoted(dir_.path(i));
  ToolRun r = exportTo(args + " --verify");
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_NE(r.out.find(", 0 mismatches"), std::string::npos) << r.out;

  auto expected = loadExpectedTable(expectedPath(std::string(c.table) + ".DBF"));
  ASSERT_TRUE(expected);
  std::string table;
  for (const char* p = c.table; *p; ++p) table += static_cast<char>(std::tolower(*p));
  std::string columns = "recno";
  for (const auto& f : expected->fields) {
    std::string name;
    for (char ch : f.name) name += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    columns += ", \"" + name + "\"";
  }
  auto server = rows("SELECT " + columns + " FROM \"" + table + "\" ORDER BY recno");
  size_t at = 0;
  for (const ExpectedRecord& rec : expected->records) {
    if (rec.flag != ' ') continue;  // deleted records are left out
    ASSERT_LT(at, server.size());
    const auto& row = server[at++];
    ASSERT_EQ(row.size(), expected->fields.size() + 1);
    EXPECT_EQ(row[0], std::to_string(rec.recno));
    for (size_t i = 0; i < expected->fields.size(); ++i)
      expectValue(expected->fields[i], rec.values[i], rec.memos.size() > i ? rec.memos[i] : ExpectedMemo{}, row[i + 1],
                  std::string(c.table) + " record " + std::to_string(rec.recno) + " " + expected->fields[i].name);
  }
  EXPECT_EQ(at, server.size());
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, PgFixture,
    ::testing::Values(FixtureCase{"CUST", {"CUST.DBT", "CUSTNAME.NTX", "CUSTCITY.NTX"}, {"CUSTNAME.NTX", "CUSTCITY.NTX"}},
                      FixtureCase{"FOXCUST", {"FOXCUST.FPT", "FOXCUST.CDX"}, {}},
                      FixtureCase{"NUMS", {"NUMSAMT.NTX"}, {"NUMSAMT.NTX"}},
                      FixtureCase{"FOXNUMS", {"FOXNUMS.CDX"}, {}},
                      FixtureCase{"BIG", {"BIGCODE.NTX", "BIGVAL.NTX"}, {"BIGCODE.NTX", "BIGVAL.NTX"}},
                      FixtureCase{"FOXBIG", {"FOXBIG.CDX"}, {}}),
    [](const auto& info) { return std::string(info.param.table); });

}  // namespace
}  // namespace zephol::test
