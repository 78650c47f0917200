#include "support/odbc_env.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace zephol::test {

const char* DbfExtensionPath() { return ZEPHOL_DBF_EXTENSION; }
const char* SqliteOdbcDriverPath() { return ZEPHOL_SQLITE_ODBC_DRIVER; }

OdbcSetup::OdbcSetup(const std::string& extension) {
  // The driver loads the ODBC installer library for each connection and
  // unloads it again, leaving the library's settings cache behind; loaded
  // for good, the cache stays accounted for.
  static void* const installer = ::dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_NODELETE);
  (void)installer;
  std::string templ = (std::filesystem::temp_directory_path() / "zephol-odbc-XXXXXX").string();
  if (::mkdtemp(templ.data())) dir_ = templ;
  // The driver stays loaded between connections (what it allocates stays
  // accounted for).
  std::ofstream(dir_ + "/odbcinst.ini") << "[ZepholSQLite3]\nDescription=SQLite3 ODBC Driver\nDriver="
                                        << SqliteOdbcDriverPath() << "\nDontDLClose=1\n";
  // Timeout=1 (milliseconds): the driver runs a busy statement again only
  // once, so the extension's LockWait governs, as tools/odbc-setup.sh sets it.
  std::ofstream(dir_ + "/odbc.ini") << "[ZEPHOL]\nDriver=ZepholSQLite3\nDatabase=:memory:\nTimeout=1\nLoadExt="
                                    << (extension.empty() ? DbfExtensionPath() : extension) << "\n";
  ::setenv("ODBCSYSINI", dir_.c_str(), 1);
  ::setenv("ODBCINI", (dir_ + "/odbc.ini").c_str(), 1);
}

OdbcSetup::~OdbcSetup() {
  ::unsetenv("ODBCSYSINI");
  ::unsetenv("ODBCINI");
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::string OdbcSetup::ShellEnvironment() const {
  return "ODBCSYSINI='" + dir_ + "' ODBCINI='" + dir_ + "/odbc.ini'";
}

}  // namespace zephol::test
