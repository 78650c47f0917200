// Field values of every type, decoded from bytes built here: the Visual
// FoxPro and dBASE 7 binary forms, _NullFlags nulls and short V/Q values,
// and the writable state such tables open in.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/field_value.h"
#include "engine/core/table.h"
#include "engine/expr/expr.h"
#include "support/test_support.h"
#include "support/tool_run.h"

namespace zephol::engine {
namespace {

using test::HookRecorder;
using test::TempDir;
using test::writeFile;

struct Field {
  std::string name;
  char type;
  int length;
  int decimals;
  uint8_t flags;  // Visual FoxPro field flags
};

void put16(std::string* s, size_t at, int v) {
  (*s)[at] = static_cast<char>(v & 255);
  (*s)[at + 1] = static_cast<char>((v >> 8) & 255);
}

// A table of `version` (0x30-0x32: 32-byte descriptors and the 263-byte
// backlink; 0x04/0x8C: dBASE 7's 48-byte descriptors) with one record.
std::string makeTable(uint8_t version, const std::vector<Field>& fields, const std::string& record) {
  const bool dbase7 = version == 0x04 || version == 0x8C;
  const int size = dbase7 ? 48 : 32;
  std::string h(dbase7 ? 68 : 32, '\0');
  if (dbase7) std::memcpy(&h[32], "DB437US0", 8);
  h[0] = static_cast<char>(version);
  h[4] = 1;
  int record_length = 1;
  for (const Field& f : fields) {
    std::string d(size, '\0');
    std::memcpy(d.data(), f.name.data(), f.name.size());
    d[dbase7 ? 32 : 11] = f.type;
    d[dbase7 ? 33 : 16] = static_cast<char>(f.length);
    d[dbase7 ? 34 : 17] = static_cast<char>(f.decimals);
    if (!dbase7) d[18] = static_cast<char>(f.flags);
    h += d;
    record_length += f.length;
  }
  h += '\x0D';
  if (!dbase7) h += std::string(263, '\0');
  put16(&h, 8, static_cast<int>(h.size()));
  put16(&h, 10, record_length);
  return h + record + "\x1A";
}

std::string le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
  return s;
}
std::string be32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[3 - i] = static_cast<char>(v >> (8 * i));
  return s;
}
std::string le64(uint64_t v) { return le32(static_cast<uint32_t>(v)) + le32(static_cast<uint32_t>(v >> 32)); }
std::string be64(uint64_t v) { return be32(static_cast<uint32_t>(v >> 32)) + be32(static_cast<uint32_t>(v)); }
uint64_t bits_of(double d) {
  uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}
// dBASE 7's sortable double.
std::string sortable(double d) {
  uint64_t b = bits_of(d);
  return be64(b >> 63 ? ~b : b ^ (uint64_t{1} << 63));
}

constexpr long kDay = 2459680;  // 2022-04-10

struct ValueCase {
  const char* name;
  uint8_t version;
  char type;
  int decimals;
  std::string bytes;
  FieldKind kind;
  const char* text;
};

