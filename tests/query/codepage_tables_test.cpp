// Every table's text in its own code page: real tables of other programs read
// in zephol-tool's CSV and in SQL as an independent reader reads them, UTF-8
// text written through zephol-tool and SQL stored as the code page's bytes
// (checked with iconv, not with Zephol's own reading), a character the code
// page cannot hold refused in every write path with the table unchanged, and
// the override that never touches the header.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/codepage_cases.h"
#include "support/odbc_env.h"
#include "support/test_support.h"
#include "support/tool_run.h"
#include "tools/dbf-sqlite/dbf_vtab.h"

namespace zephol::test {
namespace {

namespace fs = std::filesystem;

const std::string kCorpus = ZEPHOL_CORPUS;

#define SKIP_WITHOUT_CORPUS() \
  if (!fs::is_directory(kCorpus)) GTEST_SKIP() << kCorpus << " is not there"

// Compares a CSV (argv[1], as zephol-tool or the SQL rows give it) with what
// the independent reader read (argv[2]): the field names, and every text and
// memo value of every record it read (trailing blanks and NULs aside).
const char kCompare[] = R"(import csv, json, sys
rows = list(csv.reader(open(sys.argv[1], encoding='utf-8', newline='')))
d = json.load(open(sys.argv[2], encoding='utf-8'))
problems = []
names = [f[0] for f in d['fields']]
if not rows or rows[0] != names: problems.append('names %r, the reader %r' % (rows[:1], names))
if len(rows) - 1 != len(d['records']): problems.append('%d rows, the reader %d' % (len(rows) - 1, len(d['records'])))
for i, (got, want) in enumerate(zip(rows[1:], d['records'])):
    for f, g, w in zip(d['fields'], got, want):
        if f[1] in 'CM' and isinstance(w, str) and g.rstrip(' \0') != w.rstrip(' \0'):
            problems.append('record %d %s: %r, the reader %r' % (i + 1, f[0], g, w))
print('\n'.join(problems[:10]))
sys.exit(1 if problems else 0)
)";

// Copies the files of corpus folder `id` into `dir`; the table's file name.
std::string CopyCorpusTable(const std::string& id, const TempDir& dir) {
  std::string table;
  for (const auto& entry : fs::directory_iterator(kCorpus + "/" + id)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().filename().string();
    fs::copy_file(entry.path(), dir.path(name));
    std::string ext = entry.path().extension().string();
    for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (ext == ".DBF") table = name;
  }
  return table;
}

std::string CsvField(const std::string& text) {
  std::string out = "\"";
  for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// An SQLite connection with the DBF tables of a directory.
class Sql {
 public:
  explicit Sql(const std::string& directory, int codepage = 0) {
    sqlite3_open(":memory:", &db_);
    dbfsql::ModuleOptions options;
    options.directory = directory;
    options.codepage = codepage;
    dbfsql::RegisterModule(db_, options);
    std::string skipped;
    dbfsql::CreateTables(db_, directory, &skipped);
  }
  ~Sql() { sqlite3_close(db_); }
  Sql(const Sql&) = delete;
  Sql& operator=(const Sql&) = delete;

  // "" or the error's text.
  std::string Exec(const std::string& sql) {
    char* err = nullptr;
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
    std::string out = rc == SQLITE_OK ? "" : std::string(err ? err : "error");
    sqlite3_free(err);
    return out;
  }
  // The rows of a query as CSV with the column names first.
  std::string Csv(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return "error: " + Error();
    for (int c = 0; c < sqlite3_column_count(stmt); ++c) out += (c ? "," : "") + CsvField(sqlite3_column_name(stmt, c));
    out += "\r\n";
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
        const unsigned char* t = sqlite3_column_text(stmt, c);
        out += (c ? "," : "") + CsvField(t ? reinterpret_cast<const char*>(t) : "");
      }
      out += "\r\n";
    }
    sqlite3_finalize(stmt);
    return out;
  }
  // The first column of the first row, "" when there is none.
  std::string One(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
      if (const unsigned char* t = sqlite3_column_text(stmt, 0)) out = reinterpret_cast<const char*>(t);
    sqlite3_finalize(stmt);
    return out;
  }
  std::string FirstTable() { return One("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"); }

