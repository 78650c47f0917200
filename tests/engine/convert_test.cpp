// Number text conversions: fixed-width output and reading integers and
// doubles from field text.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "engine/core/field.h"

namespace zephol::engine {
namespace {

std::string fixed(double value, int length, int decimals) {
  char out[130];
  std::memset(out, '#', sizeof out);
  dbCdtodbA5(value, out, length, decimals);
  EXPECT_EQ(out[length], '#') << "wrote past the width " << length;
  return std::string(out, static_cast<size_t>(length));
}

TEST(NumberText, FixedWidth) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    int length, decimals;
    std::string text;
  } cases[] = {
      {3.14159, 8, 2, "    3.14"},
      {-0.5, 5, 1, " -0.5"},
      {12345, 4, 0, "****"},
      {12345, 5, 0, "12345"},
      {-1234, 5, 0, "-1234"},
      {-12345, 5, 0, "*****"},
      {-12.5, 5, 1, "-12.5"},
      {-123.5, 5, 1, "*****"},
      {0, 5, 0, "    0"},
      {0, 6, 2, "  0.00"},
      {0.05, 6, 1, "   0.1"},
      {0.001, 6, 2, "  0.00"},
      {0.007, 6, 3, " 0.007"},
      {9.996, 5, 2, "10.00"},
      {99.996, 5, 2, "*****"},
      // One integer position: it holds the sign of a negative fraction.
      {0.5, 3, 1, "0.5"},
      {-0.5, 3, 1, "-.5"},
      // No integer position at all.
      {0.5, 2, 1, ".5"},
      {-0.5, 2, 1, "**"},
      {3.0, 2, 1, "**"},
      // Exact halves round as the standard fixed conversion does.
      {0.125, 5, 2, " 0.12"},
      {0.375, 5, 2, " 0.38"},
      // A negative value that rounds to zero has no sign.
      {-0.001, 6, 2, "  0.00"},
      {-0.0, 4, 0, "   0"},
      // At most 15 decimals are written; the rest of the width is integer part.
      {0.5, 20, 18, "   0.500000000000000"},
      {1e300, 10, 2, "**********"},
      {std::nan(""), 6, 2, "******"},
      {inf, 6, 0, "******"},
      {-inf, 6, 0, "******"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fixed(c.value, c.length, c.decimals), c.text) << c.value << " " << c.length << "," << c.decimals;
}

// The widest text: 128 integer digits fit, with no room left for a sign.
TEST(NumberText, WidestValues) {
  double big = std::ldexp(1.0, 425);  // 128 digits
  char want[160];
  std::snprintf(want, sizeof want, "%.0f", big);
  ASSERT_EQ(std::strlen(want), 128u);
  EXPECT_EQ(fixed(big, 128, 0), want);
  EXPECT_EQ(fixed(-big, 128, 0), std::string(128, '*'));
  EXPECT_EQ(fixed(std::ldexp(1.0, 426), 128, 0), std::string(128, '*'));  // 129 digits
  double smaller = std::ldexp(1.0, 421);  // 127 digits: the sign fits
  std::snprintf(want, sizeof want, "%.0f", -smaller);
  EXPECT_EQ(fixed(-smaller, 128, 0), want);
}

// Whatever fits agrees with the standard conversion, right-aligned.
TEST(NumberText, AgreesWithStandardFixedConversion) {
  for (int i = -200000; i <= 200000; i += 7) {
    double v = i * 0.0137 + i * static_cast<double>(i) * 1e-4;
    if (std::fabs(v) < 0.001) continue;  // rounds to a signed zero in the standard form
    char want[64];
    int n = std::snprintf(want, sizeof want, "%10.3f", v);
    std::string expected = n <= 10 ? std::string(want) : std::string(10, '*');
    ASSERT_EQ(fixed(v, 10, 3), expected) << v;
  }
}

TEST(NumberTextDeathTest, ImpossibleShapeIsSevere) {
  char out[200];
  EXPECT_DEATH(dbCdtodbA5(1.0, out, 129, 0), "dbCdtodbA5");
  EXPECT_DEATH(dbCdtodbA5(1.0, out, 4, 4), "dbCdtodbA5");
  EXPECT_DEATH(dbCdtodbA5(1.0, out, 4, -1), "dbCdtodbA5");
}

TEST(NumberRead, Integers) {
  struct Case {
    const char* text;
    int n;
    long as_int, as_long;
  } cases[] = {
      {"  123", 5, 123, 123},
      {"-42abc", 6, -42, -42},
      {"+7", 2, 7, 7},
      {" \t 8", 4, 8, 8},
      {"12345", 3, 123, 123},
      {"12 34", 5, 12, 12},
      {"- 5", 3, 0, 0},
      {"abc", 3, 0, 0},
      {"", 0, 0, 0},
      {"99", -3, 0, 0},
      {"32767", 5, 32767, 32767},
      {"99999", 5, 32767, 99999},
      {"-99999", 6, -32768, -99999},
      {"2147483647", 10, 32767, 2147483647L},
      {"-2147483648", 11, -32768, -2147483647L - 1},
      {"99999999999999999999", 20, 32767, 2147483647L},
      {"-99999999999999999999", 21, -32768, -2147483647L - 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dbCatoi(c.text, c.n), c.as_int) << c.text;
    EXPECT_EQ(dbCatol(c.text, c.n), c.as_long) << c.text;
  }
}

TEST(NumberRead, Doubles) {
  constexpr double huge = HUGE_VAL;
  struct Case {
    const char* text;
    int n;
    double value;
  } cases[] = {
      {"3.25", 4, 3.25},
      {"  -1.5e2x", 9, -150},
      {"1e", 2, 1},
      {"1e+", 3, 1},
      {".5", 2, 0.5},
      {"5.", 2, 5},
      {"12.5", 2, 12},
      {"+.25", 4, 0.25},
      {"  -12.50", 8, -12.5},
      {"abc", 3, 0},
      {".", 1, 0},
      {"-", 1, 0},
      // Only the plain decimal form is read.
      {"inf", 3, 0},
      {"nan", 3, 0},
      {"0x10", 4, 0},
      {"1e999", 5, huge},
      {"-1e999", 6, -huge},
      {"1e-999", 6, 0},
      {"0.0000001e-400", 14, 0},
      {"100000e-400", 11, 0},
      // Correctly rounded: the same double as the literal, so a number sought
      // equals the key made from a field holding it.
      {"421.85", 6, 421.85},
      {"  421.86", 8, 421.86},
      {"-33.33", 6, -33.33},
      {"0.3", 3, 0.3},
      {"99999.99", 8, 99999.99},
      {"9007199254740993", 16, 9007199254740992.0},
      {"2.2250738585072011e-308", 23, 2.2250738585072011e-308},
  };
  for (const Case& c : cases) EXPECT_EQ(dbCatof(c.text, c.n), c.value) << c.text;
}

// Only the first n characters count (at most 127 or 49), and nothing past
// them is read: the texts below have no terminator.
TEST(NumberRead, StopsAtTheLimit) {
  char digits[3] = {'1', '2', '3'};
  EXPECT_EQ(dbCatol(digits, 3), 123);
  EXPECT_EQ(dbCatoi(digits, 2), 12);
  EXPECT_EQ(dbCatof(digits, 3), 123.0);

  char long_text[130];
  std::memset(long_text, ' ', sizeof long_text);
  long_text[126] = '7';
  long_text[127] = '9';
  EXPECT_EQ(dbCatol(long_text, 130), 7);
  EXPECT_EQ(dbCatoi(long_text, 130), 7);

  char double_text[60];
  std::memset(double_text, ' ', sizeof double_text);
  double_text[48] = '5';
  double_text[49] = '5';
  EXPECT_EQ(dbCatof(double_text, 60), 5.0);
}

}  // namespace
}  // namespace zephol::engine
