// dBASE expressions: compiling, evaluating, and turning values into keys.
//
// dbEparse compiles an expression once against an open table into postfix
// code; names, overloads and conversions are all settled then, so that
// dbEvary evaluates it per record in one pass with no lookups. dbEtrue
// evaluates a filter, dbEkey an index key in the key form of its index.
//
// Compiled code, a byte sequence of 16-bit row numbers of the function table
// in postfix order, ended by -1. Only the operand rows carry inline data,
// right after their row number:
//   row 0  character or memo field, its text       DBFFIELD* (pointer size)
//   row 1  logical field                           DBFFIELD*
//   row 2  date field as a date value              DBFFIELD*
//   row 3  date field as its CCYYMMDD text         DBFFIELD*
//   row 4  numeric field as a number               DBFFIELD*
//   row 5  numeric field as its text               DBFFIELD*
//   row 6  string constant                         32-bit length, the bytes
//   row 7  numeric constant                        8-byte double
// The parser writes rows 3 and 5 for date and numeric fields; the type check
// turns them into 2 and 4 where an operand needs a value.
//
// Scratch buffer: each configuration has one, shared by every parse (which
// builds the code in it) and every evaluation (which keeps its values in
// it). It only grows, and lives until dbEscratch_release. A result of
// dbEvary, dbEtrue or dbEkey points into it and stays valid only until the
// next parse or evaluation in the same configuration: copy it before then.
// Parses and evaluations of one configuration never interleave.
#pragma once

#include <cstdint>

#include "engine/core/context.h"
#include "engine/expr/keyform.h"

namespace zephol::engine {

struct DBDDATA;

// Result-type codes (the ASCII letters).
enum : int16_t {
  kTypeChar = 'C',      // character text
  kTypeLogical = 'L',   // logical: 1 byte (FoxPro) or a 16-bit word (Clipper)
  kTypeDate = 'D',      // date value: Julian day number as a double, 0 blank
  kTypeDateText = 'd',  // date field text, CCYYMMDD or 8 blanks
  kTypeNumber = 'F',    // number, a double
  kTypeNumText = 'n',   // numeric field text
  // Key forms made by dbEkey:
  kKeyNumText = 'c',    // NTX numeric key text
  kKeyNumber = 'f',     // CDX sortable double of a number
  kKeyDate = 'x',       // CDX sortable double of a Julian day number
  kKeyInteger = 'i',    // CDX 4-byte integer key of an I field
};

// One compiled expression: header, code and source text in one allocation.
struct DBEEXPR {
  char* source;      // the expression text, NUL-terminated (bracket strings rewritten)
  DBDDATA* data;     // the table unqualified field names refer to
  uint8_t* code;     // the compiled code
  int16_t type;      // result type of the latest evaluation (dbEvary, dbEkey)
  int16_t decimals;  // Clipper: decimals of the latest evaluation
  int16_t result_type;  // result type the type check settled
  uint32_t code_length; // bytes of code, the end marker included
  // The width of the latest number result that has one of its own (a
  // field's, or a function's such as YEAR), 0 for a computed number.
  int16_t width;
  // Clipper: the width and decimals every number key is written with, set
  // by the index that holds the expression (0: from the value itself).
  int16_t key_width;
  int16_t key_decimals;
  // The configuration whose rules it follows (syntax, functions, decimals,
  // logical width, key form): the context's, or for the key and filter of
  // a tag the one of its index's format.
  Config config;
};

// Compiles `text` against `data`. Returns null on failure, which has been
// reported (the context's error code is negative), except that an unknown
// field name fails silently when the context's field_name_error is 0.
// Returns null at once when the context is already in error state.
DBEEXPR* dbEparse(DBDDATA* data, const char* text);
// dbEparse under the rules of `config` (an index's format) instead of the
// context's.
DBEEXPR* dbEparse_as(DBDDATA* data, const char* text, Config config);
// Whether `text` calls a function this engine lacks (a name before '('
// that names no function): 1 with its name (upper case, cut to size - 1)
// in `name`, else 0. Strings are skipped; nothing is reported.
int dbEmissing_function(Config config, const char* text, char* name, int size);
// An expression kept for its text alone, for a stored index whose key or
// filter calls a function this engine lacks: `source` is `text`,
// result_type `type`, and every evaluation fails with -470 "Unrecognized
// Function" naming the function. Null after a reported -920.
DBEEXPR* dbEunusable(DBDDATA* data, const char* text, int16_t type, Config config);
// Whether `expr` is such an expression.
bool dbEis_unusable(const DBEEXPR* expr);
// Releases a compiled expression; null is ignored.
void dbEfree(DBEEXPR* expr);

// Evaluates on the current record buffers: the length of the result, which
// `*result` points to (followed by a NUL), or -1. Sets expr->type.
int dbEvary(DBEEXPR* expr, char** result);
// The same on `record` (record_length bytes of the expression's table, such
// as its old_record or a blank one) instead of the record buffer, which is
// neither read nor changed.
int dbEvary_record(DBEEXPR* expr, const char* record, char** result);
// Evaluates a filter: 1 true, 0 false, -1 error (a non-logical result is
// reported as -950); the second on `record`.
int dbEtrue(DBEEXPR* expr);
int dbEtrue_record(DBEEXPR* expr, const char* record);
// Evaluates an index key and converts it to the key form of the expression's
// configuration (its index's format);
// the key length, or -1. Sets expr->type to the key type:
//   Clipper: C text, c numeric key text, d CCYYMMDD (from date fields and
//            date values), L as evaluated.
//   FoxPro:  C text, f sortable number, x sortable date, L as evaluated.
int dbEkey(DBEEXPR* expr, char** result);
// dbEkey on `record` instead of the record buffer (see dbEvary_record).
int dbEkey_record(DBEEXPR* expr, const char* record, char** result);
// dbEkey on a blank record of the expression's table (every field blank,
// the record not deleted), as a build fixes the key length by: a key whose
// width depends on the data (TRIM(CITY) + NAME) takes the width a blank
// record gives, and every later key is cut or padded to it. The record
// buffer is not touched.
int dbEkey_blank(DBEEXPR* expr, char** result);

// Whether the expression reads a field that can be null (one with a bit in
// _NullFlags), and whether such a field is null in `record` (a record of the
// expression's table; fields of other tables are read in their buffers): a
// null operand makes the whole value null.
bool dbEreads_nullable(const DBEEXPR* expr);
bool dbEreads_null(const DBEEXPR* expr, const char* record);

// The scratch buffer of a configuration: its size in bytes (0 before first
// use), and its release (tests, program end). Releasing invalidates every
// result still held.
long dbEscratch_size(Config config);
void dbEscratch_release(Config config);

}  // namespace zephol::engine
