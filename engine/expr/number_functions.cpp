// Numeric functions, and STR and STRZERO, which write numbers as text.
//
// The format of a result (DBEENTRY width and decimals) follows what the
// key texts of other xBase programs show: INT of a field keeps the field's
// integer places, ROUND keeps the places it rounds to, ABS the decimals of
// its argument, MAX and MIN the format of the value they choose, VAL the
// width of its text and the decimals written in it (MAX, MIN and IIF take
// the other value's format when the chosen one has none, so that one
// expression keeps one width); the rest are computed
// numbers (the numeric width, and the evaluation's decimals).
#include <cmath>
#include <cstring>

#include "engine/core/field.h"
#include "engine/expr/routines.h"

namespace zephol::engine {

namespace {

// STR's width when none fits: what STR gives with one argument.
constexpr long kStrDefaultWidth = 10;
constexpr long kStrWidthMax = 1024;
// Places ROUND rounds to at most (either side of the point).
constexpr long kRoundPlacesMax = 15;
// Characters a number is read from.
constexpr int kNumberTextRead = 49;

// `value` as text of `width` bytes with `decimals` places (see dbCdtodbA5)
// in the result entry. A width below 1 is the default 10 and a negative
// count of decimals 0; widths above 128 get blanks before a 128-character
// number.
void number_text(DBEVAL* ev, double value, long width, long decimals) {
  if (width < 1) width = kStrDefaultWidth;
  if (decimals < 0) decimals = 0;
  if (decimals > width - 1) decimals = width - 1;
  long shown = width < kNumberTextMax ? width : kNumberTextMax;
  if (decimals > shown - 1) decimals = shown - 1;
  char* buffer = dbEresult_text(ev, static_cast<uint32_t>(width));
  if (!buffer) return;
  char* out = buffer + dbEarg(ev, 0)->offset;
  long pad = width - shown;
  std::memset(out, ' ', static_cast<size_t>(pad));
  // Rounded as ROUND rounds, halves away from zero.
  dbCdtodbA5(dbEround(value, decimals), out + pad, static_cast<int>(shown), static_cast<int>(decimals));
  if (out[pad] == '*') std::memset(out, '*', static_cast<size_t>(width));
}

// STR(n, b, c): width b and c decimals, both truncated toward zero.
void str_given(DBEVAL* ev) {
  number_text(ev, dbEarg(ev, 0)->number, dbEtruncated(dbEarg(ev, 1)->number, 0, kStrWidthMax),
              dbEtruncated(dbEarg(ev, 2)->number, 0, kStrWidthMax));
}

// STR(n): a field's (or a function's) own width and decimals; a computed
// number has width 10 and the decimals of the evaluation.
void str_own(DBEVAL* ev) {
  const DBEENTRY* a = dbEarg(ev, 0);
  long width = a->width > 0 ? a->width : kStrDefaultWidth;
  long decimals = a->decimals >= 0 ? a->decimals : ev->code->decimals;
  number_text(ev, a->number, width, decimals);
}

// STR text with its leading blanks as zeros, a '-' first.
void zero_filled(DBEVAL* ev) {
  DBEENTRY* a = dbEarg(ev, 0);
  char* text = dbEtext(ev, a);
  bool negative = false;
  for (uint32_t i = 0; i < a->length && (text[i] == ' ' || text[i] == '-'); ++i) {
    negative = negative || text[i] == '-';
    text[i] = '0';
  }
  if (negative && a->length > 0) text[0] = '-';
}

void choose(DBEVAL* ev, bool greater) {
  DBEENTRY* a = dbEarg(ev, 0);
  const DBEENTRY* b = dbEarg(ev, 1);
  bool take_b = greater ? b->number > a->number : b->number < a->number;
  dbEchoose_format(ev, take_b ? b : a, take_b ? a : b);
  a->number = (take_b ? b : a)->number;
}

}  // namespace

// Halves round away from zero. A double holds most decimal halves only
// nearly (2.675 is 2.67499999...), so a value within a few units of its
// last digit of a half counts as the half, as decimal arithmetic has it.
double dbEround(double value, long places) {
  double scale = std::pow(10.0, static_cast<double>(places < 0 ? -places : places));
  double scaled = places < 0 ? std::fabs(value) / scale : std::fabs(value) * scale;
  if (!std::isfinite(scaled) || scaled >= 1e17) return value;  // no places left to round
  double rounded = std::floor(scaled + 0.5 + scaled * 8 * 2.220446049250313e-16);
  rounded = places < 0 ? rounded * scale : rounded / scale;
  return value < 0 ? -rounded : rounded;
}

void dbEr_abs(DBEVAL* ev, const DBEFUNC*) {
  DBEENTRY* a = dbEarg(ev, 0);
  a->number = std::fabs(a->number);
  ev->decimals = a->decimals;
}

void dbEr_int(DBEVAL* ev, const DBEFUNC*) {
  DBEENTRY* a = dbEarg(ev, 0);
  a->number = std::trunc(a->number);
  if (a->width > 0) {
    int places = a->width - (a->decimals > 0 ? a->decimals + 1 : 0);
    ev->width = static_cast<int16_t>(places > 0 ? places : 1);
  }
  ev->decimals = 0;
}

void dbEr_round(DBEVAL* ev, const DBEFUNC*) {
  DBEENTRY* a = dbEarg(ev, 0);
  long places = dbEtruncated(dbEarg(ev, 1)->number, -kRoundPlacesMax, kRoundPlacesMax);
  a->number = dbEround(a->number, places);
  ev->decimals = static_cast<int16_t>(places > 0 ? places : 0);
}

void dbEr_max(DBEVAL* ev, const DBEFUNC*) { choose(ev, true); }
void dbEr_min(DBEVAL* ev, const DBEFUNC*) { choose(ev, false); }

// The remainder with the sign of a (the platform's floating-point
// behaviour for b = 0, as for division).
void dbEr_modulus(DBEVAL* ev, const DBEFUNC*) {
  DBEENTRY* a = dbEarg(ev, 0);
  a->number = std::fmod(a->number, dbEarg(ev, 1)->number);
}

// The text-to-double conversion of at most the first 49 characters (leading
// blanks skipped, conversion stops at the first unusable character, no
// digits give 0). Its width is the text's, its decimals the digits written
// after the point.
void dbEr_val(DBEVAL* ev, const DBEFUNC*) {
  DBEENTRY* a = dbEarg(ev, 0);
  const char* text = dbEtext(ev, a);
  int n = a->length < static_cast<uint32_t>(kNumberTextRead) ? static_cast<int>(a->length) : kNumberTextRead;
  a->number = dbCatof(text, n);
  const char* point = static_cast<const char*>(std::memchr(text, '.', static_cast<size_t>(n)));
  int decimals = 0;
  if (point)
    for (const char* p = point + 1; p < text + n && *p >= '0' && *p <= '9'; ++p) ++decimals;
  int width = n;
  if (decimals > 0 && width < decimals + 2) width = decimals + 2;
  ev->width = static_cast<int16_t>(width < kNumberTextMax ? width : kNumberTextMax);
  ev->decimals = static_cast<int16_t>(decimals < ev->width - 1 ? decimals : 0);
}

void dbEr_str(DBEVAL* ev, const DBEFUNC*) { str_given(ev); }
void dbEr_str_own(DBEVAL* ev, const DBEFUNC*) { str_own(ev); }

void dbEr_strzero(DBEVAL* ev, const DBEFUNC*) {
  str_given(ev);
  if (ev->code->error_code >= 0) zero_filled(ev);
}

void dbEr_strzero_own(DBEVAL* ev, const DBEFUNC*) {
  str_own(ev);
  if (ev->code->error_code >= 0) zero_filled(ev);
}

}  // namespace zephol::engine
