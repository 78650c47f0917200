// zephol-tool: a command-line companion over the table engine.
//
// Verbs come in groups, one group per source file: a file defines its verbs
// and a function that returns them (e.g. `VerbGroup table_verbs()`), and
// main.cpp lists that function on one line of ZEPHOL_TOOL_VERB_GROUPS.
// Everything here is the tool's own; the engine only sees a context, a table
// and its hooks.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/codepage.h"
#include "engine/engine.h"
#include "engine/index/index.h"

namespace zephol::tool {

// Exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // an engine error or a file that cannot be used
inline constexpr int kExitUsage = 2;    // the command line is wrong

enum class ConfigChoice { automatic, clipper, foxpro };

// Options that hold for every verb (given anywhere on the command line).
struct Options {
  ConfigChoice config;  // --config clipper|foxpro; automatic by default
  // Index verbs (index_verbs.cpp):
  bool unique;           // --unique
  bool descending;       // --descending (CDX)
  const char* tag;       // --tag NAME (CDX), or null
  const char* for_expr;  // --for EXPR (CDX), or null
  bool repair;           // --repair (check)
  // Table verbs (table_verbs.cpp):
  bool csv;              // --csv: dump as CSV
  bool deleted;          // --deleted: CSV keeps deleted records
  // Pack and write verbs (pack_verbs.cpp, write_verbs.cpp):
  std::vector<const char*> indexes;  // --index FILE, as often as given
  // Write verbs (write_verbs.cpp):
  double wait_seconds;   // --wait SECONDS: longest lock wait; 0 waits not at all
  const char* from;      // --from FILE.csv (append), or null
  // Export verbs (export_verbs.cpp):
  const char* to;          // --to CONNECTION, or null (libpq's PG* environment)
  const char* schema;      // --schema NAME, or null
  const char* table_name;  // --table NAME, or null
  bool replace;            // --replace
  bool append;             // --append
  bool dry_run;            // --dry-run
  bool verify;             // --verify
  bool verify_only;        // --verify-only
  bool sql;                // --sql: dump as a psql script
  // Create verb (create_verbs.cpp):
  const char* dialect;     // --dialect NAME, or null
  // Every verb:
  int codepage;            // --codepage CP: the tables' code page whatever their header says; 0 = the header's
};

struct Verb {
  const char* name;     // the word on the command line
  const char* operands; // e.g. "TABLE", shown in the usage text
  const char* summary;  // one line for the usage text
  int operand_count;    // operands the verb takes exactly
  // Runs the verb on its operands (a null-terminated list); returns the exit status.
  int (*run)(const Options& options, char** operands);
  bool more;            // operand_count is the least; more may follow
};

struct VerbGroup {
  const Verb* verbs;
  int count;
};

// A table open in one engine configuration, with its own context.
struct OpenTable {
  engine::DBCCODE code;           // the context the table lives in
  engine::DBDDATA* data;          // the open table, null when the open failed
  unsigned char header[32];       // the file's first 32 bytes as read by the tool
  unsigned header_bytes;          // how many of them the file had
  engine::DBUCODEPAGE codepage;   // the table's text: --codepage, else what its header declares
};

// The configuration for a table: the option when given, else the one its
// file asks for (version 0xF5, a production index flag, or an FPT memo file
// next to it: FoxPro; otherwise Clipper).
engine::Config choose_config(const Options& options, const char* path);
const char* config_name(engine::Config config);

// Opens `path` (read/write, or read-only when that is all the file allows)
// in the chosen configuration. Engine errors are printed by the hooks;
// returns false when the table could not be opened.
bool open_table(const Options& options, const char* path, OpenTable* table);
// Text of the table's code page as UTF-8, and back: see engine/core/codepage.h.
inline std::string table_utf8(OpenTable* table, const char* bytes, size_t n) {
  return engine::dbUcodepage_utf8(&table->codepage, bytes, n);
}
// Closes the table; false when the close reported an error.
bool close_table(OpenTable* table);

// An option of the index verbs at argv[*i] (a value takes the next word):
// 1 taken, 0 not an index option, -1 its value is missing.
int index_option(int argc, char** argv, int* i, Options* options);
// The same for the write verbs' --wait SECONDS (-1 also for a value that is
// no number of seconds); their --index FILE is the pack verbs' option.
int write_option(int argc, char** argv, int* i, Options* options);


// --codepage CP at argv[*i]: 1 taken, 0 not this option, -1 its value is
// missing or names no code page.
int codepage_option(int argc, char** argv, int* i, Options* options);

// An option of the table verbs at argv[*i]: 1 taken, 0 not one of them.
int table_option(int argc, char** argv, int* i, Options* options);

// Table bytes as a terminal may show them: a control byte (below 0x20, or
// 0x7F) becomes \xNN (two upper-case hex digits), a backslash \\; every
// other byte stays as it is.
std::string escaped(const char* bytes, size_t n);
inline std::string escaped(const std::string& bytes) { return escaped(bytes.data(), bytes.size()); }
// An option of the pack verbs at argv[*i], as index_option.
int pack_option(int argc, char** argv, int* i, Options* options);

// --dialect NAME of the create verb at argv[*i], as index_option.
int create_option(int argc, char** argv, int* i, Options* options);

// An option of the export verbs at argv[*i], as index_option.
int export_option(int argc, char** argv, int* i, Options* options);
// dump --sql: the table as a psql script (export_verbs.cpp).
int dump_sql(const Options& options, char** operands);

// Progress of index builds drawn on standard error when it is a terminal.
engine::DBIPROGRESS terminal_progress();

// Writes `n` bytes escaped.
void put_bytes(std::FILE* out, const char* bytes, size_t n);

// When the table's header claims more records than its file holds (a damaged
// count, which no write believes), the sentence that says so; else empty:
//   the header claims 2147483647 records but the file holds 60
std::string count_claim(engine::DBDDATA* data);
// The warning for a header record length one off the fields', or empty.
std::string record_length_claim(engine::DBDDATA* data);

// The file the verb is working on (as the command line names it); engine
// errors name it.
void set_subject(const char* path);
// An engine message box as one line for standard error, without a newline:
//   FILE: error -420: Data File Name not Located (FIELD->NAME)
std::string engine_error_line(const char* text);

// check --repair TABLE: a record count the file does not hold, or a record
// cut short, set right after a copy to NAME.RBK (table_repair.cpp).
int repair_table(const char* path);

}  // namespace zephol::tool
