// The field encoders: each binary type's text becomes the bytes its program
// writes and reads back as the value given; bad values get the type's
// message and change nothing; null and length bits of _NullFlags follow
// the values assigned; an append fills autoincrement fields from their
// descriptors and raises the next value there.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/autoinc.h"
#include "engine/core/bytes.h"
#include "engine/core/field_encode.h"
#include "engine/core/field_value.h"
#include "engine/core/table.h"
#include "support/test_support.h"

namespace zephol::engine {
namespace {

using test::HookRecorder;
using test::TempDir;

std::string hex(const std::string& s) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) out += std::string{digits[c >> 4], digits[c & 15]};
  return out;
}

struct EncodeCase {
  const char* name;
  char type;
  DbfDialect dialect;
  const char* text;
  const char* bytes;  // hexadecimal
  const char* back;   // what the decoder reads from them
};

constexpr DbfDialect kFox = DbfDialect::visual_foxpro;
constexpr DbfDialect kD7 = DbfDialect::dbase7;

const EncodeCase kEncodes[] = {
    {"Integer", 'I', kFox, "-2", "feffffff", "-2"},
    {"IntegerPlusSign", 'I', kFox, "+7", "07000000", "7"},
    {"IntegerLargest", 'I', kFox, "2147483647", "ffffff7f", "2147483647"},
    {"IntegerEmpty", 'I', kFox, "", "00000000", "0"},
    {"IntegerDbase7", 'I', kD7, "5", "80000005", "5"},
    {"IntegerDbase7Negative", 'I', kD7, "-1", "7fffffff", "-1"},
    {"Autoincrement", '+', kD7, "1", "80000001", "1"},
    {"Double", 'B', kFox, "1.5", "000000000000f83f", "1.5"},
    {"DoubleExponent", 'B', kFox, "-2.5e3", "000000000088a3c0", "-2500"},
    {"DoubleDbase7", 'O', kD7, "-2", "3fffffffffffffff", "-2"},
    {"DoubleDbase7Zero", 'O', kD7, "0", "8000000000000000", "0"},
    {"Currency", 'Y', kFox, "12.3456", "40e2010000000000", "12.3456"},
    {"CurrencyFewDecimals", 'Y', kFox, "-0.5", "78ecffffffffffff", "-0.5"},
    // Beyond a double's precision: exact, digit for digit.
    {"CurrencyLargest", 'Y', kFox, "922337203685477.5807", "ffffffffffffff7f", "922337203685477.5807"},
    {"CurrencyLeast", 'Y', kFox, "-922337203685477.5808", "0000000000000080", "-922337203685477.5808"},
    {"CurrencyNearlyLargest", 'Y', kFox, "922337203685477.5806", "feffffffffffff7f", "922337203685477.5806"},
    {"DateTime", 'T', kFox, "2022-04-10T21:04:25.332", "20882500f49c8504", "2022-04-10T21:04:25.332"},
    {"DateTimeWithoutMilliseconds", 'T', kFox, "2026-12-24T10:11:12", "d78e250000922f02", "2026-12-24T10:11:12"},
    {"DateTimeTenths", 'T', kFox, "2026-12-24T10:11:12.5", "d78e2500f4932f02", "2026-12-24T10:11:12.500"},
    {"DateTimeDateAlone", 'T', kFox, "2022-04-10", "2088250000000000", "2022-04-10T00:00:00"},
    {"DateTimeEmpty", 'T', kFox, "", "0000000000000000", ""},
    {"Timestamp", '@', kD7, "2022-04-10T12:34:56.789", "c2e8290a8bd592a0", "2022-04-10T12:34:56.789"},
};

class FieldEncode : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(FieldEncode, WritesTheStoredFormThatReadsBack) {
  const EncodeCase& c = GetParam();
  std::string bytes, message;
  const int length = c.type == 'I' || c.type == '+' ? 4 : 8;
  ASSERT_TRUE(dbFencode(c.type, c.dialect, length, c.text, &bytes, &message)) << message;
  EXPECT_EQ(hex(bytes), c.bytes);
  std::string back;
  dbFvalue_stored(c.type, c.dialect, bytes.data(), static_cast<int>(bytes.size()), &back);
  EXPECT_EQ(back, c.back);
}

