// The functions that key expressions of other xBase programs use, beyond
// what the fixture indexes show: edge cases of each, from the rules, on
// record 1 of CUST and FOXCUST (NAME Thomas, CITY blank, AGE 21, AMOUNT
// 0.00, DUE 20240326, PAID false), in both configurations.
#include <gtest/gtest.h>

#include <string>

#include "engine/index/index.h"
#include "expr_test_tables.h"

namespace zephol::test {
namespace {

using engine::Config;

class ExprFunctionsTest : public ExprFixtureTest {};

TEST_F(ExprFunctionsTest, TextResults) {
  const TextCase cases[] = {
      // Case.
      {"LOWER('ABC d\xc9')", "abc d\xc9"},
      {"UPPER(LOWER(NAME))", "THOMAS              "},
      // Parts and trims: counts out of range are cut to what there is.
      {"LEFT('HELLO', 2)", "HE"},
      {"LEFT('HELLO', 0)", ""},
      {"LEFT('HELLO', -1)", ""},
      {"LEFT('HELLO', 9)", "HELLO"},
      {"RIGHT('HELLO', 2)", "LO"},
      {"RIGHT('HELLO', 9)", "HELLO"},
      {"RIGHT('HELLO', -2)", ""},
      {"SUBSTR('HELLO', 6, 1)", ""},
      {"SUBSTR('HELLO', 5)", "O"},
      {"TRIM('  A  ')", "  A"},
      {"RTRIM('  A  ')", "  A"},
      {"LTRIM('  A  ')", "A  "},
      {"ALLTRIM('  A B  ')", "A B"},
      {"ALLTRIM('   ')", ""},
      {"TRIM(CITY) + NAME", "Thomas              "},
      // Padding: fill a blank or the first byte of the third argument; a
      // longer text keeps its first bytes.
      {"PADR('AB', 4)", "AB  "},
      {"PADL('AB', 4)", "  AB"},
      {"PADC('AB', 5)", " AB  "},
      {"PADC('AB', 6, '*-')", "**AB**"},
      {"PADR('AB', 4, '')", "AB  "},
      {"PADR('ABCDE', 3)", "ABC"},
      {"PADL('ABCDE', 3)", "ABC"},
      {"PADC('ABCDE', 3)", "ABC"},
      {"PADR('AB', -1)", ""},
      // Repeats and single bytes.
      {"REPLICATE('ab', 3)", "ababab"},
      {"REPLICATE('x', 0)", ""},
      {"REPLICATE('x', -2)", ""},
      {"REPLICATE('', 5)", ""},
      {"SPACE(3)", "   "},
      {"SPACE(-1)", ""},
      {"CHR(65)", "A"},
      {"CHR(65 + 256)", "A"},
      {"CHR(65 + AGE % 26)", "V"},
      {"DESCEND('A')", "\xbf"},
      {"DESCEND(DESCEND('Az'))", "Az"},
      // STR without a width: a field's width and decimals, a date part's
      // width; STR and STRZERO round, and overflow into '*'.
      {"STR(AMOUNT)", "      0.00"},
      {"STR(AGE)", " 21"},
      {"STR(YEAR(DUE))", " 2024"},
      {"STR(INT(AMOUNT))", "      0"},
      {"STR(ROUND(2.345, 2), 6, 2)", "  2.35"},
      {"STR(-2.5, 4)", "  -3"},
      {"STR(2.5, 4)", "   3"},
      {"STR(99.95, 5, 1)", "100.0"},
      {"STR(99.95, 4, 1)", "****"},
      {"STR(-99, 2)", "**"},
      {"STRZERO(5, 4)", "0005"},
      {"STRZERO(-5, 4)", "-005"},
      {"STRZERO(3.14159, 6, 2)", "003.14"},
      {"STRZERO(12345, 3)", "***"},
      {"STRZERO(AGE)", "021"},
      // TRANSFORM pictures.
      {"TRANSFORM('abc', '@!')", "ABC"},
      {"TRANSFORM('abc', '!!')", "AB"},
      {"TRANSFORM('abc', 'X!XX')", "aBc "},
      {"TRANSFORM('abc', '')", "abc"},
      {"TRANSFORM('ab12', '@! XX-99')", "AB-12"},
      {"TRANSFORM(1234.5, '9999.99')", "1234.50"},
      {"TRANSFORM(1234.5, '9,999.99')", "1,234.50"},
      {"TRANSFORM(12.5, '9,999.99')", "   12.50"},
      {"TRANSFORM(-12.5, '999.99')", "-12.50"},
      {"TRANSFORM(12.345, '999.99')", " 12.35"},
      {"TRANSFORM(2.5, '9')", "3"},
      {"TRANSFORM(12345, '999')", "***"},
      {"TRANSFORM(0, '@Z 999.99')", "      "},
      {"TRANSFORM(AMOUNT, '@Z 9999999.99')", "          "},
      {"TRANSFORM(5, '@Z 999')", "  5"},
      {"TRANSFORM(5, '@B 999')", "5  "},
      {"TRANSFORM(AMOUNT, '')", "      0.00"},
      {"TRANSFORM(AMOUNT, '9999999.99')", "      0.00"},
      {"TRANSFORM(PAID, '')", "F"},
      {"TRANSFORM(DUE, '')", "03/26/24"},
      // Dates.
      {"DTOS(DUE)", "20240326"},
      {"DTOS(CTOD('13/45/99'))", "        "},
      {"DTOS(CTOD('02/30/99'))", "        "},
      {"DTOS(CTOD('garbage'))", "        "},
      {"DTOC(CTOD(DTOC(DUE)))", "03/26/24"},
      {"IF(PAID, 'Y', 'N') + LEFT(NAME, 2)", "NTh"},
  };
  expectAll(cases);
}

TEST_F(ExprFunctionsTest, NumberResults) {
  const NumberCase cases[] = {
      // VAL of odd texts: leading blanks skipped, the first unusable
      // character ends the number.
      {"VAL('+7')", 7},
      {"VAL('.5')", 0.5},
      {"VAL('1,5')", 1},
      {"VAL(' - 5')", 0},
      {"VAL('12.5.7')", 12.5},
      // ROUND: halves away from zero, negative places round to tens.
      {"ROUND(2.5, 0)", 3},
      {"ROUND(-2.5, 0)", -3},
      {"ROUND(2.675, 2)", 2.68},
      {"ROUND(-2.675, 2)", -2.68},
      {"ROUND(1.005, 2)", 1.01},
      {"ROUND(0.125, 2)", 0.13},
      {"ROUND(2.4999, 0)", 2},
      {"ROUND(1250, -2)", 1300},
      {"ROUND(-1249, -2)", -1200},
      {"ROUND(1234.5678, 1.9)", 1234.6},
      {"ABS(-3.5)", 3.5},
      {"ABS(AMOUNT - 2)", 2},
      {"INT(-3.7)", -3},
      {"INT(3.7)", 3},
      {"MAX(1, 2)", 2},
      {"MAX(-1, -2)", -1},
      {"MIN(AGE, 5)", 5},
      {"7 % 3", 1},
      {"-7 % 3", -1},
      {"7.5 % 2", 1.5},
      {"2 * 7 % 4", 2},
      // Text measures: 0 when not found.
      {"LEN('abc')", 3},
      {"LEN('')", 0},
      {"LEN(NAME)", 20},
      {"LEN(TRIM(NAME))", 6},
      {"AT('o', 'foo')", 2},
      {"AT('x', 'foo')", 0},
      {"AT('', 'foo')", 0},
      {"AT('foo', 'fo')", 0},
      {"RAT('o', 'foo')", 3},
      {"RAT('x', 'foo')", 0},
      {"RAT('oo', 'foofoo')", 5},
      {"ASC('A')", 65},
      {"ASC('')", 0},
      {"ASC(CHR(233))", 233},
      {"DESCEND(5)", -5},
      // Date parts; DOW counts from Sunday, a blank date gives 0.
      {"DOW(STOD('20240324'))", 1},
      {"DOW(DUE)", 3},
      {"DOW(STOD('19950412'))", 4},
      {"DOW(STOD('        '))", 0},
      {"DOW(CTOD('13/45/99'))", 0},
      {"YEAR(CTOD('13/45/99'))", 0},
      {"MONTH(DUE)", 3},
      {"IF(AGE > 40, 1, 2)", 2},
  };
  expectAll(cases);
}

TEST_F(ExprFunctionsTest, LogicalResults) {
  const LogicalCase cases[] = {
      {"EMPTY('')", true},           {"EMPTY('  ')", true},        {"EMPTY(CHR(9) + ' ')", true},
      {"EMPTY(' x')", false},        {"EMPTY(0)", true},           {"EMPTY(0.001)", false},
      {"EMPTY(STOD('        '))", true},                           {"EMPTY(DUE)", false},
      {"EMPTY(.F.)", true},          {"EMPTY(.T.)", false},        {"EMPTY(CITY)", true},
      {"EMPTY(NAME)", false},        {"EMPTY(AMOUNT)", true},      {"EMPTY(PAID)", true},
      // == compares the whole of both sides; = stops at the right side's end.
      {"'AB' == 'AB'", true},        {"'ABC' == 'AB'", false},     {"'ABC' = 'AB'", true},
      {"'AB ' == 'AB'", false},      {"5 == 5.0", true},           {".T. == .F.", false},
      {"1 != 2", true},              {"'A' != 'A'", false},        {"DUE != DUE", false},
      {"LEFT(NAME, 3) $ 'xThoy'", true},                           {".NOT. EMPTY(NAME) .AND. AGE > 20", true},
      {"DELETED() .OR. RECNO() = 1", true},
  };
  expectAll(cases);
}

TEST_F(ExprFunctionsTest, TypesAndArgumentsAreChecked) {
  struct Refused {
    const char* text;
    int error;
  };
  const Refused cases[] = {
      {"LEFT(NAME)", engine::e_num_parms},      {"PADR(NAME)", engine::e_num_parms},
      {"LEFT(AGE, 2)", engine::e_type_sub},     {"UPPER(AGE)", engine::e_type_sub},
      {"MAX(NAME, AGE)", engine::e_type_sub},   {"TRANSFORM(AGE, 9)", engine::e_type_sub},
      {"NAME % 2", engine::e_type_sub},         {"LEFTX(NAME, 2)", engine::e_not_function},
  };
  for (Config config : kBothConfigs)
    for (const Refused& c : cases) {
      EXPECT_EQ(value(config, c.text).length, -1) << c.text;
      EXPECT_EQ(context(config).code()->error_code, c.error) << c.text;
    }
  hooks_.clear();
}

TEST_F(ExprFunctionsTest, ClipperStrOfAComputedNumberHasTheEvaluationsDecimals) {
  // A field with decimals raises the decimals of the evaluation to 2.
  EXPECT_EQ(value(Config::clipper, "STR(AMOUNT * 2)").bytes, "      0.00");
  EXPECT_EQ(value(Config::foxpro, "STR(AMOUNT * 2)").bytes, "         0");
  EXPECT_EQ(value(Config::clipper, "STR(AGE * 2)").bytes, "        42");
  EXPECT_EQ(value(Config::clipper, "STR(RECNO())").bytes, "         1");
}

TEST_F(ExprFunctionsTest, MissingFunctionsAreFoundInTheText) {
  struct Case {
    const char* text;
    const char* missing;  // null: none
  };
  const Case cases[] = {
      {"Left( NAME, 5 )", nullptr},
      {"Lefx( NAME, 5 ) + UPPER(CITY)", "LEFX"},
      {"UPPER('Fuzz(') + 'x'", nullptr},
      {"\"Fuzz(\" + NAME", nullptr},
      {".NOT.(PAID) .AND.(AGE > 3)", nullptr},
      {"SUBS(NAME, 2) + HB_Fancy (NAME)", "HB_FANCY"},
      {"STR(1.5(", nullptr},
  };
  for (const Case& c : cases) {
    char name[20] = "";
    int found = engine::dbEmissing_function(Config::clipper, c.text, name, sizeof name);
    EXPECT_EQ(found, c.missing ? 1 : 0) << c.text;
    if (c.missing) {
      EXPECT_STREQ(name, c.missing) << c.text;
    }
  }
  char name[20] = "";
  EXPECT_EQ(engine::dbEmissing_function(Config::foxpro, "[Fuzz(] + NAME", name, sizeof name), 0);
}

}  // namespace
}  // namespace zephol::test
