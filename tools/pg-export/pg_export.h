// Moving DBF tables to a PostgreSQL server, and the same as a psql script.
//
// The load runs in one transaction over libpq: for each table the schema
// (CREATE TABLE, unless appending), the records through COPY FROM STDIN,
// then an index for every index tag whose key has a PostgreSQL form. Any
// failure (a value the server refuses, a lost connection, a cancel) rolls
// everything back, so the server is left as it was. The tables are only
// read, through the engine, with their indexes given or found (the
// production CDX).
//
// Used by zephol-tool (export, dump --sql) and by the application.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zephol::pgexport {

enum class LoadMode { create, replace, append };

struct ExportRequest {
  std::vector<std::string> tables;   // DBF files
  std::vector<std::string> indexes;  // NTX or CDX files of the (one) table, besides its production CDX
  std::vector<std::vector<std::string>> found_indexes;  // per table: the NTX files found for it (find_ntx_indexes)
  std::string connection;            // a postgresql:// URI or key=value list; empty: libpq's PG* environment
  std::string schema;                // empty: the server's current schema
  std::string table_name;            // the server table of a single table; empty: the file's base name
  LoadMode mode = LoadMode::create;
  bool keep_deleted = false;         // deleted records too, with a deleted column
  int config = -1;                   // the engine configuration (engine::Config), -1 the one the table asks for
  int codepage = 0;                  // the tables' code page whatever their headers say; 0 the headers'
  std::string password;              // typed by the user for this run only (never kept); empty: libpq's own
};

struct ExportHooks {
  // After each stretch of records; false cancels (everything is rolled back).
  std::function<bool(const std::string& table, long done, long total)> progress;
  // A remark for the user (an index that has no PostgreSQL form), one line.
  std::function<void(const std::string& line)> note;
};

// Export results.
inline constexpr int kExportOk = 0;
inline constexpr int kExportFailed = 1;     // *error says why; the server is as it was
inline constexpr int kExportCancelled = 3;  // the progress hook said stop; the server is as it was
// The server asks for a password that neither the request nor libpq's
// ~/.pgpass or PGPASSWORD gives; nothing was done.
inline constexpr int kExportNeedsPassword = 4;

// Whether a connection string names a password (which belongs in
// ~/.pgpass or PGPASSWORD, never on a command line or in settings); false
// too for one libpq cannot read.
bool names_password(const std::string& connection);

// Loads the tables. On failure *error is one line (the server's message
// for a refused statement or value).
int export_tables(const ExportRequest& request, const ExportHooks& hooks, std::string* error);

// The SQL of the load as a psql script: with `data`, COPY blocks holding the
// records (dump --sql); without, only the statements (--dry-run). Written
// through `out`; false with *error set when a table cannot be read.
bool write_script(const ExportRequest& request, const ExportHooks& hooks, bool data,
                  const std::function<bool(const std::string&)>& out, std::string* error);

// What a comparison of the server's rows with the tables found.
struct VerifyReport {
  long rows = 0;                       // rows compared
  long mismatches = 0;                 // rows that differ, are missing or are extra
  std::vector<std::string> problems;   // the first of them, one line each
  bool left_off = false;               // more were found than listed
};

// Compares every record of the tables (as the request would export them)
// with the server's rows: the count and a digest of each row, computed the
// same way on both sides (md5 of the row's canonical text, in record-number
// order; when the server's table has no recno column, another loader's
// copy, each row is matched with an equal record, whatever the order). True
// when the comparison could be made; *error otherwise.
bool verify_tables(const ExportRequest& request, const ExportHooks& hooks, VerifyReport* report, std::string* error);

}  // namespace zephol::pgexport