INSTANTIATE_TEST_SUITE_P(Types, FieldEncode, ::testing::ValuesIn(kEncodes),
                         [](const auto& info) { return std::string(info.param.name); });

struct BadCase {
  char type;
  DbfDialect dialect;
  const char* text;
  const char* message;
};

const BadCase kBad[] = {
    {'I', kFox, "2147483648", "'2147483648' is out of the integer's range (-2147483647 to 2147483647)"},
    {'I', kFox, "-2147483648", "'-2147483648' is out of the integer's range (-2147483647 to 2147483647)"},
    {'I', kFox, "99999999999999999999", "'99999999999999999999' is out of the integer's range (-2147483647 to 2147483647)"},
    {'I', kFox, "1.5", "'1.5' is not a whole number"},
    {'I', kD7, "x", "'x' is not a number"},
    {'B', kFox, "1e999", "'1e999' does not fit in a double"},
    {'B', kFox, "1,5", "'1,5' is not a number"},
    {'Y', kFox, "922337203685477.5808", "'922337203685477.5808' does not fit in a currency field"},
    {'Y', kFox, "1.23456", "'1.23456' has more than 4 decimals"},
    {'Y', kFox, "12a", "'12a' is not a number"},
    {'T', kFox, "2026-02-30T10:00:00", "Invalid Date"},
    {'T', kFox, "2026-12-24T24:00:00", "Invalid Date"},
    {'T', kFox, "2026-12-24T10:11:12.5678", "Invalid Date"},
    {'T', kFox, "24.12.2026", "Invalid Date"},
    {'@', kD7, "2026-13-01", "Invalid Date"},
};

TEST(FieldEncodeBad, ARefusedValueSaysWhyAndLeavesTheBytes) {
  for (const BadCase& c : kBad) {
    std::string bytes = "untouched", message;
    const int length = c.type == 'I' ? 4 : 8;
    EXPECT_FALSE(dbFencode(c.type, c.dialect, length, c.text, &bytes, &message)) << c.text;
    EXPECT_EQ(message, c.message) << c.text;
    EXPECT_EQ(bytes, "untouched") << c.text;
  }
}

TEST(FieldEncodeWritable, TypesByDialect) {
  EXPECT_TRUE(dbFwritable('Y', kFox));
  EXPECT_TRUE(dbFwritable('V', kFox));
  EXPECT_FALSE(dbFwritable('Y', kD7));
  EXPECT_TRUE(dbFwritable('@', kD7));
  EXPECT_FALSE(dbFwritable('@', kFox));
  EXPECT_FALSE(dbFwritable('B', DbfDialect::dbase4)) << "dBASE's B is a binary memo";
  EXPECT_FALSE(dbFwritable('I', DbfDialect::foxbase));
  for (char memo : {'G', 'P', 'W'}) EXPECT_FALSE(dbFwritable(memo, kFox)) << memo;
}

void put16(std::string* s, size_t at, int v) {
  (*s)[at] = static_cast<char>(v & 255);
  (*s)[at + 1] = static_cast<char>((v >> 8) & 255);
}

// A Visual FoxPro table of version 0x31: an autoincrement ID (next value
// 41, step 3), a nullable C, a V of 6, a nullable Q of 4 and _NullFlags.
std::string foxTable() {
  std::string h(32, '\0');
  h[0] = 0x31;
  struct F {
    const char* name;
    char type;
    int length;
    uint8_t flags;
  };
  const F fields[] = {{"ID", 'I', 4, 0x0C}, {"NAME", 'C', 3, 0x02}, {"NOTE", 'V', 6, 0}, {"RAW", 'Q', 4, 0x02},
                      {"_NullFlags", '0', 1, 0x05}};
  int at = 1;
  for (const F& f : fields) {
    std::string d(32, '\0');
    std::memcpy(d.data(), f.name, std::strlen(f.name));
    d[11] = f.type;
    dbBput32le(d.data() + 12, static_cast<uint32_t>(at));
    d[16] = static_cast<char>(f.length);
    d[18] = static_cast<char>(f.flags);
    if (f.flags == 0x0C) {
      dbBput32le(d.data() + 19, 41);
      d[23] = 3;
    }
    h += d;
    at += f.length;
  }
  h += '\x0D';
  h += std::string(263, '\0');
  put16(&h, 8, static_cast<int>(h.size()));
  put16(&h, 10, at);
  return h + "\x1A";
}

