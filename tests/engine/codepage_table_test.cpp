// The table of code pages and the conversions to and from UTF-8.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/core/codepage.h"

namespace zephol::engine {
namespace {

TEST(CodepageTest, DriverBytesNameTheirCodePages) {
  const struct { uint8_t driver; int codepage; } cases[] = {
      {0x01, 437}, {0x02, 850}, {0x03, 1252}, {0x57, 1252}, {0x64, 852}, {0x65, 866}, {0x66, 865},
      {0x67, 861}, {0x6A, 737}, {0x6B, 857}, {0x78, 950}, {0x79, 949}, {0x7A, 936}, {0x7B, 932},
      {0x7C, 874}, {0x7D, 1255}, {0x7E, 1256}, {0xC8, 1250}, {0xC9, 1251}, {0xCA, 1254}, {0xCB, 1253},
      {0xCC, 1257}, {0x26, 866}, {0x4D, 936}, {0x1B, 437}, {0x00, 0}, {0xF0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(dbUcodepage_of_driver(c.driver), c.codepage) << int{c.driver};
}

// A new table's mark: the one the list's first writers give each code page,
// and it reads back as that code page.
TEST(CodepageTest, NewTablesGetTheMarkTheirCodePageIsKnownBy) {
  const struct { int codepage; uint8_t driver; } cases[] = {
      {437, 0x01}, {850, 0x02}, {1252, 0x03}, {852, 0x64}, {866, 0x65}, {865, 0x66}, {737, 0x6A},
      {950, 0x78}, {949, 0x79}, {936, 0x7A}, {932, 0x7B}, {1250, 0xC8}, {1251, 0xC9}, {1257, 0xCC},
      {860, 0x24}, {12, 0}, {0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dbUcodepage_driver(c.codepage), c.driver) << c.codepage;
    if (c.driver) {
      EXPECT_EQ(dbUcodepage_of_driver(c.driver), c.codepage) << c.codepage;
    }
  }
}

TEST(CodepageTest, HeaderWithoutDriverReadsAsTheDefault) {
  uint8_t header[64] = {0x03};
  EXPECT_EQ(dbUcodepage_of_header(header, sizeof header), kDefaultCodepage);
  header[29] = 0xC9;
  EXPECT_EQ(dbUcodepage_of_header(header, sizeof header), 1251);
}

TEST(CodepageTest, LevelSevenDriverNames) {
  const struct { const char* name; int codepage; } cases[] = {
      {"DBWINUS0", 1252}, {"DBWINWE0", 1252}, {"DB437US0", 437}, {"DB866RU0", 866},
      {"DB852CZ0", 852}, {"DB0", 0}, {"", 0}, {"XYZ", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(dbUcodepage_of_driver_name(c.name, 32), c.codepage) << c.name;
  uint8_t header[64] = {0x8C};
  std::memcpy(header + 32, "DB866RU0", 8);
  EXPECT_EQ(dbUcodepage_of_header(header, sizeof header), 866);
}

TEST(CodepageTest, NamesTheUserGives) {
  EXPECT_EQ(dbUcodepage_parse("1251"), 1251);
  EXPECT_EQ(dbUcodepage_parse("cp866"), 866);
  EXPECT_EQ(dbUcodepage_parse("Windows-1250"), 1250);
  EXPECT_EQ(dbUcodepage_parse("dos-437"), 437);
  EXPECT_EQ(dbUcodepage_parse("utf8"), 0);
  EXPECT_EQ(dbUcodepage_parse("12345"), 0);
}

// UTF-8 text, the code page's bytes for it.
TEST(CodepageTest, RoundTrips) {
  const struct { int codepage; const char* utf8; const char* bytes; } cases[] = {
      {1252, "K\xC3\xB6ln \xE2\x82\xAC", "K\xF6ln \x80"},
      {1251, "\xD0\x9F\xD1\x80\xD0\xB8", "\xCF\xF0\xE8"},
      {866, "\xD0\x9F\xD1\x80\xD0\xB8", "\x8F\xE0\xA8"},
      {437, "K\xC3\xB6ln", "K\x94ln"},
      {850, "K\xC3\xB6ln", "K\x94ln"},
      {1250, "\xC5\x81\xC3\xB3\xC4\x91", "\xA3\xF3\xF0"},
      {936, "\xE6\xB5\x8B\xE8\xAF\x95", "\xB2\xE2\xCA\xD4"},
  };
  for (const auto& c : cases) {
    DBUCODEPAGE cp;
    ASSERT_TRUE(dbUcodepage_open(&cp, c.codepage)) << c.codepage;
    std::string bytes, refused;
    ASSERT_TRUE(dbUcodepage_bytes(&cp, c.utf8, std::strlen(c.utf8), &bytes, &refused)) << refused;
    EXPECT_EQ(bytes, c.bytes) << c.codepage;
    EXPECT_EQ(dbUcodepage_utf8(&cp, bytes.data(), bytes.size()), c.utf8) << c.codepage;
  }
}

TEST(CodepageTest, RefusesWhatTheCodePageCannotHoldNamingBoth) {
  DBUCODEPAGE cp;
  ASSERT_TRUE(dbUcodepage_open(&cp, 1251));
  std::string bytes = "kept", refused;
  EXPECT_FALSE(dbUcodepage_bytes(&cp, "a\xC3\xA9", 3, &bytes, &refused));
  EXPECT_EQ(bytes, "kept");
  EXPECT_EQ(refused, "The character \"\xC3\xA9\" (U+00E9) cannot be stored: this table's code page is Windows-1251");
  DBUCODEPAGE gbk;
  ASSERT_TRUE(dbUcodepage_open(&gbk, 936));
  EXPECT_FALSE(dbUcodepage_bytes(&gbk, "x\xF0\x9F\x98\x80", 5, &bytes, &refused));
  EXPECT_NE(refused.find("U+1F600"), std::string::npos) << refused;
  EXPECT_NE(refused.find("Windows-936"), std::string::npos) << refused;
  // A character the encoder stores as another (U+00AC as the full-width
  // sign in Windows-932) would not read back as written.
  DBUCODEPAGE sjis;
  ASSERT_TRUE(dbUcodepage_open(&sjis, 932));
  EXPECT_FALSE(dbUcodepage_bytes(&sjis, ";\xC2\xAC", 3, &bytes, &refused));
  EXPECT_NE(refused.find("U+00AC"), std::string::npos) << refused;
  ASSERT_TRUE(dbUcodepage_bytes(&sjis, "\xE6\x97\xA5", 3, &bytes, &refused)) << refused;  // 日 is held
  // Malformed UTF-8: a stray byte, an overlong form of U+0001, a surrogate.
  for (const char* bad : {"\xFF", "\xC0\x81", "\xED\xA0\x80"})
    for (DBUCODEPAGE* page : {&cp, &gbk}) {
      EXPECT_FALSE(dbUcodepage_bytes(page, bad, std::strlen(bad), &bytes, &refused)) << page->number;
      EXPECT_NE(refused.find("not valid UTF-8"), std::string::npos) << refused;
    }
}

TEST(CodepageTest, UndefinedBytesStillRoundTrip) {
  DBUCODEPAGE cp;
  ASSERT_TRUE(dbUcodepage_open(&cp, 1251));
  const std::string stored = "\x98";  // Windows-1251 leaves 0x98 undefined
  std::string text = dbUcodepage_utf8(&cp, stored.data(), 1), back, refused;
  EXPECT_EQ(text, "\xC2\x98");
  ASSERT_TRUE(dbUcodepage_bytes(&cp, text.data(), text.size(), &back, &refused)) << refused;
  EXPECT_EQ(back, stored);
  // Windows-1253 leaves 0xAA undefined: a private-use character, not the letter U+00AA.
  DBUCODEPAGE greek;
  ASSERT_TRUE(dbUcodepage_open(&greek, 1253));
  text = dbUcodepage_utf8(&greek, "\xAA", 1);
  EXPECT_EQ(text, "\xEF\x9E\xAA");
  ASSERT_TRUE(dbUcodepage_bytes(&greek, text.data(), text.size(), &back, &refused)) << refused;
  EXPECT_EQ(back, "\xAA");
  EXPECT_FALSE(dbUcodepage_bytes(&greek, "\xC2\xAA", 2, &back, &refused));
  DBUCODEPAGE gbk;
  ASSERT_TRUE(dbUcodepage_open(&gbk, 936));
  EXPECT_EQ(dbUcodepage_utf8(&gbk, "a\xB2", 2), "a\xEF\xBF\xBD");  // half a character at the end
}

// A cut after so many characters never splits a double-byte character.
TEST(CodepageTest, APrefixOfCharactersEndsOnACharacterBoundary) {
  struct Case {
    int codepage;
    const char* stored;
    size_t characters, bytes;
  } cases[] = {
      {1251, "\xCC\xEE\xF1\xEA\xE2\xE0", 4, 4},
      {1251, "ab", 5, 2},
      {936, "a\xB2\xE2\xCA\xD4", 2, 3},     // a, then one two-byte character
      {936, "\xB2\xE2\xCA\xD4" "b", 2, 4},
      {936, "\xB2\xE2\xCA\xD4" "b", 3, 5},
      {936, "a\xB2", 2, 2},                  // half a character at the end counts as one
      {932, "\x82\xA0x\x82\xA2", 2, 3},     // Shift-JIS hiragana, then ASCII
      {950, "\xA4\xA4\xA4\xE5", 1, 2},
  };
  for (const Case& c : cases) {
    DBUCODEPAGE cp;
    ASSERT_TRUE(dbUcodepage_open(&cp, c.codepage)) << c.codepage;
    const size_t n = std::strlen(c.stored);
    const size_t cut = dbUcodepage_prefix(&cp, c.stored, n, c.characters);
    EXPECT_EQ(cut, c.bytes) << c.codepage << " " << c.characters;
    // What is kept reads without a broken character.
    if (cut < n) {
      EXPECT_EQ(dbUcodepage_utf8(&cp, c.stored, cut).find("\xEF\xBF\xBD"), std::string::npos) << c.codepage;
    }
  }
}

TEST(CodepageTest, UnsupportedCodePageReadsAsWindows1252AndIsNeverWritten) {
  DBUCODEPAGE cp;
  EXPECT_FALSE(dbUcodepage_open(&cp, 895));
  EXPECT_EQ(dbUcodepage_utf8(&cp, "\xE9", 1), "\xC3\xA9");
  std::string bytes, refused;
  EXPECT_FALSE(dbUcodepage_bytes(&cp, "a", 1, &bytes, &refused));
  EXPECT_NE(refused.find("DOS-895"), std::string::npos) << refused;
}

}  // namespace
}  // namespace zephol::engine
