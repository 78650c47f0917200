// Fuzzes DBF tables read through SQL: the data directory holds the input as
// a table (with its memo file, a production CDX and an index group of one
// NTX from the fixtures), the module makes it a table, and queries read
// every row, seek every column's first value through the indexes and order
// the rows by every column.
//
// Input: the table's bytes, optionally followed by the marker @@MEMO@@ and
// the memo file's bytes (written as both T.DBT and T.FPT). A query may fail
// with an error; a crash, a severe engine error or a leak is a finding.
#include <sqlite3.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "tools/dbf-sqlite/dbf_vtab.h"

namespace {

using namespace zephol::fuzz;

constexpr char kMarker[] = "@@MEMO@@";
constexpr int kRowLimit = 5000;

std::string g_dir;

void setup() {
  g_dir = temp_dir("zephol-sql-fuzz-");
  install_hooks();
  copy_fixtures(g_dir, {"FOXCUST.CDX", "CUSTNAME.NTX"});
  ::rename((g_dir + "/FOXCUST.CDX").c_str(), (g_dir + "/T.CDX").c_str());
  // The group file: one entry, TNAME.NTX.
  ::rename((g_dir + "/CUSTNAME.NTX").c_str(), (g_dir + "/TNAME.NTX").c_str());
  const uint8_t group[] = {1, 0, 9, 0, 'T', 'N', 'A', 'M', 'E', '.', 'N', 'T', 'X'};
  write_file(g_dir + "/T.CGP", group, sizeof group);
}

void put_file(const std::string& name, const uint8_t* bytes, size_t n, bool present) {
  std::string path = g_dir + "/" + name;
  if (present) write_file(path, bytes, n);
  else ::unlink(path.c_str());
}

// Steps through a statement's rows (at most kRowLimit), reading every column.
void drain(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return;
  for (int rows = 0; rows < kRowLimit && sqlite3_step(stmt) == SQLITE_ROW; ++rows)
    for (int i = 0; i < sqlite3_column_count(stmt); ++i) sqlite3_column_text(stmt, i);
  sqlite3_finalize(stmt);
}

std::vector<std::string> columns(sqlite3* db) {
  std::vector<std::string> names;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT name FROM pragma_table_info('T')", -1, &stmt, nullptr) != SQLITE_OK) return names;
  while (sqlite3_step(stmt) == SQLITE_ROW)
    names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
  sqlite3_finalize(stmt);
  return names;
}

std::string quoted(const std::string& name) {
  std::string out = "\"";
  for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t n) {
  if (g_dir.empty()) setup();
  const uint8_t* memo = nullptr;
  size_t table_n = n;
  const size_t marker_n = sizeof kMarker - 1;
  for (size_t i = 0; i + marker_n <= n; ++i)
    if (std::memcmp(bytes + i, kMarker, marker_n) == 0) {
      table_n = i;
      memo = bytes + i + marker_n;
      break;
    }
  const size_t memo_n = memo ? n - table_n - marker_n : 0;
  put_file("T.DBF", bytes, table_n, true);
  put_file("T.DBT", memo, memo_n, memo != nullptr);
  put_file("T.FPT", memo, memo_n, memo != nullptr);

  sqlite3* db = nullptr;
  if (sqlite3_open(":memory:", &db) != SQLITE_OK) std::abort();
  std::string skipped;
  zephol::dbfsql::ModuleOptions options;
  options.deleted = (table_n & 1) != 0;
  options.directory = g_dir;
  if (zephol::dbfsql::RegisterModule(db, options) == SQLITE_OK) {
    zephol::dbfsql::CreateTables(db, g_dir, &skipped);
    drain(db, "SELECT * FROM T");
    drain(db, "SELECT zephol_index('T', 'TNAME.NTX')");
    for (const std::string& c : columns(db)) {
      drain(db, "SELECT count(*) FROM T WHERE " + quoted(c) + " = (SELECT " + quoted(c) + " FROM T LIMIT 1)");
      drain(db, "SELECT rowid FROM T ORDER BY " + quoted(c));
    }
  }
  sqlite3_close(db);
  return 0;
}
