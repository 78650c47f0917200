// The expression parser: failures with their codes, messages and context
// lines; priorities and association; prefix .NOT.; abbreviations and default
// arguments; aliases; bracket strings; the type-check and stack limits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/support.h"
#include "expr_test_tables.h"

namespace zephol::test {
namespace {

using engine::Config;
using engine::DBEEXPR;

class ExprParseTest : public ExprFixtureTest {};

// The text of the Clipper error box: the message, then each context line,
// every one followed by a line feed.
std::string clipperBox(const char* message, const std::vector<std::string>& lines) {
  std::string text = std::string(message) + "\n";
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

std::string nested(int ones) {
  std::string text;
  for (int i = 1; i < ones; ++i) text += "1+(";
  text += "1";
  text += std::string(static_cast<size_t>(ones - 1), ')');
  return text;
}

struct Failure {
  std::string text;     // the expression
  int code;             // the error
  const char* message;  // its message
  std::vector<std::string> lines;  // context lines; "@" stands for the expression text
};

TEST_F(ExprParseTest, FailuresReportCodeMessageAndContextLines) {
  const std::string deep_parens = std::string(70, '(') + "1" + std::string(70, ')');
  const Failure cases[] = {
      {"UPPER(NAME", -400, "Comma or Bracket Expected", {"@"}},
      {"SUBSTR(NAME 1, 2)", -480, "Unrecognized Operator", {"@"}},
      {"NAME = CITY + 'x'  'y'", -480, "Unrecognized Operator", {"@"}},
      {"XYZ->NAME", -420, "Data File Name not Located", {"XYZ", "@"}},
      {"customersxy->NAME", -420, "Data File Name not Located", {"CUSTOMERSX", "@"}},
      {"STR()", -430, "Number of Parameters is Wrong", {"@", "Function", "STR"}},
      {"SUBS(NAME)", -430, "Number of Parameters is Wrong", {"@", "Function", "SUBSTR"}},
      {"UPPER(NAME, CITY)", -430, "Number of Parameters is Wrong", {"@", "Function", "UPPER"}},
      {"DATE(1)", -430, "Number of Parameters is Wrong", {"@", "Function", "DATE"}},
      {nested(19), -440, "Overflow while Evaluating Expression", {"@"}},
      {"UPPER(", -450, "Right Bracket Missing", {"@"}},
      {"(NAME + CITY", -450, "Right Bracket Missing", {"@"}},
      {"NAME + AGE", -460, "Sub-expression Type is Wrong", {"Expression:", "@", "", "Function:", "+"}},
      {"UPPER(AGE)", -460, "Sub-expression Type is Wrong", {"Expression:", "@", "", "Function:", "UPPER"}},
      {".NOT. NAME = 'X'", -460, "Sub-expression Type is Wrong", {"Expression:", "@", "", "Function:", ".NOT."}},
      {"DUE - NAME", -460, "Sub-expression Type is Wrong", {"Expression:", "@", "", "Function:", "-"}},
      {"IIF(PAID, NAME, AGE)", -460, "Sub-expression Type is Wrong", {"Expression:", "@", "", "Function:", "IIF"}},
      {"NAME $ 5", -460, "Sub-expression Type is Wrong", {"Expression:", "@", "", "Function:", "$"}},
      {"AGE # NAME", -460, "Sub-expression Type is Wrong", {"Expression:", "@", "", "Function:", "#"}},
      {"FOO(1)", -470, "Unrecognized Function", {"@"}},
      {"DAT()", -470, "Unrecognized Function", {"@"}},
      {"SUBSTRING(NAME,1,2)", -470, "Unrecognized Function", {"@"}},
      {"NAME CITY", -480, "Unrecognized Operator", {"@"}},
      {"-NAME", -480, "Unrecognized Operator", {"@"}},
      {"NAME = 'A' .XOR. .T.", -480, "Unrecognized Operator", {"@"}},
      {"", -490, "Unrecognized Value", {"@"}},
      {"NAME = ", -490, "Unrecognized Value", {"@"}},
      {"!DELETED()", -490, "Unrecognized Value", {"@"}},
      {"[abc]", -490, "Unrecognized Value", {"@"}},
      {"NAME.AND.CITY", -490, "Unrecognized Value", {"@"}},
      {"UPPER(,NAME)", -490, "Unrecognized Value", {"@"}},
      {"'abc", -500, "Unterminated String", {"@"}},
      {"NAME + \"x'", -500, "Unterminated String", {"@"}},
      {"NOSUCH", -210, "Unrecognized Field Name", {"NOSUCH"}},
      {"A.AND.B", -210, "Unrecognized Field Name", {"A.AND.B"}},
      {"CUST->NOSUCH", -210, "Unrecognized Field Name", {"NOSUCH"}},
      {deep_parens, -920, "Out of Memory", {}},
  };
  for (const Failure& f : cases) {
    SCOPED_TRACE(f.text);
    ExprContext& ctx = context(Config::clipper);
    engine::dbUset_error(ctx.code(), 0);
    hooks_.clear();
    EXPECT_EQ(engine::dbEparse(cust_, f.text.c_str()), nullptr);
    EXPECT_EQ(ctx.code()->error_code, f.code);
    std::vector<std::string> lines;
    for (const std::string& line : f.lines) lines.push_back(line == "@" ? f.text : line);
    ASSERT_EQ(hooks_.count(), 1u);
    EXPECT_EQ(hooks_.last().text, clipperBox(f.message, lines));
  }
}

TEST_F(ExprParseTest, FailureLeavesErrorStateAndAllocatesNothing) {
  ExprContext& ctx = context(Config::clipper);
  ASSERT_NE(ctx.parse(cust_, "UPPER(NAME) + 'a long enough string constant to grow the scratch buffer'"), nullptr);
  int blocks = engine::dbYpointer_count();
  for (const char* text : {"UPPER(NAME", "NAME + AGE", "'abc", "NOSUCH", "XYZ->NAME", "STR()"}) {
    engine::dbUset_error(ctx.code(), 0);
    EXPECT_EQ(engine::dbEparse(cust_, text), nullptr) << text;
    EXPECT_EQ(engine::dbYpointer_count(), blocks) << text;
    EXPECT_LT(ctx.code()->error_code, 0) << text;
  }
  // In error state nothing is parsed or evaluated, and nothing is reported.
  hooks_.clear();
  EXPECT_EQ(engine::dbEparse(cust_, "NAME"), nullptr);
  EXPECT_EQ(hooks_.count(), 0u);
}

TEST_F(ExprParseTest, FoxProFailuresUseItsOwnBoxAndSyntax) {
  const Failure cases[] = {
      {"[abc", -500, "Unterminated String", {"@"}},
      {"NAME + [x", -500, "Unterminated String", {"@"}},
      {"! NAME", -460, "Sub-expression Type is Wrong", {"Expression:", "@", "", "Function:", "!"}},
      {"NAME = ", -490, "Unrecognized Value", {"@"}},
  };
  for (const Failure& f : cases) {
    SCOPED_TRACE(f.text);
    ExprContext& ctx = context(Config::foxpro);
    engine::dbUset_error(ctx.code(), 0);
    hooks_.clear();
    EXPECT_EQ(engine::dbEparse(foxcust_, f.text.c_str()), nullptr);
    EXPECT_EQ(ctx.code()->error_code, f.code);
    std::vector<std::string> lines;
    for (const std::string& line : f.lines) lines.push_back(line == "@" ? f.text : line);
    ASSERT_EQ(hooks_.count(), 1u);
    EXPECT_EQ(hooks_.last().text, "Error #: " + std::to_string(f.code) + "\n" + clipperBox(f.message, lines));
  }
}

TEST_F(ExprParseTest, UnknownFieldNameIsSilentWithoutFieldNameError) {
  ExprContext& ctx = context(Config::clipper);
  ctx.code()->field_name_error = 0;
  EXPECT_EQ(engine::dbEparse(cust_, "NOSUCH + NAME"), nullptr);
  EXPECT_EQ(ctx.code()->error_code, 0);
  EXPECT_EQ(hooks_.count(), 0u);
}

TEST_F(ExprParseTest, FieldOfUnknownTypeIsRefused) {
  writeDbf(dir_.path("ODD.DBF"), {{"NAME", 'C', 4, 0}, {"COUNT", 'G', 4, 0}}, {"abcd\x01\x00\x00\x00"});
  for (Config config : kBothConfigs) {
    ExprContext ctx(config);
    engine::DBDDATA* odd = ctx.open(dir_.path("ODD.DBF"));
    ASSERT_NE(odd, nullptr);
    hooks_.clear();
    EXPECT_EQ(engine::dbEparse(odd, "NAME + COUNT"), nullptr);
    EXPECT_EQ(ctx.code()->error_code, -220);
    ASSERT_EQ(hooks_.count(), 1u);
    EXPECT_NE(hooks_.last().text.find("Unrecognized Field Type\nCOUNT\nNAME + COUNT\n"), std::string::npos);
  }
}

// Values of constant expressions.
struct Case {
  const char* text;
  double number;
};

TEST_F(ExprParseTest, PrioritiesAndLeftAssociation) {
  const Case cases[] = {
      {"2^3^2", 64},     {"2**3**2", 64},  {"2+3*4", 14},    {"(2+3)*4", 20},  {"10-4-3", 3},
      {"100/10/5", 2},   {"2*3^2", 18},    {"-2^2", 4},      {"1+-1", 0},      {"7-2*3+1", 2},
      {"2^3*2", 16},     {" ( 1 + 2 ) ", 3}, {"1.5.3", 1.5}, {".5+.25", 0.75}, {"-", 0},
      {"+", 0},          {"12345678901234567890123456789012345678901234567890999", 1.2345678901234568e48},
  };
  for (Config config : kBothConfigs)
    for (const Case& c : cases) {
      Value v = value(config, c.text);
      EXPECT_EQ(v.type, 'F') << c.text;
      EXPECT_DOUBLE_EQ(v.number(), c.number) << c.text;
    }
}

TEST_F(ExprParseTest, LogicalOperatorsAndPrefixNot) {
  struct Logical {
    const char* text;
    bool truth;
  };
  const Logical cases[] = {
      {".T. .OR. .F. .AND. .F.", true},  {"(.T. .OR. .F.) .AND. .F.", false},
      {".NOT. .T. .OR. .T.", true},      {".NOT. .F. .AND. .F.", false},
      {".NOT. (1 = 2)", true},           {".not. .not. .t.", true},
      {".NOT..NOT. .TRUE.", true},       {".FALSE. .or. .f.", false},
      {"5>3.AND.2>1", true},             {"1 < 2 .AND. 2 < 3 .AND. .NOT. (3 < 2)", true},
      {".NOT. DELETED()", true},         {".NOT. 1 = 1 .OR. .T.", false},
  };
  for (Config config : kBothConfigs)
    for (const Logical& c : cases) {
      Value v = value(config, c.text);
      if (std::string(c.text) == ".NOT. 1 = 1 .OR. .T.") {
        // .NOT. takes the 1 alone: a type error.
        EXPECT_EQ(v.length, -1);
        engine::dbUset_error(context(config).code(), 0);
        continue;
      }
      EXPECT_EQ(v.type, 'L') << c.text;
      EXPECT_EQ(v.truth(), c.truth) << c.text;
      EXPECT_EQ(v.length, config == Config::foxpro ? 1 : 2) << c.text;
    }
}

TEST_F(ExprParseTest, NamesNeedBlanksBeforeDottedOperators) {
  // The quote and '>' end the names; 30 is followed by the end of the text.
  EXPECT_NE(context(Config::clipper).parse(cust_, "NAME='SMITH'.AND.AGE>30"), nullptr);
  EXPECT_NE(context(Config::clipper).parse(cust_, "NAME = 'SMITH' .AND. AGE > 30"), nullptr);
  // The '.' before AND. ends the number.
  EXPECT_NE(context(Config::clipper).parse(cust_, "AGE>30.AND.PAID"), nullptr);
}

TEST_F(ExprParseTest, BangIsNotInFoxPro) {
  Value v = evaluate(foxcust_, "!DELETED()");
  EXPECT_EQ(v.type, 'L');
  EXPECT_TRUE(v.truth());
  EXPECT_FALSE(evaluate(foxcust_, "! .T. .OR. .F.").truth());
  EXPECT_TRUE(evaluate(foxcust_, "!PAID .AND. !!.T.").truth());  // record 1 is not paid
}

// Same compiled code for both texts.
void expectSameCode(ExprContext& ctx, engine::DBDDATA* data, const char* a, const char* b) {
  DBEEXPR* x = ctx.parse(data, a);
  DBEEXPR* y = ctx.parse(data, b);
  ASSERT_TRUE(x && y) << a << " / " << b;
  ASSERT_EQ(x->code_length, y->code_length) << a << " / " << b;
  EXPECT_EQ(std::memcmp(x->code, y->code, x->code_length), 0) << a << " / " << b;
}

TEST_F(ExprParseTest, AbbreviationsAndDefaultArguments) {
  const char* same[][2] = {
      {"SUBS(NAME,2)", "SUBSTR(NAME,2,32767)"},
      {"STR(AMOUNT,8)", "STR(AMOUNT,8,0)"},
      {"STR(AMOUNT,)", "STR(AMOUNT)"},
      {"STRZ(AGE,3)", "STRZERO(AGE,3,0)"},
      {"PADR(NAME,3)", "PADR(NAME,3,' ')"},
      {"PadC( CITY, 21 )", "PADC(CITY,21,' ')"},
      {"TRAN(AGE,'999')", "TRANSFORM(AGE,'999')"},
      {"SUBS(NAME, 2, )", "SUBSTR(NAME,2,32767)"},
      {"RECC()", "RECCOUNT()"},
      {"DELE()", "DELETED()"},
      {"dele()", "DELETED()"},
      {"UPPE(NAME)", "UPPER(NAME)"},
      {"UPPER (NAME)", "UPPER(NAME)"},
      {"Upper( CITY ) + NAME", "UPPER(CITY)+NAME"},
      {"DATE( )", "DATE()"},
      {"MONT(DUE)", "MONTH(DUE)"},
      {"name", "NAME"},
      {"NAME, AGE", "NAME"},
      {"NAME) + X", "NAME"},
      {"AGE # 1", "AGE <> 1"},
  };
  for (Config config : kBothConfigs)
    for (auto& pair : same) expectSameCode(context(config), table(config), pair[0], pair[1]);
  // DEL is whole at three letters, and not DELETED.
  Value del = evaluate(cust_, "DEL()");
  EXPECT_EQ(del.type, 'C');
  EXPECT_EQ(del.bytes, " ");
  EXPECT_EQ(evaluate(cust_, "RECC()").number(), 60);
}

TEST_F(ExprParseTest, ResultTypesAndFieldConversions) {
  struct Typed {
    const char* text;
    int16_t type;
  };
  const Typed cases[] = {
      {"NAME", 'C'},       {"NOTES", 'C'},        {"PAID", 'L'},       {"DUE", 'd'},
      {"AGE", 'n'},        {"AMOUNT + 1", 'F'},   {"DUE + 30", 'D'},   {"30 + DUE", 'D'},
      {"DUE - 30", 'D'},   {"DUE - DUE", 'F'},    {"DTOS(DUE)", 'C'},  {"DTOS(DATE())", 'C'},
      {"STR(AMOUNT,10,2)", 'C'}, {"SUBSTR(NAME,1,3)", 'C'}, {"IIF(PAID, AMOUNT, 0)", 'F'},
      {"IIF(PAID, DUE, DUE + 1)", 'D'}, {"VAL(NAME)", 'F'}, {"DAY(DUE)", 'F'}, {"CTOD('01/02/03')", 'D'},
  };
  for (Config config : kBothConfigs)
    for (const Typed& c : cases) {
      DBEEXPR* e = context(config).parse(table(config), c.text);
      ASSERT_NE(e, nullptr) << c.text;
      EXPECT_EQ(e->result_type, c.type) << c.text;
      char* result;
      ASSERT_GE(engine::dbEvary(e, &result), 0) << c.text;
      EXPECT_EQ(e->type, c.type) << c.text;
    }
  // A memo field is its 10-character block reference.
  EXPECT_EQ(evaluate(cust_, "NOTES").length, 10);
}

TEST_F(ExprParseTest, TypeCheckStackLimit) {
  for (Config config : kBothConfigs) {
    Value v = evaluate(table(config), nested(18).c_str());
    EXPECT_EQ(v.number(), 18);
    EXPECT_EQ(evaluate(table(config), nested(19).c_str()).length, -1);
    EXPECT_EQ(context(config).code()->error_code, -440);
    engine::dbUset_error(context(config).code(), 0);
    // Long left-leaning chains keep few values pending.
    std::string chain = "1";
    for (int i = 0; i < 200; ++i) chain += "+1";
    EXPECT_EQ(evaluate(table(config), chain.c_str()).number(), 201);
  }
}

// FIELD-> and _FIELD-> name a field of the expression's own table, in
// either configuration and whatever other tables are open.
TEST_F(ExprParseTest, FieldAliasNamesTheOwnTable) {
  writeDbf(dir_.path("OTHER.DBF"), {{"NAME", 'C', 3, 0}}, {"abc"});
  ASSERT_NE(clipper_.open(dir_.path("OTHER.DBF")), nullptr);
  for (Config config : {Config::clipper, Config::foxpro}) {
    ExprContext& ctx = context(config);
    expectSameCode(ctx, table(config), "FIELD->NAME", "NAME");
    expectSameCode(ctx, table(config), "_field->Age > 30 .AND. Field->PAID", "AGE > 30 .AND. PAID");
    expectSameCode(ctx, table(config), "UPPER(FIELD->CITY) + FIELD->NAME", "UPPER(CITY) + NAME");
    hooks_.clear();
    EXPECT_EQ(ctx.parse(table(config), "FIELD->NOSUCH"), nullptr);
    EXPECT_EQ(ctx.code()->error_code, -210) << "a field the table does not have";
    engine::dbUset_error(ctx.code(), 0);
    EXPECT_EQ(ctx.parse(table(config), "FIELDS->NAME"), nullptr);
    EXPECT_EQ(ctx.code()->error_code, -420) << "other aliases name open tables";
    engine::dbUset_error(ctx.code(), 0);
  }
}

TEST_F(ExprParseTest, AliasReachesAnotherOpenTable) {
  writeDbf(dir_.path("OTHER.DBF"), {{"CODE", 'C', 3, 0}}, {"abc"});
  engine::DBDDATA* other = clipper_.open(dir_.path("OTHER.DBF"));
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(engine::dbDgo(other, 1), 0);
  ASSERT_EQ(engine::dbDgo(cust_, 2), 0);  // Rome, "Anderson"
  Value v = evaluate(other, "CODE + cust->NAME");
  EXPECT_EQ(v.bytes, std::string("abc") + std::string(cust_->record + 1, 20));
  EXPECT_EQ(evaluate(other, "CUST -> AGE").length, -1);  // no blanks after ->
  engine::dbUset_error(clipper_.code(), 0);
  EXPECT_EQ(evaluate(other, "UPPER(Cust->City) = 'ROME'").truth(), true);
  // The FoxPro context holds no table named CUST.
  hooks_.clear();
  EXPECT_EQ(evaluate(foxcust_, "CUST->NAME").length, -1);
  EXPECT_EQ(foxpro_.code()->error_code, -420);
}

TEST_F(ExprParseTest, BracketStringsInFoxPro) {
  struct Bracket {
    const char* text;
    const char* value;
    const char* source;  // the kept source
  };
  const Bracket cases[] = {
      {"[abc]", "abc", "\"abc\""},
      {"[]", "", "\"\""},
      {"[say \"hi\"]", "say \"hi\"", "'say \"hi\"'"},
      {"[it's \"x\"]", "it's \"x\"", "[it's \"x\"]"},
      {"'a[b' + [c]", "a[bc", "'a[b' + \"c\""},
      {"[x] + [y]", "xy", "\"x\" + \"y\""},
  };
  for (const Bracket& c : cases) {
    std::string text = c.text;
    DBEEXPR* e = foxpro_.parse(foxcust_, text.c_str());
    ASSERT_NE(e, nullptr) << c.text;
    EXPECT_STREQ(e->source, c.source);
    EXPECT_EQ(text, c.text) << "the caller's text stays as it was";
    char* result;
    int n = engine::dbEvary(e, &result);
    ASSERT_GE(n, 0);
    EXPECT_EQ(std::string(result, static_cast<size_t>(n)), c.value);
  }
}

TEST_F(ExprParseTest, StringConstants) {
  EXPECT_EQ(evaluate(cust_, "'it''s'").length, -1);  // a quote ends the string: then an operand follows
  engine::dbUset_error(clipper_.code(), 0);
  EXPECT_EQ(evaluate(cust_, "\"it's\"").bytes, "it's");
  EXPECT_EQ(evaluate(cust_, "'say \"x\"'").bytes, "say \"x\"");
  EXPECT_EQ(evaluate(cust_, "''").length, 0);
  EXPECT_EQ(evaluate(cust_, "'' + 'a'").bytes, "a");
}

}  // namespace
}  // namespace zephol::test
