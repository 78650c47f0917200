// Two processes writing one Visual FoxPro table at once (the engine in
// one, zephol-tool in the other): the appends take their autoincrement
// values and the header's count under the header lock, so no value is taken
// twice, the descriptor's next value ends one past the last, every record
// and memo is there, and the CDX over the autoincrement field and the
// currency field checks sound.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/bytes.h"
#include "engine/core/dbf_create.h"
#include "engine/core/field_encode.h"
#include "engine/core/rewrite.h"
#include "engine/engine.h"
#include "engine/index/index.h"
#include "support/test_support.h"
#include "support/tool_run.h"

namespace zephol::test {
namespace {

using namespace zephol::engine;

constexpr int kEach = 40;

// The engine's writer: kEach appends, each with a nullable name, a
// currency value, a date-time and a memo, the tags kept.
int engineWriter(const std::string& table, const std::string& cdx) {
  DBCCODE code;
  dbDinit_config(&code, Config::foxpro);
  code.auto_open = 0;
  code.lock_wait = 1;
  DBDDATA* data = dbDopen(&code, table.c_str(), ::open(table.c_str(), O_RDWR | O_CLOEXEC));
  if (!data || !dbIopen(data, cdx.c_str(), ::open(cdx.c_str(), O_RDWR | O_CLOEXEC))) return 10;
  for (int i = 0; i < kEach; ++i) {
    dbDblank_record(data);
    std::string bytes, message;
    if (i % 5 == 0) dbFassign_null(dbDfield(data, "NAME"));
    else dbFassign_bytes(dbDfield(data, "NAME"), "engine" + std::to_string(i));
    if (!dbFencode('Y', data->format.dialect, 8, std::to_string(i) + ".5", &bytes, &message)) return 11;
    dbFassign_bytes(dbDfield(data, "PRICE"), bytes);
    if (!dbFencode('T', data->format.dialect, 8, "2026-12-24T10:11:12", &bytes, &message)) return 12;
    dbFassign_bytes(dbDfield(data, "AT"), bytes);
    const std::string memo = "engine memo " + std::to_string(i);
    dbMassign(dbDfield(data, "NOTE")->memo, memo.data(), static_cast<unsigned>(memo.size()));
    long recno = 0;
    if (dbDappend(data, &recno) != 0) return 13;
  }
  return dbDclose(data) == 0 ? 0 : 14;
}

TEST(WriteShare, AnEngineWriterAndAToolWriterTakeEveryAutoincrementValueOnce) {
  if (toolPath().empty()) GTEST_SKIP() << "ZEPHOL_TOOL is not set";
  TempDir dir;
  const std::string table = dir.path("S.DBF"), cdx = dir.path("S.CDX");
  ASSERT_EQ(runTool("create S.DBF --dialect vfp ID:I:autoinc NAME:C:12:null PRICE:Y AT:T NOTE:M", dir).status, 0);
  ASSERT_EQ(runTool("index S.DBF S.CDX ID --tag ID", dir).status, 0);
  ASSERT_EQ(runTool("index S.DBF S.CDX PRICE --tag PRICE --descending", dir).status, 0);
  writeFile(dir.path("memo.txt"), "tool memo");

  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(engineWriter(table, cdx));
  for (int i = 0; i < kEach; ++i) {
    ToolRun r = runTool("--wait 60 --index S.CDX append S.DBF NAME=tool" + std::to_string(i) + " PRICE=-" +
                            std::to_string(i) + ".25 AT=2027-01-01T00:00:00.001 NOTE=@memo.txt",
                        dir);
    ASSERT_EQ(r.status, 0) << r.err;
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the engine writer failed";

  ToolRun dump = runTool("dump S.DBF", dir);
  ASSERT_EQ(dump.status, 0) << dump.err;
  std::set<long> ids;
  int lines = 0, nulls = 0;
  std::istringstream in(dump.out);
  for (std::string line; std::getline(in, line); ++lines) {
    std::vector<std::string> cols;
    std::istringstream fields(line);
    for (std::string c; std::getline(fields, c, '\t');) cols.push_back(c);
    ASSERT_EQ(cols.size(), 8u) << line;
    ids.insert(std::stol(cols[2]));
    nulls += cols[3] == "NULL";
    const long memo = std::stol(cols[6]);
    EXPECT_TRUE(memo == 9 || memo >= 13) << "a memo's length: " << line;
  }
  EXPECT_EQ(lines, 2 * kEach);
  EXPECT_EQ(nulls, kEach / 5);
  ASSERT_EQ(ids.size(), static_cast<size_t>(2 * kEach)) << "an autoincrement value taken twice";
  EXPECT_EQ(*ids.begin(), 1);
  EXPECT_EQ(*ids.rbegin(), 2 * kEach);
  const std::string file = readFile(table);
  EXPECT_EQ(dbBget32le(file.data() + 32 + 19), static_cast<uint32_t>(2 * kEach + 1));
  EXPECT_EQ(dbBget32le(file.data() + 4), static_cast<uint32_t>(2 * kEach));
  ToolRun check = runTool("check S.DBF S.CDX", dir);
  EXPECT_EQ(check.status, 0) << check.out << check.err;
}

}  // namespace
}  // namespace zephol::test
