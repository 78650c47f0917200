// Function calls: name lookup with abbreviations, the argument list and the
// default arguments of STR and SUBSTR.
#include <cstring>

#include "engine/expr/parse.h"

namespace zephol::engine {

namespace {

// Names are compared through this many characters; a longer name is no
// function of the table.
constexpr int kFunctionNameMax = 19;
// A shorter name must be a function's whole name.
constexpr int kAbbreviationMin = 4;

// The first function row the name matches: its whole name, or a prefix of
// at least four characters of it (SUBS is SUBSTR, DEL stays DEL).
int find_function(const char* text, int length) {
  if (length < 1 || length > kFunctionNameMax) return -1;
  char name[kFunctionNameMax + 1];
  for (int i = 0; i < length; ++i) {
    char c = text[i];
    name[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  for (int row = kRowFirstFunction; row < kDbeFunctionCount; ++row) {
    const DBEFUNC* f = &kDbeFunctions[row];
    bool whole = length == f->name_len;
    bool abbreviated = length >= kAbbreviationMin && length < f->name_len;
    if ((whole || abbreviated) && std::memcmp(name, f->name, static_cast<size_t>(length)) == 0) return row;
  }
  return -1;
}

// Arguments a call may leave out, and what stands for them.
struct Completion {
  const char* name;
  int given;           // arguments written
  const char* text;    // a string constant for the next one, or null
  double number;       // else this numeric constant
};

constexpr Completion kCompletions[] = {
    {"STR", 2, nullptr, 0},        {"STRZERO", 2, nullptr, 0}, {"SUBSTR", 2, nullptr, 32767},
    {"PADR", 2, " ", 0},           {"PADL", 2, " ", 0},        {"PADC", 2, " ", 0},
};

// STR(n, w) is STR(n, w, 0), SUBSTR(s, i) SUBSTR(s, i, 32767), PADR(s, n)
// PADR(s, n, " "); STR(n) and STRZERO(n) take the row that keeps n's own
// width and decimals. 0 or -1.
int complete(DBEPARSE* p, int* row, int* count) {
  const char* name = kDbeFunctions[*row].name;
  for (const Completion& c : kCompletions) {
    if (*count != c.given || std::strcmp(name, c.name) != 0) continue;
    int rc = c.text ? dbEemit_string(p, c.text, static_cast<uint32_t>(std::strlen(c.text))) : dbEemit_number(p, c.number);
    if (rc != 0) return -1;
    ++*count;
  }
  if (*count == 1) {
    int own = dbErow_named(name, 1);
    if (own > *row) *row = own;
  }
  return 0;
}

}  // namespace

int dbEfunction_call(DBEPARSE* p, int start, int length) {
  DBESCAN* s = &p->scan;
  int row = find_function(p->scan.text + start, length);
  if (row < 0) return dbEparse_fail(p, e_not_function);
  if (dbEstack_push16(&p->ops, kStackGroup) != 0) return -1;
  ++s->pos;  // the '('
  int count = 0;
  for (;;) {
    // Blanks may stand before the ')' of an empty list or after a ','.
    dbEscan_skip_blanks(s);
    char c = dbEscan_char(s);
    if (c == '\0') return dbEparse_fail(p, e_right_bracket);
    if (c == ')') break;
    if (dbEcompile(p) != 0) return -1;
    ++count;
    dbEscan_skip_blanks(s);
    c = dbEscan_char(s);
    if (c == ')') break;
    if (c != ',') return dbEparse_fail(p, e_comma_bracket);
    ++s->pos;
  }
  ++s->pos;  // the ')'
  dbEstack_pop16(&p->ops);

  if (complete(p, &row, &count) != 0) return -1;
  const DBEFUNC* f = &kDbeFunctions[row];
  if (count != f->num_parms)
    return dbUerror(p->code, e_num_parms, p->text, "Function", f->name, nullptr), -1;
  return dbEemit_row(p, row);
}

int dbEmissing_function(Config config, const char* text, char* name, int size) {
  for (const char* at = text; *at;) {
    char c = *at;
    if (c == '\'' || c == '"' || (c == '[' && config == Config::foxpro)) {
      const char* end = std::strchr(at + 1, c == '[' ? ']' : c);
      if (!end) return 0;  // the parse reports the open string
      at = end + 1;
      continue;
    }
    if (!dbEname_char(c)) {
      ++at;
      continue;
    }
    const char* start = at;
    while (*at && dbEname_char(*at)) ++at;
    const char* after = at;
    while (*after > 0 && *after <= ' ') ++after;
    // Numbers and dotted constants or operators are no function names.
    bool named = !(start[0] >= '0' && start[0] <= '9') && start[0] != '.';
    auto length = static_cast<int>(at - start);
    if (*after == '(' && named && find_function(start, length) < 0) {
      int n = length < size - 1 ? length : size - 1;
      for (int i = 0; i < n; ++i) name[i] = start[i] >= 'a' && start[i] <= 'z' ? static_cast<char>(start[i] - 'a' + 'A') : start[i];
      name[n] = '\0';
      return 1;
    }
  }
  return 0;
}

}  // namespace zephol::engine
