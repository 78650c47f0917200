// The DBF module inside SQLite, in this process: answers through indexes
// equal to a scan's, the one record of a rowid, the files a query may reach,
// connections on many threads, severe engine errors as SQL errors, and the
// wait for another program's lock.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/context.h"
#include "engine/core/file.h"
#include "engine/share_fixture.h"
#include "support/expected.h"
#include "support/test_support.h"
#include "support/tool_run.h"
#include "tools/dbf-sqlite/dbf_vtab.h"
#include "tools/dbf-sqlite/engine_guard.h"

namespace zephol::test {
namespace {

// One connection with the module over a directory of fixture copies.
class Connection {
 public:
  explicit Connection(const std::string& directory, std::vector<std::string> allow = {}, bool deleted = false) {
    EXPECT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    dbfsql::ModuleOptions options;
    options.deleted = deleted;
    options.directory = directory;
    options.allow_paths = std::move(allow);
    EXPECT_EQ(dbfsql::RegisterModule(db_, options), SQLITE_OK);
    std::string skipped;
    dbfsql::CreateTables(db_, directory, &skipped);
  }
  ~Connection() { sqlite3_close(db_); }
  sqlite3* handle() const { return db_; }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The rows of `sql` with `params` bound (text), one line each, columns
  // separated by '|'; "error <code>: <message>" when it fails.
  std::vector<std::string> Rows(const std::string& sql, const std::vector<std::string>& params = {}) {
    std::vector<std::string> rows;
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr);
    for (size_t i = 0; rc == SQLITE_OK && i < params.size(); ++i)
      sqlite3_bind_text(stmt, static_cast<int>(i) + 1, params[i].c_str(), -1, SQLITE_TRANSIENT);
    while (rc == SQLITE_OK && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      std::string row;
      for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
        const unsigned char* text = sqlite3_column_text(stmt, c);
        row += (c ? "|" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "NULL");
      }
      rows.push_back(row);
      rc = SQLITE_OK;
    }
    if (rc != SQLITE_DONE) rows = {"error " + std::to_string(sqlite3_errcode(db_)) + ": " + sqlite3_errmsg(db_)};
    sqlite3_finalize(stmt);
    return rows;
  }
  std::string One(const std::string& sql) {
    auto rows = Rows(sql);
    return rows.empty() ? "" : rows[0];
  }
  // Whether the query plan of `sql` hands its constraint to the module.
  bool UsesIndex(const std::string& sql) {
    std::string plan;
    for (const std::string& row : Rows("EXPLAIN QUERY PLAN " + sql)) plan += row;
    return plan.find("VIRTUAL TABLE INDEX 0:") == std::string::npos;
  }

 private:
  sqlite3* db_ = nullptr;
};

class DbfModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"CUST.DBF", "CUST.DBT", "CUSTNAME.NTX", "CUSTAMT.NTX", "CUSTUCIT.NTX", "CUSTCITY.NTX",
                             "NUMS.DBF", "NUMSAMT.NTX", "NUMSQTY.NTX", "FOXNUMS.DBF", "FOXNUMS.CDX", "FOXCUST.DBF",
                             "FOXCUST.FPT", "FOXCUST.CDX", "BIG.DBF", "BIGVAL.NTX", "FOXBIG.DBF", "FOXBIG.CDX"})
      copyFixture(name, dir_);
  }
  TempDir dir_;
};

