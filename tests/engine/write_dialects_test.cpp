// Writing the tables of other dialects through zephol-tool, on copies of
// corpus tables (made in a temporary folder at test time): every value set
// reads back as given, every field left alone reads as before and as the
// Python reader read it from the original (readers/dbfread.json), their
// CDX files stay sound, an append fills the autoincrement field from the
// header and raises it there.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/bytes.h"
#include "support/json_lite.h"
#include "support/test_support.h"
#include "support/tool_run.h"

namespace zephol::test {
namespace {

const std::string kCorpus = ZEPHOL_CORPUS;

using Rows = std::vector<std::vector<std::string>>;

// The lines of a dump, split at tabs.
Rows rowsOf(const std::string& dump) {
  Rows rows;
  std::istringstream in(dump);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> cols;
    size_t start = 0;
    for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
      cols.push_back(line.substr(start, tab - start));
    cols.push_back(line.substr(start));
    rows.push_back(cols);
  }
  return rows;
}

std::string rtrim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

// Copies the files of corpus folder `id` (not its readers) into `dir`.
bool copyCorpus(const std::string& id, const TempDir& dir) {
  DIR* d = ::opendir((kCorpus + "/" + id).c_str());
  if (!d) return false;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == ".." || name == "readers") continue;
    writeFile(dir.path(name), readFile(kCorpus + "/" + id + "/" + name));
  }
  ::closedir(d);
  return true;
}

struct Setting {
  const char* field;
  const char* value;   // as given to set (@memo.txt: the memo below)
  const char* shown;   // what dump then shows
};

struct EditCase {
  const char* name;
  const char* id;
  const char* table;
  const char* index;  // a CDX to check afterwards, or null
  long recno;
  std::vector<Setting> settings;
};

const std::string kMemo(70000, 'm');

const std::vector<EditCase> kEdits = {
    {"IntegersDateTimesAndAMemoWithTheirCdx", "014", "calls.dbf", "calls.CDX", 3,
     {{"CALL_ID", "5000", "5000"},
      {"CONTACT_ID", "-7", "-7"},
      {"CALL_DATE", "2026-12-24T10:11:12.5", "2026-12-24T10:11:12.500"},
      {"CALL_TIME", "", ""},
      {"NOTES", "@memo.txt", "70000"}}},
    {"CurrencyExactWithItsCdx", "063", "expense details.dbf", "expense details.CDX", 2,
     {{"EXPENSEITE", "-922337203685477.5808", "-922337203685477.5808"},
      {"EXPENSECAT", "99", "99"},
      {"EXPENSEDAT", "2000-02-29T23:59:59.999", "2000-02-29T23:59:59.999"}}},
    {"NullableFieldsAndTheirBits", "087", "testfile.dbf", nullptr, 2,
     {{"FORMS", ".NULL.", "NULL"}, {"D_START", ".NULL.", "NULL"}, {"D_FLAG", "xyz", "xyz"},
      {"INFO", "@memo.txt", "70000"}}},
    {"NullableCurrencyAndIntegers", "006", "dbase_31.dbf", nullptr, 5,
     {{"UNITPRICE", "0.0001", "0.0001"}, {"SUPPLIERID", ".NULL.", "NULL"}, {"UNITSINSTO", "2147483647", "2147483647"}}},
    {"VarcharLengthBytes", "083", "56-testdata.dbf", nullptr, 1,
     {{"KMMC", "abc", "abc"}, {"ZKZH", "0123456789", "0123456789"}, {"KSXM", "", ""}}},
    {"CurrencyOnly", "029", "foxpro_currency_01.dbf", nullptr, 1, {{"currencyp", "123456789.1234", "123456789.1234"}}},
    // dBASE IV: a memo too long for its blocks moves to the end of the DBT,
    // a short one stays in its blocks; both in the counted form.
    {"DbaseIvMemosInCountedBlocks", "009", "dbase_8b.dbf", nullptr, 2,
     {{"MEMO", "@memo.txt", "70000"}, {"CHARACTER", "Changed", "Changed"}, {"NUMERICAL", "-12.50", "              -12.50"}}},
    {"DbaseIvShortMemoInPlace", "009", "dbase_8b.dbf", nullptr, 3, {{"MEMO", "@short.txt", "5"}}},
};

