// libpq calls of the export.
#include "tools/pg-export/pg_connection.h"

#include "tools/pg-export/pg_export.h"

#include <cstring>

namespace zephol::pgexport {

namespace {

// The first line of a libpq message, without "ERROR:  " and trailing space.
std::string one_line(const char* text) {
  std::string s = text ? text : "";
  if (s.rfind("ERROR:  ", 0) == 0) s.erase(0, 8);
  size_t nl = s.find('\n');
  if (nl != std::string::npos) s.erase(nl);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.pop_back();
  return s.empty() ? std::string("the server connection failed") : s;
}

const char* schema_or_current(const std::string& schema) { return schema.empty() ? nullptr : schema.c_str(); }

constexpr const char* kTableQuery =
    "SELECT 1 FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
    "WHERE c.relname = $1 AND n.nspname = coalesce($2, current_schema()) AND c.relkind IN ('r', 'p', 'v', 'm', 'f')";
constexpr const char* kColumnQuery =
    "SELECT a.attname FROM pg_catalog.pg_attribute a JOIN pg_catalog.pg_class c ON c.oid = a.attrelid "
    "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace WHERE c.relname = $1 "
    "AND n.nspname = coalesce($2, current_schema()) AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum";

}  // namespace

bool names_password(const std::string& connection) {
  if (connection.empty()) return false;
  PQconninfoOption* options = PQconninfoParse(connection.c_str(), nullptr);
  bool password = false;
  for (PQconninfoOption* o = options; o && o->keyword; ++o)
    password |= std::strcmp(o->keyword, "password") == 0 && o->val && *o->val;
  PQconninfoFree(options);
  return password;
}

Connection::~Connection() {
  if (conn_) PQfinish(conn_);
}

std::string Connection::message() const { return one_line(PQerrorMessage(conn_)); }

bool Connection::open(const std::string& conninfo, const std::string& password, std::string* error) {
  if (!conninfo.empty()) {
    char* parse_error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &parse_error);
    if (!options) {
      *error = "the connection is not understood: " + one_line(parse_error);
      PQfreemem(parse_error);
      return false;
    }
    PQconninfoFree(options);
    if (names_password(conninfo)) {
      *error = "a password does not belong in the connection: give it in ~/.pgpass or PGPASSWORD";
      return false;
    }
  }
  // The connection string stands for the database name, expanded; libpq
  // leaves out a key whose value is empty.
  const char* keys[] = {"dbname", "password", nullptr};
  const char* values[] = {conninfo.c_str(), password.c_str(), nullptr};
  conn_ = PQconnectdbParams(keys, values, 1);
  if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
    *error = conn_ ? message() : std::string("out of memory");
    needs_password_ = conn_ && PQconnectionNeedsPassword(conn_);
    return false;
  }
  // The server's notices ("already exists, skipping") are not the user's business.
  PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
  if (PQsetClientEncoding(conn_, "UTF8") != 0) {
    *error = message();
    return false;
  }
  return true;
}

bool Connection::result_ok(PGresult* result, std::string* error) {
  ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
  bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_COPY_IN ||
            status == PGRES_COPY_OUT;
  state_.clear();
  if (!ok) {
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    state_ = state ? state : "";
    *error = result ? one_line(PQresultErrorMessage(result)) : message();
  }
  return ok;
}

bool Connection::run(const std::string& sql, std::string* error) {
  PGresult* result = PQexec(conn_, sql.c_str());
  bool ok = result_ok(result, error);
  PQclear(result);
  return ok;
}

bool Connection::query(const std::string& sql, const std::vector<std::string>& params,
                       std::vector<std::vector<std::string>>* rows, std::string* error) {
  std::vector<const char*> values;
  for (const std::string& p : params) values.push_back(p.c_str());
  return query_values(sql, values, rows, error);
}

bool Connection::query_values(const std::string& sql, const std::vector<const char*>& values,
                              std::vector<std::vector<std::string>>* rows, std::string* error) {
  PGresult* result = PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                                  nullptr, nullptr, 0);
  bool ok = result_ok(result, error);
  rows->clear();
  for (int r = 0; ok && r < PQntuples(result); ++r) {
    std::vector<std::string> row;
    for (int c = 0; c < PQnfields(result); ++c) row.emplace_back(PQgetvalue(result, r, c));
    rows->push_back(row);
  }
  PQclear(result);
  return ok;
}

bool Connection::table_exists(const std::string& schema, const std::string& table, bool* exists, std::string* error) {
  std::vector<std::vector<std::string>> rows;
  if (!query_values(kTableQuery, {table.c_str(), schema_or_current(schema)}, &rows, error)) return false;
  *exists = !rows.empty();
  return true;
}

bool Connection::columns(const std::string& schema, const std::string& table, std::vector<std::string>* names,
                         std::string* error) {
  std::vector<std::vector<std::string>> rows;
  if (!query_values(kColumnQuery, {table.c_str(), schema_or_current(schema)}, &rows, error)) return false;
  names->clear();
  for (const auto& row : rows) names->push_back(row[0]);
  return true;
}

bool Connection::start_copy(const std::string& sql, int wanted, std::string* error) {
  PGresult* result = PQexec(conn_, sql.c_str());
  bool ok = result_ok(result, error) && PQresultStatus(result) == wanted;
  PQclear(result);
  return ok;
}

bool Connection::drain(std::string* error) {
  bool ok = true;
  while (PGresult* result = PQgetResult(conn_)) {
    ok = result_ok(result, error) && ok;
    PQclear(result);
  }
  return ok;
}

bool Connection::copy_in(const std::string& sql, std::string* error) { return start_copy(sql, PGRES_COPY_IN, error); }

bool Connection::put_copy(const std::string& data, std::string* error) {
  if (PQputCopyData(conn_, data.data(), static_cast<int>(data.size())) == 1) return true;
  *error = message();
  return false;
}

bool Connection::end_copy(const char* failure, std::string* error) {
  if (PQputCopyEnd(conn_, failure) != 1) {
    *error = message();
    return false;
  }
  return drain(error);
}

bool Connection::copy_out(const std::string& sql, std::string* error) { return start_copy(sql, PGRES_COPY_OUT, error); }

bool Connection::next_row(std::string* row, bool* done, std::string* error) {
  char* buffer = nullptr;
  int n = PQgetCopyData(conn_, &buffer, 0);
  *done = false;
  if (n > 0) {
    row->assign(buffer, static_cast<size_t>(n));
    PQfreemem(buffer);
    return true;
  }
  *done = drain(error) && n == -1;
  if (n == -2) *error = message();
  return false;
}

}  // namespace zephol::pgexport