// Every value of `column` (and blanks, 0 and a missing value) sought through
// the module's index gives the rows the same condition gives on a scan
// (`+column` keeps SQLite from handing it to the module).
void ExpectSeeksAsScans(Connection& c, const std::string& table, const std::string& column,
                        const std::string& collation = "") {
  std::vector<std::string> values = c.Rows("SELECT DISTINCT " + column + " FROM " + table + " WHERE " + column +
                                           " IS NOT NULL");
  for (const char* extra : {"0", "", "no such value"}) values.emplace_back(extra);
  // At most 12 of them, spread over the column's values.
  constexpr size_t kMost = 12;
  if (values.size() > kMost) {
    std::vector<std::string> some;
    for (size_t i = 0; i < kMost; ++i) some.push_back(values[i * values.size() / kMost]);
    values = some;
  }
  const bool text = column == "NAME" || column == "CITY" || column == "DT" || column == "DUE";
  const std::string as = text ? "?1" : "CAST(?1 AS REAL)";
  for (const std::string& v : values) {
    for (const std::string op : {" = ", " < ", " <= ", " > ", " >= "}) {
      std::string where = op + as + collation;
      auto sought = c.Rows("SELECT rowid FROM " + table + " WHERE " + column + where + " ORDER BY rowid", {v});
      auto scanned = c.Rows("SELECT rowid FROM " + table + " WHERE +" + column + where + " ORDER BY rowid", {v});
      EXPECT_EQ(sought, scanned) << table << "." << column << op << "'" << v << "'" << collation;
    }
    std::string between = " BETWEEN " + as + " AND " + (text ? std::string("'9999-12-31'") : as + " + 100");
    auto sought = c.Rows("SELECT rowid FROM " + table + " WHERE " + column + between + " ORDER BY rowid", {v});
    auto scanned = c.Rows("SELECT rowid FROM " + table + " WHERE +" + column + between + " ORDER BY rowid", {v});
    EXPECT_EQ(sought, scanned) << table << "." << column << between << " '" << v << "'";
  }
}

TEST_F(DbfModuleTest, SeeksThroughIndexesGiveWhatAScanGives) {
  Connection c(dir_.dir());
  // A unique index holds one record of each key: it must not serve `=`.
  EXPECT_EQ(c.One("SELECT zephol_index('CUST', 'CUSTUCIT.NTX')").rfind("error", 0), 0u);
  EXPECT_EQ(c.One("SELECT zephol_index('CUST', 'CUSTNAME.NTX') + zephol_index('CUST', 'CUSTAMT.NTX')"), "2");
  EXPECT_EQ(c.One("SELECT zephol_index('NUMS', 'NUMSAMT.NTX') + zephol_index('NUMS', 'NUMSQTY.NTX')"), "2");
  EXPECT_TRUE(c.UsesIndex("SELECT * FROM CUST WHERE NAME = 'x'"));
  EXPECT_FALSE(c.UsesIndex("SELECT * FROM CUST WHERE CITY = 'x'"));
  EXPECT_TRUE(c.UsesIndex("SELECT * FROM FOXNUMS WHERE AMT = 1"));

  // Blank numbers have the key of 0 among the zeros: NUMS and FOXNUMS hold
  // blank AMT and QTY in every fifth record.
  ExpectSeeksAsScans(c, "NUMS", "AMT");
  ExpectSeeksAsScans(c, "NUMS", "QTY");
  ExpectSeeksAsScans(c, "FOXNUMS", "AMT");
  ExpectSeeksAsScans(c, "FOXNUMS", "QTY");
  ExpectSeeksAsScans(c, "CUST", "NAME");
  ExpectSeeksAsScans(c, "CUST", "AMOUNT");
  ExpectSeeksAsScans(c, "FOXCUST", "NAME");
  ExpectSeeksAsScans(c, "FOXCUST", "DUE");
  // Trees of three levels.
  EXPECT_EQ(c.One("SELECT zephol_index('BIG', 'BIGVAL.NTX')"), "1");
  ExpectSeeksAsScans(c, "BIG", "VAL");
  ExpectSeeksAsScans(c, "FOXBIG", "VAL");
  ExpectSeeksAsScans(c, "FOXBIG", "DT");
  ExpectSeeksAsScans(c, "FOXCUST", "AMOUNT");
  // Ranges through ascending indexes of numbers and dates; text is scanned.
  EXPECT_TRUE(c.UsesIndex("SELECT * FROM CUST WHERE AMOUNT BETWEEN 1 AND 5"));
  EXPECT_TRUE(c.UsesIndex("SELECT * FROM FOXCUST WHERE DUE >= '2000-01-01' AND DUE < '2001-01-01'"));
  EXPECT_FALSE(c.UsesIndex("SELECT * FROM FOXCUST WHERE DUE >= '2000-01-01'"));  // as wide as a scan
  EXPECT_FALSE(c.UsesIndex("SELECT * FROM CUST WHERE NAME > 'M'"));
  // Another collation than the column's compares otherwise than the index.
  ExpectSeeksAsScans(c, "CUST", "NAME", " COLLATE NOCASE");
  EXPECT_FALSE(c.UsesIndex("SELECT * FROM CUST WHERE NAME = 'x' COLLATE NOCASE"));
}

