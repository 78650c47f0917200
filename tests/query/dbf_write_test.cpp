// Rows written through SQL: every index of the table kept up to date (as
// zephol-tool check and a fresh build see it), values checked as the form
// checks them, a refused row writing nothing, no write inside a transaction,
// and a record another program holds waited for, then busy.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/file.h"
#include "engine/share_fixture.h"
#include "support/test_support.h"
#include "support/tool_run.h"
#include "tools/dbf-sqlite/dbf_vtab.h"

namespace zephol::test {
namespace {

class DbfWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"CUST.DBF", "CUST.DBT", "CUSTNAME.NTX", "CUSTAMT.NTX", "CUSTCITY.NTX", "FOXCUST.DBF",
                             "FOXCUST.FPT", "FOXCUST.CDX"})
      copyFixture(name, dir_);
    ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    dbfsql::ModuleOptions options;
    options.directory = dir_.dir();
    ASSERT_EQ(dbfsql::RegisterModule(db_, options), SQLITE_OK);
    std::string skipped;
    dbfsql::CreateTables(db_, dir_.dir(), &skipped);
    // CUSTCITY.NTX (Upper( CITY ) + NAME) serves no condition but is kept.
    Exec("SELECT zephol_index('CUST', 'CUSTNAME.NTX'), zephol_index('CUST', 'CUSTAMT.NTX')");
    Exec("SELECT zephol_index('CUST', 'CUSTCITY.NTX')");
  }
  void TearDown() override { sqlite3_close(db_); }

  // "" or the error's code and text.
  std::string Exec(const std::string& sql) {
    char* err = nullptr;
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
    std::string out = rc == SQLITE_OK ? "" : std::to_string(sqlite3_extended_errcode(db_) & 0xff) + ": " + (err ? err : "");
    sqlite3_free(err);
    return out;
  }
  std::string One(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
      for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
        const unsigned char* t = sqlite3_column_text(stmt, c);
        out += (c ? "|" : "") + std::string(t ? reinterpret_cast<const char*>(t) : "NULL");
      }
    sqlite3_finalize(stmt);
    return out;
  }
  // zephol-tool check of every index of the two tables.
  void ExpectIndexesSound() {
    for (const char* args : {"check CUST.DBF CUSTNAME.NTX", "check CUST.DBF CUSTAMT.NTX",
                             "check CUST.DBF CUSTCITY.NTX", "check FOXCUST.DBF FOXCUST.CDX"}) {
      ToolRun run = runTool(args, dir_);
      EXPECT_EQ(run.status, 0) << args << "\n" << run.out << run.err;
    }
  }
  std::string Bytes() {
    std::string all;
    for (const char* name : {"CUST.DBF", "CUST.DBT", "CUSTNAME.NTX", "CUSTAMT.NTX", "FOXCUST.DBF", "FOXCUST.FPT",
                             "FOXCUST.CDX"})
      all += readFile(dir_.path(name));
    return all;
  }

  TempDir dir_;
  sqlite3* db_ = nullptr;
};

