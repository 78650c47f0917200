// The loadable extension: `LoadExt=` of an SQLite ODBC data source, or
// `.load` in the sqlite3 shell. Loading it creates a table in `main` for
// every DBF file of the data directory.
//
// The data directory: $ZEPHOL_DATA_DIR, else the key DataDirectory of the
// data source ZEPHOL (odbc.ini), else the working directory; one that does
// not exist fails the load. Deleted records are rows when $ZEPHOL_DELETED
// or the data source's key Deleted is 1. Files outside the data directory
// may be named to zephol_dbf() and zephol_index() only in the directories
// of $ZEPHOL_ALLOW_PATHS or the key AllowPaths (colon-separated).
//
// Text is UTF-8 in SQL and each table's code page in its file: the one its
// header declares (Windows-1252 when it declares none), or for every table
// the one $ZEPHOL_CODEPAGE or the key CodePage names (e.g. 866, cp1251); the
// choice is never written into a header. A code page that names none fails
// the load.
//
// A lock another program holds is waited for at most $ZEPHOL_LOCK_WAIT (or
// the key LockWait) seconds, 5 unless set; then the query fails as busy.
//
// Once loaded, the extension turns extension loading off for the
// connection: SQL that reaches the data source must not load native code.
#include <odbcinst.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/codepage.h"
#include "engine/core/file.h"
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
  zephol::dbfsql::ModuleOptions options;
  options.directory = setting("ZEPHOL_DATA_DIR", "DataDirectory");
  if (options.directory.empty()) options.directory = working_directory();
  options.deleted = setting("ZEPHOL_DELETED", "Deleted") == "1";
  options.allow_paths = zephol::dbfsql::SplitPaths(setting("ZEPHOL_ALLOW_PATHS", "AllowPaths"));
  const std::string codepage = setting("ZEPHOL_CODEPAGE", "CodePage");
  options.codepage = codepage.empty() ? 0 : zephol::engine::dbUcodepage_parse(codepage.c_str());
  if (!codepage.empty() && !options.codepage) {
    *err = sqlite3_mprintf("the code page %s is not one a table can declare", codepage.c_str());
    return SQLITE_ERROR;
  }
  struct stat st;
  if (::stat(options.directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    *err = sqlite3_mprintf("the data directory %s does not exist", options.directory.c_str());
    return SQLITE_CANTOPEN;
  }
  std::string wait = setting("ZEPHOL_LOCK_WAIT", "LockWait");
  double seconds = wait.empty() ? 5 : std::atof(wait.c_str());
  zephol::engine::dbHlock_wait_limit(seconds > 0 ? static_cast<long>(seconds * 1000) : 1);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  int rc = zephol::dbfsql::RegisterModule(db, options);
  if (rc != SQLITE_OK) {
    *err = sqlite3_mprintf("cannot register the DBF tables: %s", sqlite3_errstr(rc));
    return rc;
  }
  std::string skipped;
  zephol::dbfsql::CreateTables(db, options.directory, &skipped);
  return SQLITE_OK;
}
