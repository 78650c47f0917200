// A connection to an ODBC data source and the statements run on it: the
// small part of the ODBC interface the query window needs, with every
// driver failure turned into its SQLSTATE and message.
//
// Ownership: the connection owns its environment and connection handles; a
// statement owns its statement handle and must not outlive the connection.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <QString>

#include <memory>

namespace zephol::app {

// A driver's diagnostic: "SQLSTATE: message" of its first record.
struct OdbcError {
  QString state;    // five characters, e.g. "42S02"
  QString message;  // the driver's text
  QString Text() const { return state.isEmpty() ? message : state + QStringLiteral(": ") + message; }
};

class OdbcStatement;

class OdbcConnection {
 public:
  OdbcConnection();
  ~OdbcConnection();
  OdbcConnection(const OdbcConnection&) = delete;
  OdbcConnection& operator=(const OdbcConnection&) = delete;

  // Connects with a connect string such as "DSN=ZEPHOL": false with *error.
  bool Open(const QString& connect, OdbcError* error);
  void Close();
  bool IsOpen() const { return connected_; }

  // The driver's identifier quote character ('"' when it gives none).
  QChar IdentifierQuote() const;
  // The driver's file name (SQL_DRIVER_NAME), e.g. "libsqlite3odbc.so".
  QString DriverName() const;
  // Whether the driver is SQLite's (the source that reads DBF files through
  // the extension).
  bool IsSqlite() const { return DriverName().contains(QStringLiteral("sqlite"), Qt::CaseInsensitive); }

  // A new statement, or null with *error.
  std::unique_ptr<OdbcStatement> NewStatement(OdbcError* error);
  // The text of the first column of the first row of `sql` run with the one
  // text parameter `param`; empty when it gives none or fails.
  QString QueryText(const char* sql, const QString& param);

  SQLHDBC handle() const { return dbc_; }

 private:
  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  bool connected_ = false;
};

class OdbcStatement {
 public:
  explicit OdbcStatement(SQLHSTMT stmt) : stmt_(stmt) {}
  ~OdbcStatement();
  OdbcStatement(const OdbcStatement&) = delete;
  OdbcStatement& operator=(const OdbcStatement&) = delete;

  SQLHSTMT handle() const { return stmt_; }
  // The diagnostic of the statement's last call.
  OdbcError Error() const;

 private:
  SQLHSTMT stmt_;
};

// The first diagnostic record of a handle.
OdbcError DiagnosticOf(SQLSMALLINT type, SQLHANDLE handle);
// Whether a return code is a success (with or without information).
inline bool Succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

}  // namespace zephol::app
