// zephol-tool export and dump --sql against a PostgreSQL server the test
// starts itself: every value of the fixtures on the server as the other
// program reads it, indexes the planner uses, tags left out named, a
// failed load leaving the server as it was, and --verify.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/core/codepage.h"
#include "support/corpus.h"
#include "support/expected.h"
#include "support/json_lite.h"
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


struct IndexCase {
  const char* index;  // the server index
  const char* where;  // an equality on its column
};

// Every tag of the production CDX whose key translates is an index the
// planner takes for an equality on its column.
TEST_F(PgExport, TranslatedTagsAreIndexesThePlannerUses) {
  std::string path = copyFixture("FOXCUST.DBF", dir_);
  copyFixture("FOXCUST.FPT", dir_);
  copyFixture("FOXCUST.CDX", dir_);
  ToolRun r = exportTo(shellQuoted(path));
  ASSERT_EQ(r.status, 0) << r.err;
  const IndexCase cases[] = {
      {"foxcust_name", "name = 'Smith'"},
      {"foxcust_city", "city = 'Rome'"},
      {"foxcust_amt", "amount = 12.50"},
      {"foxcust_due", "due = '2024-03-26'"},
      {"foxcust_dtn", "due = '2024-03-26'"},
      {"foxcust_age30", "name = 'Smith' AND age > 31"},
      {"foxcust_ucity", "upper(city) = 'ROME'"},
  };
  std::string all = dumpOf("SELECT indexname, indexdef FROM pg_indexes WHERE tablename = 'foxcust' ORDER BY 1");
  EXPECT_NE(all.find("foxcust_pkey|"), std::string::npos) << all;
  for (const IndexCase& c : cases) {
    EXPECT_NE(all.find(std::string(c.index) + "|"), std::string::npos) << c.index << "\n" << all;
    // Only this index (and the primary key) may serve: the others are set aside.
    std::string drop;
    for (const IndexCase& other : cases)
      if (std::string(other.index) != c.index) drop += "DROP INDEX " + std::string(other.index) + "; ";
    std::string plan = server_->psql(db_, "BEGIN; " + drop + "SET enable_seqscan = off; EXPLAIN SELECT * FROM foxcust WHERE " +
                                              c.where + "; ROLLBACK;");
    EXPECT_NE(plan.find(c.index), std::string::npos) << c.where << "\n" << plan;
  }
  EXPECT_NE(all.find("CREATE INDEX foxcust_dtn ON public.foxcust USING btree (due, name)"), std::string::npos) << all;
  EXPECT_NE(all.find("WHERE (age > 30)"), std::string::npos) << all;
  EXPECT_NE(all.find("(upper((city)::text))"), std::string::npos) << all;
}

// A tag whose key has no PostgreSQL form is named on standard error with
// its expression; the rest of the load goes on.
TEST_F(PgExport, UntranslatableTagsAreListedWithTheirExpression) {
  std::string path = copyFixture("FOXNUMS.DBF", dir_);
  copyFixture("FOXNUMS.CDX", dir_);
  ToolRun made = tool("index " + shellQuoted(path) + " " + shellQuoted(dir_.path("FOXNUMS.CDX")) +
                      " 'SUBSTR(NAME,1,3)' --tag SUB3");
  ASSERT_EQ(made.status, 0) << made.err;
  made = tool("index " + shellQuoted(path) + " " + shellQuoted(dir_.path("FOXNUMS.CDX")) + " 'NAME' --tag NAMEQ --for 'QTY > 2 .AND. NAME = \"A\"'");
  ASSERT_EQ(made.status, 0) << made.err;
  ToolRun r = exportTo(shellQuoted(path));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("zephol-tool: index not translated: " + dir_.path("FOXNUMS.CDX") + " SUB3: SUBSTR(NAME,1,3) ("),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find(" NAMEQ: NAME (FOR QTY > 2 .AND. NAME = \"A\": "), std::string::npos) << r.err;
  EXPECT_EQ(split(r.err, '\n').size(), 3u) << r.err;  // two lines and the end
  EXPECT_EQ(value("SELECT count(*) FROM pg_indexes WHERE tablename = 'foxnums'"), "5");  // 4 tags + the key
}

