// The query window over an exported table on PostgreSQL: CUST loaded by the
// export into a server the test starts itself, the data source ZEPHOL a
// psqlODBC one on the server's Unix socket, and the rows of conditions of
// every type and of a sort compared with what the other program reads from
// the fixture. (A process of its own: the driver manager keeps the first
// odbc.ini it read.)
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

#include "query_window.h"
#include "support/odbc_env.h"
#include "support/pg_server.h"
#include "tools/pg-export/pg_export.h"

namespace zephol::apptest {
namespace {

// psqlODBC's Unicode driver, installed beside SQLite's (Debian's odbc-postgresql).
std::string PostgresDriverPath() {
  const std::string sqlite = test::SqliteOdbcDriverPath();
  return sqlite.substr(0, sqlite.find_last_of('/') + 1) + "psqlodbcw.so";
}

class QueryPgTest : public QueryWindowTest {
 protected:
  void SetUp() override {
    std::string why;
    server_ = test::PgServer::get(&why);
    if (!server_ && !why.empty()) GTEST_SKIP() << why;
    ASSERT_NE(server_, nullptr);
    if (::access(PostgresDriverPath().c_str(), R_OK) != 0)
      GTEST_SKIP() << PostgresDriverPath() << ": Debian's odbc-postgresql is not installed";
    const std::string database = server_->newDatabase();
    // The data source as the README sets it up, in a private ODBC set-up:
    // the table exported into a schema of its own, which the connection
    // searches.
    ASSERT_TRUE(odbc_.isValid());
    const QString ini = odbc_.filePath(QStringLiteral("odbc.ini"));
    QFile file(ini);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(("[ZEPHOL]\nDriver=" + PostgresDriverPath() + "\nServername=" + server_->socketDir() +
                "\nDatabase=" + database.substr(database.rfind('=') + 1) + "\nUsername=postgres\nConnSettings=SET search_path TO shop\n")
                   .c_str());
    file.close();
    QFile(odbc_.filePath(QStringLiteral("odbcinst.ini"))).open(QIODevice::WriteOnly);
    qputenv("ODBCSYSINI", QFile::encodeName(odbc_.path()));
    qputenv("ODBCINI", QFile::encodeName(ini));

    Open("CUST.DBF", {"CUST.DBT"});
    pgexport::ExportRequest request;
    request.tables = {QFile::encodeName(list_.path).toStdString()};
    request.connection = database;
    request.schema = "shop";
    std::string error;
    ASSERT_EQ(pgexport::export_tables(request, {}, &error), pgexport::kExportOk) << error;
  }

  test::PgServer* server_ = nullptr;
  QTemporaryDir odbc_;
};

// A blank number is NULL on the server: it passes no comparison.
double Number(const test::ExpectedRecord& r, size_t i) {
  const std::string& v = r.values[i];
  return v.find_first_not_of(' ') == std::string::npos ? std::nan("") : std::strtod(v.c_str(), nullptr);
}

TEST_F(QueryPgTest, ConditionsGiveTheFixtureRows) {
  const test::ExpectedTable t = Expected("CUST.DBF");
  // NAME 0, CITY 1, AGE 2, AMOUNT 3, DUE 4, PAID 5.
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::function<bool(const test::ExpectedRecord&)> keep;
  };
  const std::vector<Case> cases = {
      {"character =", {{"NAME", " = ", "Abbott", ""}}, [&](auto& r) { return Field(t, r, 0) == "Abbott"; }},
      // A blank text is an empty one on the server, not NULL.
      {"character <>", {{"CITY", " <> ", "Rome", ""}}, [&](auto& r) { return Field(t, r, 1) != "Rome"; }},
      {"numeric <", {{"AGE", " < ", "30", ""}}, [&](auto& r) { return Number(r, 2) < 30; }},
      {"numeric <= negative decimals", {{"AMOUNT", " <= ", "-12.5", ""}},
       [&](auto& r) { return Number(r, 3) <= -12.5; }},
      {"date >=", {{"DUE", " >= ", "12/31/99", ""}},
       [&](auto& r) { return !Field(t, r, 4).empty() && Field(t, r, 4) >= "19991231"; }},
      {"logical", {{"PAID", " = ", "TRUE", ""}}, [&](auto& r) { return Field(t, r, 5) == "T"; }},
      {"AND, OR", {{"AGE", " > ", "50", "AND"}, {"PAID", " = ", "FALSE", "OR"}, {"CITY", " = ", "Berlin", ""}},
       [&](auto& r) { return (Number(r, 2) > 50 && Field(t, r, 5) == "F") || Field(t, r, 1) == "Berlin"; }},
  };
  for (const Case& c : cases) {
    const auto rows = Run(c.steps);
    const auto expected = ExpectedRows(t, c.keep);
    ASSERT_FALSE(expected.empty()) << c.what;
    EXPECT_EQ(Sorted(rows), Sorted(expected)) << c.what;
  }
  for (const ShownBox& box : prompts_.boxes()) ADD_FAILURE() << box.text.toStdString();
}

TEST_F(QueryPgTest, SortFieldsOrderTheRows) {
  const test::ExpectedTable t = Expected("CUST.DBF");
  // AGE, then NAME within an age; the server puts NULL ages last.
  const auto rows = Run({}, {"AGE", "NAME"});
  ASSERT_EQ(Sorted(rows), Sorted(ExpectedRows(t, [](auto&) { return true; })));
  auto key = [](const std::string& row) {
    std::vector<std::string> cells;
    size_t start = 0;
    for (size_t bar; (bar = row.find('|', start)) != std::string::npos; start = bar + 1)
      cells.push_back(row.substr(start, bar - start));
    const double age = cells[2].empty() ? std::numeric_limits<double>::infinity() : std::strtod(cells[2].c_str(), nullptr);
    return std::make_pair(age, cells[0]);
  };
  for (size_t i = 1; i < rows.size(); ++i) EXPECT_LE(key(rows[i - 1]), key(rows[i])) << i;
  for (const ShownBox& box : prompts_.boxes()) ADD_FAILURE() << box.text.toStdString();
}

}  // namespace
}  // namespace zephol::apptest
