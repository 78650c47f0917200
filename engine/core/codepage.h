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

}  // namespace zephol::engine
