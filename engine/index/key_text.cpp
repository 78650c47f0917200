// A key shown as text: what `keys` prints and what the checker's lines name.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/field.h"
#include "engine/expr/keyform.h"
#include "engine/index/cdx_format.h"
#include "engine/index/index_check.h"

namespace zephol::engine {

namespace {

// Past the Julian day of 9999-12-31 no date has a key.
constexpr double kLastJulianDay = 5373485;

// A number without padding or trailing zeros, at most 6 decimals.
int number_text(double v, char* out, int size) {
  char buf[400];
  if (v == 0) std::strcpy(buf, "0");
  else std::snprintf(buf, sizeof buf, "%.6f", v);
  int n = static_cast<int>(std::strlen(buf));
  if (std::strchr(buf, '.')) {
    while (buf[n - 1] == '0') --n;
    if (buf[n - 1] == '.') --n;
  }
  buf[n] = '\0';
  if (std::strcmp(buf, "-0") == 0) std::strcpy(buf, "0"), n = 1;
  if (n > size) n = size;
  std::memcpy(out, buf, static_cast<size_t>(n));
  return n;
}

int copy_text(const char* text, int n, char* out, int size) {
  if (n > size) n = size;
  std::memcpy(out, text, static_cast<size_t>(n));
  return n;
}

}  // namespace

int dbTgkey_text(const DBTGTAG* tag, const char* key, char* out, int size) {
  int length = tag->key_length;
  if (tag->null_marker && length > 0) {
    if (static_cast<uint8_t>(key[0]) == kCdxKeyNull) return copy_text("NULL", 4, out, size);
    ++key, --length;  // the value after its marker
  }
  switch (tag->key_type) {
    case 'c': {
      // Clipper key text: a negative number's characters are 92 - c.
      char raw[kIndexKeyMax + 1];
      std::memcpy(raw, key, static_cast<size_t>(length));
      raw[length] = '\0';
      if (std::strspn(raw, "*") == static_cast<size_t>(length)) return copy_text(raw, length, out, size);
      bool negative = length > 0 && raw[0] != '.' && (raw[0] < '0' || raw[0] > '9');
      if (negative)
        for (int i = 0; i < length; ++i)
          if (raw[i] != '.') raw[i] = static_cast<char>(92 - raw[i]);
      double v = std::strtod(raw, nullptr);
      return number_text(negative ? -v : v, out, size);
    }
    case 'F': {
      double v;
      std::memcpy(&v, key, sizeof v);
      return number_text(v, out, size);
    }
    case 'f':
      return number_text(dbEkey_unsortable(reinterpret_cast<const uint8_t*>(key)), out, size);
    case 'i':
      return number_text(dbEkey_unintegered(reinterpret_cast<const uint8_t*>(key)), out, size);
    case 'x': {
      double v = dbEkey_unsortable(reinterpret_cast<const uint8_t*>(key));
      char date[9] = "        ";
      // A key no day has (a damaged file) shows as stars, as an overflow does.
      if (v != 0 && !(v > 0 && v < kLastJulianDay)) std::memcpy(date, "********", 8);
      else if (v != 0) dbAassign(date, static_cast<long>(v));
      return copy_text(date, 8, out, size);
    }
    default:
      return copy_text(key, length, out, size);
  }
}

}  // namespace zephol::engine
