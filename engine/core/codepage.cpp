#include "engine/core/codepage.h"

#include <iconv.h>
#include <strings.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/table.h"

namespace zephol::engine {

namespace {

// The characters of bytes 0x80-0x9F; every other byte is its own code point.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Decodes one UTF-8 sequence at text[*i]; advances *i. -1 when malformed
// (an overlong form, a surrogate or a value past U+10FFFF included).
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
  static const long kLeast[] = {0, 0x80, 0x800, 0x10000};
  if (c < kLeast[more] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return -1;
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

bool dbUutf8_valid(const char* text, size_t n) {
  const auto* t = reinterpret_cast<const unsigned char*>(text);
  for (size_t i = 0; i < n;)
    if (next_utf8(t, n, &i) < 0) return false;
  return true;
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

// ---- A table's code page ----

namespace {

// The language driver bytes that the xBase programs write, with the code
// page each stands for (the published list of code page marks).
struct Driver {
  uint8_t id;
  int codepage;
};
constexpr Driver kDrivers[] = {
    {0x01, 437},   {0x02, 850},   {0x03, 1252},  {0x04, 10000}, {0x08, 865},   {0x09, 437},   {0x0A, 850},
    {0x0B, 437},   {0x0D, 437},   {0x0E, 850},   {0x0F, 437},   {0x10, 850},   {0x11, 437},   {0x12, 850},
    {0x13, 932},   {0x14, 850},   {0x15, 437},   {0x16, 850},   {0x17, 865},   {0x18, 437},   {0x19, 437},
    {0x1A, 850},   {0x1B, 437},   {0x1C, 863},   {0x1D, 850},   {0x1F, 852},   {0x22, 852},   {0x23, 852},
    {0x24, 860},   {0x25, 850},   {0x26, 866},   {0x37, 850},   {0x40, 852},   {0x4D, 936},   {0x4E, 949},
    {0x4F, 950},   {0x50, 874},   {0x57, 1252},  {0x58, 1252},  {0x59, 1252},  {0x64, 852},   {0x65, 866},
    {0x66, 865},   {0x67, 861},   {0x68, 895},   {0x69, 620},   {0x6A, 737},   {0x6B, 857},   {0x6C, 863},
    {0x78, 950},   {0x79, 949},   {0x7A, 936},   {0x7B, 932},   {0x7C, 874},   {0x7D, 1255},  {0x7E, 1256},
    {0x86, 737},   {0x87, 852},   {0x88, 857},   {0x96, 10007}, {0x97, 10029}, {0x98, 10006}, {0xC8, 1250},
    {0xC9, 1251},  {0xCA, 1254},  {0xCB, 1253},  {0xCC, 1257},
};

// Level-7 driver names that do not carry their code page's number
// ("DB437US0" does: DB, the number, a country, a variant).
struct DriverName {
  const char* name;
  int codepage;
};
constexpr DriverName kDriverNames[] = {
    {"DBWINUS0", 1252}, {"DBWINWE0", 1252}, {"DBWINES0", 1252}, {"DBWINDE0", 1252}, {"DBWINFR0", 1252},
    {"DBWINIT0", 1252}, {"DBWINNL0", 1252}, {"DBWINSV0", 1252}, {"DBWINUK0", 1252}, {"DBHEBREW", 862},
    {"DBARABIC", 864},  {"DBWINCE0", 1250}, {"DBWINCY0", 1251}, {"DBWINGR0", 1253}, {"DBWINTR0", 1254},
    {"DBWINBA0", 1257}, {"DBBIG5", 950},    {"DBGB", 936},      {"DBSJIS", 932},    {"DBHANGUL", 949},
};

bool multi_byte(int codepage) { return codepage == 932 || codepage == 936 || codepage == 949 || codepage == 950; }

// The C library's name of a code page.
std::string iconv_name(int codepage) {
  switch (codepage) {
    case 10000: return "MACINTOSH";
    case 10007: return "MAC-CYRILLIC";
    case 10029: return "MAC-CENTRALEUROPE";
    default: return "CP" + std::to_string(codepage);
  }
}

const iconv_t kNoIconv = reinterpret_cast<iconv_t>(-1);  // what iconv_open returns when it fails

void put_utf8(uint32_t c, char* out, uint8_t* length) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    *length = 1;
  } else if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    *length = 2;
  } else if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    *length = 3;
  } else {
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    *length = 4;
  }
}

// The character of one byte in a single-byte code page, through `to` (an
// iconv to UTF-32LE). A byte the code page leaves undefined reads as the C1
// control of its value (0x80-0x9F, as Windows-1252's undefined bytes do) or
// as a private-use character U+F700 + byte, never as a letter it is not.
uint32_t single_char(iconv_t to, uint8_t byte) {
  char in = static_cast<char>(byte);
  uint8_t out[8] = {};
  char* pin = &in;
  char* pout = reinterpret_cast<char*>(out);
  size_t nin = 1, nout = sizeof out;
  iconv(to, nullptr, nullptr, nullptr, nullptr);
  if (iconv(to, &pin, &nin, &pout, &nout) == static_cast<size_t>(-1) || nout != 4)
    return byte < 0xA0 ? byte : 0xF700u + byte;
  return static_cast<uint32_t>(out[0]) | out[1] << 8 | out[2] << 16 | static_cast<uint32_t>(out[3]) << 24;
}

bool open_single_byte(DBUCODEPAGE* cp, int codepage) {
  uint32_t chars[256];
  if (codepage == 1252) {
    for (int b = 0; b < 256; ++b) chars[b] = dbUcp1252_char(static_cast<uint8_t>(b));
  } else {
    iconv_t to = iconv_open("UTF-32LE", iconv_name(codepage).c_str());
    if (to == kNoIconv) return false;
    for (int b = 0; b < 256; ++b) chars[b] = single_char(to, static_cast<uint8_t>(b));
    iconv_close(to);
  }
  cp->bytes.clear();
  for (int b = 0; b < 256; ++b) {
    put_utf8(chars[b], cp->utf8[b], &cp->utf8_length[b]);
    cp->bytes.emplace_back(chars[b], static_cast<uint8_t>(b));
  }
  // Where two bytes read as one character, the lower byte is written.
  std::stable_sort(cp->bytes.begin(), cp->bytes.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  return true;
}

std::string refusal(uint32_t c, const char* text, size_t length, int codepage) {
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
  return "The character \"" + std::string(text, length) + "\" (" + code +
         ") cannot be stored: this table's code page is " + dbUcodepage_name(codepage);
}

std::string malformed(int codepage) {
  return "The text is not valid UTF-8 and cannot be stored in code page " + dbUcodepage_name(codepage);
}

}  // namespace

int dbUcodepage_of_driver(uint8_t driver) {
  for (const Driver& d : kDrivers)
    if (d.id == driver) return d.codepage;
  return 0;
}

uint8_t dbUcodepage_driver(int codepage) {
  // The marks FoxPro writes (0x64 on) name most code pages; the first marks the rest.
  for (const Driver& d : kDrivers)
    if (d.id >= 0x64 && d.codepage == codepage) return d.id;
  for (const Driver& d : kDrivers)
    if (d.codepage == codepage) return d.id;
  return 0;
}

int dbUcodepage_of_driver_name(const char* name, size_t n) {
  std::string s(name, strnlen(name, n));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  for (const DriverName& d : kDriverNames)
    if (strcasecmp(d.name, s.c_str()) == 0) return d.codepage;
  // DB, then the OEM code page's digits, then the country.
  if (s.size() < 5 || strncasecmp(s.c_str(), "DB", 2) != 0 || !std::isdigit(static_cast<unsigned char>(s[2])))
    return 0;
  int number = std::atoi(s.c_str() + 2);
  for (const Driver& d : kDrivers)
    if (d.codepage == number) return number;
  return 0;
}

int dbUcodepage_of_header(const uint8_t* header, size_t n) {
  if (n > 29 && header[29] != 0)
    if (int cp = dbUcodepage_of_driver(header[29])) return cp;
  // Level 7 (version 0x04, 0x8C with a memo): the driver name at 32-63.
  if (n >= 64 && (header[0] & 0x07) == 4)
    if (int cp = dbUcodepage_of_driver_name(reinterpret_cast<const char*>(header + 32), 32)) return cp;
  return kDefaultCodepage;
}

int dbDcodepage(DBDDATA* data) {
  uint8_t header[64] = {};
  unsigned n = dbHread_part(&data->file, 0, header, sizeof header);
  return dbUcodepage_of_header(header, n);
}

std::string dbUcodepage_too_wide(const DBUCODEPAGE* cp, const std::string& utf8, size_t stored, size_t width) {
  if (cp->single_byte) return "'" + utf8 + "' is longer than " + std::to_string(width) + " characters";
  return "'" + utf8 + "' takes " + std::to_string(stored) + " bytes in " + dbUcodepage_name(cp->number) +
         ", more than the field's " + std::to_string(width);
}

std::string dbUcodepage_name(int codepage) {
  const std::string number = std::to_string(codepage);
  if (codepage == 874 || multi_byte(codepage) || (codepage >= 1250 && codepage <= 1258)) return "Windows-" + number;
  if (codepage >= 10000) return "Macintosh " + number;
  return "DOS-" + number;
}

int dbUcodepage_parse(const char* text) {
  if (!text) return 0;
  const char* p = text;
  for (const char* prefix : {"windows-", "cp", "dos-", "ibm"})
    if (strncasecmp(p, prefix, std::strlen(prefix)) == 0) {
      p += std::strlen(prefix);
      break;
    }
  if (!*p) return 0;
  char* end = nullptr;
  long number = std::strtol(p, &end, 10);
  if (*end || number <= 0) return 0;
  for (const Driver& d : kDrivers)
    if (d.codepage == number) return d.codepage;
  return 0;
}

DBUCODEPAGE::~DBUCODEPAGE() {
  if (decode) iconv_close(static_cast<iconv_t>(decode));
  if (encode) iconv_close(static_cast<iconv_t>(encode));
}

bool dbUcodepage_open(DBUCODEPAGE* cp, int codepage) {
  cp->number = codepage;
  cp->single_byte = !multi_byte(codepage);
  cp->supported = false;
  if (cp->single_byte) {
    cp->supported = open_single_byte(cp, codepage);
  } else {
    iconv_t decode = iconv_open("UTF-8", iconv_name(codepage).c_str());
    iconv_t encode = iconv_open(iconv_name(codepage).c_str(), "UTF-8");
    if (decode != kNoIconv && encode != kNoIconv) {
      cp->decode = decode;
      cp->encode = encode;
      cp->supported = true;
    } else {
      if (decode != kNoIconv) iconv_close(decode);
      if (encode != kNoIconv) iconv_close(encode);
    }
  }
  // Unsupported: read as Windows-1252, so the text can still be seen.
  if (!cp->supported) {
    cp->single_byte = true;
    open_single_byte(cp, 1252);
  }
  return cp->supported;
}

std::string dbUcodepage_utf8(DBUCODEPAGE* cp, const char* bytes, size_t n) {
  std::string out;
  if (cp->single_byte) {
    out.reserve(n + n / 2);
    for (size_t i = 0; i < n; ++i) {
      const auto b = static_cast<uint8_t>(bytes[i]);
      if (b < 0x80 && cp->utf8_length[b] == 1) out += cp->utf8[b][0];
      else out.append(cp->utf8[b], cp->utf8_length[b]);
    }
    return out;
  }
  auto decode = static_cast<iconv_t>(cp->decode);
  iconv(decode, nullptr, nullptr, nullptr, nullptr);
  out.resize(n * 4 + 4);
  char* in = const_cast<char*>(bytes);
  size_t left = n;
  char* pout = out.data();
  size_t room = out.size();
  while (left > 0) {
    if (iconv(decode, &in, &left, &pout, &room) != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) break;  // cannot happen: 4 bytes of room for every byte
    // A byte that starts no character (or an unfinished one at the end).
    static const char kReplacement[] = "\xEF\xBF\xBD";
    if (room < 3) break;
    std::memcpy(pout, kReplacement, 3);
    pout += 3;
    room -= 3;
    ++in;
    --left;
    iconv(decode, nullptr, nullptr, nullptr, nullptr);
  }
  out.resize(static_cast<size_t>(pout - out.data()));
  return out;
}

size_t dbUcodepage_prefix(DBUCODEPAGE* cp, const char* bytes, size_t n, size_t characters) {
  if (cp->single_byte) return std::min(n, characters);
  auto decode = static_cast<iconv_t>(cp->decode);
  size_t at = 0;
  for (size_t count = 0; at < n && count < characters; ++count) {
    // The shortest run of bytes that decodes whole is one character; a lead
    // byte alone is an unfinished one.
    size_t step = 1;
    for (size_t length = 1; length <= 4 && at + length <= n; ++length) {
      char out[16];
      char* in = const_cast<char*>(bytes + at);
      char* pout = out;
      size_t left = length, room = sizeof out;
      iconv(decode, nullptr, nullptr, nullptr, nullptr);
      if (iconv(decode, &in, &left, &pout, &room) != static_cast<size_t>(-1)) {
        step = length;
        break;
      }
      if (errno != EINVAL) break;
    }
    at += step;
  }
  return at;
}

namespace {

// `text` through the code page's iconv encoder: false with *refused naming
// the character it stopped at (or malformed text).
bool encode_multibyte(DBUCODEPAGE* cp, const char* text, size_t n, std::string* out, std::string* refused) {
  const auto* t = reinterpret_cast<const unsigned char*>(text);
  auto encode = static_cast<iconv_t>(cp->encode);
  iconv(encode, nullptr, nullptr, nullptr, nullptr);
  std::string bytes(n * 2 + 8, '\0');
  char* in = const_cast<char*>(text);
  size_t left = n;
  char* pout = bytes.data();
  size_t room = bytes.size();
  if (iconv(encode, &in, &left, &pout, &room) == static_cast<size_t>(-1) ||
      iconv(encode, nullptr, nullptr, &pout, &room) == static_cast<size_t>(-1)) {
    // The character iconv stopped at: a whole UTF-8 sequence, or malformed text.
    size_t at = static_cast<size_t>(in - text), end = at;
    long c = at < n ? next_utf8(t, n, &end) : -1;
    if (c < 0) return *refused = malformed(cp->number), false;
    return *refused = refusal(static_cast<uint32_t>(c), text + at, end - at, cp->number), false;
  }
  bytes.resize(static_cast<size_t>(pout - bytes.data()));
  *out = std::move(bytes);
  return true;
}

}  // namespace

bool dbUcodepage_bytes(DBUCODEPAGE* cp, const char* text, size_t n, std::string* out, std::string* refused) {
  refused->clear();
  if (!cp->supported) {
    *refused = "Code page " + dbUcodepage_name(cp->number) + " cannot be converted on this system; nothing is stored";
    return false;
  }
  const auto* t = reinterpret_cast<const unsigned char*>(text);
  if (cp->single_byte) {
    std::string bytes;
    bytes.reserve(n);
    size_t i = 0;
    while (i < n) {
      const size_t start = i;
      long c = next_utf8(t, n, &i);
      if (c < 0) return *refused = malformed(cp->number), false;
      auto it = std::lower_bound(cp->bytes.begin(), cp->bytes.end(), static_cast<uint32_t>(c),
                                 [](const auto& e, uint32_t v) { return e.first < v; });
      if (it == cp->bytes.end() || it->first != static_cast<uint32_t>(c))
        return *refused = refusal(static_cast<uint32_t>(c), text + start, i - start, cp->number), false;
      bytes += static_cast<char>(it->second);
    }
    *out = std::move(bytes);
    return true;
  }
  if (!encode_multibyte(cp, text, n, out, refused)) return false;
  if (dbUcodepage_utf8(cp, out->data(), out->size()) == std::string(text, n)) return true;
  // iconv stores some characters as others (U+00AC as the full-width sign in
  // Windows-932): such a character would not read back as written, and is
  // refused as one the code page cannot hold.
  size_t i = 0;
  while (i < n) {
    const size_t start = i;
    long c = next_utf8(t, n, &i);
    if (c < 0) return *refused = malformed(cp->number), false;
    std::string one;
    if (!encode_multibyte(cp, text + start, i - start, &one, refused)) return false;
    if (dbUcodepage_utf8(cp, one.data(), one.size()) != std::string(text + start, i - start))
      return *refused = refusal(static_cast<uint32_t>(c), text + start, i - start, cp->number), false;
  }
  return true;
}

}  // namespace zephol::engine
