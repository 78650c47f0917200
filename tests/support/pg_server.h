// A PostgreSQL server of the tests' own: a cluster made with initdb in a
// temporary directory, run by an unprivileged user (nobody when the tests
// run as root) on a Unix socket in that directory only (no TCP), stopped
// and removed at the end of the process. One server serves every test of
// a test program; each test takes a fresh database of its own.
#pragma once

#include <string>

namespace zephol::test {

class PgServer {
 public:
  // The process's server, started on first use; null when PostgreSQL's
  // binaries are not installed (*why says so) or the server did not start
  // (the test fails with its log).
  static PgServer* get(std::string* why);

  // A new empty database; its connection string (key=value, for --to).
  std::string newDatabase();
  // A new login role that must give `password` (checked by the server for
  // this role alone: every other one is still trusted); its name.
  std::string newPasswordRole(const std::string& password);
  // Runs `sql` through psql in database `conninfo`: unaligned rows, fields
  // separated by a unit separator (0x1F); sets *ok to psql's success.
  std::string psql(const std::string& conninfo, const std::string& sql, bool* ok = nullptr) const;
  // The server's socket directory.
  const std::string& socketDir() const { return dir_; }

  ~PgServer();

 private:
  PgServer() = default;
  bool start(std::string* log);
  std::string asServerUser(const std::string& command) const;

  std::string bin_;    // the directory of initdb, pg_ctl, postgres and psql
  std::string dir_;    // the temporary directory: data/, the socket, the log
  std::string user_;   // the user (number) the server runs as; empty: this process's
  std::string group_;  // and its group
  int databases_ = 0;
  int roles_ = 0;
  bool started_ = false;
};

}  // namespace zephol::test
