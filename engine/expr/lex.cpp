// The expression scanner: characters, names, numbers and strings.
#include <cstring>

#include "engine/core/field.h"
#include "engine/expr/parse.h"

namespace zephol::engine {

namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool digit(char c) { return c >= '0' && c <= '9'; }

// Characters of a numeric constant that are converted.
constexpr int kNumberConverted = 49;

}  // namespace

bool dbEname_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || digit(c) || c == '.' || c == ':' || c == '\\' ||
         c == '_';
}

void dbEscan_skip_spaces(DBESCAN* s) {
  while (dbEscan_char(s) == ' ') ++s->pos;
}

void dbEscan_skip_blanks(DBESCAN* s) {
  for (;;) {
    auto c = static_cast<unsigned char>(dbEscan_char(s));
    if (c < 1 || c > 32) return;
    ++s->pos;
  }
}

int dbEscan_name(DBESCAN* s) {
  int start = s->pos;
  while (dbEname_char(dbEscan_char(s))) ++s->pos;
  return s->pos - start;
}

bool dbEscan_match(const DBESCAN* s, const char* name, int len) {
  for (int i = 0; i < len; ++i)
    if (upper(dbEscan_at(s, s->pos + i)) != name[i]) return false;
  return true;
}

double dbEscan_number(DBESCAN* s) {
  int start = s->pos++;
  for (;;) {
    char c = dbEscan_char(s);
    if (c == '.') {
      if (dbEscan_match(s, ".AND.", 5) || dbEscan_match(s, ".OR.", 4) || dbEscan_match(s, ".NOT.", 5)) break;
    } else if (!digit(c)) {
      break;
    }
    ++s->pos;
  }
  int n = s->pos - start;
  return dbCatof(s->text + start, n < kNumberConverted ? n : kNumberConverted);
}

int dbEscan_string_end(const DBESCAN* s) {
  char quote = dbEscan_char(s);
  const void* end = std::memchr(s->text + s->pos + 1, quote, static_cast<size_t>(s->len - s->pos - 1));
  return end ? static_cast<int>(static_cast<const char*>(end) - s->text) : -1;
}

}  // namespace zephol::engine
