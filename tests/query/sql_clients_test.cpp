// The fixture tables read through SQL by independent clients: isql and
// Python's pyodbc over the data source ZEPHOL, and the sqlite3 shell with
// the extension loaded. Every client gives the rows the other program
// reads from the files; seeks through an index give what a scan gives.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/codepage.h"
#include "engine/share_fixture.h"
#include "support/expected.h"
#include "support/odbc_env.h"
#include "support/test_support.h"
#include "support/tool_run.h"

namespace zephol::test {
namespace {

// Runs a shell command; its standard output (standard error goes along).
std::string RunCommand(const std::string& command) { return commandOutput(command + " 2>&1"); }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// What a client process needs besides the data source: the sanitizers'
// runtimes when the extension was built with them.
std::string ClientEnvironment() {
  std::string preload = ZEPHOL_CLIENT_PRELOAD;
  return preload.empty() ? "" : "LD_PRELOAD='" + preload + "' ASAN_OPTIONS=detect_leaks=0 ";
}

std::string Trimmed(const std::string& s) {
  size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return engine::dbUcp1252_utf8(s.data(), n);
}

// The rows of an expected table as the clients print them:
// recno|NAME|CITY|AGE|AMOUNT|DUE|PAID, deleted records left out unless asked.
std::vector<std::string> ExpectedRows(const std::string& table, bool deleted = false) {
  auto t = loadExpectedTable(expectedPath(table + ".DBF"));
  EXPECT_TRUE(t);
  std::vector<std::string> rows;
  if (!t) return rows;
  for (const ExpectedRecord& r : t->records) {
    if (r.flag == '*' && !deleted) continue;
    char amount[32];
    std::snprintf(amount, sizeof amount, "%.2f", std::strtod(r.values[3].c_str(), nullptr));
    std::string due = r.values[4] == "        " ? "" : r.values[4].substr(0, 4) + "-" + r.values[4].substr(4, 2) + "-" +
                                                       r.values[4].substr(6, 2);
    rows.push_back(std::to_string(r.recno) + "|" + Trimmed(r.values[0]) + "|" + Trimmed(r.values[1]) + "|" +
                   std::to_string(std::atoi(r.values[2].c_str())) + "|" + amount + "|" + due + "|" +
                   (r.values[5] == "T" ? "1" : "0") + "|" + r.memos[6].md5);
  }
  return rows;
}

class SqlClientsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"CUST.DBF", "CUST.DBT", "FOXCUST.DBF", "FOXCUST.FPT", "FOXCUST.CDX", "CUSTNAME.NTX",
                             "CUSTAMT.NTX", "CUSTDUE.NTX"})
      copyFixture(name, dir_);
  }
  // isql over the data source (or a connection string): one line per row,
  // fields separated by |.
  std::vector<std::string> Isql(const std::string& sql, const std::string& env = "",
                                const std::string& source = "ZEPHOL") {
    std::string script = dir_.path("query.sql");
    std::ofstream(script) << sql << "\n";
    const std::string target = source.find('=') == std::string::npos ? source : "-k \"" + source + "\"";
    return Lines(RunCommand("cd '" + dir_.dir() + "' && " + ClientEnvironment() + odbc_.ShellEnvironment() + " " + env +
                     " " ZEPHOL_ISQL " -b -d'|' " + target + " < '" + script + "'"));
  }
  // A Python program with `c`, a pyodbc connection to the data source.
  std::vector<std::string> Python(const std::string& program, const std::string& connect = "DSN=ZEPHOL") {
    std::string file = dir_.path("client.py");
    std::ofstream(file) << "import hashlib, pyodbc\nc = pyodbc.connect('" << connect << "')\n" << program << "\n";
    return Lines(RunCommand("cd '" + dir_.dir() + "' && " + ClientEnvironment() + odbc_.ShellEnvironment() +
                     " " ZEPHOL_PYTHON " '" + file + "'"));
  }
  // The sqlite3 shell with the extension loaded, in the table directory.
  std::vector<std::string> Shell(const std::vector<std::string>& statements) {
    std::string command = "cd '" + dir_.dir() + "' && " + ClientEnvironment() + ZEPHOL_SQLITE3 + " :memory: " +
                          "'.load " + DbfExtensionPath() + "'";
    for (const std::string& s : statements) command += " \"" + s + "\"";
    return Lines(RunCommand(command));
  }

  TempDir dir_;
  OdbcSetup odbc_;
};

