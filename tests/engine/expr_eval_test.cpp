// The evaluator and the function table: the results of the string, number,
// date and table functions, comparisons, the scratch buffer.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/core/support.h"
#include "expr_test_tables.h"

namespace zephol::test {
namespace {

using engine::Config;
using engine::DBEEXPR;

class ExprEvalTest : public ExprFixtureTest {
 protected:
  void SetUp() override {
    ExprFixtureTest::SetUp();
    hooks_.setLocalTime(engine::LocalTime{2026, 3, 4, 5, 6, 7});
  }
};

TEST_F(ExprEvalTest, TextResults) {
  const TextCase cases[] = {
      // String '-' moves the trailing blanks of the left side to the end.
      {"'ABC  ' - 'DEF'", "ABCDEF  "},
      {"'AB' - 'CD'", "ABCD"},
      {"'   ' - 'X'", "X   "},
      {"'A ' - 'B ' - 'C'", "ABC  "},
      {"'A' + 'B' + ''", "AB"},
      // STR: width, decimals, rounding, sign, overflow.
      {"STR(-1234.567,10,2)", "  -1234.57"},
      {"STR(0,3,0)", "  0"},
      {"STR(999.99,5,1)", "*****"},
      {"STR(3.14159,8,2)", "    3.14"},
      {"STR(-5,4,0)", "  -5"},
      {"STR(12345,3,0)", "***"},
      {"STR(0.5,5,2)", " 0.50"},
      {"STR(-0.5,5,1)", " -0.5"},
      {"STR(5)", "         5"},
      {"STR(5.7)", "         6"},
      {"STR(1.5,3)", "  2"},
      {"STR(-5,2)", "-5"},
      {"STR(-5,1)", "*"},
      {"STR(2.9,3.9,1.9)", "2.9"},
      {"STR(1/0,5)", "*****"},
      // Out-of-range arguments: width below 1 is 10, negative decimals 0,
      // decimals at most the width less one.
      {"STR(5,0)", "         5"},
      {"STR(5,-3)", "         5"},
      {"STR(5,3,-1)", "  5"},
      {"STR(5,3,5)", "***"},
      {"STR(0.25,4,9)", ".250"},
      // SUBSTR: start from 1, negative count takes the rest.
      {"SUBSTR('HELLO',0,2)", "HE"},
      {"SUBSTR('HELLO',4,10)", "LO"},
      {"SUBSTR('HELLO',9,2)", ""},
      {"SUBSTR('HELLO',2,-1)", "ELLO"},
      {"SUBSTR('HELLO',2)", "ELLO"},
      {"SUBSTR('HELLO',-3,2)", "HE"},
      {"SUBSTR('HELLO',2.9,1.9)", "E"},
      {"SUBSTR('HELLO',2,-0.5)", ""},
      {"SUBSTR('HELLO',1,10^300)", "HELLO"},
      {"SUBSTR('HELLO',10^300,1)", ""},
      {"UPPER('abc\xe9z')", "ABC\xe9Z"},
      {"IIF(.T., 'YES', 'NO')", "YES"},
      {"IIF(.F., 'YES', 'NO')", "NO"},
      {"IIF(.F., 'YES', 'NO') + '!'", "NO!"},
      // Dates.
      {"DTOS(STOD('19950230'))", "        "},
      {"DTOS(STOD('19950412'))", "19950412"},
      {"DTOS(STOD('19950412') + 30)", "19950512"},
      {"DTOS(30 + STOD('19950412'))", "19950512"},
      {"DTOS(STOD('19950412') - 12)", "19950331"},
      {"DTOS(STOD(''))", "        "},
      {"DTOS(STOD('1995'))", "        "},
      {"DTOS(STOD('19950412') - 10^9)", "        "},
      {"DTOS(STOD('19000228') + 1)", "19000301"},
      {"DTOS(STOD('20000228') + 1)", "20000229"},
      {"DTOC(STOD('19950412'))", "04/12/95"},
      {"DTOC(STOD(''))", "  /  /  "},
      {"DTOS(CTOD('04/12/95'))", "19950412"},
      {"DTOS(CTOD('  /  /  '))", "        "},
      {"DTOS(DATE())", "20260304"},
      {"TIME()", "05:06:07"},
  };
  expectAll(cases);
}

TEST_F(ExprEvalTest, NumberResults) {
  const NumberCase cases[] = {
      {"VAL('  12.5abc')", 12.5},
      {"VAL('abc')", 0},
      {"VAL('-3')", -3},
      {"VAL('')", 0},
      {"VAL(' 1.5.3')", 1.5},
      {"STOD('19950412') - STOD('19950401')", 11},
      {"DAY(STOD('19950412'))", 12},
      {"MONTH(STOD('19950412'))", 4},
      {"YEAR(STOD('19950412'))", 1995},
      {"YEAR(STOD('        '))", 0},
      {"DAY(STOD('19950230'))", 0},
      {"IIF(.F., 1, 2)", 2},
      {"IIF(1 < 2, 1, 2) * 3", 3},
      {"RECCOUNT()", 60},
      {"RECNO()", 1},
      {"2 ^ 0.5 * 2 ^ 0.5", 2.0000000000000004},
  };
  for (Config config : kBothConfigs)
    for (const NumberCase& c : cases) {
      Value v = value(config, c.text);
      EXPECT_EQ(v.length, 8) << c.text;
      EXPECT_DOUBLE_EQ(v.number(), c.number) << c.text;
    }
  // Division by zero follows the floating-point rules; no error.
  EXPECT_TRUE(std::isinf(evaluate(cust_, "1/0").number()));
  EXPECT_EQ(clipper_.code()->error_code, 0);
}

TEST_F(ExprEvalTest, ComparisonsAndContainment) {
  const LogicalCase cases[] = {
      {"'ABC' = 'AB'", true},      {"'AB' = 'ABC'", false},     {"'AB' < 'ABC'", true},
      {"'ABC' > 'AB'", false},     {"'ABC' >= 'AB'", true},     {"'AB' <> 'ABC'", true},
      {"'AB' # 'AB '", true},      {"'' = 'A'", false},         {"'A' = ''", true},
      {"'abc' < 'abd'", true},     {"'\xe9' > 'z'", true},      {"'b' <= 'a'", false},
      {"1 = 1.0", true},           {"2 > 10", false},           {"-1 < 0", true},
      {"STOD('19950412') > STOD('19950411')", true},            {"STOD('') < STOD('19000101')", true},
      {".T. = .T.", true},         {".F. = .F.", true},         {".T. <> .F.", true},
      {".T. # .T.", false},
      {"'BC' $ 'ABCD'", true},     {"'ABCDE' $ 'ABC'", false},  {"'D' $ 'ABCD'", true},
      {"'AD' $ 'ABCD'", false},    {"'ABCD' $ 'ABCD'", true},   {"'' $ 'ABC'", false},
      {"'' $ ''", false},          {"'b' $ 'ABC'", false},
  };
  expectAll(cases);
}

TEST_F(ExprEvalTest, FieldOperandsReadTheCurrentRecord) {
  for (Config config : kBothConfigs) {
    engine::DBDDATA* data = table(config);
    ASSERT_EQ(engine::dbDgo(data, 9), 0);  // New York, -12.50, a blank date
    EXPECT_EQ(evaluate(data, "AMOUNT").bytes, "    -12.50");
    EXPECT_DOUBLE_EQ(evaluate(data, "AMOUNT * 2").number(), -25);
    EXPECT_EQ(evaluate(data, "DUE").bytes, "        ");
    EXPECT_EQ(evaluate(data, "DUE + 1").number(), 1);
    EXPECT_EQ(evaluate(data, "DTOS(DUE) + 'x'").bytes, "        x");
    EXPECT_EQ(evaluate(data, "YEAR(DUE)").number(), 0);
    EXPECT_EQ(evaluate(data, "UPPER(CITY) = 'NEW YORK'").truth(), true);
    EXPECT_EQ(evaluate(data, "RECNO()").number(), 9);
    ASSERT_EQ(engine::dbDgo(data, 7), 0);  // deleted
    EXPECT_TRUE(evaluate(data, "DELETED()").truth());
    EXPECT_EQ(evaluate(data, "DEL()").bytes, "*");
    ASSERT_EQ(engine::dbDgo(data, 1), 0);  // 20240326
    EXPECT_EQ(evaluate(data, "DTOC(DUE)").bytes, "03/26/24");
    EXPECT_EQ(evaluate(data, "DAY(DUE) + MONTH(DUE) * 100 + YEAR(DUE) * 10000").number(), 20240326);
    EXPECT_EQ(evaluate(data, "DTOS(DUE - 26)").bytes, "20240229");
    EXPECT_EQ(evaluate(data, "DUE - STOD('20240301')").number(), 25);
    EXPECT_EQ(evaluate(data, "IIF(PAID, DUE, DUE + 1) - DUE").number(), 1);
  }
}

TEST_F(ExprEvalTest, NumericFieldTextShowsItsDecimalPoint) {
  // A writer that put a ',' where the point belongs: the text operand shows
  // the point, the number reads up to the ','.
  writeDbf(dir_.path("ODD.DBF"), {{"V", 'N', 6, 2}}, {" 12,50"});
  ExprContext ctx(Config::clipper);
  engine::DBDDATA* odd = ctx.open(dir_.path("ODD.DBF"));
  ASSERT_NE(odd, nullptr);
  ASSERT_EQ(engine::dbDgo(odd, 1), 0);
  EXPECT_EQ(evaluate(odd, "V").bytes, " 12.50");
  EXPECT_EQ(evaluate(odd, "V + 0").number(), 12);
  EXPECT_EQ(std::string(odd->record + 1, 6), " 12,50");  // the record is untouched
}

TEST_F(ExprEvalTest, ShortDateFieldOfADamagedTableIsReadBlankPadded) {
  // A D field of 3 bytes ends the record: its date value and its key are
  // read from those 3 bytes and blanks, never from bytes past the record.
  writeDbf(dir_.path("SHORTD.DBF"), {{"N", 'C', 2, 0}, {"D", 'D', 3, 0}}, {"ab   "});
  for (Config config : kBothConfigs) {
    ExprContext ctx(config);
    engine::DBDDATA* data = ctx.open(dir_.path("SHORTD.DBF"));
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(engine::dbDgo(data, 1), 0);
    EXPECT_EQ(evaluate(data, "D + 1").number(), 1);  // a blank date is day 0
    Value key = evaluate(data, "D", true);
    ASSERT_GE(key.length, 0);
    if (config == Config::foxpro) {
      EXPECT_EQ(key.bytes, evaluate(data, "STOD('')", true).bytes);
    }
  }
}

TEST_F(ExprEvalTest, DateFormatSettingShapesDtocAndCtod) {
  ExprContext& ctx = context(Config::clipper);
  std::strcpy(ctx.code()->date_format, "DD.MM.CCYY");
  EXPECT_EQ(evaluate(cust_, "DTOC(STOD('19950412'))").bytes, "12.04.1995");
  EXPECT_EQ(evaluate(cust_, "DTOS(CTOD('12.04.1995'))").bytes, "19950412");
  std::strcpy(ctx.code()->date_format, "MMM DD, CCYY");
  EXPECT_EQ(evaluate(cust_, "DTOS(CTOD('apr 12, 1995'))").bytes, "19950412");
}

TEST_F(ExprEvalTest, DtrueWantsALogical) {
  for (Config config : kBothConfigs) {
    ExprContext& ctx = context(config);
    DBEEXPR* filter = ctx.parse(table(config), "AGE > 30");
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(engine::dbEtrue(filter), 0);  // record 1: 21
    ASSERT_EQ(engine::dbDgo(table(config), 2), 0);
    EXPECT_EQ(engine::dbEtrue(filter), 1);  // 85
    DBEEXPR* name = ctx.parse(table(config), "NAME");
    hooks_.clear();
    EXPECT_EQ(engine::dbEtrue(name), -1);
    EXPECT_EQ(ctx.code()->error_code, -950);
    ASSERT_EQ(hooks_.count(), 1u);
    EXPECT_NE(hooks_.last().text.find("Unexpected Result\ndbEtrue()\nExpecting logical result.\n"), std::string::npos);
    // The context stays in error state: every later call fails at once.
    EXPECT_EQ(engine::dbEtrue(filter), -1);
    char* result;
    EXPECT_EQ(engine::dbEvary(filter, &result), -1);
    EXPECT_EQ(hooks_.count(), 1u);
  }
}

TEST_F(ExprEvalTest, EvaluationAllocatesNothingOnceTheBufferHasGrown) {
  ExprContext& ctx = context(Config::clipper);
  DBEEXPR* e = ctx.parse(cust_, "UPPER(CITY) + DTOS(DUE) + STR(AMOUNT, 12, 2) + IIF(PAID, NAME, CITY)");
  ASSERT_NE(e, nullptr);
  char* result;
  ASSERT_GT(engine::dbEvary(e, &result), 0);
  long size = engine::dbEscratch_size(Config::clipper);
  int blocks = engine::dbYpointer_count();
  for (long r = 1; r <= 60; ++r) {
    ASSERT_EQ(engine::dbDgo(cust_, r), 0);
    ASSERT_GT(engine::dbEvary(e, &result), 15 + 8 + 12);
  }
  EXPECT_EQ(engine::dbEscratch_size(Config::clipper), size);
  EXPECT_EQ(engine::dbYpointer_count(), blocks);
}

TEST_F(ExprEvalTest, EachConfigurationHasItsOwnScratchBuffer) {
  DBEEXPR* fox = foxpro_.parse(foxcust_, "UPPER(NAME)");
  DBEEXPR* clip = clipper_.parse(cust_, "CITY + CITY");
  ASSERT_TRUE(fox && clip);
  char* a;
  char* b;
  int length = engine::dbEvary(fox, &a);
  ASSERT_EQ(length, 20);
  std::string kept(a, 20);
  ASSERT_EQ(engine::dbEvary(clip, &b), 30);
  EXPECT_EQ(std::string(a, 20), kept);
  // The next evaluation in the same configuration takes the buffer over.
  DBEEXPR* other = foxpro_.parse(foxcust_, "'x'");
  ASSERT_NE(other, nullptr);
  char* c;
  ASSERT_EQ(engine::dbEvary(other, &c), 1);
  EXPECT_EQ(c, a);
  EXPECT_STREQ(a, "x");
}

TEST_F(ExprEvalTest, ValuesBeyondTheScratchLimitAreOutOfMemory) {
  for (Config config : kBothConfigs) {
    ExprContext& ctx = context(config);
    // About 70000 bytes of text: more than one engine block holds.
    std::string big = "STR(1,1000)";
    for (int i = 0; i < 69; ++i) big += "+STR(1,1000)";
    DBEEXPR* e = ctx.parse(table(config), big.c_str());
    ASSERT_NE(e, nullptr);
    hooks_.clear();
    char* result;
    EXPECT_EQ(engine::dbEvary(e, &result), -1);
    EXPECT_EQ(ctx.code()->error_code, -920);
    EXPECT_EQ(hooks_.count(), 1u);
    engine::dbUset_error(ctx.code(), 0);
    // A string constant of that size cannot be compiled either.
    std::string constant = "'" + std::string(70000, 'x') + "'";
    EXPECT_EQ(ctx.parse(table(config), constant.c_str()), nullptr);
    EXPECT_EQ(ctx.code()->error_code, -920);
    engine::dbUset_error(ctx.code(), 0);
    // The engine goes on working afterwards.
    EXPECT_EQ(evaluate(table(config), "'ok'").bytes, "ok");
  }
}

TEST_F(ExprEvalTest, ClipperDecimalsFollowTheFields) {
  struct DecimalsCase {
    const char* text;
    int decimals;
  };
  const DecimalsCase cases[] = {
      {"AGE * 2", 0}, {"AMOUNT * 2", 2}, {"AGE + AMOUNT", 2}, {"AMOUNT + AGE", 2}, {"VAL('5')", 0},
  };
  ExprContext& ctx = context(Config::clipper);
  for (const DecimalsCase& c : cases) {
    DBEEXPR* e = ctx.parse(cust_, c.text);
    ASSERT_NE(e, nullptr);
    char* result;
    ASSERT_EQ(engine::dbEvary(e, &result), 8);
    EXPECT_EQ(e->decimals, c.decimals) << c.text;
    EXPECT_EQ(ctx.code()->decimals, 0) << "restored after " << c.text;
  }
  // A decimals setting of the context stands for fields without decimals.
  ctx.code()->decimals = 3;
  DBEEXPR* e = ctx.parse(cust_, "AGE * 2");
  char* result;
  ASSERT_EQ(engine::dbEvary(e, &result), 8);
  EXPECT_EQ(e->decimals, 3);
}

}  // namespace
}  // namespace zephol::test
