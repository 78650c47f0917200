// Windows-1252, the character set of table data on the screen and in SQL.
//
// Every byte 0x00-0xFF stands for one character and comes back to the same
// byte: the five bytes Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90,
// 0x9D) stand for the C1 control characters of the same value.
#pragma once

#include <cstddef>
#include <string>

namespace zephol::engine {

// The code point of one byte.
char32_t dbUcp1252_char(unsigned char byte);
// The byte of a code point, or '?' when Windows-1252 has none.
char dbUcp1252_byte(char32_t c);
// `n` bytes as UTF-8.
std::string dbUcp1252_to_utf8(const char* bytes, size_t n);
// UTF-8 text as bytes; a malformed sequence or a character without a byte
// becomes '?'.
std::string dbUutf8_to_cp1252(const char* text, size_t n);

}  // namespace zephol::engine
