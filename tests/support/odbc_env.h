// A private ODBC set-up for a test: ODBCSYSINI and ODBCINI point into a
// temporary directory whose odbcinst.ini names the SQLite ODBC driver and
// whose odbc.ini holds the data source ZEPHOL loading the extension built
// with the project. Nothing of the user's own set-up is read or changed.
#pragma once

#include <string>

namespace zephol::test {

class OdbcSetup {
 public:
  // `extension`: the LoadExt path (the built extension unless given).
  explicit OdbcSetup(const std::string& extension = "");
  ~OdbcSetup();
  OdbcSetup(const OdbcSetup&) = delete;
  OdbcSetup& operator=(const OdbcSetup&) = delete;

  const std::string& dir() const { return dir_; }
  // The environment a client process needs (ODBCSYSINI=... ODBCINI=...),
  // as shell assignments.
  std::string ShellEnvironment() const;

 private:
  std::string dir_;
};

// The built extension and the SQLite ODBC driver library.
const char* DbfExtensionPath();
const char* SqliteOdbcDriverPath();

}  // namespace zephol::test
