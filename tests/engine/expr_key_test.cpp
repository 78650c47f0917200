// Key forms: NTX numeric key text and CDX sortable doubles, and what dbEkey
// makes of every result type in each configuration.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "expr_test_tables.h"

namespace zephol::test {
namespace {

using engine::Config;

std::string sortable(double value) {
  uint8_t key[8];
  engine::dbEkey_sortable(value, key);
  return std::string(reinterpret_cast<const char*>(key), 8);
}

std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

TEST(ExprKeyForm, SortableDoubles) {
  EXPECT_EQ(hex(sortable(1.0)), "BFF0000000000000");
  EXPECT_EQ(hex(sortable(-1.0)), "400FFFFFFFFFFFFF");
  EXPECT_EQ(hex(sortable(0.0)), "8000000000000000");
  EXPECT_EQ(hex(sortable(-0.0)), "8000000000000000");
  // Byte order is number order, and the form reads back.
  std::vector<double> values = {-1e300, -2.5, -1.0, -1e-300, 0.0, 1e-300, 0.01, 1.0, 2.5, 1e300};
  for (size_t i = 0; i < values.size(); ++i) {
    std::string key = sortable(values[i]);
    EXPECT_EQ(engine::dbEkey_unsortable(reinterpret_cast<const uint8_t*>(key.data())), values[i]);
    if (i > 0) {
      EXPECT_LT(sortable(values[i - 1]), key) << values[i - 1] << " < " << values[i];
    }
  }
}

struct NumberText {
  double value;
  int length;
  int decimals;
  const char* text;
};

TEST(ExprKeyForm, NtxNumberText) {
  const NumberText cases[] = {
      {5, 10, 0, "0000000005"},
      {-5, 10, 0, ",,,,,,,,,'"},
      {5, 13, 2, "0000000005.00"},
      {-12.5, 8, 2, ",,,+*.',"},
      {0, 10, 2, "0000000.00"},
      {-0.001, 10, 2, "0000000.00"},
      {12345678901.0, 10, 0, "**********"},
      {-9999999999.0, 10, 0, "**********"},
  };
  for (const NumberText& c : cases) {
    char out[32];
    ASSERT_EQ(engine::dbEkey_number_text(c.value, out, c.length, c.decimals), 0);
    EXPECT_EQ(std::string(out, static_cast<size_t>(c.length)), c.text) << c.value;
  }
  char out[8];
  EXPECT_EQ(engine::dbEkey_number_text(1, out, 0, 0), -1);
  EXPECT_EQ(engine::dbEkey_number_text(1, out, 3, 3), -1);
  // Numeric field text: blanks and the sign become '0', negatives 92 - c.
  char field[] = "  -12.50";
  engine::dbEkey_numeric_text(field, 8);
  EXPECT_STREQ(field, ",,,+*.',");
  char positive[] = "    7.25";
  engine::dbEkey_numeric_text(positive, 8);
  EXPECT_STREQ(positive, "00007.25");
  // Negative keys sort below positive ones and in reverse order of size.
  std::vector<double> values = {-900, -12.5, -12.25, -0.5, 0, 0.5, 12.25, 900};
  std::vector<std::string> keys;
  for (double v : values) {
    char text[13];
    engine::dbEkey_number_text(v, text, 12, 2);
    keys.emplace_back(text, 12);
  }
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
}

class ExprKeyTest : public ExprFixtureTest {};

struct KeyCase {
  const char* text;
  int16_t type;
  std::string bytes;  // empty: check only type and length
  int length;
};

TEST_F(ExprKeyTest, ClipperKeys) {
  ASSERT_EQ(engine::dbDgo(cust_, 9), 0);  // AGE 28, AMOUNT -12.50, blank DUE
  const KeyCase cases[] = {
      {"NAME", 'C', "", 20},
      {"AMOUNT", 'c', ",,,,,+*.',", 10},
      {"AGE", 'c', "028", 3},
      {"DUE", 'd', "        ", 8},
      {"STOD('19950412')", 'd', "19950412", 8},
      {"STOD('19950412') + 30", 'd', "19950512", 8},
      {"AMOUNT + 0", 'c', ",,,,,,,,+*.',", 13},
      {"AGE * 2", 'c', "0000000056", 10},
      {"-5 + 0", 'c', ",,,,,,,,,'", 10},
      {"VAL('12345678901') + 0", 'c', "**********", 10},
      // VAL keeps the width of its text, YEAR 5 places, ROUND its places.
      {"VAL('12345678901')", 'c', "12345678901", 11},
      {"VAL(' 12.50')", 'c', "012.50", 6},
      {"YEAR(STOD('19950412'))", 'c', "01995", 5},
      {"ROUND(AMOUNT, 1)", 'c', ",,,,,,,,+*.'", 12},
      {"INT(AMOUNT)", 'c', ",,,,,+*", 7},
      {"DTOS(DUE) + NAME", 'C', "", 28},
      {"PAID", 'L', std::string("\1\0", 2), 2},
  };
  for (const KeyCase& c : cases) {
    Value v = value(Config::clipper, c.text, true);
    EXPECT_EQ(v.type, c.type) << c.text;
    EXPECT_EQ(v.length, c.length) << c.text;
    if (!c.bytes.empty()) {
      EXPECT_EQ(v.bytes, c.bytes) << c.text;
    }
  }
  // The numeric width setting widens computed number keys.
  clipper_.code()->numeric_width = 12;
  EXPECT_EQ(value(Config::clipper, "AGE * 2", true).bytes, "000000000056");
}

TEST_F(ExprKeyTest, FoxProKeys) {
  ASSERT_EQ(engine::dbDgo(foxcust_, 9), 0);
  const KeyCase cases[] = {
      {"NAME", 'C', "", 20},
      {"AMOUNT", 'f', sortable(-12.5), 8},
      {"AGE", 'f', sortable(28), 8},
      {"AMOUNT * 2", 'f', sortable(-25), 8},
      {"DUE", 'x', sortable(0), 8},
      {"STOD('18991231')", 'x', sortable(2415020), 8},
      {"DTOS(DUE) + NAME", 'C', "", 28},
      {"PAID", 'L', "T", 1},  // the letter other programs key a logical field by
  };
  for (const KeyCase& c : cases) {
    Value v = value(Config::foxpro, c.text, true);
    EXPECT_EQ(v.type, c.type) << c.text;
    EXPECT_EQ(v.length, c.length) << c.text;
    if (!c.bytes.empty()) {
      EXPECT_EQ(hex(v.bytes), hex(c.bytes)) << c.text;
    }
  }
  // A short numeric field still gives an 8-byte key.
  writeDbf(dir_.path("SHORT.DBF"), {{"N", 'N', 1, 0}}, {"7"});
  ExprContext ctx(Config::foxpro);
  engine::DBDDATA* data = ctx.open(dir_.path("SHORT.DBF"));
  ASSERT_NE(data, nullptr);
  ASSERT_EQ(engine::dbDgo(data, 1), 0);
  Value v = evaluate(data, "N", true);
  EXPECT_EQ(v.length, 8);
  EXPECT_EQ(hex(v.bytes), hex(sortable(7)));
}

// A key is evaluated on the record it is given, in the key form of the
// configuration it was compiled for, whatever the context's: the table's
// record buffer is neither read nor moved.
TEST_F(ExprKeyTest, AKeyOfAGivenRecordInEitherFormLeavesTheBufferAlone) {
  ASSERT_EQ(engine::dbDgo(cust_, 2), 0);
  const std::string second(cust_->record, cust_->record_length);
  std::string record9(cust_->record_length, ' ');
  ASSERT_EQ(engine::dbDread(cust_, 9, record9.data()), 0);  // AGE 28, AMOUNT -12.50
  record9[0] = '*';
  struct Case {
    const char* text;
    Config format;
    std::string bytes;
  } cases[] = {
      {"AMOUNT", Config::clipper, ",,,,,+*.',"},
      {"AMOUNT", Config::foxpro, sortable(-12.5)},
      {"AGE", Config::foxpro, sortable(28)},
      {"IIF(DELETED(), 'D', 'A')", Config::clipper, "D"},
  };
  for (const Case& c : cases) {
    engine::DBEEXPR* e = engine::dbEparse_as(cust_, c.text, c.format);
    ASSERT_NE(e, nullptr) << c.text;
    char* result = nullptr;
    const int length = engine::dbEkey_record(e, record9.data(), &result);
    ASSERT_EQ(length, static_cast<int>(c.bytes.size())) << c.text;
    EXPECT_EQ(hex(std::string(result, static_cast<size_t>(length))), hex(c.bytes)) << c.text;
    engine::dbEfree(e);
    EXPECT_EQ(std::string(cust_->record, cust_->record_length), second) << c.text;
    EXPECT_EQ(cust_->current_record, 2);
  }
}

// A numeric field's key is the key of its value at the field's width and
// decimals, whatever form its text is in; text in that form is its own key.
TEST_F(ExprKeyTest, NumericFieldTextKeysAsItsValue) {
  struct Case {
    const char* amt;  // N(8,2)
    const char* qty;  // N(5,0)
    double amt_value;
    double qty_value;
  } cases[] = {
      {"        ", "     ", 0, 0},         // appended and never given a number
      {"    0.00", "    0", 0, 0},         {"   12.50", "   12", 12.5, 12},
      {"    12.5", "12   ", 12.5, 12},     {"12.5    ", "0012 ", 12.5, 12},
      {" 0012.50", "  +12", 12.5, 12},     {"  -12.50", "  -12", -12.5, -12},
      {" -012.50", "-12  ", -12.5, -12},   {"   -0.00", "   -0", 0, 0},
      {"   -.50 ", " -0  ", -0.5, 0},      {"  1.5e1 ", "1e2  ", 15, 100},
      {"99999.99", "99999", 99999.99, 99999}, {"  abc   ", "  x  ", 0, 0},
      {"   0.001", "  7.6", 0.001, 7.6},  // rounded to the field's decimals
  };
  std::vector<std::string> records;
  for (const Case& c : cases) records.push_back(std::string(c.amt) + c.qty);
  writeDbf(dir_.path("FORMS.DBF"), {{"AMT", 'N', 8, 2}, {"QTY", 'N', 5, 0}}, records);
  for (Config config : {Config::clipper, Config::foxpro}) {
    ExprContext ctx(config);
    engine::DBDDATA* data = ctx.open(dir_.path("FORMS.DBF"));
    ASSERT_NE(data, nullptr);
    for (size_t i = 0; i < std::size(cases); ++i) {
      const Case& c = cases[i];
      ASSERT_EQ(engine::dbDgo(data, static_cast<long>(i) + 1), 0);
      std::string amt_key = sortable(c.amt_value), qty_key = sortable(c.qty_value);
      if (config == Config::clipper) {
        char text[9];
        ASSERT_EQ(engine::dbEkey_number_text(c.amt_value, text, 8, 2), 0);
        amt_key.assign(text, 8);
        ASSERT_EQ(engine::dbEkey_number_text(c.qty_value, text, 5, 0), 0);
        qty_key.assign(text, 5);
      }
      EXPECT_EQ(evaluate(data, "AMT", true).bytes, amt_key) << "'" << c.amt << "'";
      EXPECT_EQ(evaluate(data, "QTY", true).bytes, qty_key) << "'" << c.qty << "'";
      if (config == Config::foxpro) {
        EXPECT_DOUBLE_EQ(evaluate(data, "AMT + 0").number(), c.amt_value) << "'" << c.amt << "' as a number";
      }
    }
  }
  EXPECT_EQ(hooks_.count(), 0u);
}

TEST_F(ExprKeyTest, ClipperKeyOfADamagedDecimalsCountIsAnError) {
  // Decimals far beyond any width a key can have.
  writeDbf(dir_.path("ODD.DBF"), {{"V", 'N', 200, 190}}, {std::string(199, ' ') + "1"});
  ExprContext ctx(Config::clipper);
  engine::DBDDATA* data = ctx.open(dir_.path("ODD.DBF"));
  ASSERT_NE(data, nullptr);
  ASSERT_EQ(engine::dbDgo(data, 1), 0);
  hooks_.clear();
  EXPECT_EQ(evaluate(data, "V + 1", true).length, -1);
  EXPECT_EQ(ctx.code()->error_code, -910);
  ASSERT_EQ(hooks_.count(), 1u);
  EXPECT_NE(hooks_.last().text.find("Evaluating Tag Expression"), std::string::npos);
}

}  // namespace
}  // namespace zephol::test