 private:
  std::string Error() { return sqlite3_errmsg(db_); }
  sqlite3* db_ = nullptr;
};

// The same comparison run on `csv`, written into `dir`: "" when they agree.
std::string DisagreementWithReader(const TempDir& dir, const std::string& id, const std::string& csv) {
  writeFile(dir.path("compare.py"), kCompare);
  writeFile(dir.path("got.csv"), csv);
  std::string out = commandOutput("python3 " + shellQuoted(dir.path("compare.py")) + " " +
                                  shellQuoted(dir.path("got.csv")) + " " +
                                  shellQuoted(kCorpus + "/" + id + "/readers/dbfread.json") + " 2>&1; echo status $?");
  return out == "\nstatus 0\n" ? "" : out;
}

std::string JsonEncoding(const std::string& id) {
  return commandOutput("python3 -c \"import json,sys; print(json.load(open(sys.argv[1]))['encoding'])\" " +
                       shellQuoted(kCorpus + "/" + id + "/readers/dbfread.json"));
}

struct FamilyCase {
  const char* id;        // the corpus folder
  const char* encoding;  // the reader's code page for byte 29
  const char* shown;     // what info says
};

class CorpusCodepage : public ::testing::TestWithParam<FamilyCase> {};

TEST_P(CorpusCodepage, ReadsInCsvAndSqlAsTheIndependentReader) {
  SKIP_WITHOUT_CORPUS();
  const FamilyCase& c = GetParam();
  ASSERT_EQ(JsonEncoding(c.id), std::string(c.encoding) + "\n");
  TempDir dir;
  const std::string table = CopyCorpusTable(c.id, dir);
  ASSERT_FALSE(table.empty());
  ToolRun info = runTool("info " + shellQuoted(table), dir);
  EXPECT_NE(info.out.find(std::string("code page:        ") + c.shown + "\n"), std::string::npos) << info.out;
  ToolRun dump = runTool("dump --csv " + shellQuoted(table), dir);
  ASSERT_EQ(dump.status, 0) << dump.err;
  EXPECT_EQ(DisagreementWithReader(dir, c.id, dump.out), "") << "zephol-tool dump --csv";
  Sql sql(dir.dir());
  const std::string name = sql.FirstTable();
  ASSERT_FALSE(name.empty());
  EXPECT_EQ(DisagreementWithReader(dir, c.id, sql.Csv("SELECT * FROM \"" + name + "\"")), "") << "SQL";
}

INSTANTIATE_TEST_SUITE_P(Families, CorpusCodepage,
                         ::testing::Values(FamilyCase{"001", "cp1251", "Windows-1251"},
                                           FamilyCase{"070", "cp936", "Windows-936"},
                                           FamilyCase{"047", "cp437", "DOS-437"},
                                           FamilyCase{"074", "cp1252", "Windows-1252"}),
                         [](const auto& info) { return std::string(info.param.encoding); });

TEST(CorpusCodepageAll, TheCsvOfEveryTableIsValidUtf8) {
  SKIP_WITHOUT_CORPUS();
  int tables = 0, dumped = 0;
  for (const auto& folder : fs::directory_iterator(kCorpus)) {
    if (!folder.is_directory() || !fs::exists(folder.path() / "readers")) continue;
    TempDir dir;
    const std::string id = folder.path().filename().string();
    const std::string table = CopyCorpusTable(id, dir);
    if (table.empty()) continue;
    ++tables;
    // Damaged tables may end the dump early; what was written must still be UTF-8.
    ToolRun r = runTool("dump --csv --deleted " + shellQuoted(table), dir);
    if (r.status == 0) ++dumped;
    else EXPECT_EQ(r.status, 1) << id << "/" << table << ": " << r.err;
    const std::string check = commandOutput("iconv -f UTF-8 -t UTF-8 " + shellQuoted(dir.path("out.txt")) +
                                            " >/dev/null 2>&1; echo $?");
    EXPECT_EQ(check, "0\n") << id << "/" << table;
  }
  EXPECT_GT(tables, 80);
  EXPECT_GT(dumped, 50);
}

// ---- Writing into tables of each code page ----

