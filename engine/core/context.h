// The engine context and its error reporting.
//
// Every engine call works inside a DBCCODE: the settings that steer the
// engine, the list of open tables, the pools of engine records and the error
// state. The two configurations, Clipper (NTX indexes, DBT memos) and FoxPro
// (CDX compound indexes, FPT memos), share one implementation. A context of
// either opens any table: a table's memo form and lock scheme come from its
// files (DBDDATA::family), an index's format from the index file. The
// context's configuration is what new files get (a memo file, an index)
// and the rules of expressions it compiles for itself, and it decides where
// a table's files say nothing. The namespaces `zephol::clipper` and
// `zephol::foxpro` (engine.h) give each configuration its own entry points.
//
// Results: 0 is success, a negative value an error whose code the context
// keeps, small positive values are conditions (see the enum below). Every
// operation first tests the error state and returns -1 while it is set.
#pragma once

#include <cstdint>

#include "engine/core/support.h"

namespace zephol::engine {

enum class Config : uint8_t { clipper, foxpro };

// Error codes; each has its message in the error table.
enum : int {
  e_close = -10,
  e_create = -20,
  e_length = -30,
  e_length_set = -40,
  e_lock = -50,
  e_open = -60,
  e_read = -70,
  e_remove = -80,
  e_rename = -90,
  e_seek = -100,
  e_unlock = -110,
  e_write = -120,
  e_data = -200,
  e_field_name = -210,
  e_field_type = -220,
  e_record_length = -230,
  e_tag_missing = -300,
  e_index = -310,
  e_tag_name = -330,
  e_unique = -340,
  e_comma_bracket = -400,
  e_complete = -410,
  e_data_name = -420,
  e_num_parms = -430,
  e_overflow = -440,
  e_right_bracket = -450,
  e_type_sub = -460,
  e_not_function = -470,
  e_not_operator = -480,
  e_not_value = -490,
  e_unterminated = -500,
  e_info = -910,
  e_memory = -920,
  e_parm = -930,
  e_result = -950,
};

// Conditions: results that are not errors and are never shown.
enum : int {
  r_after = 1,          // positioned after the last key / past the end
  r_before = 2,         // positioned before the first key
  r_not_found = 5,      // record or key not found
  r_unique = 20,        // duplicate key refused (silently)
  r_unique_continue = 25,  // duplicate key ignored, operation went on
  r_locked = 50,        // lock held by another process
  r_no_create = 60,     // create failed, quiet mode
  r_no_open = 70,       // open failed, quiet mode
};

inline constexpr int16_t kInitMarker = 21121;

struct DBYPOOL;

struct DBCCODE {
  Config config;               // the default for new files and what no file says (see above)
  DBLLIST data_list;           // every open DBDDATA, linked through its DBLLINK
  int16_t default_unique;      // unique handling of a tag opened from disk: 0, -340, 20, 25
  char date_format[20];        // date picture, NUL-terminated, at most 18 characters
  int16_t memo_block_size;     // FPT block size for new memo files (FoxPro configuration)
  uint16_t sort_buffer_size;   // bytes in one sort buffer of index rebuilding
  int16_t write_buffer_size;   // bytes in the buffered writer of rebuilds and sort spool
  uint32_t sort_memory;        // bytes a rebuild's sort may hold for one run (0: sort_buffer_size blocks only)
  int16_t block_pool_more;     // units added when a per-index block pool grows
  int16_t data_pool_more;      // units added when the DBDDATA pool grows
  int16_t index_pool_more;     // units added when the DBIINDEX pool grows
  int16_t tag_pool_more;       // units added when the DBTGTAG pool grows
  int16_t data_pool_first;     // units in the first chunk of the DBDDATA pool
  int16_t block_pool_first;    // units in the first chunk of a block pool
  int16_t index_pool_first;    // units in the first chunk of the DBIINDEX pool
  int16_t tag_pool_first;      // units in the first chunk of the DBTGTAG pool
  int16_t field_name_error;    // 1: an unknown field name reports -210
  int16_t open_error;          // 1: a failed open reports -60; 0: quietly 70
  int16_t create_error;        // 1: a failed create reports -20; 0: quietly 60
  int16_t create_existing;     // 1: creating an existing file opens it instead
  int16_t lock_wait;           // 1: wait for locks held by others; 0: return 50
  int16_t auto_open;           // 1: opening a table opens its index group file
  DBYPOOL* index_pool;         // DBIINDEX records, created on first use
  DBYPOOL* data_pool;          // DBDDATA records, created on first use
  DBYPOOL* tag_pool;           // DBTGTAG records, created on first use
  int16_t numeric_width;       // width of a number turned into a character key
  int16_t decimals;            // decimals setting of the expression evaluator
  int16_t error_code;          // last reported error; negative: error state
  int16_t init_marker;         // kInitMarker once initialised
};

// Clears the context, empties the configuration's pool registry where no
// other context still uses it, and stores every default.
void dbDinit_config(DBCCODE* code, Config config);

// Normal error report: stores `code`, shows the error box with the message
// and the context strings (a null-terminated list), returns `code`.
int dbUerror(DBCCODE* code, int error, ...);
// Severe error report: shows the severe box and ends the program.
[[noreturn]] void dbUsevere(Config config, int error, ...);
// Stores `value` as the error state and returns the previous one.
int dbUset_error(DBCCODE* code, int value);
// Decimal text in exactly |width| characters, right-justified, no terminator.
void dbUltoa(long value, char* out, int width);
// The message of an error code, or null when the table has none.
const char* dbUerror_text(int error);

}  // namespace zephol::engine
