// Text functions. A text result is cut or moved within the bytes of its
// first argument where it can be; a longer one is given room after it
// (the later arguments, still read, are copied out first).
#include <cstring>

#include "engine/expr/routines.h"

namespace zephol::engine {

namespace {

// Characters a text function counts at most (and LEN, AT and RAT return).
constexpr long kTextMax = 0x7FFFFFFF;

uint32_t count_arg(DBEVAL* ev, int n, uint32_t most) {
  long count = dbEtruncated(dbEarg(ev, n)->number, 0, kTextMax);
  return static_cast<uint32_t>(count) < most ? static_cast<uint32_t>(count) : most;
}

// Keeps `count` bytes of a from byte `from` on.
void keep(DBEVAL* ev, uint32_t from, uint32_t count) {
  DBEENTRY* a = dbEarg(ev, 0);
  char* text = dbEtext(ev, a);
  if (from > 0 && count > 0) std::memmove(text, text + from, count);
  a->length = count;
}

bool blank(char c) { return c == ' '; }

// The letters of a from the case of `from` ('a' or 'A') into that of `to`;
// other bytes stay.
void change_case(DBEVAL* ev, char from, char to) {
  DBEENTRY* a = dbEarg(ev, 0);
  char* text = dbEtext(ev, a);
  for (uint32_t i = 0; i < a->length; ++i)
    if (text[i] >= from && text[i] <= from + 25) text[i] = static_cast<char>(text[i] - from + to);
}

// The fill character of PADx: the first byte of c, a blank when c is empty.
char fill_of(DBEVAL* ev) {
  const DBEENTRY* c = dbEarg(ev, 2);
  return c->length > 0 ? dbEtext(ev, c)[0] : ' ';
}

// a padded to b bytes, `left` of the fill bytes before it (the rest after);
// a longer a keeps its first b bytes.
void pad(DBEVAL* ev, bool centre, bool right_align) {
  DBEENTRY* a = dbEarg(ev, 0);
  char fill = fill_of(ev);
  long want = dbEtruncated(dbEarg(ev, 1)->number, 0, kTextMax);
  uint32_t length = a->length;
  if (static_cast<uint32_t>(want) <= length) return keep(ev, 0, static_cast<uint32_t>(want));
  auto total = static_cast<uint32_t>(want);
  uint32_t spare = total - length;
  uint32_t before = centre ? spare / 2 : (right_align ? spare : 0);
  char* buffer = dbEresult_text(ev, total);
  if (!buffer) return;
  char* text = buffer + a->offset;
  std::memmove(text + before, text, length);
  std::memset(text, fill, before);
  std::memset(text + before + length, fill, spare - before);
}

// 1-based position of the first (or last) occurrence of a in b; 0 when a
// is empty or not in b.
uint32_t find(DBEVAL* ev, bool last) {
  const DBEENTRY* a = dbEarg(ev, 0);
  const DBEENTRY* b = dbEarg(ev, 1);
  if (a->length == 0 || a->length > b->length) return 0;
  const char* needle = dbEtext(ev, a);
  const char* hay = dbEtext(ev, b);
  uint32_t places = b->length - a->length + 1;
  for (uint32_t k = 0; k < places; ++k) {
    uint32_t i = last ? places - 1 - k : k;
    if (std::memcmp(hay + i, needle, a->length) == 0) return i + 1;
  }
  return 0;
}

// A count-like result: a number of no fixed width, without decimals.
void set_count(DBEVAL* ev, double value) {
  dbEarg(ev, 0)->number = value;
  ev->decimals = 0;
}

}  // namespace

void dbEr_left(DBEVAL* ev, const DBEFUNC*) { keep(ev, 0, count_arg(ev, 1, dbEarg(ev, 0)->length)); }

void dbEr_right(DBEVAL* ev, const DBEFUNC*) {
  uint32_t length = dbEarg(ev, 0)->length;
  uint32_t count = count_arg(ev, 1, length);
  keep(ev, length - count, count);
}

void dbEr_rtrim(DBEVAL* ev, const DBEFUNC*) {
  DBEENTRY* a = dbEarg(ev, 0);
  const char* text = dbEtext(ev, a);
  while (a->length > 0 && blank(text[a->length - 1])) --a->length;
}

void dbEr_ltrim(DBEVAL* ev, const DBEFUNC*) {
  const DBEENTRY* a = dbEarg(ev, 0);
  const char* text = dbEtext(ev, a);
  uint32_t from = 0;
  while (from < a->length && blank(text[from])) ++from;
  keep(ev, from, a->length - from);
}

void dbEr_alltrim(DBEVAL* ev, const DBEFUNC* row) {
  dbEr_rtrim(ev, row);
  dbEr_ltrim(ev, row);
}

void dbEr_padr(DBEVAL* ev, const DBEFUNC*) { pad(ev, false, false); }
void dbEr_padl(DBEVAL* ev, const DBEFUNC*) { pad(ev, false, true); }
void dbEr_padc(DBEVAL* ev, const DBEFUNC*) { pad(ev, true, false); }

void dbEr_upper(DBEVAL* ev, const DBEFUNC*) { change_case(ev, 'a', 'A'); }
void dbEr_lower(DBEVAL* ev, const DBEFUNC*) { change_case(ev, 'A', 'a'); }

void dbEr_replicate(DBEVAL* ev, const DBEFUNC*) {
  DBEENTRY* a = dbEarg(ev, 0);
  uint32_t length = a->length;
  long times = dbEtruncated(dbEarg(ev, 1)->number, 0, kTextMax);
  uint64_t total = static_cast<uint64_t>(length) * static_cast<uint64_t>(times);
  if (total > 0xFFFFFFFEu - a->offset) {
    dbUerror(ev->code, e_memory, nullptr);
    return;
  }
  char* buffer = dbEresult_text(ev, static_cast<uint32_t>(total));
  if (!buffer) return;
  char* text = buffer + a->offset;
  for (long i = 1; i < times; ++i) std::memcpy(text + static_cast<uint64_t>(i) * length, text, length);
}

void dbEr_space(DBEVAL* ev, const DBEFUNC*) {
  long count = dbEtruncated(dbEarg(ev, 0)->number, 0, kTextMax);
  char* buffer = dbEresult_text(ev, static_cast<uint32_t>(count));
  if (buffer) std::memset(buffer + dbEarg(ev, 0)->offset, ' ', static_cast<size_t>(count));
}

void dbEr_len(DBEVAL* ev, const DBEFUNC*) { set_count(ev, dbEarg(ev, 0)->length); }
void dbEr_at(DBEVAL* ev, const DBEFUNC*) { set_count(ev, find(ev, false)); }
void dbEr_rat(DBEVAL* ev, const DBEFUNC*) { set_count(ev, find(ev, true)); }

// The byte of code n modulo 256 (a negative n counted from 256 down).
void dbEr_chr(DBEVAL* ev, const DBEFUNC*) {
  long code = dbEtruncated(dbEarg(ev, 0)->number, -0x7FFFFFFF, 0x7FFFFFFF);
  char* buffer = dbEresult_text(ev, 1);
  if (buffer) buffer[dbEarg(ev, 0)->offset] = static_cast<char>(static_cast<unsigned long>(code) & 0xFF);
}

void dbEr_asc(DBEVAL* ev, const DBEFUNC*) {
  DBEENTRY* a = dbEarg(ev, 0);
  set_count(ev, a->length > 0 ? static_cast<unsigned char>(dbEtext(ev, a)[0]) : 0);
}

// Text: every byte c becomes 256 - c (0 stays 0), so that ascending keys
// of it run in descending order of the text. A number becomes its negation.
void dbEr_descend(DBEVAL* ev, const DBEFUNC* row) {
  DBEENTRY* a = dbEarg(ev, 0);
  if (row->parm_types[0] != kTypeChar) {
    a->number = -a->number;
    ev->width = a->width;
    ev->decimals = a->decimals;
    return;
  }
  auto* text = reinterpret_cast<unsigned char*>(dbEtext(ev, a));
  for (uint32_t i = 0; i < a->length; ++i) text[i] = static_cast<unsigned char>(256 - text[i]);
}

// Blank text (blanks, tabs, line ends), zero, a blank date, false.
void dbEr_empty(DBEVAL* ev, const DBEFUNC* row) {
  DBEENTRY* a = dbEarg(ev, 0);
  bool empty = true;
  if (row->parm_types[0] == kTypeChar) {
    const char* text = dbEtext(ev, a);
    for (uint32_t i = 0; i < a->length && empty; ++i)
      empty = text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n';
  } else {
    empty = a->number == 0.0;
  }
  dbEset_logical(a, empty);
}

}  // namespace zephol::engine