class WriteDialects : public ::testing::TestWithParam<EditCase> {
 protected:
  void SetUp() override {
    if (toolPath().empty()) GTEST_SKIP() << "ZEPHOL_TOOL is not set";
    if (!copyCorpus(GetParam().id, dir_)) GTEST_SKIP() << "no corpus at " << kCorpus;
  }
  ToolRun run(const std::string& args) { return runTool(args, dir_); }
  TempDir dir_;
};

TEST_P(WriteDialects, ValuesSetReadBackAndTheRestAsTheOtherReadersReadThem) {
  const EditCase& c = GetParam();
  JsonValue read;
  ASSERT_TRUE(loadJson(kCorpus + "/" + c.id + "/readers/dbfread.json", &read));
  const JsonValue* fields = read.member("fields");
  const JsonValue* records = read.member("records");
  ASSERT_TRUE(fields && records);
  writeFile(dir_.path("memo.txt"), kMemo);
  writeFile(dir_.path("short.txt"), "short");
  const std::string table = shellQuoted(c.table);
  ToolRun before = run("dump " + table);
  ASSERT_EQ(before.status, 0) << before.err;
  std::string args = "set " + table + " " + std::to_string(c.recno);
  for (const Setting& s : c.settings) args += " " + shellQuoted(std::string(s.field) + "=" + s.value);
  ToolRun set = run(args);
  ASSERT_EQ(set.status, 0) << set.err;
  ToolRun after = run("dump " + table);
  ASSERT_EQ(after.status, 0) << after.err;
  const Rows old_rows = rowsOf(before.out), rows = rowsOf(after.out);
  ASSERT_EQ(rows.size(), old_rows.size());
  ASSERT_EQ(rows.size(), records->items.size()) << "a table without deleted records";

  std::vector<bool> edited(fields->items.size(), false);
  for (const Setting& s : c.settings) {
    size_t k = 0;
    while (k < fields->items.size() && fields->items[k].items[0].text != s.field) ++k;
    ASSERT_LT(k, fields->items.size()) << s.field;
    edited[k] = true;
    EXPECT_EQ(rtrim(rows[c.recno - 1][k + 2]), s.shown) << s.field;
  }
  for (size_t r = 0; r < rows.size(); ++r) {
    ASSERT_EQ(rows[r].size(), fields->items.size() + 2) << "record " << r + 1;
    for (size_t k = 0; k < fields->items.size(); ++k) {
      const std::string& name = fields->items[k].items[0].text;
      const std::string& type = fields->items[k].items[1].text;
      if (static_cast<long>(r) + 1 == c.recno && (edited[k] || type == "0")) continue;
      EXPECT_EQ(rows[r][k + 2], old_rows[r][k + 2]) << "record " << r + 1 << " " << name;
      // The Python reader's values of the types it gives plainly.
      const JsonValue& v = records->items[r].items[k];
      const std::string shown = rtrim(rows[r][k + 2]);
      std::string theirs = "(not compared)", ours = theirs;
      if (v.kind == JsonValue::number && (type == "I" || type == "N")) {
        theirs = v.text;
        ours = shown.substr(std::min(shown.size(), shown.find_first_not_of(' ')));
      } else if (v.kind == JsonValue::string && type == "C") {
        // That reader does not read _NullFlags: a null field is blank to it.
        theirs = rtrim(v.text);
        ours = shown == "NULL" ? "" : shown;
      } else if (v.kind == JsonValue::object && type == "Y" && v.member("__num__")) {
        theirs = v.member("__num__")->text;
        ours = shown;
      }
      EXPECT_EQ(ours, theirs) << "record " << r + 1 << " " << name;
    }
  }
  if (c.index) {
    ToolRun check = run("check " + table + " " + shellQuoted(c.index));
    EXPECT_EQ(check.status, 0) << check.out << check.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, WriteDialects, ::testing::ValuesIn(kEdits),
                         [](const auto& info) { return std::string(info.param.name); });

class WriteDialectsAppend : public ::testing::Test {
 protected:
  void SetUp() override {
    if (toolPath().empty()) GTEST_SKIP() << "ZEPHOL_TOOL is not set";
    if (!copyCorpus("006", dir_)) GTEST_SKIP() << "no corpus at " << kCorpus;
  }
  ToolRun run(const std::string& args) { return runTool(args, dir_); }
  TempDir dir_;
};

// The table's autoincrement PRODUCTID (next value 78, step 1, in its
// descriptor) numbers the appended records; a value given for it is refused.
TEST_F(WriteDialectsAppend, TheAutoincrementFieldIsFilledByTheTable) {
  ToolRun r = run("append dbase_31.dbf PRODUCTID=5");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("an autoincrement field is filled by the table"), std::string::npos) << r.err;
  for (int i = 0; i < 2; ++i) {
    r = run("append dbase_31.dbf PRODUCTNAM=New UNITPRICE=1.2345 SUPPLIERID=.NULL. DISCONTINU=T");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::to_string(78 + i) + "\n");
  }
  r = run("dump dbase_31.dbf");
  Rows rows = rowsOf(r.out);
  ASSERT_EQ(rows.size(), 79u);
  const std::vector<std::string> want = {"79", "", "79", "New", "NULL", "0", "", "1.2345", "0", "0", "0", "T"};
  for (size_t k = 0; k < want.size(); ++k) EXPECT_EQ(rtrim(rows[78][k]), want[k]) << "column " << k;
  const std::string file = readFile(dir_.path("dbase_31.dbf"));
  EXPECT_EQ(engine::dbBget32le(file.data() + 32 + 19), 80u) << "the next value in PRODUCTID's descriptor";
  EXPECT_EQ(engine::dbBget32le(file.data() + 4), 79u);
  r = run("set dbase_31.dbf 1 PRODUCTID=3");
  EXPECT_EQ(r.status, 2);
}

