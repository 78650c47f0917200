// The code pages the write tests store text in: for each, UTF-8 text it
// holds (at most 15 stored bytes, CUST's CITY width) and a character it
// cannot hold, with how iconv and the messages name the code page.
#pragma once

#include <cstdint>

namespace zephol::test {

struct CodepageCase {
  int codepage;
  uint8_t driver;       // byte 29
  const char* iconv;    // iconv's name of the code page
  const char* text;     // UTF-8 the code page holds
  const char* foreign;  // a character it cannot hold
  const char* foreign_code;
  const char* name;     // how messages name the code page
};

inline constexpr CodepageCase kCodepageCases[] = {
    {437, 0x01, "CP437", "K\xC3\xB6ln Stra\xC3\x9F" "e", "\xE2\x82\xAC", "U+20AC", "DOS-437"},
    {850, 0x02, "CP850", "\xC3\x98resund \xC3\xBF", "\xE2\x82\xAC", "U+20AC", "DOS-850"},
    {866, 0x65, "CP866", "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0", "\xC3\xA9", "U+00E9", "DOS-866"},
    {1250, 0xC8, "CP1250", "\xC5\x81\xC3\xB3\xC5\xBA", "\xC3\xB1", "U+00F1", "Windows-1250"},
    {1251, 0xC9, "CP1251", "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0", "\xC3\xA9", "U+00E9", "Windows-1251"},
    {1252, 0x03, "CP1252", "K\xC3\xB6ln \xE2\x82\xAC", "\xC5\x81", "U+0141", "Windows-1252"},
    {936, 0x7A, "CP936", "\xE5\x8C\x97\xE4\xBA\xAC\xE5\xB8\x82", "\xF0\x9F\x98\x80", "U+1F600", "Windows-936"},
};

}  // namespace zephol::test
