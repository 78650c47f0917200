// A table held alone (LOCK_EX, open nowhere else in this process) keeps
// appended records and the header's count in memory and reads through a
// mapping; what it keeps reaches the file before anybody else can read it,
// and failures to write it are reported. Both configurations.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "engine/core/bytes.h"
#include "engine/engine.h"
#include "support/fixture_table.h"

namespace zephol::test {
namespace {

using namespace zephol::engine;

struct TableCase {
  const char* name;
  Config config;
  const char* table;
  const char* memo;
};

const TableCase kTables[] = {
    {"Clipper", Config::clipper, "CUST", "CUST.DBT"},
    {"FoxPro", Config::foxpro, "FOXCUST", "FOXCUST.FPT"},
};

class HeldAlone : public ::testing::TestWithParam<TableCase> {
 protected:
  void SetUp() override {
    const TableCase& c = GetParam();
    t.copy({(std::string(c.table) + ".DBF").c_str(), c.memo});
    path = t.dir.path(std::string(c.table) + ".DBF");
    ASSERT_TRUE(t.open(std::string(c.table) + ".DBF"));
    first_count = dbDreccount(t.data);
    ASSERT_GT(first_count, 0);
  }

  // Record n's bytes as the last append wrote them: record 1 with the
  // number written into its first field.
  std::string recordFor(long n) {
    EXPECT_EQ(dbDgo(t.data, 1), 0);
    std::string rec(t.data->record, t.data->record_length);
    std::string mark = std::to_string(n);
    std::memcpy(&rec[1], mark.data(), mark.size());
    return rec;
  }

  void append(long n) {
    std::string rec = recordFor(n);
    std::memcpy(t.data->record, rec.data(), rec.size());
    long recno = 0;
    ASSERT_EQ(dbDappend(t.data, &recno), 0);
    ASSERT_EQ(recno, n);
  }

  // The file as the system has it, read through a descriptor of its own.
  std::string onDisk() { return readFile(path); }

  void expectOnDisk(long count) {
    std::string bytes = onDisk();
    ASSERT_GE(bytes.size(), 12u);
    EXPECT_EQ(dbBget32le(reinterpret_cast<const uint8_t*>(bytes.data()) + 4), static_cast<uint32_t>(count));
    long length = t.data->header.header_length + count * t.data->record_length;
    ASSERT_EQ(static_cast<long>(bytes.size()), length + 1);
    EXPECT_EQ(static_cast<uint8_t>(bytes.back()), 0x1A);
    std::string last = bytes.substr(static_cast<size_t>(length - t.data->record_length), t.data->record_length);
    EXPECT_EQ(last, recordFor(count));
  }

  HookRecorder hooks;
  FixtureTable t{GetParam().config};
  std::string path;
  long first_count = 0;
};

TEST_P(HeldAlone, AppendsReachTheFileWhenTheTableIsSharedAgain) {
  ASSERT_EQ(dbHshare_lock(&t.data->file, 1), 0);
  for (long n = first_count + 1; n <= first_count + 40; ++n) append(n);
  EXPECT_EQ(dbDreccount(t.data), first_count + 40) << "the table counts what it holds back";
  std::string wanted = recordFor(first_count + 17);
  ASSERT_EQ(dbDgo(t.data, first_count + 17), 0);
  EXPECT_EQ(std::string(t.data->record, t.data->record_length), wanted);
  ASSERT_EQ(dbHshare_lock(&t.data->file, 0), 0);
  expectOnDisk(first_count + 40);
  EXPECT_EQ(hooks.count(), 0u);
}

TEST_P(HeldAlone, AppendsReachTheFileBeforeASecondOpenReadsIt) {
  ASSERT_EQ(dbHshare_lock(&t.data->file, 1), 0);
  for (long n = first_count + 1; n <= first_count + 5; ++n) append(n);
  DBCCODE other{};
  dbDinit_config(&other, GetParam().config);
  other.auto_open = 0;
  DBDDATA* second = dbDopen(&other, path.c_str(), ::open(path.c_str(), O_RDWR));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(dbDreccount(second), first_count + 5);
  ASSERT_EQ(dbDgo(second, first_count + 5), 0);
  EXPECT_EQ(std::string(second->record, second->record_length), recordFor(first_count + 5));
  expectOnDisk(first_count + 5);
  // From here on both share the table under the locks: appends go straight out.
  append(first_count + 6);
  expectOnDisk(first_count + 6);
  EXPECT_EQ(dbDreccount(second), first_count + 6);
  EXPECT_EQ(dbDclose(second), 0);
  EXPECT_EQ(hooks.count(), 0u);
}

TEST_P(HeldAlone, ReadsFollowTheTablesOwnEditsAndLength) {
  ASSERT_EQ(dbHshare_lock(&t.data->file, 1), 0);
  ASSERT_EQ(dbDgo(t.data, 2), 0);
  t.data->record[1] = '#';
  ASSERT_EQ(dbDwrite(t.data, 2), 0);
  ASSERT_EQ(dbDgo(t.data, 3), 0);
  ASSERT_EQ(dbDgo(t.data, 2), 0);
  EXPECT_EQ(t.data->record[1], '#');
  // Cut to two records: reads past them find nothing (and never touch the
  // mapping beyond the file's end).
  ASSERT_EQ(dbHlength_set(&t.data->file, t.data->header.header_length + 2L * t.data->record_length), 0);
  t.data->header.record_count = -1;
  EXPECT_EQ(dbDreccount(t.data), 2);
  EXPECT_EQ(dbDgo(t.data, first_count), r_not_found);
  EXPECT_EQ(dbDgo(t.data, 2), 0);
  ASSERT_EQ(dbHsync(&t.data->file), 0);
  EXPECT_EQ(onDisk()[static_cast<size_t>(t.data->header.header_length) + t.data->record_length + 1], '#');
  EXPECT_EQ(hooks.count(), 0u);
}

// In a child: the file may not grow past its length, so the appends held
// back cannot be written; flushing them reports the write error.
TEST_P(HeldAlone, AFailedWriteOfHeldBackRecordsIsReported) {
  ASSERT_EQ(dbHshare_lock(&t.data->file, 1), 0);
  long length = static_cast<long>(onDisk().size());
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit{static_cast<rlim_t>(length), static_cast<rlim_t>(length)};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    for (long n = first_count + 1; n <= first_count + 3; ++n) {
      std::string rec = recordFor(n);
      std::memcpy(t.data->record, rec.data(), rec.size());
      long recno = 0;
      if (dbDappend(t.data, &recno) != 0) ::_exit(2);
    }
    int rc = dbDflush(t.data);
    ::_exit(rc == -1 && t.code.error_code == e_write && hooks.count() == 1 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: an append failed, 1: the flush did not report the write error";
}

INSTANTIATE_TEST_SUITE_P(Configurations, HeldAlone, ::testing::ValuesIn(kTables),
                         [](const ::testing::TestParamInfo<TableCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zephol::test