// A pack of a dBASE IV table writes its memos again in counted blocks of
// the old DBT's block size: the records kept read as before.
TEST(WriteDialectsPack, ADbaseIvTableKeepsItsCountedMemos) {
  if (toolPath().empty()) GTEST_SKIP() << "ZEPHOL_TOOL is not set";
  TempDir dir;
  if (!copyCorpus("009", dir)) GTEST_SKIP() << "no corpus at " << kCorpus;
  const std::string old_dbt = readFile(dir.path("dbase_8b.dbt"));
  ToolRun before = runTool("dump dbase_8b.dbf", dir);
  ASSERT_EQ(before.status, 0) << before.err;
  ASSERT_EQ(runTool("delete dbase_8b.dbf 1", dir).status, 0);
  ToolRun pack = runTool("pack dbase_8b.dbf", dir);
  ASSERT_EQ(pack.status, 0) << pack.err;
  ToolRun after = runTool("dump dbase_8b.dbf", dir);
  ASSERT_EQ(after.status, 0) << after.err;
  Rows old_rows = rowsOf(before.out), rows = rowsOf(after.out);
  ASSERT_EQ(rows.size() + 1, old_rows.size());
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t k = 1; k < rows[r].size(); ++k) EXPECT_EQ(rows[r][k], old_rows[r + 1][k]) << "record " << r + 1;
  const std::string dbt = readFile(dir.path("dbase_8b.dbt"));
  const unsigned block_size = engine::dbBget16le(old_dbt.data() + 20);
  EXPECT_EQ(engine::dbBget16le(dbt.data() + 20), block_size);
  ASSERT_GT(dbt.size(), block_size + 4);
  EXPECT_EQ(dbt.substr(block_size, 4), std::string("\xFF\xFF\x08\x00", 4)) << "the first memo in a counted block";
}

}  // namespace
}  // namespace zephol::test