// A table of random numbers and dates, negatives, duplicates and blanks
// among them, as another program writes it: INT N(6), DEC N(9,2), DAY D.
std::string RandomTable(unsigned seed, int records) {
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const int length = 1 + 6 + 9 + 8;
  std::string dbf(32, '\0');
  dbf[0] = 0x03;
  dbf[1] = 126, dbf[2] = 1, dbf[3] = 3;
  for (int i = 0; i < 4; ++i) dbf[4 + i] = static_cast<char>((records >> (8 * i)) & 255);
  dbf[8] = static_cast<char>(32 + 3 * 32 + 1), dbf[10] = static_cast<char>(length);
  for (auto [name, type, width, decimals] : {std::tuple{"INT", 'N', 6, 0}, {"DEC", 'N', 9, 2}, {"DAY", 'D', 8, 0}}) {
    std::string f(32, '\0');
    std::memcpy(f.data(), name, std::strlen(name));
    f[11] = type, f[16] = static_cast<char>(width), f[17] = static_cast<char>(decimals);
    dbf += f;
  }
  dbf += '\r';
  auto right = [](std::string s, size_t w) { return std::string(w - s.size(), ' ') + s; };
  for (int r = 0; r < records; ++r) {
    dbf += pick(20) == 0 ? '*' : ' ';
    dbf += pick(6) == 0 ? std::string(6, ' ') : right(std::to_string(pick(400) - 200), 6);
    char dec[16];
    std::snprintf(dec, sizeof dec, "%.2f", (pick(20000) - 10000) / 100.0);
    dbf += pick(6) == 0 ? std::string(9, ' ') : right(dec, 9);
    char day[16];
    std::snprintf(day, sizeof day, "%04d%02d%02d", 1990 + pick(40), 1 + pick(12), 1 + pick(28));
    dbf += pick(6) == 0 ? std::string(8, ' ') : std::string(day);
  }
  return dbf + '\x1a';
}

// Rows that come through an index of the ORDER BY's column, after a range
// through it (one with a text bound too) or a seek on it, come in the order
// the scan's ORDER BY gives without a sort; a whole table is sorted by
// SQLite (the index would need a scan first for the NULLs, which its keys
// hold among the values).
TEST_F(DbfModuleTest, AnIndexOrdersRowsAsTheScansOrderBy) {
  for (unsigned seed : {1u, 2u, 3u}) {
    writeFile(dir_.path("RND.DBF"), RandomTable(seed, 3000));
    for (const char* field : {"INT", "DEC", "DAY"}) {
      ToolRun made = runTool("index RND.DBF RND" + std::string(field) + ".NTX " + field, dir_);
      ASSERT_EQ(made.status, 0) << made.err;
    }
    Connection c(dir_.dir());
    ASSERT_EQ(c.One("SELECT zephol_index('RND', 'RNDINT.NTX') + zephol_index('RND', 'RNDDEC.NTX') + "
                    "zephol_index('RND', 'RNDDAY.NTX')"),
              "3");
    // The fixtures with their production CDX, blanks in every fifth record.
    const std::vector<std::pair<std::string, std::string>> columns = {
        {"RND", "INT"}, {"RND", "DEC"}, {"RND", "DAY"}, {"FOXNUMS", "AMT"}, {"FOXNUMS", "QTY"},
        {"FOXCUST", "DUE"}, {"FOXBIG", "VAL"}, {"FOXBIG", "DT"}};
    for (const auto& [table, column] : columns) {
      const bool date = column == "DAY" || column == "DUE" || column == "DT";
      const std::string low = date ? "'1995-01-01'" : "-50", high = date ? "'2010-12-31'" : "70";
      const std::string some = c.One("SELECT " + column + " FROM " + table + " WHERE " + column +
                                     " IS NOT NULL LIMIT 1 OFFSET 7");
      for (const std::string& where : {std::string(), " WHERE " + column + " BETWEEN " + low + " AND " + high,
                                       " WHERE " + column + " BETWEEN '-50' AND " + high,
                                       " WHERE " + column + " = " + (date ? "'" + some + "'" : some)}) {
        const std::string sql = "SELECT " + column + ", rowid FROM " + table + where + " ORDER BY ";
        const std::string what = table + "." + column + where;
        std::string plan;
        for (const std::string& row : c.Rows("EXPLAIN QUERY PLAN " + sql + column)) plan += row + "\n";
        EXPECT_EQ(plan.find("TEMP B-TREE") == std::string::npos, !where.empty()) << what << "\n" << plan;
        std::vector<std::string> ordered = c.Rows(sql + column), sorted = c.Rows(sql + "+" + column);
        ASSERT_EQ(ordered.size(), sorted.size()) << what;
        ASSERT_FALSE(ordered.empty()) << what;
        // The values in the same order; equal values in any order of their records.
        for (size_t i = 0; i < ordered.size(); ++i)
          ASSERT_EQ(ordered[i].substr(0, ordered[i].find('|')), sorted[i].substr(0, sorted[i].find('|')))
              << what << " row " << i;
        std::sort(ordered.begin(), ordered.end());
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(ordered, sorted) << what;
      }
    }
  }
}

