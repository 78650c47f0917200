// Rows of small tables written on the spot, read through the sqlite3 shell
// with the extension loaded: the last record is a row like every other
// (the fixtures' last records are deleted, so they do not show it), and a
// date field that holds no date is NULL.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "engine/expr_test_tables.h"
#include "support/odbc_env.h"
#include "support/test_support.h"

namespace zephol::test {
namespace {

std::string Shell(const std::string& dir, const std::string& sql) {
  std::string preload = ZEPHOL_CLIENT_PRELOAD;
  std::string env = preload.empty() ? "" : "LD_PRELOAD='" + preload + "' ASAN_OPTIONS=detect_leaks=0 ";
  std::string command = "cd '" + dir + "' && " + env + ZEPHOL_SQLITE3 + " :memory: '.load " +
                        DbfExtensionPath() + "' \"" + sql + "\" 2>&1";
  return commandOutput(command);
}

std::string Shell(const TempDir& dir, const std::string& sql) { return Shell(dir.dir(), sql); }

const std::vector<DbfField> kFields = {{"NAME", 'C', 8, 0}, {"DUE", 'D', 8, 0}};

TEST(SqlRows, TheLastRecordIsARow) {
  TempDir dir;
  // One record, two, and three with a deleted one before the last.
  writeDbf(dir.path("ONE.DBF"), kFields, {"Solo    20240101"});
  writeDbf(dir.path("TWO.DBF"), kFields, {"First   20240101", "Last    20241231"});
  writeDbf(dir.path("GAP.DBF"), kFields, {"First   20240101", "Gone    20240102", "Last    20241231"}, " * ");
  EXPECT_EQ(Shell(dir, "SELECT rowid, NAME, DUE FROM ONE"), "1|Solo|2024-01-01\n");
  EXPECT_EQ(Shell(dir, "SELECT rowid, NAME, DUE FROM TWO"), "1|First|2024-01-01\n2|Last|2024-12-31\n");
  EXPECT_EQ(Shell(dir, "SELECT rowid, NAME FROM GAP"), "1|First\n3|Last\n");
  EXPECT_EQ(Shell(dir, "SELECT count(*), max(rowid) FROM GAP"), "2|3\n");
}

TEST(SqlRows, ADateFieldThatHoldsNoDateIsNull) {
  TempDir dir;
  // Bytes that the engine's number reading would take for a year, month
  // and day, but that are no stored date.
  writeDbf(dir.path("DATES.DBF"), kFields,
           {"Digits  20240229", "Spread       43 ", "Blank           ", "Signed  -2024011", "Leap    20230229"});
  EXPECT_EQ(Shell(dir, "SELECT rowid, quote(DUE) FROM DATES"), "1|'2024-02-29'\n2|NULL\n3|NULL\n4|NULL\n5|NULL\n");
}

}  // namespace
}  // namespace zephol::test

namespace zephol::test {
namespace {

// A Visual FoxPro table of the corpus (read where it lies): I INTEGER, Y
// and B REAL, T text, Q BLOB, a V the null flags call short TEXT, W and
// NULL fields NULL.
TEST(SqlRows, BinaryTypesAreIntegerRealTextAndBlob) {
  const std::string dir = std::string(ZEPHOL_CORPUS) + "/065";
  if (::access(dir.c_str(), F_OK) != 0) GTEST_SKIP() << dir << " is absent";
  EXPECT_EQ(Shell(dir, "SELECT PRODUCTID, typeof(PRODUCTID), PRICE, typeof(PRICE), DOUBLE, DATETIME, "
                       "typeof(VARBIN_NIL), hex(VARBIN_NIL), VAR, typeof(BLOB) FROM TEST"),
            "1|integer|12.3456|real|78.9|2022-04-10T00:00:00|blob|112233445566778899AA||null\n"
            "2|integer|12.34|real|123.45|2022-10-10T21:04:25.332|blob|AABBCC||null\n");
  // The table opens read-only: a write names the type it cannot write.
  EXPECT_NE(Shell(dir, "UPDATE TEST SET PRODNAME = 'x'").find("cannot write"), std::string::npos);
}

}  // namespace
}  // namespace zephol::test

namespace zephol::test {
namespace {

// dBASE 7 tables of the corpus: their field names, longer than ten
// characters and with spaces, are the column names whole.
TEST(SqlRows, Dbase7LongFieldNamesAreColumnNames) {
  const std::string inventory = std::string(ZEPHOL_CORPUS) + "/071", curves = std::string(ZEPHOL_CORPUS) + "/076";
  if (::access(inventory.c_str(), F_OK) != 0) GTEST_SKIP() << inventory << " is absent";
  EXPECT_EQ(Shell(inventory, "SELECT [Item ID], [Supplier ID], Description FROM inventory LIMIT 2"),
            "1|1|Dartboard\n2|1|Ping Pong\n");
  EXPECT_EQ(Shell(curves, "SELECT CurveTypeShort, typeof(MaxPeakNoUnit) FROM bug102 LIMIT 1"), "LI full|real\n");
}

}  // namespace
}  // namespace zephol::test