struct FoxFixture {
  HookRecorder hooks;
  TempDir dir;
  std::string path = dir.path("AUTO.DBF");
  DBCCODE code{};
  DBDDATA* data = nullptr;
  FoxFixture() {
    test::writeFile(path, foxTable());
    dbDinit_config(&code, Config::foxpro);
    code.auto_open = 0;
    data = dbDopen(&code, path.c_str(), ::open(path.c_str(), O_RDWR | O_CLOEXEC));
  }
  ~FoxFixture() {
    if (data) dbDclose(data);
  }
  std::string value(int field) {
    std::string text;
    FieldKind kind = dbFvalue(&data->fields[field], &text);
    return kind == FieldKind::null ? "NULL" : text;
  }
  uint8_t flags() { return static_cast<uint8_t>(data->record[data->null_flags->offset]); }
};

TEST(FieldEncodeRecord, NullAndLengthBitsFollowTheValuesAssigned) {
  FoxFixture t;
  ASSERT_NE(t.data, nullptr) << (t.hooks.count() ? t.hooks.last().text : "");
  ASSERT_EQ(t.data->read_only, nullptr);
  dbDblank_record(t.data);
  EXPECT_EQ(hex(std::string(t.data->record, t.data->record_length)), "20000000002020202020202020200000000000");
  dbFassign_bytes(&t.data->fields[2], "hi");
  EXPECT_EQ(std::string(t.data->record + t.data->fields[2].offset, 6), std::string("hi   \x02", 6));
  EXPECT_EQ(t.flags(), 0x02) << "NOTE's length bit (bit 1, after NAME's null bit)";
  EXPECT_TRUE(dbFassign_null(&t.data->fields[1]));
  EXPECT_TRUE(dbFassign_null(&t.data->fields[3]));
  EXPECT_EQ(t.flags(), 0x01 | 0x02 | 0x08) << "NAME bit 0, RAW's null bit 3";
  EXPECT_FALSE(dbFassign_null(&t.data->fields[2])) << "NOTE is not nullable";
  dbFassign_bytes(&t.data->fields[3], std::string("\x01\x02", 2));
  EXPECT_EQ(t.flags(), 0x01 | 0x02 | 0x04) << "RAW short (bit 2), no longer null";
  dbFassign_bytes(&t.data->fields[2], "sixsix");
  EXPECT_EQ(t.flags(), 0x01 | 0x04) << "a whole V value has no length byte";
  EXPECT_EQ(t.value(1), "NULL");
  EXPECT_EQ(t.value(2), "sixsix");
  EXPECT_EQ(t.value(3), std::string("\x01\x02", 2));
}

TEST(FieldEncodeRecord, AppendsFillTheAutoincrementFieldAndRaiseItsNextValue) {
  FoxFixture t;
  ASSERT_NE(t.data, nullptr) << (t.hooks.count() ? t.hooks.last().text : "");
  EXPECT_TRUE(dbDautoinc(&t.data->fields[0]));
  EXPECT_FALSE(dbDautoinc(&t.data->fields[1]));
  for (int i = 0; i < 3; ++i) {
    dbDblank_record(t.data);
    dbFassign_bytes(&t.data->fields[1], "abc");
    long recno = 0;
    ASSERT_EQ(dbDappend(t.data, &recno), 0) << (t.hooks.count() ? t.hooks.last().text : "");
    EXPECT_EQ(recno, i + 1);
  }
  for (int r = 1; r <= 3; ++r) {
    ASSERT_EQ(dbDgo(t.data, r), 0);
    EXPECT_EQ(t.value(0), std::to_string(41 + 3 * (r - 1))) << "record " << r;
  }
  dbDclose(t.data);
  t.data = nullptr;
  const std::string file = test::readFile(t.path);
  EXPECT_EQ(dbBget32le(file.data() + 32 + 19), 50u) << "the next value, raised by its step";
  EXPECT_EQ(file[32 + 23], 3) << "the step stays";
}

}  // namespace
}  // namespace zephol::engine