// A value the server refuses stops the load with its message; what the
// server held before is as it was.
TEST_F(PgExport, AFailedLoadLeavesTheServerAsItWas) {
  std::string cust = copyFixture("CUST.DBF", dir_);
  copyFixture("CUST.DBT", dir_);
  bool ok = false;
  server_->psql(db_,
                "CREATE TABLE cust (recno integer PRIMARY KEY, name varchar(3), city varchar(15), age integer, "
                "amount numeric(10,2), due date, paid boolean, notes text); "
                "INSERT INTO cust (recno, name) VALUES (1000, 'abc')",
                &ok);
  ASSERT_TRUE(ok);
  ToolRun r = exportTo(shellQuoted(cust) + " --append");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "zephol-tool: value too long for type character varying(3)\n");
  EXPECT_EQ(dumpOf("SELECT recno, name FROM cust"), "1000|abc|\n");

  // A directory whose second table holds a NUL byte in its text: no table at all.
  TempDir tables;
  copyFixture("CUST.DBT", tables);
  std::string bytes = readFile(fixturePath("CUST.DBF"));
  writeFile(tables.path("A.DBF"), bytes);
  writeFile(tables.path("A.DBT"), readFile(fixturePath("CUST.DBT")));
  std::string nums = readFile(fixturePath("NUMS.DBF"));
  size_t header = static_cast<unsigned char>(nums[8]) | static_cast<unsigned char>(nums[9]) << 8;
  size_t record = static_cast<unsigned char>(nums[10]) | static_cast<unsigned char>(nums[11]) << 8;
  nums[header + 10 * record + 2] = '\0';  // record 11, inside NAME (Zrec11)
  writeFile(tables.path("B.DBF"), nums);
  r = tool("export " + shellQuoted(tables.dir()) + " --schema moved --to " + shellQuoted(db_));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("zephol-tool: invalid byte sequence for encoding \"UTF8\": 0x00"), std::string::npos) << r.err;
  EXPECT_EQ(split(r.err, '\n').size(), 2u) << r.err;
  EXPECT_EQ(value("SELECT count(*) FROM pg_namespace WHERE nspname = 'moved'"), "0");
  EXPECT_EQ(value("SELECT count(*) FROM pg_tables WHERE tablename IN ('a', 'b')"), "0");
}

TEST_F(PgExport, AnExistingTableIsKeptUnlessReplaceOrAppendIsGiven) {
  std::string path = copyFixture("NUMS.DBF", dir_);
  ASSERT_EQ(exportTo(shellQuoted(path) + " --table n --schema s").status, 0);
  ToolRun again = exportTo(shellQuoted(path) + " --table n --schema s");
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.err, "zephol-tool: \"s\".\"n\" exists on the server (--replace or --append)\n");
  server_->psql(db_, "DELETE FROM s.n WHERE recno > 5");
  ToolRun replaced = exportTo(shellQuoted(path) + " --table n --schema s --replace --verify");
  EXPECT_EQ(replaced.status, 0) << replaced.err << replaced.out;
  EXPECT_EQ(value("SELECT count(*) FROM s.n"), "40");
}

// A directory's NTX files become indexes of the table their key fits (by
// its fields and key length; by the file's name among several that fit);
// one that fits several tables alike is named and left out.
TEST_F(PgExport, ADirectorysNtxFilesGoToTheTablesTheyFit) {
  for (const char* f : {"CUST.DBF", "CUST.DBT", "CUSTNAME.NTX", "CUSTCITY.NTX", "NUMS.DBF", "NUMSAMT.NTX", "BIG.DBF",
                        "BIGCODE.NTX", "FOXCUST.DBF", "FOXCUST.FPT", "FOXCUST.CDX"})
    copyFixture(f, dir_);
  writeFile(dir_.path("NAMES.NTX"), readFile(fixturePath("CUSTNAME.NTX")));  // NAME: CUST's and FOXCUST's alike
  writeFile(dir_.path("ZZCODE.NTX"), readFile(fixturePath("BIGCODE.NTX")));  // CODE: only BIG has it
  ToolRun r = tool("export " + shellQuoted(dir_.dir()) + " --to " + shellQuoted(db_));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(split(r.err, '\n')[0], "zephol-tool: " + dir_.path("NAMES.NTX") + ": left out, its key fits " + dir_.path("CUST.DBF") +
                       ", " + dir_.path("FOXCUST.DBF") + " (export the table alone with --index)");
  EXPECT_EQ(dumpOf("SELECT tablename, indexname FROM pg_indexes WHERE tablename IN ('big', 'cust', 'nums') AND "
                   "indexname NOT LIKE '%_pkey' ORDER BY 1, 2"),
            "big|big_bigcode|\nbig|big_zzcode|\ncust|cust_custcity|\ncust|cust_custname|\nnums|nums_numsamt|\n");
}

