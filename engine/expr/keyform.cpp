// Key forms of numbers: NTX numeric key text and CDX sortable doubles.
#include "engine/expr/keyform.h"

#include <cstring>

#include "engine/core/bytes.h"
#include "engine/core/field.h"

namespace zephol::engine {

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