TEST_F(DbfWriteTest, InsertUpdateAndDeleteKeepEveryIndex) {
  for (const std::string table : {"CUST", "FOXCUST"}) {
    ASSERT_EQ(Exec("INSERT INTO " + table + " (NAME, CITY, AGE, AMOUNT, DUE, PAID, NOTES) VALUES "
                   "('Zoë Ångström', 'Bergen', 41, -12.5, '2027-01-03', 1, 'a memo of Köln')"),
              "")
        << table;
    EXPECT_EQ(One("SELECT last_insert_rowid()"), "61") << table;
    EXPECT_EQ(One("SELECT NAME, CITY, AGE, AMOUNT, DUE, PAID, NOTES FROM " + table + " WHERE NAME = 'Zoë Ångström'"),
              "Zoë Ångström|Bergen|41|-12.5|2027-01-03|1|a memo of Köln");
    // Stored as the table's Windows-1252 bytes.
    EXPECT_NE(readFile(dir_.path(table + ".DBF")).find("Zo\xEB \xC5ngstr\xF6m"), std::string::npos);
    // Rows found through the index the write changes: the walk does not keep
    // the index locked between rows.
    ASSERT_EQ(Exec("UPDATE " + table + " SET NAME = 'Zoe', AGE = 50 WHERE NAME = 'Zoë Ångström'"), "") << table;
    EXPECT_EQ(One("SELECT rowid, AGE FROM " + table + " WHERE NAME = 'Zoe'"), "61|50");
    ASSERT_EQ(Exec("UPDATE " + table + " SET NAME = 'Aaron', AMOUNT = AMOUNT + 1, NOTES = NULL WHERE rowid = 3"), "");
    EXPECT_EQ(One("SELECT rowid, NOTES FROM " + table + " WHERE NAME = 'Aaron'"), "3|");
    ASSERT_EQ(Exec("DELETE FROM " + table + " WHERE AGE > 60"), "");
    EXPECT_EQ(One("SELECT count(*) FROM " + table + " WHERE AGE > 60"), "0");
    // A deleted record is recalled through its hidden column.
    ASSERT_EQ(Exec("UPDATE " + table + " SET _deleted = 0 WHERE rowid = 7"), "");
  }
  EXPECT_EQ(One("SELECT count(*) FROM CUST"), One("SELECT count(*) FROM FOXCUST"));
  ToolRun dump = runTool("dump CUST.DBF", dir_);
  EXPECT_NE(dump.out.find("61\t \tZoe"), std::string::npos) << dump.out;
  ExpectIndexesSound();
}

TEST_F(DbfWriteTest, AfterEachRowEveryLockIsGivenBackAndReadsSeeTheWrites) {
  for (const char* amount : {"4321.5", "4322.5", "4323.5"}) {
    ASSERT_EQ(Exec(std::string("UPDATE CUST SET AMOUNT = ") + amount + " WHERE rowid = 2"), "");
    // Scans and seeks of the same connection see each write.
    EXPECT_EQ(One("SELECT AMOUNT FROM CUST WHERE +rowid = 2"), amount);
    EXPECT_EQ(One(std::string("SELECT rowid FROM CUST WHERE AMOUNT = ") + amount), "2");
  }
  ASSERT_EQ(Exec("INSERT INTO CUST (NAME) VALUES ('Last')"), "");
  EXPECT_EQ(One("SELECT count(*), max(rowid) FROM CUST"), "56|61");
  // Another program can lock what the writes locked: the indexes, the
  // header and the records.
  for (const auto& [file, place] : std::vector<std::pair<std::string, long>>{
           {"CUSTNAME.NTX", 1000000000L}, {"CUSTAMT.NTX", 1000000000L}, {"CUST.DBF", 1000000000L},
           {"CUST.DBF", 1000000000L + 2}, {"CUST.DBF", 1000000000L + 61}}) {
    LockHolder other(dir_.path(file), LockHolder::range_exclusive, place, 1);
    EXPECT_TRUE(other.held()) << file << " at " << place;
  }
}

