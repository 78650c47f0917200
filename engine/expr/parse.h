// The state of one parse and the pieces the parser's files share
// (internal to the expression engine).
#pragma once

#include <cstdint>

#include "engine/core/context.h"
#include "engine/expr/functions.h"

namespace zephol::engine {

struct DBDDATA;
struct DBFFIELD;

// The expression text being read. Reading at or past the end gives 0.
struct DBESCAN {
  const char* text;  // the caller's text, or `copy` once a bracket string was rewritten
  char* copy;        // a private copy of the text (dbUalloc), or null
  int pos;           // the next character
  int len;           // characters in the text
};

inline char dbEscan_at(const DBESCAN* s, int pos) { return pos >= 0 && pos < s->len ? s->text[pos] : '\0'; }
inline char dbEscan_char(const DBESCAN* s) { return dbEscan_at(s, s->pos); }

// Name characters: letters, digits and . : \ _
bool dbEname_char(char c);
// Skips blanks only (before an operand).
void dbEscan_skip_spaces(DBESCAN* s);
// Skips every character from 1 to 32 (before an operator, after arguments).
void dbEscan_skip_blanks(DBESCAN* s);
// Reads the longest run of name characters; returns its length.
int dbEscan_name(DBESCAN* s);
// Whether the text at the position starts with `name` (upper case), letters
// compared in upper case.
bool dbEscan_match(const DBESCAN* s, const char* name, int len);
// Reads a numeric constant: the character at the position, then digits and
// '.' up to a '.' that starts .AND., .OR. or .NOT.
double dbEscan_number(DBESCAN* s);
// The closing quote of the string that opens at the position; -1 when the
// text ends first.
int dbEscan_string_end(const DBESCAN* s);

// A stack of bytes over a buffer: a fixed one, or the scratch buffer, which
// grows by 256 bytes at a time when a push does not fit.
struct DBESTACK {
  char* buffer;          // the bytes
  uint32_t used;         // bytes in use
  uint32_t size;         // bytes available
  DBESCRATCH* scratch;   // the scratch buffer the stack lives in, or null (fixed)
  DBCCODE* code;         // the context failures are reported through
};

// 0, or -920 "Out of Memory" (reported) when the push does not fit.
int dbEstack_push(DBESTACK* st, const void* bytes, uint32_t n);
int dbEstack_push16(DBESTACK* st, int16_t value);
// The top 16-bit value (popped), or -2 when the stack is empty.
int dbEstack_pop16(DBESTACK* st);
int dbEstack_top16(const DBESTACK* st);

// Operator-stack markers and entries.
enum : int16_t {
  kStackEmpty = -2,   // what a pop from an empty stack gives
  kStackGroup = -3,   // opens a parenthesised group or an argument list
  kStackPrefix = 0x100,  // added to a prefix .NOT. row: binds tighter than any operator
};

inline constexpr int kOperatorStackBytes = 128;  // 64 entries, never grown

struct DBEPARSE {
  DBESCAN scan;                                   // the text
  DBESTACK ops;                                   // pending operators
  alignas(2) char ops_buffer[kOperatorStackBytes];  // the operator stack's bytes
  DBESTACK out;                                   // the code, in the scratch buffer
  DBDDATA* data;                                  // the table names refer to
  DBCCODE* code;                                  // its context
  const char* text;                               // the caller's text, for reports
  Config config;                                  // whose syntax and functions apply
};

// Reports `error` with the expression text as context line; returns -1.
int dbEparse_fail(DBEPARSE* p, int error);

// Code output.
int dbEemit_row(DBEPARSE* p, int row);
int dbEemit_field(DBEPARSE* p, int row, DBFFIELD* field);
int dbEemit_string(DBEPARSE* p, const char* bytes, uint32_t length);
int dbEemit_number(DBEPARSE* p, double value);

// Compiles a (sub-)expression up to the end of the text, a ')' or a ','.
int dbEcompile(DBEPARSE* p);
// A function call; the name (at `start`, `length` characters) has been read
// and the position is on the '('.
int dbEfunction_call(DBEPARSE* p, int start, int length);
// The type check over the finished code; sets the expression's type.
int dbEtype_check(DBEPARSE* p, int16_t* type);

}  // namespace zephol::engine
