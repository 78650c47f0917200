// The loadable extension: `LoadExt=` of an SQLite ODBC data source, or
// `.load` in the sqlite3 shell. Loading it creates a table in `main` for
// every DBF file of the data directory.
//
// The keys below are those of the data source that opened the connection
// (see data_source.h): a parameter of its Database URI, else its key in
// odbc.ini. The data directory: DataDirectory, else $ZEPHOL_DATA_DIR, else
// the working directory; one that does not exist fails the load. Deleted
// records are rows when $ZEPHOL_DELETED or the key Deleted is 1. Files
// outside the data directory may be named to zephol_dbf() and
// zephol_index() only in the directories of $ZEPHOL_ALLOW_PATHS or the key
// AllowPaths (colon-separated).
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
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/codepage.h"
#include "engine/core/file.h"
#include "tools/dbf-sqlite/data_source.h"
#include "tools/dbf-sqlite/dbf_vtab.h"

SQLITE_EXTENSION_INIT1

namespace {

std::string setting(const zephol::dbfsql::DataSource& source, const char* env, const char* key) {
  const char* v = std::getenv(env);
  return v && *v ? std::string(v) : source.Key(key);
}

// This library's file, as the data sources' LoadExt= names it.
std::string extension_file() {
  Dl_info info;
  return ::dladdr(reinterpret_cast<void*>(&setting), &info) && info.dli_fname ? info.dli_fname : "";
}

std::string working_directory() {
  char dir[4096];
  return ::getcwd(dir, sizeof dir) ? std::string(dir) : std::string(".");
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int sqlite3_zepholdbf_init(sqlite3* db, char** err,
                                                                             const sqlite3_api_routines* api) {
  SQLITE_EXTENSION_INIT2(api);
  zephol::dbfsql::DataSource source;
  std::string problem;
  if (!source.Find(sqlite3_db_filename(db, "main"), extension_file(), &problem)) {
    *err = sqlite3_mprintf("%s", problem.c_str());
    return SQLITE_ERROR;
  }
  zephol::dbfsql::ModuleOptions options;
  // The data source's own directory before the environment's: a host
  // process's variable must not send a second data source to the first's.
  options.directory = source.Key("DataDirectory");
  if (options.directory.empty()) options.directory = setting(source, "ZEPHOL_DATA_DIR", "DataDirectory");
  if (options.directory.empty()) options.directory = working_directory();
  options.deleted = setting(source, "ZEPHOL_DELETED", "Deleted") == "1";
  options.allow_paths = zephol::dbfsql::SplitPaths(setting(source, "ZEPHOL_ALLOW_PATHS", "AllowPaths"));
  const std::string codepage = setting(source, "ZEPHOL_CODEPAGE", "CodePage");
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
  std::string wait = setting(source, "ZEPHOL_LOCK_WAIT", "LockWait");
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
