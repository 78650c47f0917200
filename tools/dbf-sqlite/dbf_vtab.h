// The SQL side of DBF tables: a virtual table module over DbfSource, the
// tables of a data directory created in `main`, and the functions
// zephol_version() and zephol_index(table, file).
#pragma once

#include <string>

#include "tools/dbf-sqlite/data_paths.h"

#ifdef SQLITE_CORE
#include <sqlite3.h>
#else
#include <sqlite3ext.h>
#endif

namespace zephol::dbfsql {

// The text zephol_version() returns.
inline constexpr const char* kVersion = "zephol-dbf 1";

// Registers the module "zephol_dbf" and the functions on `db`. SQLITE_OK or
// an error code.
int RegisterModule(sqlite3* db, const ModuleOptions& options);
// Creates one table in `main` for every DBF file of `directory`, named by
// the file's base name. A file that cannot be read is left out; the
// reasons go to *skipped (one line each) and to the temporary table
// zephol_problems(file, message).
int CreateTables(sqlite3* db, const std::string& directory, std::string* skipped);

}  // namespace zephol::dbfsql