TEST_F(SqlClientsTest, IsqlAndPyodbcGiveTheRowsOfBothConfigurations) {
  for (const std::string table : {"CUST", "FOXCUST"}) {
    const std::vector<std::string> expected = ExpectedRows(table);
    ASSERT_EQ(expected.size(), 55u) << table;
    // isql prints the text; the memo is compared by its length in characters.
    const auto isql = Isql("SELECT rowid, NAME, CITY, AGE, printf('%.2f', AMOUNT), DUE, PAID, 'm' FROM " + table);
    const auto python = Python(
        "for r in c.execute('SELECT rowid, NAME, CITY, AGE, AMOUNT, DUE, PAID, NOTES FROM " + table +
        "'):\n"
        "  due = r[5].isoformat() if r[5] else ''\n"
        "  md5 = hashlib.md5(r[7].encode('cp1252')).hexdigest()\n"
        "  print(f'{r[0]}|{r[1]}|{r[2]}|{r[3]}|{r[4]:.2f}|{due}|{int(r[6])}|{md5}')");
    ASSERT_EQ(python, expected) << table;
    ASSERT_EQ(isql.size(), expected.size()) << table << ": " << (isql.empty() ? "" : isql[0]);
    for (size_t i = 0; i < expected.size(); ++i)
      EXPECT_EQ(isql[i] + "|", expected[i].substr(0, expected[i].rfind('|') + 1) + "m|") << table << " row " << i;
  }
}

TEST_F(SqlClientsTest, TypesAsTheClientsSeeThem) {
  const auto types = Python(
      "r = c.execute('SELECT NAME, AGE, AMOUNT, DUE, PAID, NOTES FROM CUST WHERE rowid = 2').fetchone()\n"
      "print(' '.join(type(v).__name__ for v in r))");
  EXPECT_EQ(types, std::vector<std::string>{"str int float date bool str"});
  // The widths and decimals of the fields, as the clients describe columns.
  const auto sizes = Python(
      "r = c.execute('SELECT NAME, AGE, AMOUNT, DUE, PAID FROM CUST')\n"
      "print(' '.join(str(d[3]) for d in r.description))\n"
      "print(' '.join(col.type_name for col in c.cursor().columns(table='CUST')))");
  EXPECT_EQ(sizes, (std::vector<std::string>{"20 3 10 10 1",
                                             "VARCHAR(20) VARCHAR(15) INTEGER(3) NUMERIC(10,2) DATE BOOLEAN TEXT"}));
}

TEST_F(SqlClientsTest, DeletedRecordsWhenTheDataSourceAsksForThem) {
  EXPECT_EQ(Isql("SELECT count(*) FROM CUST"), std::vector<std::string>{"55"});
  EXPECT_EQ(Isql("SELECT count(*) FROM CUST", "ZEPHOL_DELETED=1"), std::vector<std::string>{"60"});
}

TEST_F(SqlClientsTest, DataDirectoryFromTheEnvironmentOrTheDataSource) {
  const std::string tables = "SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name";
  const std::vector<std::string> both{"CUST", "FOXCUST"};
  EXPECT_EQ(Isql(tables), both);  // the working directory
  TempDir other;
  copyFixture("BIG.DBF", other);
  EXPECT_EQ(Isql(tables, "ZEPHOL_DATA_DIR='" + other.dir() + "'"), std::vector<std::string>{"BIG"});
  std::ofstream(odbc_.dir() + "/odbc.ini", std::ios::app) << "DataDirectory=" << other.dir() << "\n";
  EXPECT_EQ(Isql(tables), std::vector<std::string>{"BIG"});
}

