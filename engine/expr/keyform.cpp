// Key forms of numbers: NTX numeric key text and CDX sortable doubles.
#include "engine/expr/keyform.h"

#include <cstring>

#include "engine/core/bytes.h"
#include "engine/core/field.h"

namespace zephol::engine {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether `t` is exactly what dbCdtodbA5 writes for its own value: blanks,
// an optional '-', integer digits without leading zeros (a single 0 below
// 1), then '.' and `decimals` digits; zero has no sign.
bool canonical_number_text(const char* t, int length, int decimals) {
  constexpr int kDecimalsMax = 15;  // most decimals dbCdtodbA5 writes
  if (decimals < 0 || decimals > kDecimalsMax) return false;
  const int w = decimals > 0 ? length - decimals - 1 : length;  // integer places
  if (w < 1) return false;
  bool zero = true;
  if (decimals > 0) {
    if (t[w] != '.') return false;
    for (int i = w + 1; i < length; ++i) {
      if (!is_digit(t[i])) return false;
      zero = zero && t[i] == '0';
    }
  }
  int i = 0;
  while (i < w && t[i] == ' ') ++i;
  const bool negative = i < w && t[i] == '-';
  if (negative) ++i;
  if (i == w || (t[i] == '0' && w - i > 1)) return false;
  for (int j = i; j < w; ++j)
    if (!is_digit(t[j])) return false;
  zero = zero && t[i] == '0';
  return !(negative && zero);
}

}  // namespace

void dbEkey_field_text(const char* text, int length, int decimals, char* out) {
  if (!canonical_number_text(text, length, decimals)) {
    constexpr int kDoubleTextMax = 49;  // characters a number is read from
    double value = dbCatof(text, length < kDoubleTextMax ? length : kDoubleTextMax);
    if (dbEkey_number_text(value, out, length, decimals) == 0) return;
    // A width and decimals no number fits (a damaged field): the text as it is.
  }
  if (out != text) std::memmove(out, text, static_cast<size_t>(length));
  dbEkey_numeric_text(out, length);
}

void dbEkey_numeric_text(char* text, int length) {
  bool negative = false;
  int i = 0;
  for (; i < length && (text[i] == ' ' || text[i] == '-'); ++i) {
    if (text[i] == '-') negative = true;
    text[i] = '0';
  }
  if (!negative) return;
  for (i = 0; i < length; ++i) text[i] = static_cast<char>(92 - static_cast<unsigned char>(text[i]));
}

int dbEkey_number_text(double value, char* out, int length, int decimals) {
  if (length < 1 || length > kNumberTextMax || decimals < 0 || decimals >= length) return -1;
  dbCdtodbA5(value, out, length, decimals);
  dbEkey_numeric_text(out, length);
  return 0;
}

void dbEkey_sortable(double value, uint8_t out[8]) {
  if (value == 0.0) value = 0.0;  // negative zero sorts as zero
  uint64_t bits;
  std::memcpy(&bits, &value, 8);
  bool negative = (bits >> 63) != 0;
  dbBput32be(out, static_cast<uint32_t>(bits >> 32));
  dbBput32be(out + 4, static_cast<uint32_t>(bits));
  if (negative) {
    for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(~out[i]);
  } else {
    out[0] = static_cast<uint8_t>(out[0] + 0x80);
  }
}

void dbEkey_integer(int32_t value, uint8_t out[4]) {
  dbBput32be(out, static_cast<uint32_t>(value) ^ 0x80000000u);
}

int32_t dbEkey_unintegered(const uint8_t key[4]) { return static_cast<int32_t>(dbBget32be(key) ^ 0x80000000u); }

double dbEkey_unsortable(const uint8_t key[8]) {
  uint8_t b[8];
  std::memcpy(b, key, 8);
  if (b[0] & 0x80) {
    b[0] = static_cast<uint8_t>(b[0] - 0x80);
  } else {
    for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(~b[i]);
  }
  uint64_t bits = (static_cast<uint64_t>(dbBget32be(b)) << 32) | dbBget32be(b + 4);
  double value;
  std::memcpy(&value, &bits, 8);
  return value;
}

}  // namespace zephol::engine
