// Julian day numbers, stored dates and the picture conversions.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <string>

#include "engine/core/field.h"
#include "support/test_support.h"

namespace zephol::engine {
namespace {

// Julian day number of 1 January 1970, the epoch of the system calendar.
constexpr long kJulianEpoch = 2440588;

std::string assign(long julian) {
  char out[8];
  dbAassign(out, julian);
  return std::string(out, 8);
}

// The stored date of a julian day, from the standard library's calendar.
std::string civil(long julian) {
  using namespace std::chrono;
  year_month_day ymd{sys_days{days(julian - kJulianEpoch)}};
  std::string out(8, '0');
  auto put = [&](int at, int width, long value) {
    for (int i = at + width - 1; i >= at; --i, value /= 10) out[static_cast<size_t>(i)] = static_cast<char>('0' + value % 10);
  };
  put(0, 4, static_cast<int>(ymd.year()));
  put(4, 2, static_cast<unsigned>(ymd.month()));
  put(6, 2, static_cast<unsigned>(ymd.day()));
  return out;
}

TEST(DateJulian, StoredDates) {
  struct Case {
    const char* date;
    long julian;
  } cases[] = {
      {"00010101", 1721426},  {"19700101", kJulianEpoch}, {"20000229", 2451604},
      {"19000228", 2415079},  {"19000301", 2415080},      {"99991231", 5373484},
      {"        ", 0},        {"00000000", -1},           {"19950230", -1},
      {"19000229", -1},       {"19951301", -1},           {"19950100", -1},
      {"1995    ", -1},       {"-9950101", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(dbAjulian(c.date), c.julian) << c.date;
}

TEST(DateJulian, AssignKnownDays) {
  struct Case {
    long julian;
    const char* date;
  } cases[] = {
      {2451604, "20000229"}, {2415079, "19000228"}, {2415080, "19000301"},
      {1721426, "00010101"}, {5373484, "99991231"}, {kJulianEpoch, "19700101"},
      {0, "        "},       {-5, "        "},       {LONG_MIN, "        "},
      // Outside years 1-9999 no stored form exists: '*' marks it.
      {1, "********"},       {1721425, "********"}, {5373485, "********"},
      {LONG_MAX, "********"},
  };
  for (const Case& c : cases) EXPECT_EQ(assign(c.julian), c.date) << c.julian;
}

// Against the system calendar, both ways: every day around each new year
// from year 1 to 9999 (where the year estimate can be off by one), and every
// day of 1800 to 2200.
TEST(DateJulian, RoundTripAgainstTheCalendar) {
  int failures = 0;
  auto check = [&](long j) {
    std::string date = assign(j);
    std::string want = civil(j);
    if (date == want && dbAjulian(date.c_str()) == j) return;
    if (++failures <= 10)
      ADD_FAILURE() << j << ": " << date << " want " << want << " back " << dbAjulian(date.c_str());
  };
  for (int year = 1; year <= 10000; ++year) {
    long new_year = dbAdays_before(year) + 1721426;
    for (long j = new_year - 3; j <= new_year + 3; ++j)
      if (j >= 1721426 && j <= 5373484) check(j);
  }
  for (long j = dbAjulian("18000101"); j <= dbAjulian("22001231"); ++j) check(j);
  EXPECT_EQ(failures, 0);
}

TEST(DateArithmetic, DayOfYear) {
  struct Case {
    int year, month, day, result;
  } cases[] = {
      {1995, 1, 1, 1},   {1995, 12, 31, 365}, {2000, 12, 31, 366}, {2000, 3, 1, 61},
      {1900, 3, 1, 60},  {2000, 2, 29, 60},   {1900, 2, 29, -1},   {1995, 4, 31, -1},
      {1995, 0, 1, -1},  {1995, 13, 1, -1},   {1995, 1, 0, -1},    {-1, 1, 1, -1},
      {0, 1, 1, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(dbAday_of_year(c.year, c.month, c.day), c.result) << c.year << "-" << c.month << "-" << c.day;
}

TEST(DateArithmetic, DaysBefore) {
  EXPECT_EQ(dbAdays_before(1), 0);
  EXPECT_EQ(dbAdays_before(2), 365);
  EXPECT_EQ(dbAdays_before(2001), 730485);
  EXPECT_EQ(dbAdays_before(10000), 3652059);
  // No 32-bit overflow in the product for the largest years.
  EXPECT_EQ(dbAdays_before(INT_MAX), 365L * (INT_MAX - 1L) + (INT_MAX - 1L) / 4 - (INT_MAX - 1L) / 100 +
                                         (INT_MAX - 1L) / 400);
}

TEST(DateArithmetic, MonthDay) {
  struct Case {
    int year, doy, result, month, day;
  } cases[] = {
      {2000, 60, 0, 2, 29}, {1999, 60, 0, 3, 1},  {2000, 61, 0, 3, 1},   {2000, 366, 0, 12, 31},
      {1999, 365, 0, 12, 31}, {1999, 1, 0, 1, 1}, {1999, 366, -1, 0, 0}, {2000, 367, -1, 0, 0},
      {1999, 0, -1, 0, 0},
  };
  for (const Case& c : cases) {
    int month = -7, day = -7;
    EXPECT_EQ(dbAmonth_day(c.year, c.doy, &month, &day), c.result) << c.year << " " << c.doy;
    EXPECT_EQ(month, c.month) << c.year << " " << c.doy;
    EXPECT_EQ(day, c.day) << c.year << " " << c.doy;
  }
}

TEST(DateMonthNames, EntriesKeepTheirPadding) {
  struct Case {
    int month;
    const char bytes[11];
  } cases[] = {
      {1, "January\0\0\0"}, {2, "February\0\0"}, {5, "May\0    \0\0"},
      {6, "June\0   \0\0"}, {8, "August\0 \0\0"}, {9, "September\0"},
  };
  for (const Case& c : cases) EXPECT_EQ(std::memcmp(dbAmonth_name(c.month), c.bytes, 10), 0) << c.month;
}

TEST(DateFormat, Pictures) {
  using namespace std::string_literals;
  struct Case {
    const char* date;
    const char* picture;
    std::string text;
  } cases[] = {
      {"19950412", "MM/DD/YY", "04/12/95"},
      {"19950412", "MMM DD, CCYY", "Apr 12, 1995"},
      {"19950412", "DD.MM.CCYY", "12.04.1995"},
      {"19950412", "CCYYMMDD", "19950412"},
      // A run has two digits; further letters of the run stay as they are.
      {"19950412", "MM/DD/YYYY", "04/12/95YY"},
      {"        ", "MM/DD/YY", "  /  /  "},
      {"19950912", "MMMMMMMMM", "September"},
      {"19950912", "MMMMMMMMMMMM", "September   "},
      // A run longer than the name carries the entry's bytes.
      {"19950512", "MMMMMM", "May\0  "s},
      {"19950012", "MMM", "Jan"},
      {"19951512", "MMM", "Dec"},
  };
  for (const Case& c : cases) {
    char out[32];
    std::memset(out, '#', sizeof out);
    dbAformat(c.date, out, c.picture);
    size_t n = std::strlen(c.picture);
    EXPECT_EQ(std::string(out, n), c.text) << c.date << " " << c.picture;
    EXPECT_EQ(out[n], '#') << "wrote past the picture: " << c.picture;
  }
}

TEST(DateInit, TextToStoredDate) {
  struct Case {
    const char* text;
    const char* picture;
    const char* date;
  } cases[] = {
      {"04/12/95", "MM/DD/YY", "19950412"},
      {"  /  /  ", "MM/DD/YY", "        "},
      {"12.04.2001", "DD.MM.CCYY", "20010412"},
      {"apr 12, 1995", "MMM DD, CCYY", "19950412"},
      {"DEC 01, 2001", "MMM DD, CCYY", "20011201"},
      {"Xyz 12, 1995", "MMM DD, CCYY", "19950012"},
      // A blank month name matches no month.
      {"    12, 1995", "MMM DD, CCYY", "19950012"},
      // Two letters: the first month they begin.
      {"ju", "MMM", "19010601"},
      // Missing parts take their defaults; blanks become zeros.
      {"12/95", "DD/YY", "19950112"},
      {" 4/ 1/95", "MM/DD/YY", "19950401"},
      // A text shorter than the picture reads as blanks.
      {"04/12", "MM/DD/YY", "19000412"},
  };
  for (const Case& c : cases) {
    char out[9] = "########";
    dbAinit(out, c.text, c.picture);
    EXPECT_EQ(std::string(out, 8), c.date) << '"' << c.text << "\" " << c.picture;
  }
}

TEST(DateClock, TodayAndTimeFromTheClockHook) {
  test::HookRecorder hooks;
  hooks.setLocalTime(LocalTime{2026, 3, 7, 9, 5, 3});
  char out[9] = {};
  dbAtoday(out);
  EXPECT_EQ(std::string(out, 8), "20260307");
  dbAtime(out);
  EXPECT_EQ(std::string(out, 8), "09:05:03");
}

}  // namespace
}  // namespace zephol::engine
