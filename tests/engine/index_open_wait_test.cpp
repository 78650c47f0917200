// Opening an index while another program holds its lock byte (a writer in
// the middle of a change) waits for the lock as the engine's lock wait
// does, through the wait hook, whatever lock_wait says; a wait the hook
// ends is "Locking File", and nothing stays open.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "engine/cdx_fixture.h"
#include "engine/share_fixture.h"
#include "support/tool_run.h"

namespace zephol::test {
namespace {

using namespace zephol::engine;

constexpr long kCdxLockByte = 0x7FFFFFFEL;

// A second process that holds [pos, pos + len) of `path` for `hold`, then
// lets go by ending.
class BriefHolder {
 public:
  BriefHolder(const std::string& path, long pos, long len, std::chrono::milliseconds hold) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      int fd = ::open(path.c_str(), O_RDWR);
      struct flock fl = lockRange(F_WRLCK, pos, len);
      char ok = fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &fl) == 0 ? 1 : 0;
      if (::write(ready[1], &ok, 1) != 1) ::_exit(1);
      std::this_thread::sleep_for(hold);
      ::_exit(0);
    }
    ::close(ready[1]);
    char ok = 0;
    held_ = ::read(ready[0], &ok, 1) == 1 && ok == 1;
    ::close(ready[0]);
  }
  ~BriefHolder() {
    int status = 0;
    if (pid_ > 0) ::waitpid(pid_, &status, 0);
  }
  BriefHolder(const BriefHolder&) = delete;
  BriefHolder& operator=(const BriefHolder&) = delete;
  bool held() const { return held_; }

 private:
  pid_t pid_ = -1;
  bool held_ = false;
};

class IndexOpenWait : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    t_.copy({"FOXCUST.DBF", "FOXCUST.FPT", "FOXCUST.CDX"});
    ASSERT_TRUE(t_.open("FOXCUST.DBF"));
    path_ = t_.dir.path("FOXCUST.CDX");
    t_.code.lock_wait = static_cast<int16_t>(GetParam());
  }
  DBIINDEX* open() { return dbIopen(t_.data, path_.c_str(), ::open(path_.c_str(), O_RDWR)); }

  HookRecorder hooks_;
  FoxTable t_;
  std::string path_;
};

TEST_P(IndexOpenWait, AnOpenWaitsForAWriterOfAnotherProgram) {
  BriefHolder writer(path_, kCdxLockByte, 1, std::chrono::milliseconds(300));
  ASSERT_TRUE(writer.held());
  DBIINDEX* index = open();
  ASSERT_NE(index, nullptr) << (hooks_.count() ? hooks_.last().text : "");
  EXPECT_GT(hooks_.pumpCalls(), 0) << "the wait went through the wait hook";
  EXPECT_NE(FoxTable::tag(index, "NAME"), nullptr);
  EXPECT_EQ(hooks_.count(), 0u);
}

TEST_P(IndexOpenWait, AWaitTheHookEndsIsReportedAndOpensNothing) {
  LockHolder writer(path_, LockHolder::range_exclusive, kCdxLockByte, 1);
  ASSERT_TRUE(writer.held());
  hooks_.setPump([] { return PumpResult::quit; });
  EXPECT_EQ(open(), nullptr);
  ASSERT_EQ(hooks_.count(), 1u);
  EXPECT_NE(hooks_.last().text.find("Locking File"), std::string::npos) << hooks_.last().text;
  EXPECT_NE(hooks_.last().text.find("FOXCUST.CDX"), std::string::npos) << hooks_.last().text;
  EXPECT_EQ(t_.data->index_list.count, 0);
  writer.release();
  dbUset_error(&t_.code, 0);
  hooks_.setPump(nullptr);
  EXPECT_NE(open(), nullptr) << "the file opens once the lock is free";
}

INSTANTIATE_TEST_SUITE_P(LockWait, IndexOpenWait, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& p) { return p.param ? std::string("On") : std::string("Off"); });

// zephol-tool's write verbs without --wait: the production CDX opens once
// the other program's writer is done, and the change is made.
TEST(ToolIndexOpenWait, AWriteVerbWaitsForTheIndexOpen) {
  if (toolPath().empty()) GTEST_SKIP() << "ZEPHOL_TOOL is not set";
  TempDir dir;
  for (const char* f : {"FOXCUST.DBF", "FOXCUST.FPT", "FOXCUST.CDX"}) copyFixture(f, dir);
  BriefHolder writer(dir.path("FOXCUST.CDX"), kCdxLockByte, 1, std::chrono::milliseconds(300));
  ASSERT_TRUE(writer.held());
  ToolRun r = runTool("set " + shellQuoted(dir.path("FOXCUST.DBF")) + " 1 NAME=Waited", dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace zephol::test