// A table is named by its file's whole base name, whose bytes are UTF-8
// (Windows-1252 when they are not UTF-8), in lower case.
TEST_F(PgExport, TablesAreNamedByTheirFilesNames) {
  TempDir tables;
  const std::string bytes = readFile(fixturePath("NUMS.DBF"));
  for (const char* file : {"caf\xc3\xa9.dbf", "Customers_2020.DBF", "\xe9t\xe9.dbf"}) writeFile(tables.path(file), bytes);
  ToolRun r = tool("export " + shellQuoted(tables.dir()) + " --to " + shellQuoted(db_));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dumpOf("SELECT tablename FROM pg_tables WHERE schemaname = 'public' ORDER BY 1"),
            "caf\xc3\xa9|\ncustomers_2020|\n\xc3\xa9t\xc3\xa9|\n");
}

TEST_F(PgExport, DeletedRecordsComeWithADeletedColumnWhenAskedFor) {
  std::string path = copyFixture("CUST.DBF", dir_);
  copyFixture("CUST.DBT", dir_);
  ToolRun r = exportTo(shellQuoted(path) + " --deleted --verify");
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_EQ(value("SELECT count(*) FROM cust"), "60");
  EXPECT_EQ(dumpOf("SELECT recno FROM cust WHERE deleted ORDER BY recno").substr(0, 3), "7|\n");
}

// A table's text arrives as the code page its header declares (or --codepage
// says) reads it: field values, memos and the names of fields.
struct CodepageCase {
  const char* name;
  uint8_t driver;       // byte 29 of the header
  const char* option;   // --codepage, or ""
  const char* text;     // UTF-8 the code page holds, at most CITY's 15 bytes
  const char* name_bytes;  // the first field's name as stored (for NAME)
  const char* name_utf8;   // its column
};

class PgCodepage : public PgExport, public ::testing::WithParamInterface<CodepageCase> {};