TEST_F(SqlClientsTest, EachDataSourceReadsItsOwnDirectory) {
  const std::string tables = "SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name";
  const std::vector<std::string> here{"CUST", "FOXCUST"};
  TempDir sales, third;
  copyFixture("BIG.DBF", sales);
  copyFixture("NUMS.DBF", third);
  // SALES names a database of its own, by which the extension finds its
  // section; ZEPHOL keeps the plain :memory: of older set-ups.
  std::ofstream(odbc_.dir() + "/odbc.ini", std::ios::app)
      << "\n[SALES]\nDriver=ZepholSQLite3\nDatabase=file:SALES?vfs=memdb\nLoadExt=" << DbfExtensionPath()
      << "\nDataDirectory=" << sales.dir() << "\n";
  const std::vector<std::string> big{"BIG"};
  EXPECT_EQ(Isql(tables, "", "SALES"), big);
  EXPECT_EQ(Isql(tables), here);
  EXPECT_EQ(Python("print(c.execute('SELECT count(*) FROM BIG').fetchone()[0])", "DSN=SALES"),
            std::vector<std::string>{"19794"});
  // The data source's own directory before the environment's.
  const std::string env = "ZEPHOL_DATA_DIR='" + third.dir() + "'";
  EXPECT_EQ(Isql(tables, env, "SALES"), big);
  EXPECT_EQ(Isql(tables, env), std::vector<std::string>{"NUMS"});
  // A connection string without a data source carries the directory in
  // its database's URI; one given with a data source overrides its own.
  const std::string dsnless = "DRIVER=ZepholSQLite3;Database=file:q?vfs=memdb&DataDirectory=" + third.dir() +
                              ";LoadExt=" + DbfExtensionPath();
  EXPECT_EQ(Isql(tables, "", dsnless), std::vector<std::string>{"NUMS"});
  EXPECT_EQ(Python("print(c.execute('SELECT count(*) FROM NUMS').fetchone()[0] > 0)", dsnless),
            std::vector<std::string>{"True"});
  EXPECT_EQ(Isql(tables, "", "DSN=SALES;Database=file:SALES?vfs=memdb&DataDirectory=" + third.dir()),
            std::vector<std::string>{"NUMS"});
  // Two data sources on the unnamed :memory: cannot be told apart: when
  // their directories differ the load fails instead of guessing.
  std::ofstream(odbc_.dir() + "/odbc.ini", std::ios::app)
      << "\n[OTHER]\nDriver=ZepholSQLite3\nDatabase=:memory:\nLoadExt=" << DbfExtensionPath()
      << "\nDataDirectory=" << third.dir() << "\n";
  std::string all;
  for (const std::string& line : Python("print(len(c.execute('SELECT name FROM sqlite_schema').fetchall()), 'tables')"))
    all += line + "\n";
  EXPECT_NE(all.find("the data sources ZEPHOL and OTHER open the same database (:memory:) with different "
                     "DataDirectory="),
            std::string::npos)
      << all;
  EXPECT_NE(all.find("0 tables"), std::string::npos) << all;
  EXPECT_EQ(Isql(tables, "", "SALES"), big);
  // A directory that is not there fails the load with its name.
  EXPECT_EQ(Isql(tables, "", "DSN=SALES;Database=file:SALES?vfs=memdb&DataDirectory=/nonexistent/sales").at(0)
                .find("the data directory /nonexistent/sales does not exist") != std::string::npos,
            true);
}

TEST_F(SqlClientsTest, TheDataSourceLoadsNoOtherCodeAndNeedsItsDirectory) {
  // Once the extension is in, SQL cannot load native code.
  const auto loaded = Python(
      "try:\n  c.execute(\"SELECT load_extension('libm.so.6')\").fetchall(); print('loaded')\n"
      "except pyodbc.Error as e: print('refused', 'not authorized' in str(e))");
  EXPECT_EQ(loaded, std::vector<std::string>{"refused True"});
  const auto shell = Shell({"SELECT load_extension('libm.so.6')"});
  ASSERT_FALSE(shell.empty());
  EXPECT_NE(shell.back().find("not authorized"), std::string::npos) << shell.back();
  // A data directory that is not there fails the extension's load with its
  // name (the driver reports it and connects without the tables).
  setenv("ZEPHOL_DATA_DIR", "/nonexistent/tables", 1);
  const auto refused = Python("print(len(c.execute(\"SELECT name FROM sqlite_schema\").fetchall()), 'tables')");
  unsetenv("ZEPHOL_DATA_DIR");
  std::string all;
  for (const std::string& line : refused) all += line + "\n";
  EXPECT_NE(all.find("the data directory /nonexistent/tables does not exist"), std::string::npos) << all;
  EXPECT_NE(all.find("0 tables"), std::string::npos) << all;
}