// CUST.DBF: header 258 bytes, records of 68; NAME C 20 at 1, CITY C 15 at 21, NOTES a memo.
constexpr long kHeader = 258, kRecord = 68, kName = 1, kCity = 21;

class CodepageWrite : public ::testing::TestWithParam<CodepageCase> {
 protected:
  void SetUp() override {
    copyFixture("CUST.DBF", dir_);
    copyFixture("CUST.DBT", dir_);
    std::string bytes = readFile(dir_.path("CUST.DBF"));
    bytes[29] = static_cast<char>(GetParam().driver);
    writeFile(dir_.path("CUST.DBF"), bytes);
  }
  // The code page's bytes for `text` by iconv, blank-padded to `width`.
  std::string Iconv(const std::string& text, size_t width) {
    std::string out = commandOutput("printf %s " + shellQuoted(text) + " | iconv -f UTF-8 -t " + GetParam().iconv);
    return out + std::string(width > out.size() ? width - out.size() : 0, ' ');
  }
  std::string Stored(long recno, long offset, size_t width) {
    return readFile(dir_.path("CUST.DBF")).substr(static_cast<size_t>(kHeader + (recno - 1) * kRecord + offset), width);
  }
  std::string Files() { return readFile(dir_.path("CUST.DBF")) + readFile(dir_.path("CUST.DBT")); }

  TempDir dir_;
};

TEST_P(CodepageWrite, Utf8TextIsStoredAsTheCodePagesBytesAndReadsBackEqual) {
  const CodepageCase& c = GetParam();
  const std::string text = c.text;
  ToolRun set = runTool("set CUST.DBF 1 CITY=" + shellQuoted(text), dir_);
  ASSERT_EQ(set.status, 0) << set.err;
  EXPECT_EQ(Stored(1, kCity, 15), Iconv(text, 15));
  ToolRun dump = runTool("dump --csv CUST.DBF", dir_);
  EXPECT_NE(dump.out.find("," + text + ","), std::string::npos) << dump.out.substr(0, 300);
  {
    Sql sql(dir_.dir());
    EXPECT_EQ(sql.One("SELECT CITY FROM CUST WHERE rowid = 1"), text);
    EXPECT_EQ(sql.Exec("UPDATE CUST SET NAME = '" + text + "' WHERE rowid = 2"), "");
    EXPECT_EQ(sql.Exec("INSERT INTO CUST (NAME, CITY) VALUES ('" + text + "', '" + text + "')"), "");
  }
  EXPECT_EQ(Stored(2, kName, 20), Iconv(text, 20));
  EXPECT_EQ(Stored(61, kName, 20), Iconv(text, 20));
  EXPECT_EQ(Stored(61, kCity, 15), Iconv(text, 15));
  // A seek through an index on CITY looks for the stored bytes.
  ASSERT_EQ(runTool("index CUST.DBF CITY.NTX CITY", dir_).status, 0);
  ToolRun seek = runTool("seek CUST.DBF CITY.NTX " + shellQuoted(text), dir_);
  EXPECT_EQ(seek.out.substr(0, 8), "found\n1\t") << seek.out << seek.err;
  ToolRun foreign = runTool("seek CUST.DBF CITY.NTX " + shellQuoted(c.foreign), dir_);
  EXPECT_EQ(foreign.status, 2);
  EXPECT_NE(foreign.err.find(std::string("(") + c.foreign_code + ") cannot be stored: this table's code page is " + c.name),
            std::string::npos)
      << foreign.err;
  Sql sql(dir_.dir());
  EXPECT_EQ(sql.Exec("SELECT zephol_index('CUST', 'CITY.NTX')"), "");
  EXPECT_EQ(sql.One("SELECT count(*) FROM CUST WHERE CITY = '" + text + "'"), "2");
  EXPECT_EQ(sql.One("SELECT NAME FROM CUST WHERE rowid = 61"), text);
}

