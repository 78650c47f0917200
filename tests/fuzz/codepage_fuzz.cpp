// Fuzzes the code page conversions: any bytes of a table read as UTF-8 in
// every code page, and any text (valid UTF-8 or not) written into it, and
// the header's code page read from any header.
//
// Input: the first byte picks the code page, the rest is the bytes. Findings
// besides crashes: a read that is not valid UTF-8; in a single-byte code page
// stored bytes that do not come back from their own text; a write that
// succeeds with text that does not read back as given; a cut after so many
// characters that reads otherwise than the whole (a character split).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/core/codepage.h"

namespace {

using namespace zephol::engine;

constexpr int kCodepages[] = {437, 850, 852, 866, 874, 1250, 1251, 1252, 1253, 1255, 1256, 932, 936, 949, 950, 895};

bool valid_utf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    int more = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
    if (more < 0 || (more == 1 && b < 0xC2) || i + static_cast<size_t>(more) >= s.size()) return false;
    for (int k = 1; k <= more; ++k)
      if ((static_cast<unsigned char>(s[i + static_cast<size_t>(k)]) & 0xC0) != 0x80) return false;
    i += static_cast<size_t>(more) + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static DBUCODEPAGE pages[sizeof kCodepages / sizeof kCodepages[0]];
  static bool opened = [] {
    for (size_t i = 0; i < sizeof kCodepages / sizeof kCodepages[0]; ++i) dbUcodepage_open(&pages[i], kCodepages[i]);
    return true;
  }();
  (void)opened;
  DBUCODEPAGE* cp = &pages[data[0] % (sizeof kCodepages / sizeof kCodepages[0])];
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  const size_t n = size - 1;
  (void)dbUcodepage_of_header(data, size);

  const std::string text = dbUcodepage_utf8(cp, bytes, n);
  if (!valid_utf8(text)) std::abort();
  const size_t cut = dbUcodepage_prefix(cp, bytes, n, n > 0 ? static_cast<uint8_t>(bytes[0]) % (n + 1) : 0);
  if (cut > n || dbUcodepage_utf8(cp, bytes, cut) + dbUcodepage_utf8(cp, bytes + cut, n - cut) != text) std::abort();
  std::string back, refused;
  if (cp->single_byte && cp->supported) {
    if (!dbUcodepage_bytes(cp, text.data(), text.size(), &back, &refused) || back != std::string(bytes, n)) std::abort();
  }
  if (dbUcodepage_bytes(cp, bytes, n, &back, &refused)) {
    if (dbUcodepage_utf8(cp, back.data(), back.size()) != std::string(bytes, n)) std::abort();
  } else if (refused.empty()) {
    std::abort();
  }
  return 0;
}
