// Field lookup and field values read and written in the record buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "support/test_support.h"

namespace zephol::engine {
namespace {

struct FieldSpec {
  const char* name;
  char type;
  int length;
  int decimals;
};

// A table put together by hand: fields laid out after the deletion flag, and
// a record buffer exactly as long as the record, so that any read or write
// past the last field is caught by the sanitizer.
struct HandTable {
  DBCCODE code{};
  DBDDATA data{};
  std::vector<DBFFIELD> fields;
  std::unique_ptr<char[]> record;

  HandTable(const HandTable&) = delete;
  HandTable& operator=(const HandTable&) = delete;
  explicit HandTable(std::initializer_list<FieldSpec> specs) {
    clipper::dbDinit(&code);
    int offset = 1;
    for (const FieldSpec& s : specs) {
      DBFFIELD f{};
      std::memcpy(f.name, s.name, std::min<size_t>(std::strlen(s.name), 10));
      f.type = s.type;
      f.length = static_cast<uint16_t>(s.length);
      f.decimals = static_cast<int16_t>(s.decimals);
      f.offset = static_cast<uint16_t>(offset);
      f.data = &data;
      fields.push_back(f);
      offset += s.length;
    }
    record = std::make_unique<char[]>(static_cast<size_t>(offset));
    std::memset(record.get(), ' ', static_cast<size_t>(offset));
    data.code = &code;
    data.record = record.get();
    data.record_length = static_cast<uint16_t>(offset);
    data.fields = fields.data();
    data.field_count = static_cast<int16_t>(fields.size());
  }

