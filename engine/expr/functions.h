// The operator and function table, and the evaluation state its routines
// work on (internal to the expression engine).
//
// One table serves both configurations; its only difference, the FoxPro
// name `!` of `.NOT.`, is a row marked foxpro_only that Clipper lookups
// skip. Row order decides name lookup and overload resolution: rows with the
// same `code` that follow each other form one overload group.
#pragma once

#include <cstdint>

#include "engine/core/context.h"
#include "engine/expr/expr.h"
#include "engine/expr/scratch.h"

namespace zephol::engine {

struct DBEVAL;
struct DBEFUNC;

// Computes a row into ev->entry[ev->index] from it and the entries after it.
using DBEROUTINE = void (*)(DBEVAL* ev, const DBEFUNC* row);

struct DBEFUNC {
  int16_t code;           // overload group; equal codes in a run are overloads
  int16_t name_len;       // length of `name`
  char name[12];          // upper case, NUL-padded; empty for operand rows
  DBEROUTINE function;    // null for operand rows
  int16_t priority;       // binary operators: 3 (.OR.) to 9 (^); 5 for .NOT.
  int16_t type;           // result type
  int16_t num_parms;      // 0 to 3
  int16_t parm_types[3];  // types of the parameters; 0 beyond num_parms
  uint8_t foxpro_only;    // the row exists only in the FoxPro configuration
};

// Row numbers the parser and evaluator name.
enum : int16_t {
  kRowCharField = 0,
  kRowLogicalField = 1,
  kRowDateField = 2,
  kRowDateTextField = 3,
  kRowNumberField = 4,
  kRowNumTextField = 5,
  kRowString = 6,
  kRowNumber = 7,
  kRowOperands = 8,      // rows below this are operands with inline data
  kRowFirstPrefix = 8,   // .TRUE. .T. .FALSE. .F. .NOT. !
  kRowNot = 12,
  kRowBang = 13,
  kRowFirstBinary = 14,  // ^ ... .AND.
  kRowFirstFunction = 59,
  kRowMissing = 128,     // the one row of an expression kept for its text alone
  kRowEnd = -1,          // the code's end marker
};

extern const DBEFUNC kDbeFunctions[];
extern const int kDbeFunctionCount;

inline bool dbErow_exists(int row, Config config) {
  return row >= 0 && row < kDbeFunctionCount &&
         (!kDbeFunctions[row].foxpro_only || config == Config::foxpro);
}

// Rows the parser completes with default arguments, found by their names.
int dbErow_named(const char* name, int num_parms);

// Evaluation -------------------------------------------------------------

inline constexpr int kEvalEntries = 20;   // value stack entries
inline constexpr int kCheckEntries = 18;  // values the type check lets be pending

struct DBEENTRY {
  uint32_t offset;  // where a text value starts in the scratch buffer
  uint32_t length;  // bytes of a text value
  int16_t type;     // result-type code
  double number;    // F and D values; L as 0 or 1
  // The format of an F value, which STR without a width and the NTX key
  // text follow: `width` 0 is a computed number (the numeric width, and the
  // decimals the evaluation gives), else the width of the field or the
  // function it came from; `decimals` -1 leaves them to the evaluation.
  int16_t width;
  int16_t decimals;
};

struct DBEVAL {
  DBEENTRY entry[kEvalEntries];  // the value stack
  int index;                     // the entry being computed
  // The format the routine gives its F result (DBEENTRY width and
  // decimals); the evaluator sets 0 and -1 before every routine.
  int16_t width;
  int16_t decimals;
  DBEEXPR* expr;                 // the expression (its data is the table)
  const char* record;            // the record its fields are read from
  DBCCODE* code;                 // the context
  DBESCRATCH* scratch;           // the configuration's scratch buffer
};

// C, d and n values are bytes in the scratch buffer; F, D and L are held in
// the entry.
inline bool dbEis_text(int type) {
  return type == kTypeChar || type == kTypeDateText || type == kTypeNumText;
}
// Where the value after `e` may start.
inline uint32_t dbEentry_end(const DBEENTRY* e) {
  return dbEis_text(e->type) ? e->offset + e->length : e->offset;
}
// Makes room for `length` bytes (and a NUL) at `offset`, keeping every value
// in the buffer; the buffer, or null after a reported -920.
char* dbEval_room(DBEVAL* ev, uint32_t offset, uint32_t length);

// Shorthands of the routines: argument n (0 is a, the result entry), its
// bytes, truth and setting a logical result.
inline DBEENTRY* dbEarg(DBEVAL* ev, int n) { return &ev->entry[ev->index + n]; }
inline char* dbEtext(DBEVAL* ev, const DBEENTRY* e) { return ev->scratch->buffer + e->offset; }
inline bool dbEtruth(const DBEENTRY* e) { return e->number != 0.0; }
inline void dbEset_logical(DBEENTRY* e, bool value) { e->number = value ? 1.0 : 0.0; }
// A double truncated toward zero into [lo, hi]; NaN gives 0.
long dbEtruncated(double value, long lo, long hi);
// The format of a number chosen between two (MAX, MIN, IIF): the chosen
// one's, or the other's when only that one has a width of its own.
void dbEchoose_format(DBEVAL* ev, const DBEENTRY* chosen, const DBEENTRY* other);
// Makes the result entry a text of `length` bytes (its bytes left as they
// are); its bytes, or null after a reported -920.
char* dbEresult_text(DBEVAL* ev, uint32_t length);

// The context's date picture as a terminated copy of at most 19
// characters; returns its length.
uint32_t dbEdate_picture(const DBEVAL* ev, char (&picture)[sizeof(DBCCODE::date_format)]);

// Date helpers shared by the routines and the key forms.
inline constexpr long kDateLastJulian = 5373484;  // 31 December 9999
// CCYYMMDD of a date value; 8 blanks for a blank, negative or out-of-range one.
void dbEdate_text(double julian, char out[8]);
// The 8 bytes of a date argument as CCYYMMDD text.
void dbEdate_arg(DBEVAL* ev, const DBEENTRY* e, char out[8]);

}  // namespace zephol::engine