const ValueCase kValues[] = {
    {"IntegerLittleEndian", 0x30, 'I', 0, le32(0xFFFFFFFE), FieldKind::integer, "-2"},
    {"IntegerDbase7", 0x8C, 'I', 0, be32(0x80000005), FieldKind::integer, "5"},
    {"IntegerDbase7Negative", 0x8C, 'I', 0, be32(0x7FFFFFFF), FieldKind::integer, "-1"},
    {"Autoincrement", 0x8C, '+', 0, be32(0x80000001), FieldKind::integer, "1"},
    {"DoubleWithDecimalsByte", 0x30, 'B', 4, le64(bits_of(1.5)), FieldKind::number, "1.5"},
    {"DoubleDbase7", 0x8C, 'O', 0, sortable(33.33), FieldKind::number, "33.33"},
    {"DoubleDbase7Negative", 0x8C, 'O', 0, sortable(-2), FieldKind::number, "-2"},
    {"Currency", 0x30, 'Y', 4, le64(123456), FieldKind::number, "12.3456"},
    {"CurrencyWhole", 0x30, 'Y', 0, le64(200000), FieldKind::number, "20"},
    {"CurrencyNegative", 0x30, 'Y', 4, le64(~uint64_t{0}), FieldKind::number, "-0.0001"},
    // Beyond a double's precision: exact.
    {"CurrencyLargest", 0x30, 'Y', 4, le64(0x7FFFFFFFFFFFFFFF), FieldKind::number, "922337203685477.5807"},
    {"DateTime", 0x30, 'T', 0, le32(kDay) + le32(75865332), FieldKind::datetime, "2022-04-10T21:04:25.332"},
    {"DateTimeWholeSecond", 0x30, 'T', 0, le32(kDay) + le32(3600000), FieldKind::datetime, "2022-04-10T01:00:00"},
    {"DateTimeEmpty", 0x30, 'T', 0, le64(0), FieldKind::empty, ""},
    {"DateTimeNoDay", 0x30, 'T', 0, le32(kDay) + le32(86400000), FieldKind::binary, ""},
    {"Timestamp", 0x8C, '@', 0, sortable(kDay * 86400000.0 + 45296789), FieldKind::datetime,
     "2022-04-10T12:34:56.789"},
    {"TimestampEmpty", 0x8C, '@', 0, std::string(8, '\0'), FieldKind::binary, ""},
};

// The table at `path` opened in the Clipper configuration (no indexes).
DBDDATA* open_table(DBCCODE* code, const std::string& path, int flags) {
  dbDinit_config(code, Config::clipper);
  code->auto_open = 0;
  return dbDopen(code, path.c_str(), ::open(path.c_str(), flags | O_CLOEXEC));
}

// The milliseconds of the day a date-time text CCYY-MM-DDTHH:MM:SS[.mmm] names.
double milliseconds_of(const std::string& text) {
  const double seconds = std::atoi(text.substr(11, 2).c_str()) * 3600 + std::atoi(text.substr(14, 2).c_str()) * 60 +
                         std::strtod(text.substr(17).c_str(), nullptr);
  return seconds * 1000;
}

class FieldValue : public ::testing::TestWithParam<ValueCase> {};

TEST_P(FieldValue, DecodesTheStoredForm) {
  const ValueCase& c = GetParam();
  HookRecorder hooks;
  TempDir dir;
  const std::string path = dir.path("T.DBF");
  writeFile(path, makeTable(c.version, {{"V", c.type, static_cast<int>(c.bytes.size()), c.decimals, 0}}, " " + c.bytes));
  DBCCODE code;
  DBDDATA* data = open_table(&code, path, O_RDWR);
  ASSERT_NE(data, nullptr) << (hooks.count() ? hooks.last().text : "");
  ASSERT_EQ(dbDgo(data, 1), 0);
  std::string text;
  EXPECT_EQ(dbFvalue(&data->fields[0], &text), c.kind);
  if (c.kind != FieldKind::binary) EXPECT_EQ(text, c.text);
  else EXPECT_EQ(text, c.bytes) << "shown as stored";
  // An expression reads the same value from the same decoding: a number,
  // a date-time as its Julian day plus the fraction of the day.
  if (c.kind == FieldKind::integer || c.kind == FieldKind::number || c.kind == FieldKind::datetime) {
    DBEEXPR* expr = dbEparse(data, "V");
    ASSERT_NE(expr, nullptr) << (hooks.count() ? hooks.last().text : "");
    char* result = nullptr;
    ASSERT_EQ(dbEvary(expr, &result), 8);
    ASSERT_EQ(expr->type, kTypeNumber);
    double value;
    std::memcpy(&value, result, sizeof value);
    if (c.kind == FieldKind::datetime) {
      const double day = std::floor(value);
      EXPECT_EQ(day, kDay) << text;
      // A double near 2.4 million days holds the time to a fraction of a millisecond.
      EXPECT_NEAR((value - day) * 86400000.0, milliseconds_of(c.text), 0.5) << text;
    } else {
      EXPECT_DOUBLE_EQ(value, std::strtod(c.text, nullptr)) << c.name;
    }
    dbEfree(expr);
  }
  EXPECT_EQ(data->read_only, nullptr) << "Zephol writes this type";
  dbDclose(data);
}

