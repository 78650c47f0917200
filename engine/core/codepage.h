// Windows-1252, the character set of table text on the screen.
//
// Record data stays bytes; it is decoded only where people read it (the
// application's windows, zephol-tool's CSV). Every byte 0x00-0xFF decodes to
// one character and encodes back to the same byte: the five bytes
// Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1
// control characters of the same value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zephol::engine {

// The Unicode character of a Windows-1252 byte.
char16_t dbUcp1252_char(uint8_t byte);
// The Windows-1252 byte of a character, or -1 when the set has none.
int dbUcp1252_byte(char16_t c);
// `n` Windows-1252 bytes as UTF-8.
std::string dbUcp1252_utf8(const char* bytes, size_t n);
// UTF-8 text as Windows-1252 bytes; a malformed sequence or a character the
// set lacks becomes '?'.
std::string dbUutf8_cp1252(const char* text, size_t n);
// Whether `n` bytes are well-formed UTF-8.
bool dbUutf8_valid(const char* text, size_t n);

}  // namespace zephol::engine

// ---- A table's code page ----
//
// Byte 29 of a table's header (the language driver) names the code page its
// text is stored in; a level-7 table names it instead by the driver name at
// bytes 32-63. A table that says nothing (0, or a value no writer uses) is
// read in the configuration's default, Windows-1252: this program's text is
// Windows text, and tables of DOS programs are given their OEM code page by
// the user (the --codepage option, the data source's CodePage=).

namespace zephol::engine {

struct DBDDATA;

inline constexpr int kDefaultCodepage = 1252;

// The code page of a language driver byte; 0 when the byte names none.
int dbUcodepage_of_driver(uint8_t driver);
// The language driver byte a new table of `codepage` gets (1251: 0xC9);
// 0 when no driver names it.
uint8_t dbUcodepage_driver(int codepage);
// The code page of a level-7 language driver name ("DBWINUS0", "DB866RU0");
// `n` bytes at most, NUL ends it sooner; 0 when the name is not known.
int dbUcodepage_of_driver_name(const char* name, size_t n);
// The code page a table's header declares, or kDefaultCodepage.
int dbUcodepage_of_header(const uint8_t* header, size_t n);
// The same read from an open table's file.
int dbDcodepage(DBDDATA* data);
// How messages name a code page: "Windows-1251", "DOS-866", "Macintosh 10000".
std::string dbUcodepage_name(int codepage);

// A code page's conversions to and from UTF-8, through the C library's iconv
// (the system's own Windows-1252 table for 1252). Every stored byte reads as
// one character, so unchanged text always round-trips: a byte the code page
// leaves undefined reads as the C1 control of its value (0x80-0x9F) or as the
// private-use character U+F700 + byte (0xA0-0xFF), and writes back as that
// byte. A multi-byte sequence the code page does not define reads as U+FFFD.
struct DBUCODEPAGE {
  int number = 0;          // the code page
  bool supported = false;  // false: the C library cannot convert it (read as Windows-1252, never written)
  bool single_byte = true;
  char utf8[256][4] = {};        // single-byte: each byte as UTF-8
  uint8_t utf8_length[256] = {};
  std::vector<std::pair<uint32_t, uint8_t>> bytes;  // single-byte: (character, byte), sorted
  void* decode = nullptr;  // multi-byte: iconv from the code page to UTF-8
  void* encode = nullptr;  // multi-byte: iconv from UTF-8 to the code page

  DBUCODEPAGE() = default;
  DBUCODEPAGE(const DBUCODEPAGE&) = delete;
  DBUCODEPAGE& operator=(const DBUCODEPAGE&) = delete;
  ~DBUCODEPAGE();
};

// Prepares `cp` for `codepage`; false (with `supported` false) when the
// C library has no conversion for it.
bool dbUcodepage_open(DBUCODEPAGE* cp, int codepage);
// `n` stored bytes as UTF-8.
std::string dbUcodepage_utf8(DBUCODEPAGE* cp, const char* bytes, size_t n);
// How many of the `n` stored bytes the first `characters` characters take,
// as dbUcodepage_utf8 reads them: a cut there never splits a double-byte
// character (a byte that starts none counts as one character).
size_t dbUcodepage_prefix(DBUCODEPAGE* cp, const char* bytes, size_t n, size_t characters);
// UTF-8 text as the code page's bytes: true with *out set; false with
// *refused naming the first character the code page cannot hold (or the
// malformed text) and the code page, *out untouched.
bool dbUcodepage_bytes(DBUCODEPAGE* cp, const char* text, size_t n, std::string* out, std::string* refused);
// Why `utf8`, stored as `stored` bytes, does not fit a text field `width`
// bytes wide: counted in characters in a single-byte code page, in the
// bytes it takes in a double-byte one.
std::string dbUcodepage_too_wide(const DBUCODEPAGE* cp, const std::string& utf8, size_t stored, size_t width);
// The code page a user names: "1251", "cp1251", "CP866", "windows-1250",
// "dos-437"; 0 when it is none the table of drivers knows.
int dbUcodepage_parse(const char* text);

}  // namespace zephol::engine
