// Tables zephol-tool creates in each dialect, with every type that dialect
// takes and 300 records appended through the engine, read by two other
// readers (Debian's python3-dbfread and GDAL's ogr2ogr): every value as this
// test's own table of values says those readers give it. A dialect's
// refused types are refused by create, and nothing is written.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/dbf_create.h"
#include "engine/core/field_encode.h"
#include "engine/core/table.h"
#include "support/test_support.h"
#include "support/tool_run.h"

namespace zephol::engine {
namespace {

using test::HookRecorder;
using test::shellQuoted;
using test::TempDir;

constexpr int kRecords = 300;

// The Python interpreter Debian's python3-dbfread belongs to.
constexpr char kPython[] = "/usr/bin/python3";

std::string format(const char* fmt, long a, long b = 0, long c = 0) {
  char text[64];
  std::snprintf(text, sizeof text, fmt, a, b, c);
  return text;
}

// Python's repr of a float: the shortest text that reads back, with ".0"
// on a whole number.
std::string python_float(double v) {
  char text[32];
  auto r = std::to_chars(text, text + sizeof text, v);
  std::string s(text, r.ptr);
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

// One field of the test tables: its operand for create, and for record i
// the value given to the engine (".NULL." for NULL), what the Python reader
// gives, and what GDAL gives (null: not compared, as for memos and binary
// types, which GDAL shows as raw bytes).
struct Column {
  const char* operand;
  std::function<std::string(int)> value;
  std::function<std::string(int)> dbfread;
  std::function<const char*(int, std::string*)> gdal;
};

std::string name_of(int i) { return "n" + std::to_string(i); }
int day(int i) { return i % 28 + 1; }
int month(int i) { return i / 28 % 12 + 1; }
int year(int i) { return 2000 + i / 336; }
std::string cents(int i) {
  long c = i * 137L - 20000;
  return (c < 0 ? "-" : "") + std::to_string(std::labs(c) / 100) + "." + format("%02ld", std::labs(c) % 100);
}
std::string memo_of(int i) {
  std::string s;
  for (int k = 0; k < i % 4; ++k) s += "memo " + std::to_string(i) + ";";
  return s;
}
std::string currency(int i) {
  long frac = (i * 7L % 10000) | 1;
  return std::string(i % 2 ? "-" : "") + std::to_string(i) + "." + format("%04ld", frac);
}
bool null_name(int i) { return i % 10 == 9; }

const char* same(const std::string& s, std::string* out) {
  *out = s;
  return out->c_str();
}

Column name_column(bool nullable) {
  return {nullable ? "NAME:C:12:null" : "NAME:C:12",
          [nullable](int i) { return nullable && null_name(i) ? std::string(".NULL.") : name_of(i); },
          [nullable](int i) { return nullable && null_name(i) ? std::string() : name_of(i); },
          [nullable](int i, std::string* o) { return same(nullable && null_name(i) ? "" : name_of(i), o); }};
}
const Column kAmount{"AMT:N:10:2", cents, [](int i) { return python_float(std::stod(cents(i))); },
                     [](int i, std::string* o) { return same(cents(i), o); }};
const Column kRate{"RATE:F:8:3", [](int i) { return format("%ld.%03ld", i * 7 / 1000, i * 7 % 1000); },
                   [](int i) { return python_float(i * 7 / 1000.0); },
                   [](int i, std::string* o) { return same(format("%ld.%03ld", i * 7 / 1000, i * 7 % 1000), o); }};
const Column kDate{"D:D", [](int i) { return format("%04ld%02ld%02ld", year(i), month(i), day(i)); },
                   [](int i) { return format("%04ld-%02ld-%02ld", year(i), month(i), day(i)); },
                   [](int i, std::string* o) { return same(format("%04ld/%02ld/%02ld", year(i), month(i), day(i)), o); }};
const Column kLogical{"OK:L", [](int i) { return std::string(i % 3 ? "T" : "F"); },
                      [](int i) { return std::string(i % 3 ? "T" : "F"); },
                      [](int i, std::string* o) { return same(i % 3 ? "T" : "F", o); }};
const Column kMemo{"NOTE:M", memo_of, [](int i) { return memo_of(i).empty() ? std::string("None") : memo_of(i); },
                   nullptr};
// A memo in a DBT of counted blocks: that reader takes the 8 bytes after
// the text too (their length counts the block's header), as it does from
// the corpus's dBASE IV tables; new blocks are whole, so those are zeros.
const Column kCountedMemo{"NOTE:M", memo_of,
                          [](int i) { return memo_of(i).empty() ? std::string("None") : memo_of(i) + std::string(8, '\0'); },
                          nullptr};
const Column kInteger{"CNT:I", [](int i) { return std::to_string(i * 1000L - 150000); },
                      [](int i) { return std::to_string(i * 1000L - 150000); }, nullptr};
const Column kAutoinc{"ID:I:autoinc", [](int) { return std::string(); }, [](int i) { return std::to_string(i + 1); },
                      nullptr};
const Column kDouble{"DBL:B:8:2", [](int i) { return python_float(i + 0.25); },
                     [](int i) { return python_float(i + 0.25); }, nullptr};
const Column kCurrency{"PRICE:Y", currency, currency, nullptr};
const Column kDateTime{
    "AT:T",
    [](int i) {
      return format("%04ld-%02ld-%02ld", year(i), month(i), day(i)) +
             format("T%02ld:%02ld:%02ld", i % 24, i % 60, i * 7 % 60) + format(".%03ld", i * 13 % 1000);
    },
    [](int i) {
      std::string s = format("%04ld-%02ld-%02ld", year(i), month(i), day(i)) +
                      format("T%02ld:%02ld:%02ld", i % 24, i % 60, i * 7 % 60);
      return i * 13 % 1000 ? s + format(".%03ld000", i * 13 % 1000) : s;
    },
    nullptr};
// A varchar: the Python reader gives its bytes as stored, the length byte
// of a short value included.
const Column kVarchar{"VC:V:10", [](int i) { return "v" + std::to_string(i); },
                      [](int i) {
                        std::string v = "v" + std::to_string(i);
                        return v + std::string(9 - v.size(), ' ') + static_cast<char>(v.size());
                      },
                      nullptr};
// _NullFlags, added by create: NAME's null bit (0), VC's length bit (1).
const Column kNullFlags{"", nullptr, [](int i) { return std::string(null_name(i) ? "03" : "02"); }, nullptr};

struct DialectCase {
  const char* name;
  const char* dialect;
  std::vector<Column> columns;
  bool readers;  // the other readers read this dialect
};

const std::vector<DialectCase> kDialects = {
    {"Dbase3", "dbase3", {name_column(false), kAmount, kDate, kLogical, kMemo}, true},
    {"Dbase4", "dbase4", {name_column(false), kAmount, kRate, kDate, kLogical, kCountedMemo}, true},
    {"Foxpro2", "foxpro2", {name_column(false), kAmount, kRate, kDate, kLogical, kMemo}, true},
    {"VisualFoxpro",
     "vfp",
     {kAutoinc, name_column(true), kAmount, kRate, kDate, kLogical, kMemo, kInteger, kDouble, kCurrency, kDateTime,
      kVarchar, kNullFlags},
     true},
    {"Dbase7", "dbase7", {name_column(false), kAmount, kRate, kDate, kLogical, kCountedMemo, kInteger}, false},
};

bool dbfread_present() {
  return std::system((std::string(kPython) + " -c 'import dbfread' >/dev/null 2>&1").c_str()) == 0;
}
bool gdal_present() { return std::system("ogr2ogr --version >/dev/null 2>&1") == 0; }

// Every record as the Python reader reads it, values joined by '|'.
std::string dbfread_lines(const std::string& path) {
  const std::string script =
      "import sys, datetime, dbfread\n"
      "def f(v):\n"
      "  if v is None: return 'None'\n"
      "  if isinstance(v, bool): return 'T' if v else 'F'\n"
      "  if isinstance(v, (datetime.date, datetime.datetime)): return v.isoformat()\n"
      "  if isinstance(v, bytes): return v.hex()\n"
      "  if isinstance(v, float): return repr(v)\n"
      "  return str(v)\n"
      "for r in dbfread.DBF(sys.argv[1], load=True).records: print('|'.join(f(v) for v in r.values()))\n";
  TempDir scratch;
  test::writeFile(scratch.path("read.py"), script);
  return test::commandOutput(std::string(kPython) + " " + shellQuoted(scratch.path("read.py")) + " " +
                             shellQuoted(path) + " 2>&1");
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> split_csv(const std::string& line) {
  std::vector<std::string> cols;
  std::string cur;
  bool quoted = false;
  for (char c : line) {
    if (c == '"') quoted = !quoted;
    else if (c == ',' && !quoted) cols.push_back(cur), cur.clear();
    else cur += c;
  }
  cols.push_back(cur);
  return cols;
}

// Appends the test's records through the engine, as a program using it does.
void append_records(const std::string& path, const DialectCase& c) {
  HookRecorder hooks;
  DBCCODE code;
  const bool fpt = test::fileExists(path.substr(0, path.size() - 3) + "FPT");
  dbDinit_config(&code, fpt ? Config::foxpro : Config::clipper);
  code.auto_open = 0;
  DBDDATA* data = dbDopen(&code, path.c_str(), ::open(path.c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_NE(data, nullptr) << (hooks.count() ? hooks.last().text : "");
  ASSERT_EQ(data->read_only, nullptr) << data->read_only;
  for (int i = 0; i < kRecords; ++i) {
    dbDblank_record(data);
    for (size_t k = 0; k < c.columns.size(); ++k) {
      const Column& col = c.columns[k];
      if (!col.value) continue;
      DBFFIELD* f = &data->fields[k];
      const std::string v = col.value(i);
      if (v.empty() && f->type != 'M') continue;
      if (v == ".NULL.") {
        ASSERT_TRUE(dbFassign_null(f));
      } else if (f->type == 'M') {
        ASSERT_EQ(dbMassign(f->memo, v.data(), static_cast<unsigned>(v.size())), 0);
      } else if (std::string("IB+OYT@").find(static_cast<char>(f->type)) != std::string::npos) {
        std::string bytes, message;
        ASSERT_TRUE(dbFencode(f->type, data->format.dialect, f->length, v, &bytes, &message)) << message;
        dbFassign_bytes(f, bytes);
      } else if (f->type == 'N' || f->type == 'F') {
        dbFassign_bytes(f, std::string(f->length - v.size(), ' ') + v);
      } else {
        dbFassign_bytes(f, v);
      }
    }
    long recno = 0;
    ASSERT_EQ(dbDappend(data, &recno), 0) << (hooks.count() ? hooks.last().text : "");
    ASSERT_EQ(recno, i + 1);
  }
  EXPECT_EQ(dbDclose(data), 0);
  EXPECT_EQ(hooks.count(), 0u) << hooks.last().text;
}

// What neither reader reads is compared byte for byte: each record's text
// fields as given, its integers big-endian with the sign bit flipped, after
// the 48-byte descriptors and the end mark.
void expect_dbase7_bytes(const std::string& path, const DialectCase& c) {
  const std::string file = test::readFile(path);
  ASSERT_GE(file.size(), 12u);
  const size_t header = static_cast<uint8_t>(file[8]) | static_cast<uint8_t>(file[9]) << 8;
  const size_t length = static_cast<uint8_t>(file[10]) | static_cast<uint8_t>(file[11]) << 8;
  EXPECT_EQ(file[0], '\x8C') << "dBASE 7 with a DBT";
  EXPECT_EQ(header, 68 + 48 * c.columns.size() + 1);
  ASSERT_EQ(file.size(), header + length * kRecords + 1);
  for (int i = 0; i < kRecords; ++i) {
    const std::string record = file.substr(header + length * static_cast<size_t>(i), length);
    size_t at = 1;
    for (const Column& col : c.columns) {
      const std::string operand = col.operand;
      const char type = operand[operand.find(':') + 1];
      const int width = type == 'C' ? 12 : type == 'N' ? 10 : type == 'F' ? 8 : type == 'D' ? 8 : type == 'L' ? 1 : type == 'M' ? 10 : 4;
      const std::string got = record.substr(at, static_cast<size_t>(width));
      const std::string v = col.value(i);
      if (type == 'C' || type == 'D' || type == 'L') {
        EXPECT_EQ(got, v + std::string(static_cast<size_t>(width) - v.size(), ' ')) << "record " << i + 1 << " " << operand;
      } else if (type == 'N' || type == 'F') {
        EXPECT_EQ(got, std::string(static_cast<size_t>(width) - v.size(), ' ') + v) << "record " << i + 1 << " " << operand;
      } else if (type == 'I') {
        const uint32_t flipped = static_cast<uint32_t>(std::stol(v)) ^ 0x80000000u;
        const std::string want{static_cast<char>(flipped >> 24), static_cast<char>(flipped >> 16),
                               static_cast<char>(flipped >> 8), static_cast<char>(flipped)};
        EXPECT_EQ(got, want) << "record " << i + 1 << " " << operand;
      }
      at += static_cast<size_t>(width);
    }
  }
}

class CreatedTables : public ::testing::TestWithParam<DialectCase> {
 protected:
  void SetUp() override {
    if (test::toolPath().empty()) GTEST_SKIP() << "ZEPHOL_TOOL is not set";
  }
  TempDir dir_;
};

TEST_P(CreatedTables, ReadByTheOtherReadersAsTheTableOfValuesSays) {
  const DialectCase& c = GetParam();
  std::string args = "create T.DBF --dialect " + std::string(c.dialect);
  for (const Column& col : c.columns)
    if (*col.operand) args += std::string(" ") + col.operand;
  test::ToolRun created = test::runTool(args, dir_);
  ASSERT_EQ(created.status, 0) << created.err;
  append_records(dir_.path("T.DBF"), c);
  if (!c.readers) {
    expect_dbase7_bytes(dir_.path("T.DBF"), c);
    GTEST_SKIP() << "neither python3-dbfread nor GDAL reads " << c.dialect << " tables: their bytes were compared";
  }

  if (!dbfread_present()) {
    std::printf("python3-dbfread is missing: its reading is not compared\n");
  } else {
    const std::vector<std::string> lines = lines_of(dbfread_lines(dir_.path("T.DBF")));
    ASSERT_EQ(lines.size(), static_cast<size_t>(kRecords)) << (lines.empty() ? "" : lines[0]);
    for (int i = 0; i < kRecords; ++i) {
      std::string want;
      for (size_t k = 0; k < c.columns.size(); ++k) want += (k ? "|" : "") + c.columns[k].dbfread(i);
      EXPECT_EQ(lines[i], want) << "record " << i + 1;
    }
  }
  if (!gdal_present()) {
    std::printf("GDAL (ogr2ogr) is missing: its reading is not compared\n");
    return;
  }
  // Only the columns GDAL reads as values (its raw bytes of the binary
  // types would not even keep to their CSV lines).
  std::string select;
  std::vector<const Column*> read;
  for (const Column& col : c.columns) {
    if (!col.gdal) continue;
    const std::string operand = col.operand;
    select += (select.empty() ? "" : ",") + operand.substr(0, operand.find(':'));
    read.push_back(&col);
  }
  const std::vector<std::string> rows = lines_of(test::commandOutput(
      "ogr2ogr -f CSV -select " + select + " /vsistdout/ " + shellQuoted(dir_.path("T.DBF")) + " 2>/dev/null"));
  ASSERT_EQ(rows.size(), static_cast<size_t>(kRecords) + 1);
  EXPECT_EQ(rows[0], select);
  for (int i = 0; i < kRecords; ++i) {
    const std::vector<std::string> cols = split_csv(rows[static_cast<size_t>(i) + 1]);
    ASSERT_EQ(cols.size(), read.size()) << rows[i + 1];
    for (size_t k = 0; k < read.size(); ++k) {
      std::string want;
      read[k]->gdal(i, &want);
      EXPECT_EQ(cols[k], want) << "record " << i + 1 << " " << read[k]->operand;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Dialects, CreatedTables, ::testing::ValuesIn(kDialects),
                         [](const auto& info) { return std::string(info.param.name); });

struct Refusal {
  const char* dialect;
  const char* field;
  const char* message;
};

const Refusal kRefusals[] = {
    {"dbase3", "X:I", "field X: dBASE III tables have no fields of type I (they take CNDLM)"},
    {"dbase4", "X:I", "field X: dBASE IV tables have no fields of type I (they take CNFDLM)"},
    {"foxpro2", "X:Y", "field X: FoxPro 2 tables have no fields of type Y (they take CNFDLM)"},
    {"vfp", "X:O", "field X: Visual FoxPro tables have no fields of type O (they take CNFDLMIBYTVQ)"},
    {"dbase7", "X:T", "field X: dBASE 7 tables have no fields of type T (they take CNFDLMI+O@)"},
    {"foxpro2", "X:C:10:null", "field X: only Visual FoxPro fields are nullable"},
    {"vfp", "X:C:10:autoinc", "field X: only an I field is an autoincrement field"},
    {"vfp", "X:T:4", "field X: a T field is 8 bytes wide"},
    {"dbase3", "X:C:255", "field X: the width is 1 to 254"},
    {"dbase3", "X:N:5:4", "field X: decimals are 0 to 15 and leave room for the point and a digit"},
};

TEST(CreateRefusals, ATypeTheDialectDoesNotTakeIsRefusedAndNothingWritten) {
  if (test::toolPath().empty()) GTEST_SKIP() << "ZEPHOL_TOOL is not set";
  TempDir dir;
  for (const Refusal& r : kRefusals) {
    test::ToolRun run = test::runTool(std::string("create T.DBF --dialect ") + r.dialect + " A:C:5 " + r.field, dir);
    EXPECT_EQ(run.status, 2) << r.field;
    EXPECT_EQ(run.err, std::string("zephol-tool: T.DBF: ") + r.message + "\n");
    EXPECT_FALSE(test::fileExists(dir.path("T.DBF"))) << r.field;
  }
  ASSERT_EQ(test::runTool("create T.DBF A:C:5", dir).status, 0);
  test::ToolRun again = test::runTool("create T.DBF B:C:5", dir);
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("exists; nothing was written"), std::string::npos) << again.err;
}

}  // namespace
}  // namespace zephol::engine
