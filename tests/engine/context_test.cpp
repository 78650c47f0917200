// The engine context, its defaults and the error and severe boxes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/engine.h"
#include "support/test_support.h"

namespace zephol::engine {
namespace {

using test::HookRecorder;

class ConfigTest : public ::testing::TestWithParam<Config> {};
INSTANTIATE_TEST_SUITE_P(Both, ConfigTest, ::testing::Values(Config::clipper, Config::foxpro));

TEST_P(ConfigTest, InitStoresDefaultsAndClearsErrorState) {
  DBCCODE code;
  std::memset(&code, 0x5A, sizeof code);
  dbDinit_config(&code, GetParam());
  code.error_code = e_open;
  code.lock_wait = 0;
  std::strcpy(code.date_format, "DD.MM.YYYY");
  dbDinit_config(&code, GetParam());

  EXPECT_EQ(code.config, GetParam());
  EXPECT_EQ(code.data_list.last, nullptr);
  EXPECT_EQ(code.data_list.count, 0);
  EXPECT_EQ(code.default_unique, 25);
  EXPECT_STREQ(code.date_format, "MM/DD/YY");
  EXPECT_EQ(code.memo_block_size, 1024);
  EXPECT_EQ(code.sort_buffer_size, 61440u);
  EXPECT_EQ(code.write_buffer_size, 4096);
  EXPECT_EQ(code.block_pool_more, 10);
  EXPECT_EQ(code.data_pool_more, 5);
  EXPECT_EQ(code.index_pool_more, 5);
  EXPECT_EQ(code.tag_pool_more, 10);
  EXPECT_EQ(code.data_pool_first, 5);
  EXPECT_EQ(code.block_pool_first, 10);
  EXPECT_EQ(code.index_pool_first, 5);
  EXPECT_EQ(code.tag_pool_first, 10);
  EXPECT_EQ(code.field_name_error, 1);
  EXPECT_EQ(code.open_error, 1);
  EXPECT_EQ(code.create_error, 1);
  EXPECT_EQ(code.create_existing, 1);
  EXPECT_EQ(code.lock_wait, 1);
  EXPECT_EQ(code.auto_open, 1);
  EXPECT_EQ(code.index_pool, nullptr);
  EXPECT_EQ(code.data_pool, nullptr);
  EXPECT_EQ(code.tag_pool, nullptr);
  EXPECT_EQ(code.numeric_width, 10);
  EXPECT_EQ(code.decimals, 0);
  EXPECT_EQ(code.error_code, 0);
  EXPECT_EQ(code.init_marker, kInitMarker);
}

TEST(Context, NamespacesInitialiseTheirConfiguration) {
  DBCCODE a, b;
  clipper::dbDinit(&a);
  foxpro::dbDinit(&b);
  EXPECT_EQ(a.config, Config::clipper);
  EXPECT_EQ(b.config, Config::foxpro);
}

TEST(Context, SetErrorReturnsPrevious) {
  DBCCODE code;
  clipper::dbDinit(&code);
  EXPECT_EQ(dbUset_error(&code, e_read), 0);
  EXPECT_EQ(dbUset_error(&code, 0), e_read);
  EXPECT_EQ(code.error_code, 0);
}

TEST(Context, UltoaCases) {
  struct Case {
    long value;
    int width;
    const char* text;
  };
  const Case cases[] = {
      {-920, 4, "-920"}, {-20, 4, " -20"}, {7, -4, "0007"},  {0, 4, "   0"},   {0, -3, "000"},
      {1234, 4, "1234"}, {12345, 4, "****"}, {-999, 4, "-999"}, {-1000, 4, "****"}, {-7, -4, "****"}, {-5, 2, "-5"},
      {42, 6, "    42"}, {10000, -4, "****"}, {9, 1, "9"},      {-1, 1, "*"},
  };
  for (const Case& c : cases) {
    char out[16];
    std::memset(out, '#', sizeof out);
    dbUltoa(c.value, out, c.width);
    size_t n = std::strlen(c.text);
    EXPECT_EQ(std::string(out, n), c.text) << c.value << " in " << c.width;
    EXPECT_EQ(out[n], '#') << "no terminator is written";
  }
}

TEST(Context, EveryErrorCodeHasItsMessage) {
  const int codes[] = {e_close, e_create, e_length, e_length_set, e_lock, e_open, e_read, e_remove,
                       e_rename, e_seek, e_unlock, e_write, e_data, e_field_name, e_field_type,
                       e_record_length, e_tag_missing, e_index, e_tag_name, e_unique, e_comma_bracket,
                       e_complete, e_data_name, e_num_parms, e_overflow, e_right_bracket, e_type_sub,
                       e_not_function, e_not_operator, e_not_value, e_unterminated, e_info, e_memory,
                       e_parm, e_result};
  for (int c : codes) EXPECT_NE(dbUerror_text(c), nullptr) << c;
  EXPECT_STREQ(dbUerror_text(e_create), "Creating File");
  EXPECT_STREQ(dbUerror_text(e_overflow), "Overflow while Evaluating Expression");
  EXPECT_EQ(dbUerror_text(r_not_found), nullptr);
  EXPECT_EQ(dbUerror_text(0), nullptr);
  EXPECT_EQ(dbUerror_text(-15), nullptr);
}

struct BoxCase {
  Config config;
  int error;
  const char* first;
  const char* second;
  const char* text;
  const char* caption;
  unsigned style;
};

class ErrorBoxTest : public ::testing::TestWithParam<BoxCase> {};

TEST_P(ErrorBoxTest, ShowsTextCaptionAndStyle) {
  const BoxCase& c = GetParam();
  HookRecorder rec;
  DBCCODE code;
  dbDinit_config(&code, c.config);
  EXPECT_EQ(dbUerror(&code, c.error, c.first, c.second, nullptr), c.error);
  EXPECT_EQ(code.error_code, c.error);
  ASSERT_EQ(rec.count(), 1u);
  EXPECT_EQ(rec.last().text, c.text);
  EXPECT_EQ(rec.last().caption, c.caption);
  EXPECT_EQ(rec.last().style, c.style);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorBoxTest,
    ::testing::Values(
        BoxCase{Config::clipper, e_open, "File Name:", "CUST.DBF", "Opening File\nFile Name:\nCUST.DBF\n", "Error",
                MB_ICONHAND},
        BoxCase{Config::foxpro, e_complete, "Expression:", "NAME+", "Error #: -410\nExpression not Complete\nExpression:\nNAME+\n",
                "TABULON ERROR", MB_ICONHAND},
        BoxCase{Config::foxpro, e_create, nullptr, nullptr, "Error #:  -20\nCreating File\n", "TABULON ERROR",
                MB_ICONHAND},
        BoxCase{Config::clipper, e_memory, nullptr, nullptr, "Out of Memory\n", "Error", MB_ICONHAND | MB_SYSTEMMODAL},
        BoxCase{Config::foxpro, e_memory, nullptr, nullptr, "Error #: -920\nOut of Memory\n", "TABULON ERROR",
                MB_ICONHAND | MB_SYSTEMMODAL},
        // A code outside the table shows only its context strings.
        BoxCase{Config::clipper, r_not_found, "For tag", "NAME", "For tag\nNAME\n", "Error", MB_ICONHAND},
        BoxCase{Config::clipper, r_not_found, nullptr, nullptr, "", "Error", MB_ICONHAND},
        BoxCase{Config::foxpro, r_not_found, nullptr, nullptr, "Error #:    5\n", "TABULON ERROR", MB_ICONHAND},
        // Text is shown in the Windows character set: 0x81 (u-umlaut in 437) becomes 0xFC.
        BoxCase{Config::clipper, e_read, "File Name:", "\x81"
                                                      "BER.DBF",
                "Reading File\nFile Name:\n\xFC"
                "BER.DBF\n",
                "Error", MB_ICONHAND}));

TEST(ErrorBox, ContextStringsStopBeforeTheLimit) {
  // "Unexpected Parameter" has 20 characters; with its line feed the text
  // holds 21, so a string fits while 21 + length + 3 stays below 257.
  struct Case {
    size_t length;
    bool shown;
  };
  const Case cases[] = {{232, true}, {233, false}, {255, false}};
  for (const Case& c : cases) {
    HookRecorder rec;
    DBCCODE code;
    clipper::dbDinit(&code);
    std::string big(c.length, 'x');
    dbUerror(&code, e_parm, big.c_str(), "after", nullptr);
    std::string expected = "Unexpected Parameter\n";
    if (c.shown) expected += big + "\n";
    EXPECT_EQ(rec.last().text, expected) << c.length;
  }
}

TEST(ErrorBox, LaterStringsAreDroppedWithTheFirstThatDoesNotFit) {
  HookRecorder rec;
  DBCCODE code;
  clipper::dbDinit(&code);
  std::string big(250, 'y');
  dbUerror(&code, e_read, "A", big.c_str(), "B", nullptr);
  EXPECT_EQ(rec.last().text, "Reading File\nA\n");
}

TEST(ErrorBoxDeath, BoxThatCannotBeShownIsSevereOutOfMemory) {
  EXPECT_EXIT(
      {
        HookRecorder rec;
        rec.setMessageBoxResult(0);
        DBCCODE code;
        clipper::dbDinit(&code);
        dbUerror(&code, e_read, "File Name:", "X", nullptr);
      },
      ::testing::ExitedWithCode(1), "Error #: -920; Out of Memory; ");
}

// The default hooks write "caption: text" (no caption: text alone) to
// standard error, which shows what the severe box held.
TEST(SevereDeath, ClipperBoxHasNoCaption) {
  EXPECT_EXIT(dbUsevere(Config::clipper, e_create, "dbHcreate()", nullptr), ::testing::ExitedWithCode(1),
              "^Error #:  -20; Creating File; dbHcreate\\(\\); \n");
}

TEST(SevereDeath, FoxProBoxHasItsCaption) {
  EXPECT_EXIT(dbUsevere(Config::foxpro, e_info, "dbLremove()", "Link not on list", nullptr),
              ::testing::ExitedWithCode(1),
              "TABULON SEVERE ERROR: Error #: -910; Unexpected Information; dbLremove\\(\\); Link not on list; ");
}

TEST(SevereDeath, CodeOutsideTableAndContextLimit) {
  // "Error #:    7; " is 15 characters; a string fits while 15 + length + 4 < 257.
  std::string fits(237, 'a'), too_long(238, 'b');
  EXPECT_EXIT(dbUsevere(Config::clipper, 7, fits.c_str(), nullptr), ::testing::ExitedWithCode(1),
              "^Error #:    7; a{237}; \n");
  EXPECT_EXIT(dbUsevere(Config::clipper, 7, too_long.c_str(), "next", nullptr), ::testing::ExitedWithCode(1),
              "^Error #:    7; \n");
}

TEST(SevereDeath, ShowsTheBoxBeforeEnding) {
  // With a recorder the box is recorded; the program still ends.
  EXPECT_EXIT(
      {
        HookRecorder rec;
        rec.setMessageBoxResult(0);  // a box that fails changes nothing
        dbUsevere(Config::foxpro, e_parm, "dbUncpy()", nullptr);
      },
      ::testing::ExitedWithCode(1), "Error #: -930; Unexpected Parameter; dbUncpy\\(\\); ");
}

}  // namespace
}  // namespace zephol::engine
