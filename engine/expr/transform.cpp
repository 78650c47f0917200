// TRANSFORM(value, picture): a value shown through a picture, as key
// expressions use it.
//
// Picture: an optional function part "@" followed by letters up to a blank
// ('!' upper case, 'Z' blank when zero, 'B' numbers left-aligned), then the
// template. Text: each of A N X 9 # ! L Y in the template takes the next
// byte of the value ('!' upper-cased, a blank past its end); any other
// template byte stands as written; without a template the value is shown
// whole. Numbers: the template's 9 # * $ before its first '.' are the
// integer places, those after it the decimals; the number is rounded to
// them, a ',' shows when a digit stands before it (else a blank), other
// bytes stand as written, and a number that does not fit fills the
// template with '*'; without a template the number is shown as STR shows
// it. Dates are shown as DTOC shows them, logicals as T or F.
#include <cstring>

#include "engine/core/field.h"
#include "engine/expr/routines.h"

namespace zephol::engine {

namespace {

struct Picture {
  bool upper = false;       // @!
  bool blank_zero = false;  // @Z
  bool left = false;        // @B
  uint32_t mask_at = 0;     // where the template starts in the picture
  uint32_t mask_length = 0;
};

Picture read_picture(const char* text, uint32_t length) {
  Picture p;
  uint32_t i = 0;
  if (length > 0 && text[0] == '@') {
    for (i = 1; i < length && text[i] != ' '; ++i) {
      char c = text[i];
      if (c == '!') p.upper = true;
      if (c == 'Z' || c == 'z') p.blank_zero = true;
      if (c == 'B' || c == 'b') p.left = true;
    }
    if (i < length) ++i;  // the blank before the template
  }
  p.mask_at = i;
  p.mask_length = length - i;
  return p;
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool takes_char(char c) { return c != '\0' && std::strchr("ANX9#!LYanxly", c) != nullptr; }
bool digit_place(char c) { return c == '9' || c == '#' || c == '*' || c == '$'; }

// Text through the template into `out` (n bytes: the template's length, or
// the value's without a template).
void text_shown(const char* value, uint32_t length, const char* mask, uint32_t n, bool has_mask, char* out) {
  uint32_t next = 0;
  for (uint32_t k = 0; k < n; ++k) {
    if (!has_mask) {
      out[k] = value[k];
      continue;
    }
    if (!takes_char(mask[k])) {
      out[k] = mask[k];
      continue;
    }
    char c = next < length ? value[next] : ' ';
    ++next;
    out[k] = mask[k] == '!' ? upper(c) : c;
  }
}

// The number through the template into `out` (n bytes, the template's).
void number_shown(double value, const char* mask, uint32_t n, char* out) {
  uint32_t point = n;
  for (uint32_t k = 0; k < n && point == n; ++k)
    if (mask[k] == '.') point = k;
  int places = 0, decimals = 0;
  for (uint32_t k = 0; k < n; ++k)
    if (digit_place(mask[k])) (k > point ? decimals : places)++;
  int width = places + (decimals > 0 ? decimals + 1 : 0);
  char text[kNumberTextMax + 1];
  if (width >= 1 && width <= kNumberTextMax) dbCdtodbA5(dbEround(value, decimals), text, width, decimals);
  if (width < 1 || width > kNumberTextMax || text[0] == '*') {
    std::memset(out, '*', n);
    return;
  }
  std::memcpy(out, mask, n);
  // Integer places right to left from the end of the integer part.
  int from = places - 1;
  for (uint32_t k = point; k-- > 0;) {
    if (digit_place(mask[k])) {
      out[k] = from >= 0 ? text[from--] : ' ';
    } else if (mask[k] == ',') {
      char before = from >= 0 ? text[from] : ' ';
      out[k] = before >= '0' && before <= '9' ? ',' : ' ';
    }
  }
  int next = places + 1;
  for (uint32_t k = point + 1; k < n; ++k)
    if (digit_place(mask[k])) out[k] = text[next++];
}

// @Z and @B on a number shown in `n` bytes.
void number_functions(const Picture& p, double value, char* out, uint32_t n) {
  if (p.blank_zero && value == 0.0) std::memset(out, ' ', n);
  if (!p.left) return;
  uint32_t lead = 0;
  while (lead < n && out[lead] == ' ') ++lead;
  if (lead == n) return;
  std::memmove(out, out + lead, n - lead);
  std::memset(out + n - lead, ' ', lead);
}

}  // namespace

void dbEr_transform(DBEVAL* ev, const DBEFUNC* row) {
  DBEENTRY* a = dbEarg(ev, 0);
  const DBEENTRY* b = dbEarg(ev, 1);
  const Picture p = read_picture(dbEtext(ev, b), b->length);
  const double number = a->number;
  const int16_t type = row->parm_types[0];
  if (type == kTypeNumber && p.mask_length == 0) {
    dbEr_str_own(ev, row);
    if (ev->code->error_code >= 0) number_functions(p, number, dbEtext(ev, a), a->length);
    return;
  }
  if (type == kTypeDate || type == kTypeLogical) {
    char shown[sizeof ev->code->date_format];
    uint32_t n = 1;
    if (type == kTypeDate) {
      char date[8];
      dbEdate_text(number, date);
      char picture[sizeof ev->code->date_format];
      n = dbEdate_picture(ev, picture);
      dbAformat(date, shown, picture);
    } else {
      shown[0] = dbEtruth(a) ? 'T' : 'F';
    }
    char* buffer = dbEresult_text(ev, n);
    if (buffer) std::memcpy(buffer + a->offset, shown, n);
    return;
  }
  // Text and numbers through a template: written after the picture, then
  // moved to the result's place.
  const bool text = type == kTypeChar;
  const uint32_t n = text && p.mask_length == 0 ? a->length : p.mask_length;
  const uint32_t value_length = text ? a->length : 0;
  const uint32_t work = b->offset + b->length;
  char* buffer = dbEval_room(ev, work, n);
  if (!buffer) return;
  const char* mask = buffer + b->offset + p.mask_at;
  char* out = buffer + work;
  if (text) {
    text_shown(buffer + a->offset, value_length, mask, n, p.mask_length > 0, out);
    if (p.upper)
      for (uint32_t k = 0; k < n; ++k) out[k] = upper(out[k]);
  } else {
    number_shown(number, mask, n, out);
    number_functions(p, number, out, n);
  }
  std::memmove(buffer + a->offset, out, n);
  a->length = n;
}

}  // namespace zephol::engine