INSTANTIATE_TEST_SUITE_P(Types, FieldValue, ::testing::ValuesIn(kValues),
                         [](const auto& info) { return std::string(info.param.name); });

// Two records of a nullable C field, a V and a nullable Q field sharing
// _NullFlags: bit 0 N1 is null; bit 1 V1 is short; bit 2 Q1 is short; bit 3
// Q1 is null. A short value's length is its field's last byte.
TEST(FieldValueNulls, NullFlagsMakeNullAndShortValues) {
  HookRecorder hooks;
  TempDir dir;
  const std::string path = dir.path("N.DBF");
  const std::string one = std::string(" abc") + std::string("hi\0\0\x02", 5) + std::string("\x01\x02\0\x02", 4) + "\x06";
  const std::string two = std::string(" xyz") + "hello" + "\x01\x02\x03\x04" + "\x09";
  std::string table = makeTable(0x32,
                                {{"N1", 'C', 3, 0, kDbfFieldNullable},
                                 {"V1", 'V', 5, 0, 0},
                                 {"Q1", 'Q', 4, 0, kDbfFieldNullable},
                                 {"_NullFlags", '0', 1, 0, 0x05}},
                                one + two);
  table[4] = 2;
  writeFile(path, table);
  DBCCODE code;
  DBDDATA* data = open_table(&code, path, O_RDWR);
  ASSERT_NE(data, nullptr) << (hooks.count() ? hooks.last().text : "");
  ASSERT_EQ(data->null_flags, &data->fields[3]);
  std::string text;
  // Record 1: V1 and Q1 short, of 2 bytes each.
  ASSERT_EQ(dbDgo(data, 1), 0);
  EXPECT_EQ(dbFvalue(&data->fields[0], &text), FieldKind::text);
  EXPECT_EQ(text, "abc");
  EXPECT_EQ(dbFvalue(&data->fields[1], &text), FieldKind::text);
  EXPECT_EQ(text, "hi");
  EXPECT_EQ(dbFvalue(&data->fields[2], &text), FieldKind::binary);
  EXPECT_EQ(text, std::string("\x01\x02", 2));
  // Record 2: N1 and Q1 null, V1 whole.
  ASSERT_EQ(dbDgo(data, 2), 0);
  EXPECT_EQ(dbFvalue(&data->fields[0], &text), FieldKind::null);
  EXPECT_EQ(text, "");
  EXPECT_EQ(dbFvalue(&data->fields[1], &text), FieldKind::text);
  EXPECT_EQ(text, "hello");
  EXPECT_EQ(dbFvalue(&data->fields[2], &text), FieldKind::null);
  EXPECT_TRUE(dbFbinary(&data->fields[2]));
  EXPECT_TRUE(dbFbinary(&data->fields[3]));
  dbDclose(data);
}