// An UPDATE writes only the fields it sets: the others keep their bytes as
// the other program wrote them (NUL padding, leading zeros), not as SQL
// would write their values.
TEST_F(DbfWriteTest, AnUpdateKeepsTheBytesOfTheFieldsItDoesNotSet) {
  std::string dbf = readFile(dir_.path("CUST.DBF"));
  const size_t header = static_cast<unsigned char>(dbf[8]) | static_cast<unsigned char>(dbf[9]) << 8;
  const size_t length = static_cast<unsigned char>(dbf[10]) | static_cast<unsigned char>(dbf[11]) << 8;
  const size_t record2 = header + length;
  // NAME C(20) at 1, CITY C(15) at 21, AGE N(3) at 36, AMOUNT N(10,2) at 39.
  std::memcpy(&dbf[record2 + 1], std::string("Ng\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 20).data(), 20);
  std::memcpy(&dbf[record2 + 39], "0000012.50", 10);
  writeFile(dir_.path("CUST.DBF"), dbf);
  ASSERT_EQ(One("SELECT NAME, AMOUNT FROM CUST WHERE rowid = 2"), "Ng|12.5");
  ASSERT_EQ(Exec("UPDATE CUST SET AGE = 41 WHERE rowid = 2"), "");
  std::string after = readFile(dir_.path("CUST.DBF"));
  EXPECT_EQ(after.substr(record2 + 36, 3), " 41");
  after.replace(record2 + 36, 3, dbf.substr(record2 + 36, 3));
  EXPECT_EQ(after.substr(header, 3 * length), dbf.substr(header, 3 * length));
}

TEST_F(DbfWriteTest, AValueTheFieldCannotHoldIsRefusedAndNothingIsWritten) {
  const std::string before = Bytes();
  const std::vector<std::pair<std::string, std::string>> cases{
      {"UPDATE CUST SET NAME = 'a name longer than twenty' WHERE rowid = 1", "longer than 20 characters"},
      {"UPDATE CUST SET AGE = 1000 WHERE rowid = 1", "does not fit in 3 characters"},
      {"UPDATE CUST SET AMOUNT = 'lots' WHERE rowid = 1", "is not a number"},
      {"UPDATE CUST SET DUE = '2027-02-30' WHERE rowid = 1", "is not a date"},
      {"UPDATE CUST SET DUE = '03/01/2027' WHERE rowid = 1", "is not a date"},
      {"UPDATE CUST SET PAID = 'maybe' WHERE rowid = 1", "is not a logical value"},
      {"UPDATE CUST SET CITY = '日本' WHERE rowid = 1", "(U+65E5) cannot be stored: this table's code page is Windows-1252"},
      {"UPDATE FOXCUST SET NOTES = '日本' WHERE rowid = 2", "(U+65E5) cannot be stored: this table's code page is Windows-1252"},
      {"INSERT INTO CUST (NAME, AGE) VALUES ('ok', 12345)", "does not fit"},
      {"INSERT INTO CUST (rowid, NAME) VALUES (5, 'x')", "given by the table"},
      {"UPDATE CUST SET rowid = 99 WHERE rowid = 1", "cannot change"},
      {"BEGIN; UPDATE CUST SET AGE = 1 WHERE rowid = 1", "not written inside a transaction"},
  };
  for (const auto& [sql, why] : cases) {
    std::string error = Exec(sql);
    EXPECT_NE(error.find(why), std::string::npos) << sql << ": " << error;
    Exec("ROLLBACK");
  }
  EXPECT_EQ(Bytes(), before);
}

TEST_F(DbfWriteTest, ARecordAnotherProgramHoldsIsWaitedForThenBusy) {
  constexpr long kRecordLock = 1000000000L + 5;  // NTX tables: record n at 1,000,000,000 + n
  long previous = engine::dbHlock_wait_limit(300);
  {
    LockHolder holder(dir_.path("CUST.DBF"), LockHolder::range_exclusive, kRecordLock, 1);
    ASSERT_TRUE(holder.held());
    std::string error = Exec("UPDATE CUST SET AGE = 1 WHERE rowid = 5");
    EXPECT_EQ(error.rfind("5: ", 0), 0u) << error;  // SQLITE_BUSY
    EXPECT_NE(error.find("record 5 is in use"), std::string::npos) << error;
  }
  EXPECT_EQ(Exec("UPDATE CUST SET AGE = 1 WHERE rowid = 5"), "");
  engine::dbHlock_wait_limit(previous);
  EXPECT_EQ(One("SELECT AGE FROM CUST WHERE rowid = 5"), "1");
}

}  // namespace
}  // namespace zephol::test
