// Shared use of NTX files: a user that locks after another's change sees
// it; two processes editing one table and its indexes at once leave every
// index as a rebuild would make it; locking indexes out of the table's
// order stops the program.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <random>
#include <thread>

#include "engine/expr_test_tables.h"
#include "engine/ntx_fixture.h"

using namespace zephol::engine;
using namespace zephol::test;

namespace {

constexpr const char* kExprs[] = {"NAME", "CODE"};
constexpr const char* kFiles[] = {"S_NAME.NTX", "S_CODE.NTX"};

std::string row(const std::string& name, long code) {
  char rec[32];
  std::snprintf(rec, sizeof rec, "%-12s%06ld", name.c_str(), code % 1000000);
  return rec;
}

// A table of 200 records and its two indexes, closed again.
void makeTable(NtxTable& files) {
  std::vector<std::string> records;
  for (long i = 0; i < 200; ++i) records.push_back(row("N" + std::to_string(i % 17), i));
  writeDbf(files.dir.path("S.DBF"), {{"NAME", 'C', 12, 0}, {"CODE", 'C', 6, 0}}, records);
  ASSERT_TRUE(files.open("S.DBF"));
  for (int i = 0; i < 2; ++i) ASSERT_NE(files.create(kFiles[i], kExprs[i]), nullptr);
  files.close();
}

// A second user of the same files: its own context and descriptors.
struct User {
  DBCCODE code{};
  DBDDATA* data = nullptr;
  DBTGTAG* tags[2] = {};
  bool open(const TempDir& dir) {
    zephol::clipper::dbDinit(&code);
    code.auto_open = 0;
    std::string path = dir.path("S.DBF");
    data = dbDopen(&code, path.c_str(), ::open(path.c_str(), O_RDWR));
    if (!data) return false;
    for (int i = 0; i < 2; ++i)
      if (!(tags[i] = dbTgopen(data, nullptr, dir.path(kFiles[i]).c_str(), -1))) return false;
    return true;
  }
  ~User() {
    if (data) dbDclose(data);
  }
  // Writes record `recno` with new fields: 0, or the engine's result.
  int write(long recno, const std::string& text) {
    if (int rc = dbDgo(data, recno)) return rc;
    std::memcpy(data->record + 1, text.data(), text.size());
    return dbDwrite(data, recno);
  }
};

TEST(NtxShared, AChangeByAnotherUserIsSeenAtTheNextLock) {
  HookRecorder hooks;
  NtxTable files;
  makeTable(files);
  User a, b;
  ASSERT_TRUE(a.open(files.dir));
  ASSERT_TRUE(b.open(files.dir));
  std::vector<NtxEntry> before = ntxWalk(a.tags[1]);  // a holds pages of the file
  ASSERT_EQ(dbDunlock_indexes(a.data), 0);
  ASSERT_EQ(b.write(5, row("Zed", 999999)), 0);
  ASSERT_EQ(dbDunlock_indexes(b.data), 0);
  ASSERT_EQ(dbDunlock_all(b.data), 0);
  std::vector<NtxEntry> after = ntxWalk(a.tags[1]);
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after.back().recno, 5) << "the new greatest code";
  ASSERT_EQ(dbDunlock_indexes(a.data), 0);
  EXPECT_EQ(recnos(ntxWalk(b.tags[1])), recnos(after));
  EXPECT_EQ(hooks.count(), 0u);
}

// Rebuilding one NTX file of a group locks every file of the group; the
// files not rebuilt still get their version check, so that a change another
// user made to them since is seen.
TEST(NtxShared, ARebuildInAGroupChecksTheOtherFiles) {
  HookRecorder hooks;
  NtxTable files;
  makeTable(files);
  std::string group(2, '\0');
  group[0] = 2;
  for (const char* f : kFiles) group += std::string{static_cast<char>(std::strlen(f)), '\0'} + f;
  writeFile(files.dir.path("S.CGP"), group);
  files.code.auto_open = 1;
  ASSERT_TRUE(files.open("S.DBF"));
  ASSERT_EQ(files.data->index_list.count, 1);
  DBTGTAG* name = dbDtag_next(files.data, nullptr);
  DBTGTAG* code = dbDtag_next(files.data, name);
  ASSERT_NE(code, nullptr);
  std::vector<NtxEntry> before = ntxWalk(code);  // pages of S_CODE.NTX are cached
  ASSERT_EQ(dbDunlock_indexes(files.data), 0);
  User b;
  ASSERT_TRUE(b.open(files.dir));
  ASSERT_EQ(b.write(5, row("Zed", 999999)), 0);
  ASSERT_EQ(dbDunlock_indexes(b.data), 0);
  ASSERT_EQ(dbDunlock_all(b.data), 0);
  ASSERT_EQ(dbTgreindex(name, nullptr), 0);
  std::vector<NtxEntry> after = ntxWalk(code);
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after.back().recno, 5) << "the change made by the other user";
  EXPECT_EQ(hooks.count(), 0u);
}

// Child process: random edits, waiting out the other's locks.
int editor(const TempDir& dir, unsigned seed, int writes) {
  User u;
  if (!u.open(dir)) return 2;
  u.code.lock_wait = 0;
  std::mt19937 rng(seed);
  for (int i = 0; i < writes; ++i) {
    long recno = 1 + static_cast<long>(rng() % 200);
    std::string text = row("N" + std::to_string(rng() % 40), static_cast<long>(seed) * 10000 + i);
    int rc;
    while ((rc = u.write(recno, text)) == r_locked) std::this_thread::yield();
    if (rc != 0) return 3;
    // Other users get their turn between two writes.
    if (dbDunlock_indexes(u.data) != 0 || dbDunlock_all(u.data) != 0) return 4;
  }
  return 0;
}

TEST(NtxShared, TwoProcessesEditingLeaveEveryIndexConsistent) {
  HookRecorder hooks;
  NtxTable files;
  makeTable(files);
  // Both start together when the parent closes the pipe.
  int start[2];
  ASSERT_EQ(::pipe(start), 0);
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    children[c] = ::fork();
    ASSERT_GE(children[c], 0);
    if (children[c] == 0) {
      char byte;
      ::close(start[1]);
      if (::read(start[0], &byte, 1) != 0) ::_exit(5);
      ::_exit(editor(files.dir, 11 + c, 1500));
    }
  }
  ::close(start[0]);
  ::close(start[1]);
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  ASSERT_TRUE(files.open("S.DBF"));
  for (int i = 0; i < 2; ++i) {
    DBTGTAG* kept = files.ntx(kFiles[i]);
    ASSERT_NE(kept, nullptr);
    DBTGTAG* fresh = files.create("FRESH.NTX", kExprs[i]);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(ntxRunsByRecno(ntxWalk(kept)), ntxWalk(fresh)) << kExprs[i];
    ASSERT_EQ(dbIclose(fresh->index), 0);
    EXPECT_TRUE(ntxTree(readFile(files.dir.path(kFiles[i]))).ok);
  }
  EXPECT_EQ(hooks.count(), 0u);
}

// Made outside the dying statement: the forked child shares the folder, and
// the test's own end removes it.
TEST(NtxSharedDeath, LockingOutOfTheTablesOrderStops) {
  NtxTable files;
  makeTable(files);
  User u;
  u.open(files.dir);
  EXPECT_DEATH(
      {
        dbIlock(u.tags[1]->index);
        dbIlock(u.tags[0]->index);
      },
      "Locking index could create deadlock.");
}

}  // namespace
