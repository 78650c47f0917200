// Which ODBC data source opened a connection, and its keys. The SQLite
// ODBC driver hands SQLite nothing of the data source but its Database=
// (and loads its LoadExt=), so a connection is told apart by its database:
// a data source names an in-memory database of its own,
// `Database=file:NAME?vfs=memdb`, and may give its keys as URI parameters
// there (`&DataDirectory=/srv/sales`), as a DSN-less connection string must.
#pragma once

#include <string>

namespace zephol::dbfsql {

class DataSource {
 public:
  // `database`: sqlite3_db_filename(db, "main") ("" for `:memory:`), kept
  // for the URI parameters; `extension`: this library's file. False with
  // *error when several data sources open that database with different keys.
  bool Find(const char* database, const std::string& extension, std::string* error);
  // A key as this connection has it: the Database URI's parameter (any
  // letter case), else the data source's key in odbc.ini; "" when neither.
  std::string Key(const char* key) const;

 private:
  const char* database_ = nullptr;
  std::string section_;  // the data source's section, "" when none is known
};

}  // namespace zephol::dbfsql
