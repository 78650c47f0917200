// The loadable extension: `LoadExt=` of an SQLite ODBC data source, or
// `.load` in the sqlite3 shell. Loading it creates a table in `main` for
// every DBF file of the data directory.
//
// The data directory: $ZEPHOL_DATA_DIR, else the key DataDirectory of the
// data source ZEPHOL (odbc.ini), else the working directory. Deleted
// records are rows when $ZEPHOL_DELETED or the data source's key Deleted
// is 1.
#include <odbcinst.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/dbf-sqlite/dbf_vtab.h"

SQLITE_EXTENSION_INIT1

namespace {

// A key of the data source ZEPHOL, or "" when it has none.
std::string dsn_key(const char* key) {
  char value[4096] = "";
  SQLGetPrivateProfileString("ZEPHOL", key, "", value, sizeof value, "odbc.ini");
  return value;
}

std::string setting(const char* env, const char* key) {
  const char* v = std::getenv(env);
  return v && *v ? std::string(v) : dsn_key(key);
}

std::string working_directory() {
  char dir[4096];
  return ::getcwd(dir, sizeof dir) ? std::string(dir) : std::string(".");
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int sqlite3_zepholdbf_init(sqlite3* db, char** err,
                                                                             const sqlite3_api_routines* api) {
  SQLITE_EXTENSION_INIT2(api);
  std::string directory = setting("ZEPHOL_DATA_DIR", "DataDirectory");
  if (directory.empty()) directory = working_directory();
  bool deleted = setting("ZEPHOL_DELETED", "Deleted") == "1";
  int rc = zephol::dbfsql::RegisterModule(db, deleted);
  if (rc != SQLITE_OK) {
    *err = sqlite3_mprintf("cannot register the DBF tables: %s", sqlite3_errstr(rc));
    return rc;
  }
  std::string skipped;
  zephol::dbfsql::CreateTables(db, directory, &skipped);
  return SQLITE_OK;
}
