// The tests' PostgreSQL server.
#include "support/pg_server.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "support/test_support.h"
#include "support/tool_run.h"

namespace zephol::test {

namespace {

// The newest installed server's binaries, or empty.
std::string find_bin() {
  for (const char* version : {"17", "16", "15", "14", "13"}) {
    std::string bin = std::string("/usr/lib/postgresql/") + version + "/bin";
    if (::access((bin + "/initdb").c_str(), X_OK) == 0 && ::access((bin + "/postgres").c_str(), X_OK) == 0 &&
        ::access((bin + "/psql").c_str(), X_OK) == 0)
      return bin;
  }
  return "";
}

std::unique_ptr<PgServer>& the_server() {
  static std::unique_ptr<PgServer> server;
  return server;
}

// Output and status of a shell command.
std::string command_output(const std::string& command, bool* ok) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return *ok = false, out;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  int rc = ::pclose(p);
  *ok = rc == 0;
  return out;
}

}  // namespace

PgServer* PgServer::get(std::string* why) {
  std::unique_ptr<PgServer>& server = the_server();
  if (server) return server->started_ ? server.get() : nullptr;
  server.reset(new PgServer);
  server->bin_ = find_bin();
  if (server->bin_.empty()) {
    *why = "PostgreSQL's server binaries (Debian's postgresql package) are not installed";
    return nullptr;
  }
  std::string log;
  if (!server->start(&log)) {
    ADD_FAILURE() << "the test server did not start:\n" << log;
    return nullptr;
  }
  return server.get();
}

std::string PgServer::asServerUser(const std::string& command) const {
  // From inside the server's directory: the caller's may be closed to its user.
  std::string in_dir = "cd " + shellQuoted(dir_) + " && " + command;
  if (user_.empty()) return in_dir;
  return "setpriv --reuid=" + user_ + " --regid=" + group_ + " --clear-groups sh -c " + shellQuoted(in_dir);
}

bool PgServer::start(std::string* log) {
  char pattern[] = "/tmp/zephol-pg-XXXXXX";
  if (!::mkdtemp(pattern)) return *log = "no temporary directory", false;
  dir_ = pattern;
  ::chmod(dir_.c_str(), 0755);
  if (::geteuid() == 0) {
    // The server refuses to run as root: it runs as nobody, owning the directory.
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody) return *log = "no user nobody to run the server as", false;
    if (::chown(dir_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) return *log = "cannot hand the directory over", false;
    user_ = std::to_string(nobody->pw_uid);
    group_ = std::to_string(nobody->pw_gid);
  }
  bool ok = false;
  std::string q = shellQuoted(dir_);
  *log = command_output(asServerUser(bin_ + "/initdb -D " + q + "/data -A trust -U postgres -E UTF8 --locale=C --no-sync") +
                            " 2>&1",
                        &ok);
  if (!ok) return false;
  std::string options = "-c listen_addresses='' -k " + dir_ + " -c fsync=off -c synchronous_commit=off -c full_page_writes=off";
  *log += command_output(asServerUser(bin_ + "/pg_ctl -D " + q + "/data -l " + q + "/log -w -t 60 -o " + shellQuoted(options) + " start") +
                             " 2>&1",
                         &ok);
  if (!ok) {
    bool ignored;
    *log += command_output("cat " + q + "/log", &ignored);
    return false;
  }
  started_ = true;
  return true;
}

PgServer::~PgServer() {
  if (dir_.empty()) return;
  bool ok;
  std::string q = shellQuoted(dir_);
  if (started_) command_output(asServerUser(bin_ + "/pg_ctl -D " + q + "/data -m immediate -w stop") + " >/dev/null 2>&1", &ok);
  command_output("rm -rf " + q, &ok);
}

std::string PgServer::newDatabase() {
  std::string name = "t" + std::to_string(++databases_);
  bool ok = false;
  psql("host=" + dir_ + " user=postgres dbname=postgres", "CREATE DATABASE " + name, &ok);
  EXPECT_TRUE(ok) << "CREATE DATABASE " << name;
  return "host=" + dir_ + " user=postgres dbname=" + name;
}

std::string PgServer::newPasswordRole(const std::string& password) {
  std::string name = "pw" + std::to_string(++roles_);
  bool ok = false;
  psql("host=" + dir_ + " user=postgres dbname=postgres",
       "CREATE ROLE " + name + " LOGIN SUPERUSER PASSWORD '" + password + "'", &ok);
  EXPECT_TRUE(ok) << "CREATE ROLE " << name;
  // The first line that matches decides: this role's goes before the rest.
  const std::string hba = dir_ + "/data/pg_hba.conf";
  std::string lines = "local all " + name + " scram-sha-256\n" + readFile(hba);
  writeFile(hba, lines);
  psql("host=" + dir_ + " user=postgres dbname=postgres", "SELECT pg_reload_conf()", &ok);
  EXPECT_TRUE(ok) << "pg_reload_conf";
  return name;
}

std::string PgServer::psql(const std::string& conninfo, const std::string& sql, bool* ok) const {
  bool done = false;
  std::string out = command_output(bin_ + "/psql -X -q -A -t -v ON_ERROR_STOP=1 -P null=\\\\N -F \"$(printf '\\037')\" -R \"$(printf '\\036')\" -d " + shellQuoted(conninfo) +
                                       " -c " + shellQuoted(sql) + " 2>&1",
                                   &done);
  if (ok) *ok = done;
  return out;
}

}  // namespace zephol::test
