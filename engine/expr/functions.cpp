// The operator and function table and the routine of every row.
//
// A routine computes its row into ev->entry[ev->index], the entry of its
// first argument (a), reading the later arguments (b, c) from the entries
// after it. The evaluator gives the result entry the row's result type once
// the routine has run (so a routine still sees its first argument's type);
// for rows without parameters it has set the entry's offset. Text arguments
// lie one after another in the scratch buffer, so b starts where a ends.
#include "engine/expr/functions.h"
#include "engine/expr/routines.h"

#include <cmath>
#include <cstring>

#include "engine/core/field.h"
#include "engine/core/table.h"

namespace zephol::engine {

namespace {

DBEENTRY* arg(DBEVAL* ev, int n) { return dbEarg(ev, n); }
char* text_of(DBEVAL* ev, const DBEENTRY* e) { return dbEtext(ev, e); }
bool truth(const DBEENTRY* e) { return dbEtruth(e); }
void set_logical(DBEENTRY* e, bool value) { dbEset_logical(e, value); }
long truncated(double value, long lo, long hi) { return dbEtruncated(value, lo, hi); }

// Logical constants and operators ----------------------------------------

void r_true(DBEVAL* ev, const DBEFUNC*) { set_logical(arg(ev, 0), true); }
void r_false(DBEVAL* ev, const DBEFUNC*) { set_logical(arg(ev, 0), false); }
void r_not(DBEVAL* ev, const DBEFUNC*) { set_logical(arg(ev, 0), !truth(arg(ev, 0))); }
void r_and(DBEVAL* ev, const DBEFUNC*) { set_logical(arg(ev, 0), truth(arg(ev, 0)) && truth(arg(ev, 1))); }
void r_or(DBEVAL* ev, const DBEFUNC*) { set_logical(arg(ev, 0), truth(arg(ev, 0)) || truth(arg(ev, 1))); }

// Arithmetic ---------------------------------------------------------------

void r_power(DBEVAL* ev, const DBEFUNC*) { arg(ev, 0)->number = std::pow(arg(ev, 0)->number, arg(ev, 1)->number); }
void r_multiply(DBEVAL* ev, const DBEFUNC*) { arg(ev, 0)->number *= arg(ev, 1)->number; }
void r_divide(DBEVAL* ev, const DBEFUNC*) { arg(ev, 0)->number /= arg(ev, 1)->number; }
// Numbers and dates; the result type is the row's (a date plus or minus
// days is a date, the difference of two dates a number).
void r_add(DBEVAL* ev, const DBEFUNC*) { arg(ev, 0)->number += arg(ev, 1)->number; }
void r_subtract(DBEVAL* ev, const DBEFUNC*) { arg(ev, 0)->number -= arg(ev, 1)->number; }

// b already follows a in the buffer.
void r_concat(DBEVAL* ev, const DBEFUNC*) { arg(ev, 0)->length += arg(ev, 1)->length; }

// a without its trailing blanks and NULs, then b, then the blanks removed.
void r_concat_trim(DBEVAL* ev, const DBEFUNC*) {
  DBEENTRY* a = arg(ev, 0);
  DBEENTRY* b = arg(ev, 1);
  char* text = text_of(ev, a);
  uint32_t kept = a->length;
  while (kept > 0 && (text[kept - 1] == ' ' || text[kept - 1] == '\0')) --kept;
  uint32_t moved = a->length - kept;
  if (moved) {
    std::memmove(text + kept, text + a->length, b->length);
    std::memset(text + kept + b->length, ' ', moved);
  }
  a->length += b->length;
}

// Comparison ----------------------------------------------------------------

// Less than 0, 0 or greater than 0, by the parameter type of the overload.
int compare(DBEVAL* ev, const DBEFUNC* row) {
  const DBEENTRY* a = arg(ev, 0);
  const DBEENTRY* b = arg(ev, 1);
  switch (row->parm_types[1]) {
    case kTypeChar: {
      uint32_t n = a->length < b->length ? a->length : b->length;
      int c = n ? std::memcmp(text_of(ev, a), text_of(ev, b), n) : 0;
      if (c != 0) return c;
      // A shorter left side is less; a longer one compares equal.
      return a->length < b->length ? -1 : 0;
    }
    case kTypeNumber:
    case kTypeDate:
      return a->number < b->number ? -1 : (a->number > b->number ? 1 : 0);
    case kTypeLogical:
      return truth(a) == truth(b) ? 0 : 1;
    default:
      return 0;
  }
}

// `==`: text of the same length and bytes; other types as `=`.
void r_exact_equal(DBEVAL* ev, const DBEFUNC* row) {
  bool equal = compare(ev, row) == 0;
  if (row->parm_types[1] == kTypeChar) equal = equal && arg(ev, 0)->length == arg(ev, 1)->length;
  set_logical(arg(ev, 0), equal);
}
void r_equal(DBEVAL* ev, const DBEFUNC* row) { set_logical(arg(ev, 0), compare(ev, row) == 0); }
void r_not_equal(DBEVAL* ev, const DBEFUNC* row) { set_logical(arg(ev, 0), compare(ev, row) != 0); }
void r_less(DBEVAL* ev, const DBEFUNC* row) { set_logical(arg(ev, 0), compare(ev, row) < 0); }
void r_greater(DBEVAL* ev, const DBEFUNC* row) { set_logical(arg(ev, 0), compare(ev, row) > 0); }
void r_less_equal(DBEVAL* ev, const DBEFUNC* row) { set_logical(arg(ev, 0), compare(ev, row) <= 0); }
void r_greater_equal(DBEVAL* ev, const DBEFUNC* row) { set_logical(arg(ev, 0), compare(ev, row) >= 0); }

// a occurs in b. An empty a is in no string (as AT() finds it nowhere).
void r_contains(DBEVAL* ev, const DBEFUNC*) {
  const DBEENTRY* a = arg(ev, 0);
  const DBEENTRY* b = arg(ev, 1);
  bool found = false;
  if (a->length > 0 && a->length <= b->length) {
    const char* needle = text_of(ev, a);
    const char* hay = text_of(ev, b);
    for (uint32_t i = 0; i + a->length <= b->length && !found; ++i)
      found = hay[i] == needle[0] && std::memcmp(hay + i, needle, a->length) == 0;
  }
  set_logical(arg(ev, 0), found);
}

// Dates ---------------------------------------------------------------------

// A date from CCYYMMDD text: blanks give 0, an impossible date -1.
double julian_of(const char* date8) { return static_cast<double>(dbAjulian(date8)); }

// The first 8 bytes of a text argument, blank-padded when shorter.
void first8(DBEVAL* ev, const DBEENTRY* e, char out[8]) {
  std::memset(out, ' ', 8);
  std::memcpy(out, text_of(ev, e), e->length < 8 ? e->length : 8);
}

void r_stod(DBEVAL* ev, const DBEFUNC*) {
  char date[8];
  first8(ev, arg(ev, 0), date);
  arg(ev, 0)->number = julian_of(date);
}

void r_ctod(DBEVAL* ev, const DBEFUNC*) {
  const DBEENTRY* a = arg(ev, 0);
  // The picture reads at most 18 characters of the text.
  char text[20];
  uint32_t n = a->length < 19 ? a->length : 19;
  std::memcpy(text, text_of(ev, a), n);
  text[n] = '\0';
  char picture[sizeof ev->code->date_format];
  dbEdate_picture(ev, picture);
  char date[9];
  dbAinit(date, text, picture);
  arg(ev, 0)->number = julian_of(date);
}

// Writes 8 bytes of CCYYMMDD text into the result entry.
void put_date_text(DBEVAL* ev, const char date[8]) {
  DBEENTRY* a = arg(ev, 0);
  char* buffer = dbEval_room(ev, a->offset, 8);
  if (!buffer) return;
  std::memcpy(buffer + a->offset, date, 8);
  a->length = 8;
}

void r_dtos(DBEVAL* ev, const DBEFUNC* row) {
  if (row->parm_types[0] == kTypeDateText) return;  // the field text as it is
  char date[8];
  dbEdate_arg(ev, arg(ev, 0), date);
  put_date_text(ev, date);
}

void r_dtoc(DBEVAL* ev, const DBEFUNC*) {
  char date[8];
  dbEdate_arg(ev, arg(ev, 0), date);
  char picture[sizeof ev->code->date_format];
  uint32_t len = dbEdate_picture(ev, picture);
  char shown[sizeof picture];
  dbAformat(date, shown, picture);
  DBEENTRY* a = arg(ev, 0);
  char* buffer = dbEval_room(ev, a->offset, len);
  if (!buffer) return;
  std::memcpy(buffer + a->offset, shown, len);
  a->length = len;
}

void r_date(DBEVAL* ev, const DBEFUNC*) {
  char date[9];
  dbAtoday(date);
  arg(ev, 0)->number = julian_of(date);
}

// Part of a date as a number: `at` and `n` select CC YY, MM or DD. Keys
// of other programs show years 5 places wide, months and days 3.
void date_part(DBEVAL* ev, int at, int n, int16_t width) {
  char date[8];
  dbEdate_arg(ev, arg(ev, 0), date);
  arg(ev, 0)->number = static_cast<double>(dbCatol(date + at, n));
  ev->width = width;
  ev->decimals = 0;
}
void r_day(DBEVAL* ev, const DBEFUNC*) { date_part(ev, 6, 2, 3); }
void r_month(DBEVAL* ev, const DBEFUNC*) { date_part(ev, 4, 2, 3); }
void r_year(DBEVAL* ev, const DBEFUNC*) { date_part(ev, 0, 4, 5); }

// Day of the week, 1 for Sunday to 7 for Saturday; 0 for a blank date.
void r_dow(DBEVAL* ev, const DBEFUNC*) {
  char date[8];
  dbEdate_arg(ev, arg(ev, 0), date);
  long julian = dbAjulian(date);
  arg(ev, 0)->number = julian > 0 ? static_cast<double>((julian + 1) % 7 + 1) : 0.0;
  ev->width = 3;
  ev->decimals = 0;
}

void r_time(DBEVAL* ev, const DBEFUNC*) {
  char time[9];
  dbAtime(time);
  DBEENTRY* a = arg(ev, 0);
  char* buffer = dbEval_room(ev, a->offset, 8);
  if (!buffer) return;
  std::memcpy(buffer + a->offset, time, 8);
  a->length = 8;
}

// The table ---------------------------------------------------------------

// The deletion flag of the record evaluated.
char deletion_flag(DBEVAL* ev) { return ev->record ? ev->record[0] : ' '; }

void r_deleted(DBEVAL* ev, const DBEFUNC*) { set_logical(arg(ev, 0), deletion_flag(ev) != ' '); }

void r_del(DBEVAL* ev, const DBEFUNC*) {
  DBEENTRY* a = arg(ev, 0);
  char flag = deletion_flag(ev);
  char* buffer = dbEval_room(ev, a->offset, 1);
  if (!buffer) return;
  buffer[a->offset] = flag;
  a->length = 1;
}

void r_reccount(DBEVAL* ev, const DBEFUNC*) {
  arg(ev, 0)->number = static_cast<double>(dbDreccount(ev->expr->data));
  ev->decimals = 0;
}

void r_recno(DBEVAL* ev, const DBEFUNC*) {
  arg(ev, 0)->number = static_cast<double>(ev->expr->data->current_record);
  ev->decimals = 0;
}

// Conditional and text functions ------------------------------------------

// b or c, with its value; the result entry's type is the row's.
void r_iif(DBEVAL* ev, const DBEFUNC*) {
  DBEENTRY* a = arg(ev, 0);
  const DBEENTRY* chosen = truth(a) ? arg(ev, 1) : arg(ev, 2);
  if (dbEis_text(chosen->type)) {
    // a is a logical and takes no bytes, so b starts at a's offset.
    std::memmove(text_of(ev, a), text_of(ev, chosen), chosen->length);
    a->length = chosen->length;
  } else {
    dbEchoose_format(ev, chosen, chosen == arg(ev, 1) ? arg(ev, 2) : arg(ev, 1));
    a->number = chosen->number;
  }
}

// Bytes of a from position b (1-based) on, at most c of them; a negative c
// takes the rest.
void r_substr(DBEVAL* ev, const DBEFUNC*) {
  DBEENTRY* a = arg(ev, 0);
  long start = truncated(arg(ev, 1)->number, -1, 0x7FFFFFFF) - 1;
  if (start < 0) start = 0;
  if (start > static_cast<long>(a->length)) start = a->length;
  uint32_t rest = a->length - static_cast<uint32_t>(start);
  long c = truncated(arg(ev, 2)->number, -1, 0x7FFFFFFF);
  uint32_t count = c < 0 ? rest : static_cast<uint32_t>(c);
  if (count > rest) count = rest;
  char* text = text_of(ev, a);
  if (start > 0 && count > 0) std::memmove(text, text + start, count);
  a->length = count;
}

// Reports the function the expression's text calls that the table lacks.
void r_missing(DBEVAL* ev, const DBEFUNC*) {
  char name[20] = "";
  dbEmissing_function(ev->expr->config, ev->expr->source, name, sizeof name);
  dbUerror(ev->code, e_not_function, ev->expr->source, "Function", name, nullptr);
}

constexpr int16_t C = kTypeChar, L = kTypeLogical, D = kTypeDate, d = kTypeDateText;
constexpr int16_t F = kTypeNumber, n = kTypeNumText;

}  // namespace

// Every row: code, name length, name, routine, priority, result type,
// parameter count, parameter types, FoxPro only.
constexpr DBEFUNC kDbeFunctions[] = {
    // Operands (rows 0-7): inline data in the code, no routine.
    {0, 0, "", nullptr, 0, C, 0, {0, 0, 0}, 0},
    {1, 0, "", nullptr, 0, L, 0, {0, 0, 0}, 0},
    {2, 0, "", nullptr, 0, D, 0, {0, 0, 0}, 0},
    {3, 0, "", nullptr, 0, d, 0, {0, 0, 0}, 0},
    {4, 0, "", nullptr, 0, F, 0, {0, 0, 0}, 0},
    {5, 0, "", nullptr, 0, n, 0, {0, 0, 0}, 0},
    {6, 0, "", nullptr, 0, C, 0, {0, 0, 0}, 0},
    {7, 0, "", nullptr, 0, F, 0, {0, 0, 0}, 0},
    // Logical constants and the prefix .NOT. (rows 8-13).
    {8, 6, ".TRUE.", r_true, 0, L, 0, {0, 0, 0}, 0},
    {8, 3, ".T.", r_true, 0, L, 0, {0, 0, 0}, 0},
    {10, 7, ".FALSE.", r_false, 0, L, 0, {0, 0, 0}, 0},
    {10, 3, ".F.", r_false, 0, L, 0, {0, 0, 0}, 0},
    {12, 5, ".NOT.", r_not, 5, L, 1, {L, 0, 0}, 0},
    {12, 1, "!", r_not, 5, L, 1, {L, 0, 0}, 1},
    // Binary operators (rows 14-58); longer names before their prefixes.
    {17, 1, "^", r_power, 9, F, 2, {F, F, 0}, 0},
    {17, 2, "**", r_power, 9, F, 2, {F, F, 0}, 0},
    {19, 1, "#", r_not_equal, 6, L, 2, {C, C, 0}, 0},
    {19, 2, "<>", r_not_equal, 6, L, 2, {C, C, 0}, 0},
    {19, 2, "<>", r_not_equal, 6, L, 2, {F, F, 0}, 0},
    {19, 2, "<>", r_not_equal, 6, L, 2, {D, D, 0}, 0},
    {19, 2, "<>", r_not_equal, 6, L, 2, {L, L, 0}, 0},
    {19, 2, "!=", r_not_equal, 6, L, 2, {C, C, 0}, 0},
    {19, 2, "!=", r_not_equal, 6, L, 2, {F, F, 0}, 0},
    {19, 2, "!=", r_not_equal, 6, L, 2, {D, D, 0}, 0},
    {19, 2, "!=", r_not_equal, 6, L, 2, {L, L, 0}, 0},
    {21, 2, ">=", r_greater_equal, 6, L, 2, {C, C, 0}, 0},
    {21, 2, ">=", r_greater_equal, 6, L, 2, {F, F, 0}, 0},
    {21, 2, ">=", r_greater_equal, 6, L, 2, {D, D, 0}, 0},
    {23, 2, "<=", r_less_equal, 6, L, 2, {C, C, 0}, 0},
    {23, 2, "<=", r_less_equal, 6, L, 2, {F, F, 0}, 0},
    {23, 2, "<=", r_less_equal, 6, L, 2, {D, D, 0}, 0},
    {25, 1, "+", r_add, 7, F, 2, {F, F, 0}, 0},
    {25, 1, "+", r_add, 7, D, 2, {F, D, 0}, 0},
    {25, 1, "+", r_add, 7, D, 2, {D, F, 0}, 0},
    {25, 1, "+", r_concat, 7, C, 2, {C, C, 0}, 0},
    {30, 1, "-", r_subtract, 7, F, 2, {F, F, 0}, 0},
    {30, 1, "-", r_subtract, 7, F, 2, {D, D, 0}, 0},
    {30, 1, "-", r_subtract, 7, D, 2, {D, F, 0}, 0},
    {30, 1, "-", r_concat_trim, 7, C, 2, {C, C, 0}, 0},
    {40, 1, "*", r_multiply, 8, F, 2, {F, F, 0}, 0},
    {50, 1, "/", r_divide, 8, F, 2, {F, F, 0}, 0},
    {60, 1, "%", dbEr_modulus, 8, F, 2, {F, F, 0}, 0},
    {70, 1, "$", r_contains, 6, L, 2, {C, C, 0}, 0},
    {85, 2, "==", r_exact_equal, 6, L, 2, {C, C, 0}, 0},
    {85, 2, "==", r_exact_equal, 6, L, 2, {F, F, 0}, 0},
    {85, 2, "==", r_exact_equal, 6, L, 2, {D, D, 0}, 0},
    {85, 2, "==", r_exact_equal, 6, L, 2, {L, L, 0}, 0},
    {80, 1, "=", r_equal, 6, L, 2, {C, C, 0}, 0},
    {80, 1, "=", r_equal, 6, L, 2, {F, F, 0}, 0},
    {80, 1, "=", r_equal, 6, L, 2, {D, D, 0}, 0},
    {80, 1, "=", r_equal, 6, L, 2, {L, L, 0}, 0},
    {100, 1, ">", r_greater, 6, L, 2, {C, C, 0}, 0},
    {100, 1, ">", r_greater, 6, L, 2, {F, F, 0}, 0},
    {100, 1, ">", r_greater, 6, L, 2, {D, D, 0}, 0},
    {110, 1, "<", r_less, 6, L, 2, {C, C, 0}, 0},
    {110, 1, "<", r_less, 6, L, 2, {F, F, 0}, 0},
    {110, 1, "<", r_less, 6, L, 2, {D, D, 0}, 0},
    {150, 4, ".OR.", r_or, 3, L, 2, {L, L, 0}, 0},
    {160, 5, ".AND.", r_and, 4, L, 2, {L, L, 0}, 0},
    // Functions (rows 59 on). A name is found at its first row; a row that
    // repeats the name of the one before it with fewer parameters is what
    // the call becomes with fewer arguments (STR(n) keeps n's own width).
    {170, 4, "STOD", r_stod, 0, D, 1, {C, 0, 0}, 0},
    {175, 4, "CTOD", r_ctod, 0, D, 1, {C, 0, 0}, 0},
    {180, 4, "DTOS", r_dtos, 0, C, 1, {d, 0, 0}, 0},
    {180, 4, "DTOS", r_dtos, 0, C, 1, {D, 0, 0}, 0},
    {185, 4, "DTOC", r_dtoc, 0, C, 1, {d, 0, 0}, 0},
    {185, 4, "DTOC", r_dtoc, 0, C, 1, {D, 0, 0}, 0},
    {190, 4, "DATE", r_date, 0, D, 0, {0, 0, 0}, 0},
    {194, 3, "DAY", r_day, 0, F, 1, {D, 0, 0}, 0},
    {194, 3, "DAY", r_day, 0, F, 1, {d, 0, 0}, 0},
    {196, 5, "MONTH", r_month, 0, F, 1, {D, 0, 0}, 0},
    {196, 5, "MONTH", r_month, 0, F, 1, {d, 0, 0}, 0},
    {198, 4, "YEAR", r_year, 0, F, 1, {D, 0, 0}, 0},
    {198, 4, "YEAR", r_year, 0, F, 1, {d, 0, 0}, 0},
    {199, 3, "DOW", r_dow, 0, F, 1, {D, 0, 0}, 0},
    {199, 3, "DOW", r_dow, 0, F, 1, {d, 0, 0}, 0},
    {200, 7, "DELETED", r_deleted, 0, L, 0, {0, 0, 0}, 0},
    {210, 3, "DEL", r_del, 0, C, 0, {0, 0, 0}, 0},
    {220, 3, "IIF", r_iif, 0, C, 3, {L, C, C}, 0},
    {220, 3, "IIF", r_iif, 0, F, 3, {L, F, F}, 0},
    {220, 3, "IIF", r_iif, 0, L, 3, {L, L, L}, 0},
    {220, 3, "IIF", r_iif, 0, D, 3, {L, D, D}, 0},
    {222, 2, "IF", r_iif, 0, C, 3, {L, C, C}, 0},
    {222, 2, "IF", r_iif, 0, F, 3, {L, F, F}, 0},
    {222, 2, "IF", r_iif, 0, L, 3, {L, L, L}, 0},
    {222, 2, "IF", r_iif, 0, D, 3, {L, D, D}, 0},
    {230, 8, "RECCOUNT", r_reccount, 0, F, 0, {0, 0, 0}, 0},
    {240, 5, "RECNO", r_recno, 0, F, 0, {0, 0, 0}, 0},
    {250, 3, "STR", dbEr_str, 0, C, 3, {F, F, F}, 0},
    {252, 3, "STR", dbEr_str_own, 0, C, 1, {F, 0, 0}, 0},
    {260, 6, "SUBSTR", r_substr, 0, C, 3, {C, F, F}, 0},
    {270, 4, "TIME", r_time, 0, C, 0, {0, 0, 0}, 0},
    {280, 5, "UPPER", dbEr_upper, 0, C, 1, {C, 0, 0}, 0},
    {290, 3, "VAL", dbEr_val, 0, F, 1, {C, 0, 0}, 0},
    {300, 4, "LEFT", dbEr_left, 0, C, 2, {C, F, 0}, 0},
    {302, 5, "RIGHT", dbEr_right, 0, C, 2, {C, F, 0}, 0},
    {304, 4, "TRIM", dbEr_rtrim, 0, C, 1, {C, 0, 0}, 0},
    {306, 5, "RTRIM", dbEr_rtrim, 0, C, 1, {C, 0, 0}, 0},
    {308, 5, "LTRIM", dbEr_ltrim, 0, C, 1, {C, 0, 0}, 0},
    {310, 7, "ALLTRIM", dbEr_alltrim, 0, C, 1, {C, 0, 0}, 0},
    {312, 4, "PADR", dbEr_padr, 0, C, 3, {C, F, C}, 0},
    {314, 4, "PADL", dbEr_padl, 0, C, 3, {C, F, C}, 0},
    {316, 4, "PADC", dbEr_padc, 0, C, 3, {C, F, C}, 0},
    {318, 5, "LOWER", dbEr_lower, 0, C, 1, {C, 0, 0}, 0},
    {320, 9, "REPLICATE", dbEr_replicate, 0, C, 2, {C, F, 0}, 0},
    {322, 5, "SPACE", dbEr_space, 0, C, 1, {F, 0, 0}, 0},
    {324, 3, "LEN", dbEr_len, 0, F, 1, {C, 0, 0}, 0},
    {326, 2, "AT", dbEr_at, 0, F, 2, {C, C, 0}, 0},
    {328, 3, "RAT", dbEr_rat, 0, F, 2, {C, C, 0}, 0},
    {330, 3, "CHR", dbEr_chr, 0, C, 1, {F, 0, 0}, 0},
    {332, 3, "ASC", dbEr_asc, 0, F, 1, {C, 0, 0}, 0},
    {334, 7, "DESCEND", dbEr_descend, 0, C, 1, {C, 0, 0}, 0},
    {334, 7, "DESCEND", dbEr_descend, 0, F, 1, {F, 0, 0}, 0},
    {336, 5, "EMPTY", dbEr_empty, 0, L, 1, {C, 0, 0}, 0},
    {336, 5, "EMPTY", dbEr_empty, 0, L, 1, {F, 0, 0}, 0},
    {336, 5, "EMPTY", dbEr_empty, 0, L, 1, {D, 0, 0}, 0},
    {336, 5, "EMPTY", dbEr_empty, 0, L, 1, {L, 0, 0}, 0},
    {340, 3, "ABS", dbEr_abs, 0, F, 1, {F, 0, 0}, 0},
    {342, 3, "INT", dbEr_int, 0, F, 1, {F, 0, 0}, 0},
    {344, 5, "ROUND", dbEr_round, 0, F, 2, {F, F, 0}, 0},
    {346, 3, "MAX", dbEr_max, 0, F, 2, {F, F, 0}, 0},
    {346, 3, "MAX", dbEr_max, 0, D, 2, {D, D, 0}, 0},
    {348, 3, "MIN", dbEr_min, 0, F, 2, {F, F, 0}, 0},
    {348, 3, "MIN", dbEr_min, 0, D, 2, {D, D, 0}, 0},
    {350, 7, "STRZERO", dbEr_strzero, 0, C, 3, {F, F, F}, 0},
    {352, 7, "STRZERO", dbEr_strzero_own, 0, C, 1, {F, 0, 0}, 0},
    {360, 9, "TRANSFORM", dbEr_transform, 0, C, 2, {C, C, 0}, 0},
    {360, 9, "TRANSFORM", dbEr_transform, 0, C, 2, {F, C, 0}, 0},
    {360, 9, "TRANSFORM", dbEr_transform, 0, C, 2, {D, C, 0}, 0},
    {360, 9, "TRANSFORM", dbEr_transform, 0, C, 2, {L, C, 0}, 0},
    // The code of an expression kept for its text alone (no name: no
    // call finds it).
    {990, 0, "", r_missing, 0, C, 0, {0, 0, 0}, 0},
};

const int kDbeFunctionCount = static_cast<int>(sizeof kDbeFunctions / sizeof kDbeFunctions[0]);

// The row numbers the parser and evaluator name.
static_assert(kDbeFunctions[kRowNot].code == 12 && kDbeFunctions[kRowBang].foxpro_only);
static_assert(kDbeFunctions[kRowFirstBinary].name[0] == '^');
static_assert(kDbeFunctions[kRowFirstFunction - 1].code == 160);
static_assert(kDbeFunctions[kRowFirstFunction].code == 170);
static_assert(kRowMissing == kDbeFunctionCount - 1 && kDbeFunctions[kRowMissing].code == 990);

int dbErow_named(const char* name, int num_parms) {
  for (int row = kRowFirstFunction; row < kDbeFunctionCount; ++row)
    if (std::strcmp(kDbeFunctions[row].name, name) == 0 && kDbeFunctions[row].num_parms == num_parms) return row;
  return -1;
}

long dbEtruncated(double value, long lo, long hi) {
  if (std::isnan(value)) return 0;
  if (value <= static_cast<double>(lo)) return lo;
  if (value >= static_cast<double>(hi)) return hi;
  return static_cast<long>(value);
}

void dbEchoose_format(DBEVAL* ev, const DBEENTRY* chosen, const DBEENTRY* other) {
  const DBEENTRY* from = chosen->width > 0 || other->width == 0 ? chosen : other;
  ev->width = from->width;
  ev->decimals = from->decimals;
}

char* dbEresult_text(DBEVAL* ev, uint32_t length) {
  DBEENTRY* a = dbEarg(ev, 0);
  char* buffer = dbEval_room(ev, a->offset, length);
  if (buffer) a->length = length;
  return buffer;
}

uint32_t dbEdate_picture(const DBEVAL* ev, char (&picture)[sizeof(DBCCODE::date_format)]) {
  auto len = static_cast<uint32_t>(strnlen(ev->code->date_format, sizeof picture - 1));
  std::memcpy(picture, ev->code->date_format, len);
  picture[len] = '\0';
  return len;
}

void dbEdate_text(double julian, char out[8]) {
  // Past the last representable day dbAassign writes its out-of-range form.
  long day = !(julian > 0) ? 0 : (julian > kDateLastJulian ? kDateLastJulian + 1 : static_cast<long>(julian));
  dbAassign(out, day);
}

void dbEdate_arg(DBEVAL* ev, const DBEENTRY* e, char out[8]) {
  if (e->type == kTypeDateText)
    first8(ev, e, out);
  else
    dbEdate_text(e->number, out);
}

}  // namespace zephol::engine