  DBFFIELD* field(int n) { return &fields[static_cast<size_t>(n)]; }
  void set(int n, const std::string& text) {
    ASSERT_EQ(text.size(), fields[static_cast<size_t>(n)].length);
    std::memcpy(dbFptr(field(n)), text.data(), text.size());
  }
  std::string get(int n) { return std::string(dbFptr(field(n)), fields[static_cast<size_t>(n)].length); }
};

HandTable customers() {
  return HandTable{{"ID", 'N', 5, 0},  {"NAME", 'C', 20, 0}, {"AMOUNT", 'N', 10, 2},
                   {"DUE", 'D', 8, 0}, {"PAID", 'L', 1, 0},  {"CODE", 'C', 3, 0}};
}

TEST(FieldLookup, FindsNamesWhateverTheirCaseAndTrailingBlanks) {
  test::HookRecorder hooks;
  HandTable t = customers();
  struct Case {
    std::string name;
    int number;
  } cases[] = {
      {"NAME", 2},
      {"name  ", 2},
      {"Amount", 3},
      {"code", 6},
      {"NAME" + std::string(300, ' '), 2},  // only the first 255 characters count
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dbDfield_number(&t.data, c.name.c_str()), c.number) << '"' << c.name << '"';
    EXPECT_EQ(dbDfield(&t.data, c.name.c_str()), t.field(c.number - 1));
  }
  EXPECT_EQ(hooks.count(), 0u);
  EXPECT_EQ(t.code.error_code, 0);
}

TEST(FieldLookup, UnknownNameReportsTheName) {
  test::HookRecorder hooks;
  HandTable t = customers();
  const std::string cases[] = {"nam", " NAME", "NAMENAMENAMENAME", std::string(400, 'X'), ""};
  for (const std::string& name : cases) {
    hooks.clear();
    t.code.error_code = 0;
    EXPECT_EQ(dbDfield_number(&t.data, name.c_str()), -1) << name;
    EXPECT_EQ(t.code.error_code, e_field_name);
    ASSERT_EQ(hooks.count(), 1u);
    EXPECT_EQ(hooks.last().caption, "Error");
    // A name too long for the box is left out; the message stays.
    std::string shown = name.size() < 200 ? name + "\n" : "";
    EXPECT_EQ(hooks.last().text, "Unrecognized Field Name\n" + shown);
    EXPECT_EQ(dbDfield(&t.data, name.c_str()), nullptr) << name;
    EXPECT_EQ(hooks.count(), 2u);
  }
}

TEST(FieldLookup, QuietWhenFieldNameErrorIsOff) {
  test::HookRecorder hooks;
  HandTable t = customers();
  t.code.field_name_error = 0;
  EXPECT_EQ(dbDfield_number(&t.data, "NOPE"), -1);
  EXPECT_EQ(hooks.count(), 0u);
  EXPECT_EQ(t.code.error_code, 0);
}

TEST(FieldRead, NumbersStopAtTheFieldEnd) {
  HandTable t = customers();
  t.set(0, "  -42");
  t.set(1, std::string(20, '9'));  // digits right after ID must not count
  t.set(2, "    -12.50");
  t.set(5, "123");  // the last field: nothing follows it in the buffer
  EXPECT_EQ(dbFlong(t.field(0)), -42);
  EXPECT_EQ(dbFdouble(t.field(0)), -42.0);
  EXPECT_EQ(dbFdouble(t.field(2)), -12.5);
  EXPECT_EQ(dbFlong(t.field(2)), -12);
  EXPECT_EQ(dbFlong(t.field(5)), 123);
  EXPECT_EQ(dbFdouble(t.field(5)), 123.0);
}

TEST(FieldRead, DatesReadAsJulianDays) {
  HandTable t = customers();
  struct Case {
    const char* stored;
    long julian;
  } cases[] = {{"20000229", 2451604}, {"        ", 0}, {"19950230", -1}};
  for (const Case& c : cases) {
    t.set(3, c.stored);
    EXPECT_EQ(dbFlong(t.field(3)), c.julian) << c.stored;
    EXPECT_EQ(dbFdouble(t.field(3)), static_cast<double>(c.julian)) << c.stored;
  }
}

// A damaged descriptor may give a date field another length; the field's
// own bytes are all that is read or written.
TEST(FieldRead, ShortDateFieldStaysInsideItself) {
  HandTable t{{"DUE", 'D', 6, 0}};
  t.set(0, "200002");
  EXPECT_EQ(dbFlong(t.field(0)), -1);
  dbFassign_long(t.field(0), 2451604);
  EXPECT_EQ(t.get(0), "200002");
  HandTable wide{{"DUE", 'D', 10, 0}};
  dbFassign_long(wide.field(0), 2451604);
  EXPECT_EQ(wide.get(0), "20000229  ");
  EXPECT_EQ(dbFlong(wide.field(0)), 2451604);
}

TEST(FieldRead, Logical) {
  HandTable t = customers();
  const struct {
    char stored;
    int value;
  } cases[] = {{'T', 1}, {'t', 1}, {'Y', 1}, {'y', 1}, {'F', 0}, {'N', 0}, {' ', 0}, {'?', 0}};
  for (const auto& c : cases) {
    t.set(4, std::string(1, c.stored));
    EXPECT_EQ(dbFtrue(t.field(4)), c.value) << c.stored;
  }
}

TEST(FieldWrite, Longs) {
  HandTable t = customers();
  struct Case {
    int field;
    long value;
    const char* stored;
  } cases[] = {
      {0, 1234567, "*****"},
      {0, -42, "  -42"},
      {0, 0, "    0"},
      {0, -99999, "*****"},
      {2, 12, "     12.00"},
      {2, -3, "     -3.00"},
      {3, 2451604, "20000229"},
      {3, 0, "        "},
  };
  for (const Case& c : cases) {
    t.data.record_changed = 0;
    dbFassign_long(t.field(c.field), c.value);
    EXPECT_EQ(t.get(c.field), c.stored) << c.value;
    EXPECT_EQ(t.data.record_changed, 1);
  }
}

TEST(FieldWrite, Doubles) {
  HandTable t = customers();
  struct Case {
    int field;
    double value;
    const char* stored;
  } cases[] = {
      {2, 3.14159, "      3.14"},
      {2, -0.5, "     -0.50"},
      {2, 1e12, "**********"},
      {2, std::nan(""), "**********"},
      {0, 12.4, "   12"},
      {3, 2451604.9, "20000229"},
      {3, std::nan(""), "********"},
      {3, 1e300, "********"},
      {3, -1e300, "        "},
  };
  for (const Case& c : cases) {
    dbFassign_double(t.field(c.field), c.value);
    EXPECT_EQ(t.get(c.field), c.stored) << c.value;
  }
}

// Number fields whose descriptor no number text can fill: no severe error,
// nothing written outside the field.
TEST(FieldWrite, DamagedNumberShapes) {
  HandTable t{{"BAD", 'N', 3, 5}, {"WIDE", 'N', 200, 2}};
  dbFassign_double(t.field(0), 1.0);
  EXPECT_EQ(t.get(0), "***");
  dbFassign_long(t.field(0), 1);
  EXPECT_EQ(t.get(0), "***");
  dbFassign_double(t.field(1), 1.5);
  EXPECT_EQ(t.get(1), std::string(196, ' ') + "1.50");
}

TEST(FieldWrite, Text) {
  HandTable t = customers();
  dbFassign_text(t.field(5), "ab", 2);
  EXPECT_EQ(t.get(5), "ab ");
  dbFassign_text(t.field(5), "abcdefg", 7);
  EXPECT_EQ(t.get(5), "abc");
  dbFassign_text(t.field(5), nullptr, 5);
  EXPECT_EQ(t.get(5), "   ");
  EXPECT_EQ(t.get(4), " ") << "the field before is untouched";
}

TEST(FieldDeathTest, NullPointersAreSevere) {
  EXPECT_DEATH(dbFptr(nullptr), "dbFptr\\(\\)");
  EXPECT_DEATH(dbDfield_number(nullptr, "NAME"), "Null Data File Pointer");
}

}  // namespace
}  // namespace zephol::engine
