#include "tools/dbf-sqlite/name_case.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <cctype>

namespace zephol::dbfsql {

namespace {

// UTF-8 text as code points: false when it is not well-formed.
bool decode(const std::string& text, std::u32string* out) {
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    const int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
    if (extra < 0 || text.size() - i <= static_cast<size_t>(extra)) return false;
    char32_t c = extra == 0 ? b : b & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
      if ((next & 0xC0) != 0x80) return false;
      c = (c << 6) | (next & 0x3F);
    }
    out->push_back(c);
    i += static_cast<size_t>(extra) + 1;
  }
  return true;
}

std::string encode(const std::u32string& text) {
  std::string out;
  for (char32_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The C library's Unicode case rules, without touching the process's locale.
locale_t unicode_locale() {
  static const locale_t locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return locale;
}

}  // namespace

std::string AsciiUpper(std::string name) {
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

std::vector<std::string> OtherCaseForms(const std::string& name) {
  std::u32string text;
  const locale_t locale = unicode_locale();
  if (!locale || !decode(name, &text) || std::all_of(text.begin(), text.end(), [](char32_t c) { return c < 0x80; }))
    return {};
  const wctrans_t lower = ::wctrans_l("tolower", locale);
  const wctrans_t upper = ::wctrans_l("toupper", locale);
  const wctrans_t title = ::wctrans_l("totitle", locale);
  // The name with its first letter mapped by `first` and the others by `rest`.
  const auto mapped = [&](wctrans_t first, wctrans_t rest) {
    std::u32string out = text;
    for (size_t i = 0; i < out.size(); ++i)
      out[i] = static_cast<char32_t>(::towctrans_l(static_cast<wint_t>(out[i]), i == 0 ? first : rest, locale));
    return encode(out);
  };
  std::vector<std::string> forms;
  std::vector<std::string> seen{AsciiUpper(name)};
  for (const std::string& form : {mapped(lower, lower), mapped(upper, upper), mapped(title ? title : upper, lower)}) {
    if (std::find(seen.begin(), seen.end(), AsciiUpper(form)) != seen.end()) continue;
    seen.push_back(AsciiUpper(form));
    forms.push_back(form);
  }
  return forms;
}

}  // namespace zephol::dbfsql
