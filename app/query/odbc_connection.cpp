#include "app/query/odbc_connection.h"

namespace zephol::app {

OdbcError DiagnosticOf(SQLSMALLINT type, SQLHANDLE handle) {
  SQLCHAR state[6] = {};
  SQLCHAR text[1024] = {};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  OdbcError error;
  if (Succeeded(SQLGetDiagRec(type, handle, 1, state, &native, text, sizeof text, &length))) {
    error.state = QString::fromLatin1(reinterpret_cast<char*>(state));
    error.message = QString::fromUtf8(reinterpret_cast<char*>(text)).trimmed();
  } else {
    error.message = QStringLiteral("the driver gave no reason");
  }
  return error;
}

OdbcConnection::OdbcConnection() = default;

OdbcConnection::~OdbcConnection() { Close(); }

bool OdbcConnection::Open(const QString& connect, OdbcError* error) {
  Close();
  if (!Succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_))) {
    *error = {QString(), QStringLiteral("the ODBC driver manager cannot be used")};
    return false;
  }
  SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  if (!Succeeded(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_))) {
    *error = DiagnosticOf(SQL_HANDLE_ENV, env_);
    Close();
    return false;
  }
  QByteArray text = connect.toUtf8();
  SQLCHAR out[1024];
  SQLSMALLINT out_length = 0;
  SQLRETURN rc = SQLDriverConnect(dbc_, nullptr, reinterpret_cast<SQLCHAR*>(text.data()),
                                  static_cast<SQLSMALLINT>(text.size()), out, sizeof out, &out_length,
                                  SQL_DRIVER_NOPROMPT);
  if (!Succeeded(rc)) {
    *error = DiagnosticOf(SQL_HANDLE_DBC, dbc_);
    Close();
    return false;
  }
  connected_ = true;
  return true;
}

void OdbcConnection::Close() {
  if (connected_) SQLDisconnect(dbc_);
  connected_ = false;
  if (dbc_ != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
  if (env_ != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, env_);
  dbc_ = SQL_NULL_HDBC;
  env_ = SQL_NULL_HENV;
}

namespace {

QString InfoText(SQLHDBC dbc, SQLUSMALLINT what) {
  SQLCHAR text[256] = {};
  SQLSMALLINT length = 0;
  if (!Succeeded(SQLGetInfo(dbc, what, text, sizeof text, &length))) return QString();
  return QString::fromUtf8(reinterpret_cast<char*>(text));
}

}  // namespace

QChar OdbcConnection::IdentifierQuote() const {
  const QString quote = InfoText(dbc_, SQL_IDENTIFIER_QUOTE_CHAR);
  // A blank means the source cannot quote names; the standard quote is the
  // safe choice then.
  return quote.isEmpty() || quote.at(0) == QLatin1Char(' ') ? QLatin1Char('"') : quote.at(0);
}

QString OdbcConnection::DriverName() const { return InfoText(dbc_, SQL_DRIVER_NAME); }

std::unique_ptr<OdbcStatement> OdbcConnection::NewStatement(OdbcError* error) {
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  if (!Succeeded(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt))) {
    *error = DiagnosticOf(SQL_HANDLE_DBC, dbc_);
    return nullptr;
  }
  return std::make_unique<OdbcStatement>(stmt);
}

QString OdbcConnection::QueryText(const char* sql, const QString& param) {
  OdbcError error;
  auto stmt = NewStatement(&error);
  if (!stmt) return {};
  QByteArray value = param.toUtf8();
  SQLLEN length = value.size();
  char out[1024] = "";
  SQLLEN out_length = 0;
  if (!Succeeded(SQLBindParameter(stmt->handle(), 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                                  static_cast<SQLULEN>(value.size()), 0, value.data(), length, &length)) ||
      !Succeeded(SQLExecDirect(stmt->handle(), reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql)), SQL_NTS)) ||
      !Succeeded(SQLFetch(stmt->handle())) ||
      !Succeeded(SQLGetData(stmt->handle(), 1, SQL_C_CHAR, out, sizeof out, &out_length)) || out_length < 0)
    return {};
  return QString::fromUtf8(out);
}

OdbcStatement::~OdbcStatement() {
  SQLFreeStmt(stmt_, SQL_CLOSE);
  SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
}

OdbcError OdbcStatement::Error() const { return DiagnosticOf(SQL_HANDLE_STMT, stmt_); }

}  // namespace zephol::app