TEST_P(CodepageWrite, ACharacterTheCodePageCannotHoldIsRefusedInEveryWritePath) {
  const CodepageCase& c = GetParam();
  const std::string text = std::string("a") + c.foreign;
  writeFile(dir_.path("memo.txt"), "memo " + text);
  const std::string before = Files();
  const std::string named = std::string("(") + c.foreign_code + ") cannot be stored: this table's code page is " + c.name;
  for (const std::string& args : {"set CUST.DBF 1 CITY=" + shellQuoted(text), "append CUST.DBF NAME=" + shellQuoted(text),
                                 std::string("set CUST.DBF 1 NOTES=@memo.txt")}) {
    ToolRun r = runTool(args, dir_);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_NE(r.err.find(named), std::string::npos) << args << ": " << r.err;
    EXPECT_NE(r.err.find(c.foreign), std::string::npos) << r.err;
  }
  Sql sql(dir_.dir());
  for (const std::string& statement : {"UPDATE CUST SET CITY = '" + text + "' WHERE rowid = 1",
                                      "UPDATE CUST SET NOTES = '" + text + "' WHERE rowid = 1",
                                      "INSERT INTO CUST (NAME) VALUES ('" + text + "')"})
    EXPECT_NE(sql.Exec(statement).find(named), std::string::npos) << statement;
  EXPECT_TRUE(Files() == before) << "the table changed";
}

INSTANTIATE_TEST_SUITE_P(CodePages, CodepageWrite, ::testing::ValuesIn(kCodepageCases),
                         [](const auto& info) { return std::to_string(info.param.codepage); });

// The width counts what the field stores: eleven é fill eleven of CITY's 15
// bytes in Windows-1252; nine Chinese characters take 18 in Windows-936.
TEST(CodepageWidth, CountsTheTablesCharacters) {
  TempDir dir;
  copyFixture("CUST.DBF", dir);
  copyFixture("CUST.DBT", dir);
  std::string e11;
  for (int i = 0; i < 11; ++i) e11 += "\xC3\xA9";
  ToolRun ok = runTool("append CUST.DBF CITY=" + e11, dir);
  EXPECT_EQ(ok.status, 0) << ok.err;
  std::string bytes = readFile(dir.path("CUST.DBF"));
  bytes[29] = 0x7A;
  writeFile(dir.path("CUST.DBF"), bytes);
  std::string nine;
  for (int i = 0; i < 9; ++i) nine += "\xE5\x8C\x97";
  ToolRun wide = runTool("append CUST.DBF CITY=" + nine, dir);
  EXPECT_EQ(wide.status, 2);
  EXPECT_NE(wide.err.find("takes 18 bytes in Windows-936, more than the field's 15"), std::string::npos) << wide.err;
  // SQL counts them alike.
  Sql sql(dir.dir());
  const std::string refused = sql.Exec("UPDATE CUST SET CITY = '" + nine + "' WHERE rowid = 1");
  EXPECT_NE(refused.find("field CITY: '" + nine + "' takes 18 bytes in Windows-936, more than the field's 15"),
            std::string::npos)
      << refused;
}

// A refusal names the field as the header spells it, in UTF-8: CUST's CITY
// renamed ГОРОД in a Windows-1251 header.
TEST(CodepageFieldName, ARefusalNamesTheFieldInUtf8) {
  TempDir dir;
  copyFixture("CUST.DBF", dir);
  copyFixture("CUST.DBT", dir);
  std::string bytes = readFile(dir.path("CUST.DBF"));
  bytes[29] = static_cast<char>(0xC9);
  bytes.replace(64, 11, std::string("\xC3\xCE\xD0\xCE\xC4\0\0\0\0\0\0", 11));  // the second field's name
  writeFile(dir.path("CUST.DBF"), bytes);
  const std::string city = "\xD0\x93\xD0\x9E\xD0\xA0\xD0\x9E\xD0\x94";  // ГОРОД
  const std::string sixteen(16, 'x');
  ToolRun r = runTool("set CUST.DBF 1 " + city + "=" + sixteen, dir);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "zephol-tool: field " + city + ": '" + sixteen + "' is longer than 15 characters\n");
  Sql sql(dir.dir());
  EXPECT_NE(sql.Exec("UPDATE CUST SET " + city + " = '" + sixteen + "' WHERE rowid = 1").find("field " + city + ": '"),
            std::string::npos);
  EXPECT_EQ(readFile(dir.path("CUST.DBF")), bytes);
}