TEST_F(SqlClientsTest, ClientsWriteRowsThatTheIndexesKeep) {
  // pyodbc in autocommit mode (its default transaction is refused).
  const auto py = Python(
      "c.autocommit = True\n"
      "c.execute(\"UPDATE FOXCUST SET AGE = ?, AMOUNT = ? WHERE NAME = ?\", 77, 99.5, 'Davies').rowcount\n"
      "print(c.execute(\"SELECT AGE, AMOUNT FROM FOXCUST WHERE NAME = 'Davies'\").fetchone())\n"
      "c.autocommit = False\n"
      "try:\n  c.execute(\"DELETE FROM FOXCUST WHERE rowid = 1\"); print('written')\n"
      "except pyodbc.Error as e: print('refused', 'transaction' in str(e))");
  EXPECT_EQ(py, (std::vector<std::string>{"(77, 99.5)", "refused True"}));
  const auto inserted = Isql("INSERT INTO FOXCUST (NAME, AGE, DUE) VALUES ('Zed', 33, '2027-01-03')\n"
                             "SELECT rowid, NAME, AGE, DUE FROM FOXCUST WHERE NAME = 'Zed'");
  EXPECT_EQ(inserted.back(), "61|Zed|33|2027-01-03");
  ToolRun check = runTool("check FOXCUST.DBF FOXCUST.CDX", dir_);
  EXPECT_EQ(check.status, 0) << check.out << check.err;
}

// An UPDATE that meets another program's record lock after writing rows
// fails as locked, not busy: the ODBC driver runs a busy statement again
// until its own timeout, adding to every row written before the lock once
// more each time.
TEST_F(SqlClientsTest, AnUpdateThatMeetsALockPartWayIsNotRunAgain) {
  constexpr long kRecord30Lock = 1000000000L + 30;  // NTX tables: record n at 1,000,000,000 + n
  const auto ages = [&] { return Isql("SELECT AGE FROM CUST WHERE rowid IN (1, 30) ORDER BY rowid"); };
  const std::vector<std::string> before = ages();
  ASSERT_EQ(before.size(), 2u);
  std::vector<std::string> update;
  {
    LockHolder holder(dir_.path("CUST.DBF"), LockHolder::range_exclusive, kRecord30Lock, 1);
    ASSERT_TRUE(holder.held());
    std::thread release([&] {
      std::this_thread::sleep_for(std::chrono::seconds(4));
      holder.release();
    });
    update = Isql("UPDATE CUST SET AGE = AGE + 1", "ZEPHOL_LOCK_WAIT=1");
    release.join();
  }
  EXPECT_TRUE(hasLine(update, "[ISQL]ERROR: Could not SQLExecute")) << ::testing::PrintToString(update);
  EXPECT_EQ(ages(), (std::vector<std::string>{std::to_string(std::stoi(before[0]) + 1), before[1]}));
}

TEST_F(SqlClientsTest, IndexSeeksGiveWhatAScanGives) {
  // FOXCUST: its production CDX serves NAME, AMOUNT and DUE; CUST: the NTX
  // files named to zephol_index().
  const std::vector<std::string> use{"SELECT zephol_index('CUST', 'CUSTNAME.NTX') + zephol_index('CUST', "
                                     "'CUSTAMT.NTX') + zephol_index('CUST', 'CUSTDUE.NTX')"};
  for (const std::string table : {"CUST", "FOXCUST"}) {
    for (const std::string column : {"NAME", "AMOUNT", "DUE"}) {
      std::vector<std::string> statements = use;
      statements.push_back("EXPLAIN QUERY PLAN SELECT * FROM " + table + " WHERE " + column + " = 1");
      const auto plan = Shell(statements);
      ASSERT_GE(plan.size(), 3u) << table << "." << column;
      EXPECT_EQ(plan[2].find("INDEX 0:"), std::string::npos) << table << "." << column << ": " << plan[2];
      // Every value of the column (and one that is in no record), sought and scanned.
      statements = use;
      const std::string values = "(SELECT DISTINCT " + column + " AS v FROM " + table + " UNION SELECT 'none')";
      statements.push_back("SELECT v, (SELECT group_concat(rowid) FROM " + table + " WHERE " + column +
                           " = v), (SELECT group_concat(rowid) FROM " + table + " WHERE +" + column + " = v) FROM " +
                           values);
      const auto rows = Shell(statements);
      ASSERT_GT(rows.size(), 20u) << table << "." << column;
      for (size_t i = 1; i < rows.size(); ++i) {
        const std::string& row = rows[i];
        const size_t bar = row.find('|');
        ASSERT_NE(bar, std::string::npos) << row;
        const std::string rest = row.substr(bar + 1);
        const size_t mid = rest.find('|');
        EXPECT_EQ(std::set<std::string>{rest.substr(0, mid)}, std::set<std::string>{rest.substr(mid + 1)})
            << table << "." << column << ": " << row;
      }
    }
  }
}

}  // namespace
}  // namespace zephol::test