TEST_F(DbfModuleTest, ARowidIsTheOneRecordOfThatNumber) {
  Connection c(dir_.dir());
  EXPECT_TRUE(c.UsesIndex("SELECT NAME FROM CUST WHERE rowid = 3"));
  EXPECT_EQ(c.Rows("SELECT rowid, AGE FROM NUMS WHERE rowid = 3"), c.Rows("SELECT rowid, AGE FROM NUMS WHERE +rowid = 3"));
  // Record 7 is deleted; 0, 61 and a text are no record.
  for (const char* recno : {"7", "0", "61", "'3'", "-1"})
    EXPECT_EQ(c.Rows(std::string("SELECT NAME FROM CUST WHERE rowid = ") + recno),
              c.Rows(std::string("SELECT NAME FROM CUST WHERE +rowid = ") + recno))
        << recno;
  EXPECT_EQ(c.One("SELECT count(*) FROM CUST WHERE rowid IN (1, 2, 7, 60, 99)"), "2");
}

// Every number of a table as SQL reads it: the double (or integer) of the
// field's text, bit for bit, whichever way the text is read.
TEST(DbfModuleNumbers, AreTheValuesOfTheirTexts) {
  TempDir dir;
  for (const char* name : {"BIG.DBF", "CUST.DBF", "CUST.DBT", "NUMS.DBF"}) copyFixture(name, dir);
  Connection c(dir.dir(), {}, true);
  const std::vector<std::pair<std::string, std::vector<int>>> tables{{"BIG", {0, 2}}, {"CUST", {2, 3}}, {"NUMS", {1, 2}}};
  for (const auto& [table, fields] : tables) {
    auto expected = loadExpectedTable(expectedPath(table + ".DBF"));
    ASSERT_TRUE(expected) << table;
    for (int field : fields) {
      const std::string name = expected->fields[static_cast<size_t>(field)].name;
      sqlite3* db = c.handle();
      sqlite3_stmt* stmt = nullptr;
      ASSERT_EQ(sqlite3_prepare_v2(db, ("SELECT rowid, " + name + " FROM " + table + " ORDER BY rowid").c_str(), -1,
                                   &stmt, nullptr),
                SQLITE_OK);
      size_t i = 0;
      while (sqlite3_step(stmt) == SQLITE_ROW && i < expected->records.size()) {
        const std::string& text = expected->records[i++].values[static_cast<size_t>(field)];
        const bool blank = text.find_first_not_of(' ') == std::string::npos;
        if (blank) {
          EXPECT_EQ(sqlite3_column_type(stmt, 1), SQLITE_NULL) << table << "." << name << " " << i;
        } else if (sqlite3_column_type(stmt, 1) == SQLITE_INTEGER) {
          EXPECT_EQ(sqlite3_column_int64(stmt, 1), std::strtoll(text.c_str(), nullptr, 10)) << table << "." << name;
        } else {
          const double want = std::strtod(text.c_str(), nullptr), got = sqlite3_column_double(stmt, 1);
          EXPECT_EQ(std::memcmp(&want, &got, sizeof got), 0) << table << "." << name << " '" << text << "' " << got;
        }
      }
      EXPECT_EQ(i, expected->records.size());
      sqlite3_finalize(stmt);
    }
  }
}

