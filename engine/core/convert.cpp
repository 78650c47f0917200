// Conversions between field text and numbers.
//
// Everything here is independent of the process locale: the decimal point is
// always '.', whatever locale the GUI has set.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "engine/core/field.h"

namespace zephol::engine {

namespace {

constexpr int kIntegerTextMax = 127;  // characters an integer conversion looks at
constexpr int kDoubleTextMax = 49;    // characters a double conversion looks at
constexpr int kNumberWidthMax = 128;  // widest number text dbCdtodbA5 writes
constexpr int kDecimalsMax = 15;      // most decimals dbCdtodbA5 writes

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Leading white space, an optional sign, then digits up to the first other
// character (or NUL) within the first n characters. The value saturates at
// [lo, hi] instead of overflowing.
long parse_integer(const char* text, int n, long long lo, long long hi) {
  n = std::clamp(n, 0, kIntegerTextMax);
  int i = 0;
  while (i < n && text[i] && is_space(text[i])) ++i;
  bool negative = false;
  if (i < n && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long long value = 0;  // the magnitude, at most `limit`
  long long limit = negative ? -lo : hi;
  for (; i < n && is_digit(text[i]); ++i) {
    int digit = text[i] - '0';
    value = value > (limit - digit) / 10 ? limit : value * 10 + digit;
  }
  return static_cast<long>(negative ? -value : value);
}

}  // namespace

int dbCatoi(const char* text, int n) {
  return static_cast<int>(parse_integer(text, n, INT16_MIN, INT16_MAX));
}

long dbCatol(const char* text, int n) { return parse_integer(text, n, INT32_MIN, INT32_MAX); }

// The decimal number at the start of the first n characters: leading white
// space, an optional sign, digits with an optional '.', an optional exponent.
// Only this plain decimal form is read (no hexadecimal, inf or nan); text
// without digits gives 0. A value too large for a double gives +-HUGE_VAL,
// one too small 0, as the standard conversion does.
double dbCatof(const char* text, int n) {
  n = std::clamp(n, 0, kDoubleTextMax);
  char buf[kDoubleTextMax + 1];
  int len = 0;
  while (len < n && text[len]) ++len;
  std::memcpy(buf, text, static_cast<size_t>(len));
  buf[len] = '\0';

  int i = 0;
  while (i < len && is_space(buf[i])) ++i;
  bool negative = false;
  if (buf[i] == '-' || buf[i] == '+') negative = buf[i++] == '-';
  const int start = i;
  // Decimal exponent of the first significant digit, for range errors.
  int int_digits = 0, lead_zeros = 0, digits = 0;
  bool significant = false;
  for (; is_digit(buf[i]); ++i, ++digits) {
    if (buf[i] != '0') significant = true;
    if (significant) ++int_digits;
  }
  if (buf[i] == '.')
    for (++i; is_digit(buf[i]); ++i, ++digits) {
      if (buf[i] != '0') significant = true;
      if (!significant) ++lead_zeros;
    }
  if (digits == 0) return 0.0;
  int mantissa_end = i;
  int exponent = 0;
  if (buf[i] == 'e' || buf[i] == 'E') {
    int j = i + 1;
    bool exp_negative = false;
    if (buf[j] == '-' || buf[j] == '+') exp_negative = buf[j++] == '-';
    if (is_digit(buf[j])) {
      for (; is_digit(buf[j]); ++j) exponent = std::min(exponent * 10 + (buf[j] - '0'), 99999);
      if (exp_negative) exponent = -exponent;
      mantissa_end = j;
    }
  }

  double value = 0.0;
  auto r = std::from_chars(buf + start, buf + mantissa_end, value, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    int magnitude = (int_digits > 0 ? int_digits - 1 : -(lead_zeros + 1)) + exponent;
    value = magnitude > 0 ? HUGE_VAL : 0.0;
  } else if (r.ec != std::errc()) {
    value = 0.0;
  }
  return negative ? -value : value;
}

// Fixed-width number text: right-aligned, blank-padded, '.' and `decimals`
// digits when decimals > 0, '-' right before the first digit. A value that
// does not fit (or is not a number) fills the whole width with '*'.
void dbCdtodbA5(double value, char* out, int length, int decimals) {
  if (length < 0 || length > kNumberWidthMax || decimals < 0 || decimals >= length)
    dbUsevere(Config::clipper, e_info, "dbCdtodbA5", nullptr);
  const auto width = static_cast<size_t>(length);
  std::memset(out, '0', width);
  int w = length;  // integer positions
  if (decimals >= 1) {
    decimals = std::min(decimals, kDecimalsMax);
    out[length - decimals - 1] = '.';
    w = length - decimals - 1;
  }
  auto stars = [&] { std::memset(out, '*', width); };
  // Past 1e129 no integer part can fit; this also bounds the digit buffer.
  if (!std::isfinite(value) || std::fabs(value) >= 1e129) return stars();

  // Digits rounded to `decimals` places, as the standard fixed conversion
  // rounds them: [-]integer[.fraction], the integer part "0" below 1.
  char buf[192];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  if (r.ec != std::errc()) return stars();
  const char* s = buf;
  bool negative = *s == '-';
  if (negative) ++s;
  const char* dot = std::find(s, static_cast<const char*>(r.ptr), '.');
  const char* fraction = dot + (dot < r.ptr ? 1 : 0);
  int p = static_cast<int>(dot - s);  // integer digits
  if (p == 1 && *s == '0') p = 0;
  // A value that rounds to zero is written without a sign.
  if (negative && std::all_of(s, static_cast<const char*>(r.ptr), [](char c) { return c == '0' || c == '.'; }))
    negative = false;

  int sign_at = p > 0 ? w - p - 1 : (w == 1 ? 0 : w - 2);
  if (p > w || w < 0 || (negative && sign_at < 0)) return stars();

  if (p > 0) {
    std::memset(out, ' ', static_cast<size_t>(w - p));
    std::memcpy(out + (w - p), s, static_cast<size_t>(p));
  } else if (w > 0) {
    std::memset(out, ' ', static_cast<size_t>(w - 1));
  }
  if (negative) out[sign_at] = '-';
  if (decimals > 0) std::memcpy(out + w + 1, fraction, static_cast<size_t>(decimals));
}

}  // namespace zephol::engine
