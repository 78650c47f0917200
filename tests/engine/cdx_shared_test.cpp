// Two processes sharing one CDX file: changes made at the same time under
// the file lock leave every tag consistent with the table, and a process
// that reads after another one's change sees it (its stale nodes dropped).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/cdx_fixture.h"
#include "engine/expr_test_tables.h"

using namespace zephol::engine;
using zephol::test::FoxTable;
using zephol::test::HookRecorder;

namespace {

const std::vector<zephol::test::DbfField> kFields = {{"NAME", 'C', 10, 0}, {"NUM", 'N', 8, 0}};

struct TagSpec {
  const char* name;
  const char* expression;
  int16_t descending;
};
constexpr TagSpec kTags[] = {{"NAME", "NAME", 0}, {"NUM", "NUM", 0}, {"DNAME", "NAME", 1}};

// A second user of the same files: its own context and descriptors.
struct User {
  DBCCODE code{};
  DBDDATA* data = nullptr;
  DBIINDEX* index = nullptr;
  User(const std::string& dbf, const std::string& cdx) {
    zephol::foxpro::dbDinit(&code);
    code.auto_open = 0;
    code.lock_wait = 1;
    int fd = ::open(dbf.c_str(), O_RDWR);
    data = dbDopen(&code, dbf.c_str(), fd);
    if (data) index = dbIopen(data, cdx.c_str(), -1);
  }
  ~User() {
    if (data) dbDclose(data);
  }
  // Rewrites record r with a new name and number through dbDwrite.
  bool edit(long r, const std::string& name, long num) {
    if (dbDgo(data, r) != 0) return false;
    dbFassign_text(dbDfield(data, "NAME"), name.data(), static_cast<unsigned>(name.size()));
    dbFassign_long(dbDfield(data, "NUM"), num);
    data->record_changed = 1;
    return dbDwrite(data, r) == 0 && dbDunlock_indexes(data) == 0 && dbDunlock_all(data) == 0;
  }
};

std::string name(std::mt19937& rng) {
  std::string n = "N";
  for (int i = 0; i < 5; ++i) n += static_cast<char>('A' + rng() % 6);
  return n;
}

// Random edits of every record whose number has the given parity.
int editMany(User& u, int parity, unsigned seed, int count) {
  std::mt19937 rng(seed);
  long records = dbDreccount(u.data);
  for (int i = 0; i < count; ++i) {
    long r = 1 + static_cast<long>(rng() % static_cast<unsigned long>(records / 2)) * 2 + parity;
    if (r > records) r -= 2;
    if (!u.edit(r, name(rng), static_cast<long>(rng() % 100000))) return 1;
  }
  return 0;
}

class CdxShared : public ::testing::Test {
 protected:
  void SetUp() override {
    std::mt19937 rng(1);
    std::vector<std::string> records;
    for (int i = 0; i < 2000; ++i) {
      char num[9];
      std::snprintf(num, sizeof num, "%8d", static_cast<int>(rng() % 100000));
      std::string n = name(rng);
      n.resize(10, ' ');
      records.push_back(n + num);
    }
    zephol::test::writeDbf(files.dir.path("S.DBF"), kFields, records);
    ASSERT_TRUE(files.open("S.DBF"));
    DBTGINFO first{kTags[0].name, kTags[0].expression, "", 0, kTags[0].descending};
    DBIINDEX* index = dbIcreate(files.data, files.dir.path("S.CDX").c_str(), &first, nullptr);
    ASSERT_NE(index, nullptr);
    for (size_t i = 1; i < std::size(kTags); ++i) {
      DBTGINFO more{kTags[i].name, kTags[i].expression, "", 0, kTags[i].descending};
      ASSERT_EQ(dbIadd_tag(index, files.data, &more, nullptr), index);
    }
    files.close();
  }
  std::string dbf() { return files.dir.path("S.DBF"); }
  std::string cdx() { return files.dir.path("S.CDX"); }
  HookRecorder hooks;
  FoxTable files;
};

TEST_F(CdxShared, TwoProcessesChangingOneFileLeaveEveryTagConsistent) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int rc;
    {
      User u(dbf(), cdx());
      rc = u.index ? editMany(u, 1, 11, 400) : 2;
    }
    _exit(rc);
  }
  {
    User u(dbf(), cdx());
    ASSERT_NE(u.index, nullptr);
    EXPECT_EQ(editMany(u, 0, 22, 400), 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  // Every tag equals a fresh build from the table both processes wrote.
  User u(dbf(), cdx());
  ASSERT_NE(u.index, nullptr);
  DBTGINFO first{kTags[0].name, kTags[0].expression, "", 0, kTags[0].descending};
  DBIINDEX* fresh = dbIcreate(u.data, files.dir.path("R.CDX").c_str(), &first, nullptr);
  ASSERT_NE(fresh, nullptr);
  for (size_t i = 1; i < std::size(kTags); ++i) {
    DBTGINFO more{kTags[i].name, kTags[i].expression, "", 0, kTags[i].descending};
    ASSERT_EQ(dbIadd_tag(fresh, u.data, &more, nullptr), fresh);
  }
  ASSERT_EQ(dbIunlock(fresh), 0);
  for (const TagSpec& s : kTags) {
    std::vector<std::string> got_keys, want_keys;
    auto got = zephol::test::tagWalk(FoxTable::tag(u.index, s.name), true, &got_keys);
    auto want = zephol::test::tagWalk(FoxTable::tag(fresh, s.name), true, &want_keys);
    EXPECT_EQ(got, want) << s.name;
    EXPECT_EQ(got_keys, want_keys) << s.name;
  }
  EXPECT_EQ(hooks.count(), 0u);
}

TEST_F(CdxShared, AReaderSeesAnotherProcessesChange) {
  int to_child[2], to_parent[2];
  ASSERT_EQ(pipe(to_child), 0);
  ASSERT_EQ(pipe(to_parent), 0);
  User reader(dbf(), cdx());
  ASSERT_NE(reader.index, nullptr);
  DBTGTAG* tag = FoxTable::tag(reader.index, "NAME");
  char zzz[] = "ZZZ";
  EXPECT_EQ(dbTgseek(tag, zzz, 3), 2);
  EXPECT_EQ(dbTgrecno(tag), -2);
  // The reader's nodes of NAME stay cached while it lets go of its lock.
  ASSERT_EQ(dbDunlock_indexes(reader.data), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char go;
    int rc = read(to_child[0], &go, 1) == 1 ? 0 : 3;
    if (rc == 0) {
      User writer(dbf(), cdx());
      rc = writer.index && writer.edit(1234, "ZZZ", 1) ? 0 : 4;
    }
    char done = static_cast<char>(rc);
    if (write(to_parent[1], &done, 1) != 1) rc = 5;
    _exit(rc);
  }
  char go = 1, done = 0;
  ASSERT_EQ(write(to_child[1], &go, 1), 1);
  ASSERT_EQ(read(to_parent[0], &done, 1), 1);
  EXPECT_EQ(done, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  char again[] = "ZZZ";
  EXPECT_EQ(dbTgseek(tag, again, 3), 0);
  EXPECT_EQ(dbTgrecno(tag), 1234);
  for (int fd : {to_child[0], to_child[1], to_parent[0], to_parent[1]}) close(fd);
  EXPECT_EQ(hooks.count(), 0u);
}

TEST_F(CdxShared, ReadersShareTheFileLockByteAndAWriterHasItAlone) {
  // Two users in one process: their descriptors are separate open files,
  // whose locks exclude each other as another process's would.
  User a(dbf(), cdx()), b(dbf(), cdx());
  ASSERT_TRUE(a.index && b.index);
  a.code.lock_wait = b.code.lock_wait = 0;
  ASSERT_EQ(dbTgtop(FoxTable::tag(a.index, "NAME")), 0);
  EXPECT_EQ(dbTgtop(FoxTable::tag(b.index, "NUM")), 0) << "another tag reads at once";
  EXPECT_EQ(dbTgtop(FoxTable::tag(b.index, "NAME")), 0) << "and so does the same tag";
  ASSERT_EQ(dbDunlock_indexes(b.data), 0);
  EXPECT_EQ(dbIlock(b.index), r_locked) << "a writer waits for every reader";
  ASSERT_EQ(dbDunlock_indexes(a.data), 0);
  EXPECT_EQ(dbIlock(b.index), 0);
  EXPECT_EQ(dbTgtop(FoxTable::tag(a.index, "DNAME")), r_locked) << "readers wait for the writer";
  ASSERT_EQ(dbIunlock(b.index), 0);
  EXPECT_EQ(dbTgtop(FoxTable::tag(a.index, "DNAME")), 0);
  EXPECT_EQ(hooks.count(), 0u);
}

TEST(CdxSharedRebuild, AReaderKeepsReadingAfterAnotherProcessRebuildsTheFile) {
  HookRecorder hooks;
  FoxTable files;
  files.copy({"FOXCUST.DBF", "FOXCUST.FPT", "FOXCUST.CDX"});
  std::string dbf = files.dir.path("FOXCUST.DBF"), cdx = files.dir.path("FOXCUST.CDX");
  User reader(dbf, cdx);
  ASSERT_NE(reader.index, nullptr);
  DBTGTAG* name = FoxTable::tag(reader.index, "NAME");
  auto before = zephol::test::tagWalk(name, true);
  ASSERT_EQ(before.size(), 60u);
  ASSERT_EQ(dbDunlock_indexes(reader.data), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int rc;
    {
      // The rebuild moves every tag's header (they follow the name order).
      User writer(dbf, cdx);
      rc = writer.index && dbIreindex(writer.index, nullptr) == 0 ? 0 : 1;
    }
    _exit(rc);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(zephol::test::tagWalk(name, true), before);
  char smith[] = "Smith";
  EXPECT_EQ(dbTgseek(FoxTable::tag(reader.index, "NAME"), smith, 5), 0);
  EXPECT_EQ(dbTgrecno(FoxTable::tag(reader.index, "NAME")), 30);
  EXPECT_EQ(zephol::test::tagWalk(FoxTable::tag(reader.index, "UCITY"), true).size(), 11u);
  EXPECT_EQ(hooks.count(), 0u);
}

}  // namespace