TEST_P(PgCodepage, TextArrivesAsTheTablesCodePageReadsIt) {
  const CodepageCase& c = GetParam();
  std::string path = copyFixture("CUST.DBF", dir_);
  copyFixture("CUST.DBT", dir_);
  std::string table = readFile(path);
  table[29] = static_cast<char>(c.driver);
  table.replace(32, 4, std::string(c.name_bytes) + std::string(4 - std::strlen(c.name_bytes), '\0'));
  writeFile(path, table);
  const std::string option = *c.option ? std::string("--codepage ") + c.option + " " : "";
  writeFile(dir_.path("memo.txt"), std::string("memo ") + c.text);
  ToolRun set = tool(option + "set CUST.DBF 1 CITY=" + shellQuoted(c.text) + " NOTES=@memo.txt");
  ASSERT_EQ(set.status, 0) << set.err;
  ToolRun r = tool(option + "export " + shellQuoted(path) + " --verify --to " + shellQuoted(db_));
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_NE(r.out.find(", 0 mismatches\n"), std::string::npos) << r.out;
  EXPECT_EQ(value("SELECT city FROM cust WHERE recno = 1"), c.text);
  EXPECT_EQ(value("SELECT notes FROM cust WHERE recno = 1"), std::string("memo ") + c.text);
  EXPECT_EQ(value("SELECT column_name FROM information_schema.columns WHERE table_name = 'cust' AND ordinal_position = 2"),
            c.name_utf8);
  ToolRun script = tool(option + "dump --sql " + shellQuoted(path));
  ASSERT_EQ(script.status, 0) << script.err;
  EXPECT_NE(script.out.find(std::string("\t") + c.text + "\t"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    CodePages, PgCodepage,
    ::testing::Values(CodepageCase{"cp1251", 0xC9, "", "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0",
                                   "\xC8\xCC\xDF", "\xD0\x98\xD0\x9C\xD0\xAF"},
                      CodepageCase{"cp936", 0x7A, "", "\xE5\x8C\x97\xE4\xBA\xAC\xE5\xB8\x82", "\xC3\xFB",
                                   "\xE5\x90\x8D"},
                      CodepageCase{"override936", 0x00, "936", "\xE5\x8C\x97\xE4\xBA\xAC\xE5\xB8\x82",
                                   "\xC3\xFB", "\xE5\x90\x8D"}),
    [](const auto& info) { return std::string(info.param.name); });

// --verify names the record and the column a changed row differs in.
TEST_F(PgExport, VerifyFindsARowChangedOnTheServer) {
  std::string path = copyFixture("CUST.DBF", dir_);
  copyFixture("CUST.DBT", dir_);
  ASSERT_EQ(exportTo(shellQuoted(path)).status, 0);
  server_->psql(db_, "UPDATE cust SET amount = amount + 1 WHERE recno = 8; DELETE FROM cust WHERE recno = 9; "
                     "UPDATE cust SET notes = notes || E'\\t!' WHERE recno = 10");
  ToolRun r = exportTo(shellQuoted(path) + " --verify-only");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("cust record 8 differs (amount: table 12.50, server 13.50)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("cust record 9 is not on the server\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("cust record 10 differs (notes: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("verify: 55 rows compared, 3 mismatches\n"), std::string::npos) << r.out;
}

// A copy without record numbers (another loader's, in its own order) is
// compared row by row with equal records.
TEST_F(PgExport, VerifyMatchesACopyWithoutRecordNumbersByContent) {
  std::string path = copyFixture("CUST.DBF", dir_);
  copyFixture("CUST.DBT", dir_);
  ASSERT_EQ(exportTo(shellQuoted(path)).status, 0);
  bool ok = false;
  server_->psql(db_, "CREATE SCHEMA other; CREATE TABLE other.cust AS SELECT name, city, age, amount, due, paid, notes "
                     "FROM cust ORDER BY recno DESC", &ok);
  ASSERT_TRUE(ok);
  ToolRun same = exportTo(shellQuoted(path) + " --verify-only --schema other");
  EXPECT_EQ(same.status, 0) << same.out << same.err;
  EXPECT_EQ(same.out, "verify: 55 rows compared, 0 mismatches\n");
  server_->psql(db_, "UPDATE other.cust SET city = 'Paris' WHERE name = 'abbott' AND age = 51");
  ToolRun changed = exportTo(shellQuoted(path) + " --verify-only --schema other");
  EXPECT_EQ(changed.status, 1);
  EXPECT_EQ(changed.out, "cust record 8 has no equal row on the server\ncust: 1 rows of the server equal no record\n"
                         "verify: 55 rows compared, 2 mismatches\n");
}

// dump --sql is a script psql loads into the same table; --dry-run prints
// the statements without reaching any server.
TEST_F(PgExport, TheSqlDumpLoadsThroughPsql) {
  std::string path = copyFixture("CUST.DBF", dir_);
  copyFixture("CUST.DBT", dir_);
  copyFixture("CUSTCITY.NTX", dir_);
  ToolRun dump = tool("dump --sql " + shellQuoted(path) + " --index " + shellQuoted(dir_.path("CUSTCITY.NTX")));
  ASSERT_EQ(dump.status, 0) << dump.err;
  writeFile(dir_.path("cust.sql"), dump.out);
  std::string script = "\\i " + dir_.path("cust.sql");
  bool ok = false;
  std::string out = server_->psql(db_, script, &ok);
  ASSERT_TRUE(ok) << out;
  EXPECT_NE(value("SELECT indexdef FROM pg_indexes WHERE indexname = 'cust_custcity'").find("(upper((city)::text), name)"),
            std::string::npos);
  ToolRun verify = exportTo(shellQuoted(path) + " --verify-only");
  EXPECT_EQ(verify.status, 0) << verify.out << verify.err;

  ToolRun dry = tool("export " + shellQuoted(path) + " --dry-run --to 'host=/nonexistent'");
  ASSERT_EQ(dry.status, 0) << dry.err;
  EXPECT_NE(dry.out.find("CREATE TABLE \"cust\" (\n  \"recno\" integer NOT NULL PRIMARY KEY,\n  \"name\" varchar(20),\n"
                         "  \"city\" varchar(15),\n  \"age\" integer,\n  \"amount\" numeric(10,2),\n  \"due\" date,\n"
                         "  \"paid\" boolean,\n  \"notes\" text\n);\n"),
            std::string::npos)
      << dry.out;
  EXPECT_EQ(dry.out.find("Thomas"), std::string::npos);
}

// A unique tag over equal keys (FOXCUST's UCITY: several records of one
// city) keeps the first record of each; the script loads with that index
// made without UNIQUE, as the load makes it, instead of failing whole.
TEST_F(PgExport, TheSqlDumpOfAUniqueTagOverEqualKeysLoads) {
  std::string path = copyFixture("FOXCUST.DBF", dir_);
  copyFixture("FOXCUST.FPT", dir_);
  copyFixture("FOXCUST.CDX", dir_);
  ToolRun dump = tool("dump --sql " + shellQuoted(path));
  ASSERT_EQ(dump.status, 0) << dump.err;
  writeFile(dir_.path("foxcust.sql"), dump.out);
  bool ok = false;
  std::string out = server_->psql(db_, "\\i " + dir_.path("foxcust.sql"), &ok);
  ASSERT_TRUE(ok) << out;
  EXPECT_EQ(value("SELECT count(*) FROM foxcust"), "55");
  EXPECT_EQ(value("SELECT indexdef FROM pg_indexes WHERE indexname = 'foxcust_ucity'"),
            "CREATE INDEX foxcust_ucity ON public.foxcust USING btree (upper((city)::text))");
}

TEST_F(PgExport, APasswordOnTheCommandLineIsRefusedUnprinted) {
  std::string path = copyFixture("NUMS.DBF", dir_);
  ToolRun r = tool("export " + shellQuoted(path) + " --to 'postgresql://u:Secret7@localhost/db'");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "zephol-tool: a password does not belong in the connection: give it in ~/.pgpass or PGPASSWORD\n");
  EXPECT_EQ(r.err.find("Secret7"), std::string::npos);
}

// A random table of 100,000 records: text of every Windows-1252 byte but
// NUL and 0x1E-0x1F (tabs, backslashes and line breaks among them), integers, decimals,
// floats, dates and logicals, blanks in each; every value is compared.
TEST_F(PgExport, ARandomTableArrivesValueForValue) {
  struct FieldDef {
    const char* name;
    char type;
    int length, decimals;
  };
  const FieldDef defs[] = {{"TXT", 'C', 12, 0}, {"INT", 'N', 9, 0}, {"BIG", 'N', 15, 0},
                           {"DEC", 'N', 11, 3}, {"FLT", 'F', 14, 4}, {"DAY", 'D', 8, 0}, {"OK", 'L', 1, 0}};
  const int n_fields = 7, records = 100000;
  int record_length = 1;
  for (const FieldDef& d : defs) record_length += d.length;
  std::string dbf(32, '\0');
  dbf[0] = 0x03;
  dbf[1] = 126, dbf[2] = 1, dbf[3] = 3;
  auto put16 = [&](size_t at, int v) { dbf[at] = static_cast<char>(v & 255), dbf[at + 1] = static_cast<char>(v >> 8); };
  for (int i = 0; i < 4; ++i) dbf[4 + i] = static_cast<char>((records >> (8 * i)) & 255);
  put16(8, 32 + 32 * n_fields + 1);
  put16(10, record_length);
  for (const FieldDef& d : defs) {
    std::string f(32, '\0');
    std::memcpy(f.data(), d.name, std::strlen(d.name));
    f[11] = d.type;
    f[16] = static_cast<char>(d.length);
    f[17] = static_cast<char>(d.decimals);
    dbf += f;
  }
  dbf += '\r';
  std::mt19937 rng(20270103);
  std::vector<std::vector<std::string>> expect;
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto pad_left = [](std::string s, int w) { return std::string(static_cast<size_t>(w) - s.size(), ' ') + s; };
  for (int rec = 1; rec <= records; ++rec) {
    bool deleted = pick(50) == 0;
    std::string bytes(1, deleted ? '*' : ' ');
    std::vector<std::string> row{std::to_string(rec)};
    std::string txt;
    // Every byte but NUL and the two separators of psql's output here.
    for (int i = pick(13); i > 0; --i) {
      char b = static_cast<char>(1 + pick(255));
      if (b != '\x1e' && b != '\x1f') txt += b;
    }
    while (!txt.empty() && txt.back() == ' ') txt.pop_back();
    bytes += txt + std::string(12 - txt.size(), ' ');
    row.push_back(engine::dbUcp1252_utf8(txt.data(), txt.size()));
    bool blank = pick(10) == 0;
    long iv = pick(2000000000) - 99999999;
    if (iv > 999999999) iv = 999999999;
    bytes += blank ? std::string(9, ' ') : pad_left(std::to_string(iv), 9);
    row.push_back(blank ? "\\N" : std::to_string(iv));
    long long bv = (static_cast<long long>(rng()) << 12) * (pick(2) ? 1 : -1);
    bytes += pad_left(std::to_string(bv), 15);
    row.push_back(std::to_string(bv));
    blank = pick(10) == 0;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", (pick(2000000000) - 1000000000) / 1000.0 / 100.0);
    bytes += blank ? std::string(11, ' ') : pad_left(buf, 11);
    row.push_back(blank ? "\\N" : std::string(buf));
    std::snprintf(buf, sizeof buf, "%.4f", (pick(200000000) - 100000000) / 10000.0);
    bytes += pad_left(buf, 14);
    row.push_back(buf);
    blank = pick(10) == 0;
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", 1 + pick(9999), 1 + pick(12), 1 + pick(28));
    bytes += blank ? std::string(8, ' ') : std::string(buf);
    row.push_back(blank ? "\\N" : std::string(buf, 4) + "-" + std::string(buf + 4, 2) + "-" + std::string(buf + 6, 2));
    const char* logicals = "TFYNtf ?";
    char l = logicals[pick(8)];
    bytes += l;
    row.push_back(l == ' ' || l == '?' ? "\\N" : std::string("TYt").find(l) != std::string::npos ? "t" : "f");
    dbf += bytes;
    if (!deleted) expect.push_back(row);
  }
  dbf += '\x1a';
  writeFile(dir_.path("RANDOM.DBF"), dbf);
  ToolRun r = exportTo(shellQuoted(dir_.path("RANDOM.DBF")) + " --verify");
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  auto server = rows("SELECT recno, txt, \"int\", big, dec, flt, day, ok FROM random ORDER BY recno");
  ASSERT_EQ(server.size(), expect.size());
  for (size_t i = 0; i < expect.size(); ++i) {
    ASSERT_EQ(server[i].size(), 8u) << "row " << i;
    for (size_t c = 0; c < 8; ++c) {
      if (c == 5) EXPECT_EQ(std::strtod(server[i][c].c_str(), nullptr), std::strtod(expect[i][c].c_str(), nullptr));
      else EXPECT_EQ(server[i][c], expect[i][c]) << "record " << expect[i][0] << " column " << c;
    }
    if (HasFailure()) break;
  }
}

// The corpus tables the engine reads: each is loaded and verified, or
// refused whole in one line that names the record and field (a date that
// is none, a number that is not one) or gives the server's reason.
TEST_F(PgExport, CorpusTablesLoadAndVerify) {
  std::string corpus = std::string(ZEPHOL_FIXTURES) + "/../../../shared/corpus";
  DIR* d = ::opendir(corpus.c_str());
  if (!d) GTEST_SKIP() << corpus << " is not there";
  std::vector<std::string> folders;
  while (dirent* e = ::readdir(d))
    if (e->d_name[0] != '.' && std::isdigit(static_cast<unsigned char>(e->d_name[0]))) folders.push_back(e->d_name);
  ::closedir(d);
  std::sort(folders.begin(), folders.end());
  int loaded = 0;
  for (const std::string& folder : folders) {
    std::string dir = corpus + "/" + folder;
    // Only the tables the engine reads today (it reports the rest itself): dump succeeds.
    DIR* f = ::opendir(dir.c_str());
    std::vector<std::string> dbfs;
    while (dirent* e = f ? ::readdir(f) : nullptr) {
      std::string name = e->d_name;
      if (name.size() > 4 && (name.substr(name.size() - 4) == ".dbf" || name.substr(name.size() - 4) == ".DBF"))
        dbfs.push_back(dir + "/" + name);
    }
    if (f) ::closedir(f);
    for (const std::string& table : dbfs) {
      if (tool("dump " + shellQuoted(table)).status != 0) continue;
      std::string name = "c" + folder;
      ToolRun r = exportTo(shellQuoted(table) + " --table " + name + " --verify");
      if (r.status == 0) {
        EXPECT_NE(r.out.find(", 0 mismatches\n"), std::string::npos) << table << "\n" << r.out;
        ++loaded;
        continue;
      }
      std::vector<std::string> lines = split(r.err, '\n');
      const std::string& last = lines.size() >= 2 ? lines[lines.size() - 2] : r.err;
      bool named = last.find(": record ") != std::string::npos &&
                   (last.find("is not a date") != std::string::npos || last.find("is not a number") != std::string::npos ||
                    last.find("the memo file is missing") != std::string::npos);
      bool refused = last.find("which has no column") != std::string::npos ||
                     last.find("invalid byte sequence") != std::string::npos;
      EXPECT_TRUE(named || refused) << table << "\n" << r.err << r.out;
      EXPECT_EQ(value("SELECT count(*) FROM pg_tables WHERE tablename = '" + name + "'"), "0") << table;
    }
  }
  EXPECT_GT(loaded, 20);
}

// Whether the server's timestamp and another reader's ISO date-time name
// the same instant (the server prints a blank for the T and cuts the
// fraction's trailing zeros).
bool sameInstant(const std::string& server, std::string iso) {
  if (iso.size() > 10 && iso[10] == 'T') iso[10] = ' ';
  auto seconds = [](const std::string& t) { return t.substr(0, t.find('.')); };
  auto fraction = [](const std::string& t) {
    return t.find('.') == std::string::npos ? 0.0 : std::strtod(("0" + t.substr(t.find('.'))).c_str(), nullptr);
  };
  return seconds(server) == seconds(iso) && fraction(server) == fraction(iso);
}

// The binary types as columns: every corpus table with integers (I),
// currency (Y), doubles (B) or date-times (T) arrives and verifies, and
// those values on the server are what an independent reader reads.
TEST_F(PgExport, CorpusBinaryTypesArriveAsAnotherReaderReadsThem) {
  if (!corpusPresent()) GTEST_SKIP() << "the corpus is not there";
  int compared = 0;
  for (const CorpusTable& t : corpusTables()) {
    JsonValue reader;
    if (!loadJson(t.dir + "/readers/dbfread.json", &reader) || !reader.member("fields") || !reader.member("records"))
      continue;
    std::vector<size_t> binary;  // the fields compared
    std::string columns = "recno";
    const auto& fields = reader.member("fields")->items;
    for (size_t i = 0; i < fields.size(); ++i) {
      const std::string type = fields[i].items[1].text;
      if (type == "I" || type == "Y" || type == "T" || (type == "B" && fields[i].items[2].text == "8")) {
        binary.push_back(i);
        std::string name = fields[i].items[0].text;
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        columns += ", \"" + name + "\"";
      }
    }
    if (binary.empty()) continue;
    const std::string table = "b" + t.id;
    ToolRun r = exportTo(shellQuoted(t.table) + " --table " + table + " --verify");
    ASSERT_EQ(r.status, 0) << t.table << "\n" << r.err << r.out;
    EXPECT_NE(r.out.find(", 0 mismatches\n"), std::string::npos) << t.table << "\n" << r.out;
    const auto server = rows("SELECT " + columns + " FROM " + table + " ORDER BY recno");
    const auto& records = reader.member("records")->items;
    ASSERT_EQ(server.size(), records.size()) << t.table;
    for (size_t row = 0; row < records.size(); ++row)
      for (size_t k = 0; k < binary.size(); ++k) {
        const JsonValue& v = records[row].items[binary[k]];
        const std::string& got = server[row][k + 1];
        const std::string type = fields[binary[k]].items[1].text;
        const std::string where = t.table + " row " + std::to_string(row) + " " + fields[binary[k]].items[0].text;
        if (v.kind == JsonValue::null) {
          EXPECT_EQ(got, "\\N") << where;
        } else if (type == "T") {
          EXPECT_TRUE(sameInstant(got, v.member("__date__")->text)) << where << ": " << got;
        } else {
          const std::string text = v.kind == JsonValue::number ? v.text : v.member("__num__")->text;
          EXPECT_DOUBLE_EQ(std::strtod(got.c_str(), nullptr), std::strtod(text.c_str(), nullptr)) << where;
        }
        ++compared;
      }
  }
  EXPECT_GT(compared, 500);
}

// The varchar of a table with _NullFlags: a value its length bit marks as
// short ends at the length its last byte gives, and _NullFlags itself has no column.
TEST_F(PgExport, AShortVarcharEndsWhereItsLengthSays) {
  if (!corpusPresent()) GTEST_SKIP() << "the corpus is not there";
  for (const CorpusTable& t : corpusTables()) {
    if (t.id != "007") continue;
    ToolRun r = exportTo(shellQuoted(t.table) + " --table v007 --verify");
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_EQ(dumpOf("SELECT * FROM v007 ORDER BY recno"), "1|Bad Meets Evil|\n");
  }
}

}  // namespace
}  // namespace zephol::test