TEST_F(DbfModuleTest, TheDeletionMarkIsAHiddenColumn) {
  Connection c(dir_.dir());
  EXPECT_EQ(c.Rows("SELECT * FROM NUMS WHERE rowid = 1"), c.Rows("SELECT NAME, AMT, QTY FROM NUMS WHERE rowid = 1"));
  EXPECT_EQ(c.One("SELECT count(*), sum(_deleted) FROM CUST"), "55|0");
  Connection all(dir_.dir(), {}, true);
  EXPECT_EQ(all.One("SELECT count(*), sum(_deleted), group_concat(rowid) FILTER (WHERE _deleted) FROM CUST"),
            "60|5|7,22,35,44,60");
}

TEST(DbfModuleNames, FilesWhoseNamesDifferInCaseAreAllReached) {
  TempDir dir;
  const std::string nums = readFile(copyFixture("NUMS.DBF", dir));
  for (const char* name : {"nums.dbf", "Nums.dbf"}) writeFile(dir.path(name), nums);
  copyFixture("CUST.DBF", dir);
  copyFixture("CUST.DBT", dir);
  ASSERT_EQ(::rename(dir.path("CUST.DBF").c_str(), dir.path("café.dbf").c_str()), 0);
  ASSERT_EQ(::rename(dir.path("CUST.DBT").c_str(), dir.path("café.dbt").c_str()), 0);
  Connection c(dir.dir());
  EXPECT_EQ(c.Rows("SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name"),
            (std::vector<std::string>{"NUMS", "Nums.dbf", "café"}));
  EXPECT_EQ(c.One("SELECT count(*) FROM \"Nums.dbf\""), "40");
  EXPECT_EQ(c.One("SELECT count(*) FROM café"), "55");
  // Each file's table is found by the file.
  for (const char* file : {"NUMS.DBF", "Nums.dbf", "café.dbf"})
    EXPECT_EQ(c.One("SELECT zephol_table('" + dir.path(file) + "')"),
              std::string(file) == "NUMS.DBF" ? "NUMS" : std::string(file) == "café.dbf" ? "café" : "Nums.dbf");
  EXPECT_EQ(c.One("SELECT zephol_table('" + dir.path("nums.dbf") + "')"), "NULL");
  // The third has no name left, and says so.
  EXPECT_NE(c.One("SELECT message FROM zephol_problems WHERE file LIKE '%nums.dbf'").find("taken by Nums.dbf"),
            std::string::npos);
}

TEST_F(DbfModuleTest, OnlyRegularFilesOfTheDataDirectoryAreOpened) {
  ASSERT_EQ(::mkfifo(dir_.path("PIPE.DBF").c_str(), 0644), 0);
  writeFile(dir_.path("BROKEN.DBF"), "not a table");
  TempDir other;
  copyFixture("NUMS.DBF", other);
  Connection c(dir_.dir());
  // The pipe does not hold the connection up; both are listed with a reason.
  EXPECT_EQ(c.One("SELECT count(*) FROM CUST"), "55");
  auto problems = c.Rows("SELECT file FROM zephol_problems ORDER BY file");
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_NE(problems[0].find("BROKEN.DBF"), std::string::npos);
  EXPECT_NE(problems[1].find("PIPE.DBF"), std::string::npos);
  EXPECT_NE(c.One("SELECT message FROM zephol_problems WHERE file LIKE '%PIPE.DBF'").find("not a regular file"),
            std::string::npos);

  // Files elsewhere are not reached by naming them, nor through a link.
  const std::string outside = other.path("NUMS.DBF");
  ASSERT_EQ(::symlink(outside.c_str(), dir_.path("LINK.DBF").c_str()), 0);
  for (const std::string& sql : {"CREATE VIRTUAL TABLE x USING zephol_dbf('" + outside + "')",
                                 "CREATE VIRTUAL TABLE y USING zephol_dbf('" + dir_.path("LINK.DBF") + "')",
                                 "CREATE VIRTUAL TABLE z USING zephol_dbf('../" + other.dir().substr(other.dir().rfind('/') + 1) + "/NUMS.DBF')",
                                 "SELECT zephol_index('CUST', '" + other.path("NUMS.DBF") + "')",
                                 std::string("SELECT zephol_index('CUST', '/etc/passwd')")})
    EXPECT_NE(c.One(sql).find("not in the data directory"), std::string::npos) << sql;

  // A directory the data source allows is reached.
  Connection allowed(dir_.dir(), {other.dir()});
  EXPECT_EQ(allowed.One("CREATE VIRTUAL TABLE x USING zephol_dbf('" + outside + "')"), "");
  EXPECT_EQ(allowed.One("SELECT count(*) FROM x"), "40");
}

