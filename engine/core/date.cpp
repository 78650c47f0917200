// Date arithmetic: julian day numbers, the stored form CCYYMMDD and the
// picture-driven conversions between stored dates and display text.
#include <cctype>
#include <cstring>

#include "engine/core/field.h"
#include "engine/core/hooks.h"

namespace zephol::engine {

namespace {

// Each entry: the name, a NUL, blanks up to and including byte 7 for names
// shorter than seven letters, then NULs to byte 9. A month-name picture run
// copies these bytes as they are.
constexpr char kMonthNames[12][10] = {
    "January\0\0", "February\0", "March\0  \0", "April\0  \0",
    "May\0    \0", "June\0   \0", "July\0   \0", "August\0 \0",
    "September",   "October\0\0", "November\0", "December\0",
};

// Days before each month in a common year; entry 12 is the whole year.
constexpr int kDaysBefore[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};

// Julian day of 1 January of year 1, less one.
constexpr long kJulianBase = kJulianYearOne - 1;
// Julian day of 31 December 9999: the last date the stored form can hold.
constexpr long kJulianLast = 5373484;

// The letter runs of the stored form: picture letter, first position, digits.
struct DatePart {
  char letter;
  int start;
};
constexpr DatePart kParts[4] = {{'C', 0}, {'Y', 2}, {'M', 4}, {'D', 6}};

bool is_leap(long year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int year_days(long year) { return is_leap(year) ? 366 : 365; }

// Days of `month` (1-12) in `year`.
int month_days(long year, int month) {
  int days = kDaysBefore[month] - kDaysBefore[month - 1];
  return month == 2 && is_leap(year) ? days + 1 : days;
}

// Consecutive 'M' characters starting at the first 'M' of the picture.
int month_run(const char* picture, const char** start) {
  const char* m = std::strchr(picture, 'M');
  *start = m;
  int n = 0;
  if (m)
    while (m[n] == 'M') ++n;
  return n;
}

}  // namespace

const char* dbAmonth_name(int month) {
  if (month < 1) month = 1;
  if (month > 12) month = 12;
  return kMonthNames[month - 1];
}

long dbAdays_before(int year) {
  long y = static_cast<long>(year) - 1;
  return 365 * y + y / 4 - y / 100 + y / 400;
}

int dbAday_of_year(int year, int month, int day) {
  if (year < 0 || month < 1 || month > 12 || day < 1 || day > month_days(year, month)) return -1;
  int c = kDaysBefore[month - 1];
  return is_leap(year) && month > 2 ? c + day + 1 : c + day;
}

int dbAmonth_day(int year, int day_of_year, int* month, int* day) {
  *month = 0;
  *day = 0;
  if (day_of_year < 1 || day_of_year > year_days(year)) return -1;
  int start = 0;
  for (int m = 1; m <= 12; ++m) {
    int end = start + month_days(year, m);
    if (day_of_year <= end) {
      *month = m;
      *day = day_of_year - start;
      break;
    }
    start = end;
  }
  return 0;
}

long dbAjulian(const char* date) {
  int year = static_cast<int>(dbCatol(date, 4));
  if (year == 0 && std::memcmp(date, "        ", 8) == 0) return 0;
  int doy = dbAday_of_year(year, dbCatoi(date + 4, 2), dbCatoi(date + 6, 2));
  if (doy <= 0) return -1;
  return doy + dbAdays_before(year) + kJulianBase;
}

int dbAis_date(const char* bytes) {
  for (int i = 0; i < 8; ++i)
    if (bytes[i] < '0' || bytes[i] > '9') return 0;
  return dbAjulian(bytes) > 0 ? 1 : 0;
}

void dbAassign(char* out, long julian) {
  if (julian <= 0) {
    std::memset(out, ' ', 8);
    return;
  }
  // Days before year 1 or after 9999 have no CCYYMMDD form: they are written
  // as eight '*', which reads back as an invalid date.
  if (julian < kJulianYearOne || julian > kJulianLast) {
    std::memset(out, '*', 8);
    return;
  }
  long n = julian - kJulianBase;
  int year = static_cast<int>(static_cast<double>(n) * (1.0 / 365.2425)) + 1;
  long d = n - dbAdays_before(year);
  if (d <= 0) {
    --year;
    d = n - dbAdays_before(year);
  }
  if (d > year_days(year)) {
    d -= year_days(year);
    ++year;
  }
  int month, day;
  if (dbAmonth_day(year, static_cast<int>(d), &month, &day) != 0)
    dbUsevere(Config::clipper, e_result, "dbAassign()", nullptr);
  dbUltoa(year, out, -4);
  dbUltoa(month, out + 4, -2);
  dbUltoa(day, out + 6, -2);
}

void dbAformat(const char* date, char* out, const char* picture) {
  size_t len = std::strlen(picture);
  std::memcpy(out, picture, len);

  for (const DatePart& part : kParts) {
    const char* at = std::strchr(picture, part.letter);
    if (!at) continue;
    size_t i = static_cast<size_t>(at - picture);
    for (int k = 0; k < 2 && i < len && picture[i] == part.letter; ++k, ++i)
      out[i] = date[part.start + k];
  }

  const char* m;
  int run = month_run(picture, &m);
  if (run >= 3) {
    const char* name = dbAmonth_name(dbCatoi(date + 4, 2));
    char* to = out + (m - picture);
    int copy = run < 9 ? run : 9;
    std::memcpy(to, name, static_cast<size_t>(copy));
    if (run > 9) std::memset(to + 9, ' ', static_cast<size_t>(run - 9));
  }
}

void dbAinit(char* out, const char* text, const char* picture) {
  std::memset(out, ' ', 8);
  size_t text_len = std::strlen(text);
  // A text shorter than the picture gives blanks under the rest of it.
  auto text_at = [&](size_t i) { return i < text_len ? text[i] : ' '; };

  int filled[4] = {0, 0, 0, 0};
  for (size_t i = 0; picture[i]; ++i)
    for (int p = 0; p < 4; ++p)
      if (picture[i] == kParts[p].letter && filled[p] < 2)
        out[kParts[p].start + filled[p]++] = text_at(i);

  if (std::memcmp(out, "        ", 8) == 0) return;

  static const char* const kDefaults[4] = {"19", "01", "01", "01"};
  for (int p = 0; p < 4; ++p)
    if (!std::strchr(picture, kParts[p].letter)) std::memcpy(out + kParts[p].start, kDefaults[p], 2);

  int m_count = 0;
  for (const char* c = picture; *c; ++c) m_count += *c == 'M';
  if (m_count > 2) {
    const char* m;
    int run = month_run(picture, &m);
    size_t at = static_cast<size_t>(m - picture);
    char name[4] = {0, 0, 0, 0};
    int n = run < 3 ? run : 3;
    for (int k = 0; k < n; ++k) name[k] = text_at(at + static_cast<size_t>(k));
    while (n > 0 && name[n - 1] == ' ') --n;
    for (int k = 0; k < n; ++k) {
      auto c = static_cast<unsigned char>(name[k]);
      name[k] = static_cast<char>(k == 0 ? std::toupper(c) : std::tolower(c));
    }
    out[4] = out[5] = ' ';
    // A blank name matches no month (it would otherwise match January).
    for (int month = 1; n > 0 && month <= 12; ++month)
      if (std::memcmp(name, dbAmonth_name(month), static_cast<size_t>(n)) == 0) {
        dbUltoa(month, out + 4, -2);
        break;
      }
  }

  for (int i = 0; i < 8; ++i)
    if (out[i] == ' ') out[i] = '0';
}

void dbAtoday(char* out) {
  LocalTime t = dbHooks().local_time();
  dbUltoa(t.year, out, -4);
  dbUltoa(t.month, out + 4, -2);
  dbUltoa(t.day, out + 6, -2);
}

void dbAtime(char* out) {
  LocalTime t = dbHooks().local_time();
  dbUltoa(t.hour, out, -2);
  out[2] = ':';
  dbUltoa(t.minute, out + 3, -2);
  out[5] = ':';
  dbUltoa(t.second, out + 6, -2);
}

}  // namespace zephol::engine
