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
int find_function(const DBEPARSE* p, int start, int length) {
  if (length < 1 || length > kFunctionNameMax) return -1;
  char name[kFunctionNameMax + 1];
  for (int i = 0; i < length; ++i) {
    char c = p->scan.text[start + i];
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

}  // namespace

int dbEfunction_call(DBEPARSE* p, int start, int length) {
  DBESCAN* s = &p->scan;
  int row = find_function(p, start, length);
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

  // STR(n) is STR(n,10,0), STR(n,w) is STR(n,w,0), SUBSTR(s,i) is SUBSTR(s,i,32767).
  if (row == kRowStr && count == 1) {
    if (dbEemit_number(p, 10) != 0) return -1;
    ++count;
  }
  if (row == kRowStr && count == 2) {
    if (dbEemit_number(p, 0) != 0) return -1;
    ++count;
  }
  if (row == kRowSubstr && count == 2) {
    if (dbEemit_number(p, 32767) != 0) return -1;
    ++count;
  }
  const DBEFUNC* f = &kDbeFunctions[row];
  if (count != f->num_parms)
    return dbUerror(p->code, e_num_parms, p->text, "Function", f->name, nullptr), -1;
  return dbEemit_row(p, row);
}

}  // namespace zephol::engine
