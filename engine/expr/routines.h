// Routines of the function table that live in files of their own: text
// functions, numeric functions and TRANSFORM pictures. Each computes its
// row as functions.h describes (into the entry of its first argument).
#pragma once

#include "engine/expr/functions.h"

namespace zephol::engine {

// Text (text_functions.cpp).
void dbEr_left(DBEVAL* ev, const DBEFUNC* row);       // LEFT(s, n)
void dbEr_right(DBEVAL* ev, const DBEFUNC* row);      // RIGHT(s, n)
void dbEr_rtrim(DBEVAL* ev, const DBEFUNC* row);      // TRIM(s), RTRIM(s)
void dbEr_ltrim(DBEVAL* ev, const DBEFUNC* row);      // LTRIM(s)
void dbEr_alltrim(DBEVAL* ev, const DBEFUNC* row);    // ALLTRIM(s)
void dbEr_padr(DBEVAL* ev, const DBEFUNC* row);       // PADR(s, n, fill)
void dbEr_padl(DBEVAL* ev, const DBEFUNC* row);       // PADL(s, n, fill)
void dbEr_padc(DBEVAL* ev, const DBEFUNC* row);       // PADC(s, n, fill)
void dbEr_upper(DBEVAL* ev, const DBEFUNC* row);      // UPPER(s)
void dbEr_lower(DBEVAL* ev, const DBEFUNC* row);      // LOWER(s)
void dbEr_replicate(DBEVAL* ev, const DBEFUNC* row);  // REPLICATE(s, n)
void dbEr_space(DBEVAL* ev, const DBEFUNC* row);      // SPACE(n)
void dbEr_len(DBEVAL* ev, const DBEFUNC* row);        // LEN(s)
void dbEr_at(DBEVAL* ev, const DBEFUNC* row);         // AT(needle, s)
void dbEr_rat(DBEVAL* ev, const DBEFUNC* row);        // RAT(needle, s)
void dbEr_chr(DBEVAL* ev, const DBEFUNC* row);        // CHR(n)
void dbEr_asc(DBEVAL* ev, const DBEFUNC* row);        // ASC(s)
void dbEr_descend(DBEVAL* ev, const DBEFUNC* row);    // DESCEND(s), DESCEND(n)
void dbEr_empty(DBEVAL* ev, const DBEFUNC* row);      // EMPTY(any)

// Numbers (number_functions.cpp).
// `value` rounded to `places` decimals (tens, hundreds, ... when negative),
// halves away from zero, as ROUND, STR and TRANSFORM round.
double dbEround(double value, long places);
void dbEr_abs(DBEVAL* ev, const DBEFUNC* row);        // ABS(n)
void dbEr_int(DBEVAL* ev, const DBEFUNC* row);        // INT(n)
void dbEr_round(DBEVAL* ev, const DBEFUNC* row);      // ROUND(n, places)
void dbEr_max(DBEVAL* ev, const DBEFUNC* row);        // MAX(a, b)
void dbEr_min(DBEVAL* ev, const DBEFUNC* row);        // MIN(a, b)
void dbEr_modulus(DBEVAL* ev, const DBEFUNC* row);    // a % b
void dbEr_val(DBEVAL* ev, const DBEFUNC* row);        // VAL(s)
void dbEr_str(DBEVAL* ev, const DBEFUNC* row);        // STR(n, width, decimals)
void dbEr_str_own(DBEVAL* ev, const DBEFUNC* row);    // STR(n): the number's own width
void dbEr_strzero(DBEVAL* ev, const DBEFUNC* row);    // STRZERO(n, width, decimals)
void dbEr_strzero_own(DBEVAL* ev, const DBEFUNC* row);  // STRZERO(n)

// Pictures (transform.cpp).
void dbEr_transform(DBEVAL* ev, const DBEFUNC* row);  // TRANSFORM(value, picture)

}  // namespace zephol::engine
