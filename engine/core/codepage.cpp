#include "engine/core/codepage.h"

#include <array>

namespace zephol::engine {

namespace {

// The characters of bytes 0x80-0x9F; every other byte is its own code point.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Decodes one UTF-8 sequence at text[*i]; advances *i. -1 when malformed.
long next_utf8(const unsigned char* text, size_t n, size_t* i) {
  unsigned char b = text[(*i)++];
  if (b < 0x80) return b;
  int more = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
  if (more < 0 || b > 0xF4) return -1;
  long c = b & (0x3F >> more);
  for (int k = 0; k < more; ++k) {
    if (*i >= n || (text[*i] & 0xC0) != 0x80) return -1;
    c = (c << 6) | (text[(*i)++] & 0x3F);
  }
  return c;
}

}  // namespace

char16_t dbUcp1252_char(uint8_t byte) {
  return byte >= 0x80 && byte < 0xA0 ? kHigh[byte - 0x80] : char16_t{byte};
}

int dbUcp1252_byte(char16_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return c;
  for (size_t i = 0; i < kHigh.size(); ++i)
    if (kHigh[i] == c) return static_cast<int>(0x80 + i);
  return -1;
}

std::string dbUcp1252_utf8(const char* bytes, size_t n) {
  std::string out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    char16_t c = dbUcp1252_char(static_cast<uint8_t>(bytes[i]));
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string dbUutf8_cp1252(const char* text, size_t n) {
  std::string out;
  out.reserve(n);
  const auto* t = reinterpret_cast<const unsigned char*>(text);
  size_t i = 0;
  while (i < n) {
    long c = next_utf8(t, n, &i);
    int b = c < 0 || c > 0xFFFF ? -1 : dbUcp1252_byte(static_cast<char16_t>(c));
    out.push_back(b < 0 ? '?' : static_cast<char>(b));
  }
  return out;
}

}  // namespace zephol::engine