// A dBASE 7 header: 48-byte descriptors after the language driver name.
// Its production MDX (byte 28) is not kept by Zephol: writes are refused.
TEST(FieldValueDbase7, ReadsItsDescriptorsAndRefusesWrites) {
  HookRecorder hooks;
  TempDir dir;
  const std::string path = dir.path("D7.DBF");
  std::string table = makeTable(0x04, {{"Name", 'C', 4, 0, 0}, {"Count", 'I', 4, 0, 0}}, " abcd" + be32(0x80000007));
  table[28] = 1;
  writeFile(path, table);
  DBCCODE code;
  DBDDATA* data = open_table(&code, path, O_RDWR);
  ASSERT_NE(data, nullptr) << (hooks.count() ? hooks.last().text : "");
  ASSERT_EQ(data->field_count, 2);
  EXPECT_STREQ(data->fields[0].name, "Name");
  EXPECT_EQ(data->fields[1].type, 'I');
  EXPECT_EQ(data->fields[1].offset, 5);
  ASSERT_EQ(dbDgo(data, 1), 0);
  std::string text;
  EXPECT_EQ(dbFvalue(&data->fields[1], &text), FieldKind::integer);
  EXPECT_EQ(text, "7");
  ASSERT_NE(data->read_only, nullptr);
  // A write is refused with the reason; the file keeps its bytes.
  const std::string before = test::readFile(path);
  EXPECT_LT(dbDwrite(data, 1), 0);
  ASSERT_EQ(hooks.count(), 1u);
  EXPECT_NE(hooks.last().text.find("read-only"), std::string::npos) << hooks.last().text;
  EXPECT_NE(hooks.last().text.find("MDX"), std::string::npos) << hooks.last().text;
  code.error_code = 0;
  dbDclose(data);
  EXPECT_EQ(test::readFile(path), before);
}

// dBASE 7 names fill up to the 32 bytes of their descriptor, in any case
// and with spaces: each is read whole, looked up in any case, used whole
// in expressions, and shown whole by info and the CSV header (the SQL
// columns: sql_rows_test).
TEST(FieldValueDbase7, LongFieldNamesAreReadWhole) {
  HookRecorder hooks;
  TempDir dir;
  const std::string path = dir.path("LONG.DBF");
  const std::string longest(32, 'Z');  // the whole name area, no NUL
  writeFile(path, makeTable(0x04, {{"CurveTypeShort", 'C', 4, 0, 0}, {"Supplier ID", 'I', 4, 0, 0}, {longest, 'C', 2, 0, 0}},
                            " abcd" + be32(0x80000007) + "xy"));
  DBCCODE code;
  DBDDATA* data = open_table(&code, path, O_RDONLY);
  ASSERT_NE(data, nullptr) << (hooks.count() ? hooks.last().text : "");
  ASSERT_EQ(data->field_count, 3);
  EXPECT_STREQ(data->fields[0].name, "CurveTypeShort");
  EXPECT_STREQ(data->fields[1].name, "Supplier ID");
  EXPECT_EQ(data->fields[2].name, longest);
  EXPECT_EQ(data->fields[2].offset, 9);
  EXPECT_EQ(dbDfield(data, "curvetypeshort"), &data->fields[0]);
  EXPECT_EQ(dbDfield(data, "Supplier ID"), &data->fields[1]);
  ASSERT_EQ(dbDgo(data, 1), 0);
  for (const std::string& text : {std::string("CurveTypeShort + ") + longest, std::string("curvetypeshort + zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz")}) {
    DBEEXPR* expr = dbEparse(data, text.c_str());
    ASSERT_NE(expr, nullptr) << text << ": " << (hooks.count() ? hooks.last().text : "");
    char* result = nullptr;
    ASSERT_EQ(dbEvary(expr, &result), 6) << text;
    EXPECT_EQ(std::string(result, 6), "abcdxy");
    dbEfree(expr);
  }
  dbDclose(data);
  if (test::toolPath().empty()) return;
  test::ToolRun info = test::runTool("info LONG.DBF", dir);
  EXPECT_NE(info.out.find("  CurveTypeShort  "), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("  Supplier ID  "), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("  " + longest + "  C"), std::string::npos) << info.out;
  test::ToolRun csv = test::runTool("dump --csv LONG.DBF", dir);
  EXPECT_EQ(csv.out.substr(0, csv.out.find('\r')), "CurveTypeShort,Supplier ID," + longest);
}

}  // namespace
}  // namespace zephol::engine