// A picture memo is binary data: its bytes come out as they are stored (CSV:
// hex; SQL: a BLOB), never read through the table's code page.
TEST(CodepageMemo, BinaryMemosAreNeverConverted) {
  TempDir dir;
  for (const char* name : {"FOXCUST.DBF", "FOXCUST.FPT", "FOXCUST.CDX"}) copyFixture(name, dir);
  std::string table = readFile(dir.path("FOXCUST.DBF"));
  table[29] = static_cast<char>(0xC9);
  writeFile(dir.path("FOXCUST.DBF"), table);
  // Record 1's NOTES (at 58, ten digits) names its first 64-byte block: type
  // 0 (picture), then the length, then the bytes.
  const long block = std::stol(table.substr(kHeader + 58, 10));
  std::string memo = readFile(dir.path("FOXCUST.FPT"));
  const size_t at = static_cast<size_t>(block) * 64;
  memo.replace(at, 4, std::string("\0\0\0\0", 4));
  memo.replace(at + 8, 4, "\x89\x50\xC0\xFF");
  writeFile(dir.path("FOXCUST.FPT"), memo);
  ToolRun dump = runTool("dump --csv FOXCUST.DBF", dir);
  ASSERT_EQ(dump.status, 0) << dump.err;
  EXPECT_NE(dump.out.find(",\\x8950c0ff"), std::string::npos) << dump.out.substr(0, 400);
  Sql sql(dir.dir());
  EXPECT_EQ(sql.One("SELECT typeof(NOTES) || ' ' || hex(substr(NOTES, 1, 4)) FROM FOXCUST WHERE rowid = 1"),
            "blob 8950C0FF");
  EXPECT_EQ(sql.One("SELECT typeof(NOTES) FROM FOXCUST WHERE rowid = 2"), "text");
}

// A table whose header names no code page but holds DOS text: the override
// reads and writes it, and the header keeps its 0.
TEST(CodepageOverride, TheOptionAndTheDataSourceKeyNeverTouchTheHeader) {
  TempDir dir;
  copyFixture("CUST.DBF", dir);
  copyFixture("CUST.DBT", dir);
  const std::string moscow = "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0";
  ToolRun set = runTool("--codepage 866 set CUST.DBF 1 CITY=" + moscow, dir);
  ASSERT_EQ(set.status, 0) << set.err;
  std::string bytes = readFile(dir.path("CUST.DBF"));
  EXPECT_EQ(bytes[29], 0);
  EXPECT_EQ(bytes.substr(kHeader + kCity, 6), "\x8C\xAE\xE1\xAA\xA2\xA0");
  EXPECT_NE(runTool("dump --csv --codepage cp866 CUST.DBF", dir).out.find("," + moscow + ","), std::string::npos);
  EXPECT_EQ(runTool("dump --csv CUST.DBF", dir).out.find(moscow), std::string::npos);  // read as Windows-1252
  EXPECT_EQ(Sql(dir.dir(), 866).One("SELECT CITY FROM CUST WHERE rowid = 1"), moscow);
  ToolRun bad = runTool("--codepage 12 dump CUST.DBF", dir);
  EXPECT_EQ(bad.status, 2);
  // The sqlite3 shell loading the extension, told by the environment.
  std::string preload = ZEPHOL_CLIENT_PRELOAD;
  std::string env = preload.empty() ? "" : "LD_PRELOAD='" + preload + "' ASAN_OPTIONS=detect_leaks=0 ";
  std::string shell = "cd " + shellQuoted(dir.dir()) + " && " + env + "ZEPHOL_CODEPAGE=%s " ZEPHOL_SQLITE3 +
                      " :memory: " + shellQuoted(std::string(".load ") + DbfExtensionPath()) +
                      " 'SELECT CITY FROM CUST WHERE rowid = 1' 2>&1";
  auto with = [&](const std::string& codepage) {
    std::string command = shell;
    command.replace(command.find("%s"), 2, codepage);
    return commandOutput(command);
  };
  EXPECT_EQ(with("866"), moscow + "\n");
  EXPECT_NE(with("utf-9").find("the code page utf-9 is not one a table can declare"), std::string::npos);
  EXPECT_EQ(readFile(dir.path("CUST.DBF"))[29], 0);
}

}  // namespace
}  // namespace zephol::test