TEST_F(DbfModuleTest, ConnectionsOnManyThreadsEachGetTheirRows) {
  const std::vector<std::string> queries{"SELECT count(*), sum(AMOUNT) FROM CUST",
                                         "SELECT rowid FROM CUST WHERE NAME = (SELECT NAME FROM CUST WHERE rowid = 9)",
                                         "SELECT group_concat(NAME) FROM FOXCUST WHERE AGE > 40",
                                         "SELECT count(*) FROM FOXNUMS WHERE AMT = 0", "SELECT NOTES FROM CUST WHERE rowid = 2"};
  std::vector<std::vector<std::string>> expected;
  {
    Connection c(dir_.dir());
    c.One("SELECT zephol_index('CUST', 'CUSTNAME.NTX')");
    for (const std::string& q : queries) expected.push_back(c.Rows(q));
  }
  constexpr int kThreads = 8, kQueries = 1000;
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      Connection c(dir_.dir());
      c.One("SELECT zephol_index('CUST', 'CUSTNAME.NTX')");
      for (int i = 0; i < kQueries; ++i) {
        size_t q = static_cast<size_t>(i + t) % queries.size();
        if (c.Rows(queries[q]) != expected[q]) ++wrong[static_cast<size_t>(t)];
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong, std::vector<int>(kThreads, 0));
}

TEST(EngineDoor, ASevereEngineErrorBecomesAnSqlErrorAndTheProcessGoesOn) {
  std::string error;
  bool abandoned = false;
  int rc = dbfsql::Guarded(
      [] {
        engine::dbUsevere(engine::Config::clipper, engine::e_info, "dbLremove()", "Link not on list", nullptr);
        return SQLITE_OK;
      },
      [&] { abandoned = true; }, &error);
  EXPECT_EQ(rc, SQLITE_INTERNAL);
  EXPECT_TRUE(abandoned);
  EXPECT_NE(error.find("Link not on list"), std::string::npos) << error;
}

TEST_F(DbfModuleTest, AReaderWaitsForAWritersLockThenFailsAsBusy) {
  constexpr long kNtxLock = 1000000000L;
  Connection c(dir_.dir());
  c.One("SELECT zephol_index('CUST', 'CUSTNAME.NTX')");
  const std::string query = "SELECT count(*) FROM CUST WHERE NAME = (SELECT NAME FROM CUST WHERE rowid = 9)";
  const std::string answer = c.One(query);

  long previous = engine::dbHlock_wait_limit(3000);
  {
    LockHolder writer(dir_.path("CUSTNAME.NTX"), LockHolder::range_exclusive, kNtxLock, 1);
    ASSERT_TRUE(writer.held());
    std::thread release([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(600));
      writer.release();
    });
    EXPECT_EQ(c.One(query), answer);  // waited for the writer
    release.join();
  }
  engine::dbHlock_wait_limit(300);
  {
    LockHolder writer(dir_.path("CUSTNAME.NTX"), LockHolder::range_exclusive, kNtxLock, 1);
    std::string busy = c.One(query);
    EXPECT_EQ(busy.rfind("error 5:", 0), 0u) << busy;  // SQLITE_BUSY
  }
  engine::dbHlock_wait_limit(previous);
  EXPECT_EQ(c.One(query), answer);
}

}  // namespace
}  // namespace zephol::test

namespace zephol::test {
namespace {

// A record that names a memo whose memo file is missing gives an SQL error
// for that value, never an empty text; the other columns still read.
TEST(DbfModuleMemo, AMissingMemoFileIsAnErrorNotAnEmptyText) {
  TempDir dir;
  copyFixture("CUST.DBF", dir);
  Connection c(dir.dir());
  EXPECT_EQ(c.One("SELECT count(*) FROM CUST"), "55");
  std::string notes = c.One("SELECT NOTES FROM CUST WHERE rowid = 2");
  EXPECT_EQ(notes.rfind("error", 0), 0u) << notes;
  EXPECT_NE(notes.find("memo file is missing"), std::string::npos) << notes;
}

}  // namespace
}  // namespace zephol::test
