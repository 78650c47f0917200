// One libpq connection, with the few calls the export makes. Every failure
// becomes one line of text: the server's or libpq's message.
#pragma once

#include <libpq-fe.h>

#include <string>
#include <vector>

namespace zephol::pgexport {

class Connection {
 public:
  Connection() = default;
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Connects with `conninfo` (URI or key=value; empty: the PG* environment),
  // in UTF-8. A password written into `conninfo` is refused: it belongs in
  // ~/.pgpass or PGPASSWORD, where libpq finds it, or in `password`, one
  // the user typed for this connection (empty: none).
  bool open(const std::string& conninfo, const std::string& password, std::string* error);
  // After a failed open: the server wanted a password and none was given.
  bool needs_password() const { return needs_password_; }
  // Runs one statement without parameters and without rows wanted.
  bool run(const std::string& sql, std::string* error);
  // The SQLSTATE of the last failed statement ("" when none).
  const std::string& last_state() const { return state_; }
  // Whether `table` exists in `schema` (empty: the current schema).
  bool table_exists(const std::string& schema, const std::string& table, bool* exists, std::string* error);
  // The column names of `table`, in order.
  bool columns(const std::string& schema, const std::string& table, std::vector<std::string>* names, std::string* error);
  // A query with text parameters; the rows' values as text ("" for NULL).
  bool query(const std::string& sql, const std::vector<std::string>& params, std::vector<std::vector<std::string>>* rows,
             std::string* error);

  // COPY ... FROM STDIN: start, send data, end (`failure` non-null aborts it).
  bool copy_in(const std::string& sql, std::string* error);
  bool put_copy(const std::string& data, std::string* error);
  bool end_copy(const char* failure, std::string* error);
  // COPY ... TO STDOUT: start, then next_row until it returns false (*done
  // set when the data ended without error).
  bool copy_out(const std::string& sql, std::string* error);
  bool next_row(std::string* row, bool* done, std::string* error);

 private:
  // Runs a COPY statement; true when the server took it to status `wanted`.
  bool start_copy(const std::string& sql, int wanted, std::string* error);
  // Takes the results left after a COPY; false when one is an error.
  bool drain(std::string* error);
  bool query_values(const std::string& sql, const std::vector<const char*>& values,
                    std::vector<std::vector<std::string>>* rows, std::string* error);
  bool result_ok(PGresult* result, std::string* error);
  std::string message() const;

  PGconn* conn_ = nullptr;
  std::string state_;
  bool needs_password_ = false;
};

}  // namespace zephol::pgexport
