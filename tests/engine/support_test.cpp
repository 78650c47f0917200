// Lists, guarded memory, pools and the name and string utilities.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "support/test_support.h"

namespace zephol::engine {
namespace {

using test::TempDir;

// ---- lists -----------------------------------------------------------------

struct ListTest : ::testing::Test {
  DBLLIST list{};
  DBLLINK links[4]{};

  std::vector<DBLLINK*> order() {
    std::vector<DBLLINK*> out;
    for (DBLLINK* l = dbLnext(&list, nullptr); l; l = dbLnext(&list, l)) out.push_back(l);
    return out;
  }
};

TEST_F(ListTest, AddKeepsRingOrder) {
  EXPECT_EQ(dbLfirst(&list), nullptr);
  dbLadd(&list, &links[0]);
  EXPECT_EQ(links[0].next, &links[0]);
  EXPECT_EQ(links[0].prev, &links[0]);
  dbLadd(&list, &links[1]);
  dbLadd_after(&list, &links[0], &links[2]);  // in the middle: last stays
  EXPECT_EQ(list.last, &links[1]);
  dbLadd_after(&list, &links[1], &links[3]);  // after the last: becomes last
  EXPECT_EQ(list.last, &links[3]);
  EXPECT_EQ(list.count, 4);
  EXPECT_EQ(order(), (std::vector<DBLLINK*>{&links[0], &links[2], &links[1], &links[3]}));
  EXPECT_EQ(dbLfirst(&list), &links[0]);
}

TEST_F(ListTest, RemovingTheOnlyLinkEmptiesTheList) {
  dbLadd(&list, &links[0]);
  list.selected = &links[0];
  dbLremove(&list, &links[0]);
  EXPECT_EQ(list.last, nullptr);
  EXPECT_EQ(list.selected, nullptr);
  EXPECT_EQ(list.count, 0);
  dbLremove(&list, nullptr);  // ignored
  EXPECT_EQ(dbLpop(&list), nullptr);
}

TEST_F(ListTest, RemoveMovesLastAndSelectedToPrevious) {
  for (auto& l : links) dbLadd(&list, &l);
  list.selected = &links[2];
  dbLremove(&list, &links[2]);
  EXPECT_EQ(list.selected, &links[1]);
  dbLremove(&list, &links[3]);
  EXPECT_EQ(list.last, &links[1]);
  // The first link's previous is the last one.
  list.selected = &links[0];
  dbLremove(&list, &links[0]);
  EXPECT_EQ(list.selected, &links[1]);
  EXPECT_EQ(order(), (std::vector<DBLLINK*>{&links[1]}));
}

TEST_F(ListTest, PopTakesTheLast) {
  for (auto& l : links) dbLadd(&list, &l);
  EXPECT_EQ(dbLpop(&list), &links[3]);
  EXPECT_EQ(dbLpop(&list), &links[2]);
  EXPECT_EQ(list.count, 2);
  EXPECT_EQ(list.last, &links[1]);
}

using ListDeathTest = ListTest;

TEST_F(ListDeathTest, RemovingALinkNotOnTheListIsSevere) {
  dbLadd(&list, &links[0]);
  EXPECT_EXIT(dbLremove(&list, &links[1]), ::testing::ExitedWithCode(1),
              "Error #: -910; Unexpected Information; dbLremove\\(\\); Link not on list; ");
}

TEST_F(ListDeathTest, AddingNullIsSevere) {
  EXPECT_EXIT(dbLadd(&list, nullptr), ::testing::ExitedWithCode(1), "Error #: -930; .*dbLadd_after\\(\\); ");
}

TEST_F(ListDeathTest, CheckFindsDamage) {
  for (int i = 0; i < 3; ++i) dbLadd(&list, &links[i]);
  DBLLIST wrong_count = list;
  wrong_count.count = 2;
  EXPECT_EXIT(dbLcheck(&wrong_count), ::testing::ExitedWithCode(1), "dbLcheck; Wrong number of links in linked list; ");
  wrong_count.count = 4;
  EXPECT_EXIT(dbLcheck(&wrong_count), ::testing::ExitedWithCode(1), "dbLcheck; Wrong number of links in linked list; ");
  DBLLIST empty_ring{};
  empty_ring.count = 1;
  EXPECT_EXIT(dbLcheck(&empty_ring), ::testing::ExitedWithCode(1), "dbLcheck\\(\\) 1; Corrupted Linked List; ");
  links[1].prev = &links[2];
  EXPECT_EXIT(dbLcheck(&list), ::testing::ExitedWithCode(1), "dbLcheck\\(\\) 2; Corrupted Linked List; ");
}

// ---- memory ----------------------------------------------------------------

TEST(Alloc, BlocksAreZeroedAlignedAndTracked) {
  for (Config config : {Config::clipper, Config::foxpro}) {
    int tracked = dbYpointer_count();
    auto* p = static_cast<unsigned char*>(dbUalloc(config, 100));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(std::max_align_t), 0u);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(p[i], 0);
    std::memset(p, 0xFF, 100);
    EXPECT_EQ(dbYpointer_count(), tracked + (config == Config::clipper ? 1 : 0));
    dbUfree(config, p);
    EXPECT_EQ(dbYpointer_count(), tracked);
    dbUfree(config, nullptr);
  }
}

TEST(Alloc, SizeLimits) {
  struct Case {
    Config config;
    long size;
    bool ok;
  };
  const Case cases[] = {
      {Config::clipper, 65535 - 22, true}, {Config::clipper, 65535 - 21, false}, {Config::clipper, -1, false},
      {Config::foxpro, 65535, true},       {Config::foxpro, 65536, false},       {Config::foxpro, 0, true},
  };
  for (const Case& c : cases) {
    void* p = dbUalloc(c.config, c.size);
    EXPECT_EQ(p != nullptr, c.ok) << c.size;
    dbUfree(c.config, p);
  }
}

TEST(AllocDeath, ClipperChecksEveryFree) {
  EXPECT_EXIT(dbUalloc(Config::clipper, 0), ::testing::ExitedWithCode(1), "-930; .*dbUalloc\\(\\); Zero parameter; ");
  EXPECT_EXIT(
      {
        void* p = dbUalloc(Config::clipper, 10);
        dbUfree(Config::clipper, p);
        dbUfree(Config::clipper, p);
      },
      ::testing::ExitedWithCode(1), "-950; .*Free value not found; ");
  EXPECT_EXIT(
      {
        char local[32];
        dbUfree(Config::clipper, local + 16);
      },
      ::testing::ExitedWithCode(1), "-950; .*Free value not found; ");
  EXPECT_EXIT(
      {
        auto* p = static_cast<char*>(dbUalloc(Config::clipper, 10));
        p[10] = 'x';  // one byte past the end lands in the guard
        dbUfree(Config::clipper, p);
      },
      ::testing::ExitedWithCode(1), "-950; Unexpected Result; Memory guard overwritten; Block 0x");
  EXPECT_EXIT(
      {
        auto* p = static_cast<char*>(dbUalloc(Config::clipper, 10));
        p[-3] = 'x';
        dbUfree(Config::clipper, p);
      },
      ::testing::ExitedWithCode(1), "Memory guard overwritten");
}

TEST(AllocDeath, PointerTableHoldsTenThousand) {
  EXPECT_EXIT(
      {
        while (dbYpointer_count() < 10000) dbUalloc(Config::clipper, 1);
        dbUalloc(Config::clipper, 1);
      },
      ::testing::ExitedWithCode(1), "-950; .*dbYpush_pointer\\(\\) with DBSDEBUG switch.; Too many pointers; ");
}

// ---- pools -----------------------------------------------------------------

class PoolTest : public ::testing::TestWithParam<Config> {
 protected:
  Config config() const { return GetParam(); }
};
INSTANTIATE_TEST_SUITE_P(Both, PoolTest, ::testing::Values(Config::clipper, Config::foxpro));

TEST_P(PoolTest, LaterChunksHoldMoreCountUnits) {
  int registered = dbYregistered(config());
  DBYPOOL* pool = dbYcreate(config(), 3, 40, 2, 1);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(dbYregistered(config()), registered + 1);
  EXPECT_EQ(pool->unit_size, 40 + (config() == Config::clipper ? 22 : 0));
  EXPECT_EQ(pool->users, -1);
  EXPECT_EQ(pool->chunks.count, 0);  // nothing allocated yet
  std::vector<char*> units;
  const int chunks_after[] = {1, 1, 1, 2, 2, 3};
  for (int expected : chunks_after) {
    auto* u = static_cast<char*>(dbYalloc(pool));
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(u) % alignof(std::max_align_t), 0u);
    for (int i = 0; i < 40; ++i) ASSERT_EQ(u[i], 0);
    std::memset(u, 0x7E, 40);
    units.push_back(u);
    EXPECT_EQ(pool->chunks.count, expected);
  }
  EXPECT_EQ(pool->used, 6);
  dbYfree(pool, units[2]);
  EXPECT_EQ(dbYalloc(pool), units[2]) << "the last freed unit comes back first";
  for (char* u : units) dbYfree(pool, u);
  EXPECT_EQ(pool->used, 0);
  dbYrelease(pool);
  EXPECT_EQ(dbYregistered(config()), registered);
}

TEST_P(PoolTest, SameUnitSizeIsSharedUnlessPrivate) {
  int registered = dbYregistered(config());
  DBYPOOL* a = dbYcreate(config(), 5, 72, 5, 0);
  DBYPOOL* b = dbYcreate(config(), 8, 72, 3, 0);
  DBYPOOL* p = dbYcreate(config(), 5, 72, 5, 1);
  DBYPOOL* other = dbYcreate(config(), 5, 80, 5, 0);
  EXPECT_EQ(a, b);
  EXPECT_NE(p, a);
  EXPECT_NE(other, a);
  EXPECT_EQ(a->users, 2);
  EXPECT_EQ(a->first_count, 8);  // raised to the larger request
  EXPECT_EQ(a->more_count, 5);   // kept: the request was smaller
  // A private pool is never handed to a later request either.
  DBYPOOL* c = dbYcreate(config(), 1, 72, 1, 0);
  EXPECT_EQ(c, a);
  EXPECT_EQ(dbYregistered(config()), registered + 3);
  dbYrelease(c);
  dbYrelease(b);
  EXPECT_EQ(dbYregistered(config()), registered + 3) << "one user is left";
  dbYrelease(a);
  dbYrelease(p);
  dbYrelease(other);
  EXPECT_EQ(dbYregistered(config()), registered);
}

TEST_P(PoolTest, ReleaseWithUnitsOutFreesEverything) {
  int tracked = dbYpointer_count();
  DBYPOOL* pool = dbYcreate(config(), 2, 16, 2, 1);
  for (int i = 0; i < 5; ++i) ASSERT_NE(dbYalloc(pool), nullptr);
  dbYrelease(pool);
  // Only the registry's header block may remain tracked.
  EXPECT_LE(dbYpointer_count(), tracked + 1);
}

TEST_P(PoolTest, InitKeepsPoolsOfOpenContextsReleasable) {
  DBCCODE first, second;
  dbDinit_config(&first, config());
  first.data_pool = dbYcreate(config(), first.data_pool_first, 200, first.data_pool_more, 0);
  ASSERT_NE(first.data_pool, nullptr);
  void* unit = dbYalloc(first.data_pool);
  // Initialising another context of the configuration must not drop the
  // registry the first context's pool is listed in.
  dbDinit_config(&second, config());
  dbYfree(first.data_pool, unit);
  dbYrelease(first.data_pool);  // would be a broken-list severe error
  EXPECT_EQ(dbYregistered(config()), 0);
}

TEST(Pool, InitFreesTheRegistryWhenNoPoolIsLeft) {
  DBCCODE code;
  clipper::dbDinit(&code);
  int tracked = dbYpointer_count();
  DBYPOOL* pool = dbYcreate(Config::clipper, 1, 8, 1, 0);
  EXPECT_EQ(dbYpointer_count(), tracked + 1);  // a block of pool headers
  dbYrelease(pool);
  clipper::dbDinit(&code);
  EXPECT_EQ(dbYpointer_count(), tracked);
}

TEST(Pool, NullPoolGivesNull) { EXPECT_EQ(dbYalloc(nullptr), nullptr); }

class PoolDeathTest : public PoolTest {};
INSTANTIATE_TEST_SUITE_P(Both, PoolDeathTest, ::testing::Values(Config::clipper, Config::foxpro));

TEST_P(PoolDeathTest, UnitFreedTwiceIsSevere) {
  EXPECT_EXIT(
      {
        DBYPOOL* pool = dbYcreate(config(), 4, 32, 4, 1);
        void* a = dbYalloc(pool);
        dbYalloc(pool);
        dbYfree(pool, a);
        dbYfree(pool, a);
      },
      ::testing::ExitedWithCode(1), "Error #: -950; ");
}

TEST_P(PoolDeathTest, MoreFreesThanAllocationsIsSevere) {
  EXPECT_EXIT(
      {
        DBYPOOL* pool = dbYcreate(config(), 4, 32, 4, 1);
        void* a = dbYalloc(pool);
        dbYfree(pool, a);
        dbYfree(pool, a);
      },
      ::testing::ExitedWithCode(1), "-950; Unexpected Result; dbYfree\\(\\); ");
}

TEST(PoolDeath, ReleasingTwiceIsABrokenList) {
  EXPECT_EXIT(
      {
        DBYPOOL* pool = dbYcreate(Config::clipper, 1, 8, 1, 1);
        DBYPOOL* keep = dbYcreate(Config::clipper, 1, 8, 1, 1);
        (void)keep;
        dbYrelease(pool);
        pool->users = 1;
        dbYrelease(pool);
      },
      ::testing::ExitedWithCode(1), "Link not on list");
}

// ---- strings and names -----------------------------------------------------

TEST(Names, Ncpy) {
  char out[8];
  EXPECT_EQ(dbUncpy(out, "ABC", 8), 3);
  EXPECT_STREQ(out, "ABC");
  EXPECT_EQ(dbUncpy(out, "ABCDEFGHIJ", 8), 7);
  EXPECT_STREQ(out, "ABCDEFG");
  EXPECT_EQ(dbUncpy(out, "XYZ", 1), 0);
  EXPECT_STREQ(out, "");
  EXPECT_EXIT(dbUncpy(out, "A", 0), ::testing::ExitedWithCode(1), "-930; .*dbUncpy\\(\\); ");
}

TEST(Names, Piece) {
  struct Case {
    const char* name;
    int keep_path, keep_ext;
    const char* result;
  };
  const Case cases[] = {
      {"A:\\DIR.X\\FILE", 0, 0, "FILE"},  // the '.' belongs to the directory
      {"A:\\DIR.X\\FILE", 1, 0, "A:\\DIR.X\\FILE"},
      {"cust.dbf", 0, 0, "CUST"},
      {"cust.dbf", 0, 1, "CUST.DBF"},
      {"C:cust.dbf", 0, 0, "CUST"},
      {"/home/Data.v2/cust.dbf", 1, 1, "/home/Data.v2/CUST.DBF"},
      {"/home/Data.v2/cust.dbf", 1, 0, "/home/Data.v2/CUST"},
      {"/home/Data.v2/cust", 0, 0, "CUST"},
      {"a/b.c/d.e.f", 0, 1, "D.E.F"},
      {"a/b.c/d.e.f", 0, 0, "D.E"},
      {"", 1, 1, ""},
  };
  for (const Case& c : cases) {
    char out[64];
    dbUname_piece(out, sizeof out, c.name, c.keep_path, c.keep_ext);
    EXPECT_STREQ(out, c.result) << c.name;
  }
  char small[5];
  dbUname_piece(small, sizeof small, "/x/abcd.dbf", 0, 0);
  EXPECT_STREQ(small, "ABCD");
  EXPECT_EXIT(dbUname_piece(small, sizeof small, "/x/abcde.dbf", 0, 0), ::testing::ExitedWithCode(1),
              "-950; .*dbUname_piece\\(\\); ");
}

TEST(Names, Ext) {
  struct Case {
    const char* name;
    const char* ext;
    int replace;
    const char* result;
  };
  const Case cases[] = {
      {"CUSTOMER", "NTX", 0, "CUSTOMER.NTX"},
      {"CUSTOMER.IDX", "NTX", 0, "CUSTOMER.IDX"},
      {"customer.idx", "NTX", 0, "CUSTOMER.IDX"},
      {"cust.dbf", ".dbt", 1, "CUST.DBT"},
      {"Data.v2/cust", "cgp", 0, "Data.v2/CUST.CGP"},
      {"Data/cust.dbf", "BAK", 1, "Data/CUST.BAK"},
      {"A:\\DIR.X\\FILE", "DBF", 0, "A:\\DIR.X\\FILE.DBF"},
      {"cust", "TEMP", 0, "CUST.TEM"},  // an extension has at most three characters
  };
  for (const Case& c : cases) {
    char name[64];
    std::strcpy(name, c.name);
    dbUname_ext(name, sizeof name, c.ext, c.replace);
    EXPECT_STREQ(name, c.result) << c.name;
  }
  char name[14] = "CUSTOMER";
  dbUname_ext(name, 14, "NTX", 0);
  EXPECT_STREQ(name, "CUSTOMER.NTX");
  EXPECT_EXIT(
      {
        char tight[13] = "CUSTOMER";
        dbUname_ext(tight, 13, "NTX", 0);
      },
      ::testing::ExitedWithCode(1), "-950; .*dbUname_ext\\(\\); ");
}

TEST(Names, Path) {
  struct Case {
    const char* name;
    const char* path;
  };
  const Case cases[] = {
      {"A:\\DIR\\FILE.DBF", "A:\\DIR\\"},
      {"C:FILE", "C:"},
      {"cust.dbf", ""},
      {"/tmp/Mixed.Dir/Cust.dbf", "/tmp/Mixed.Dir/"},
      {"", ""},
  };
  for (const Case& c : cases) {
    char out[64];
    EXPECT_EQ(dbUname_path(out, sizeof out, c.name), static_cast<int>(std::strlen(c.path)));
    EXPECT_STREQ(out, c.path) << c.name;
  }
}

TEST(Names, TrimAndUpper) {
  struct Case {
    const char* text;
    int size;
    const char* result;
  };
  const Case cases[] = {
      {"AB  ", 4, "AB"}, {"AB  CD", 6, "AB  CD"}, {"AB  CD", 4, "AB"}, {"   ", 3, ""}, {"A ", 10, "A"}, {"", 5, ""},
  };
  for (const Case& c : cases) {
    char text[16];
    std::strcpy(text, c.text);
    dbUtrim(text, c.size);
    EXPECT_STREQ(text, c.result) << '"' << c.text << '"';
  }
  char text[] = "abc-xyz \x84";
  dbUupper(text);
  EXPECT_STREQ(text, "ABC-XYZ \x84");
}

TEST(Names, FindMatchesLetterCaseOnDisk) {
  TempDir dir;
  test::writeFile(dir.path("Cust.Dbt"), "m");
  test::writeFile(dir.path("EXACT.DBT"), "e");
  struct Case {
    std::string name;
    int found;
    std::string result;
  };
  const Case cases[] = {
      {dir.path("CUST.DBT"), 1, dir.path("Cust.Dbt")},
      {dir.path("cust.dbt"), 1, dir.path("Cust.Dbt")},
      {dir.path("EXACT.DBT"), 0, dir.path("EXACT.DBT")},
      {dir.path("NONE.DBT"), 0, dir.path("NONE.DBT")},
  };
  for (const Case& c : cases) {
    char name[256];
    std::strcpy(name, c.name.c_str());
    EXPECT_EQ(dbUname_find(name, sizeof name), c.found) << c.name;
    EXPECT_EQ(std::string(name), c.result);
  }
  // Only the file name is matched loosely, never the directory.
  std::string upper_dir = dir.dir();
  for (char& ch : upper_dir) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  char name[256];
  std::snprintf(name, sizeof name, "%s/CUST.DBT", upper_dir.c_str());
  if (upper_dir != dir.dir()) {
    EXPECT_EQ(dbUname_find(name, sizeof name), 0);
  }
  // A result that does not fit leaves the name alone.
  std::string tight = dir.path("CUST.DBT");
  std::strcpy(name, tight.c_str());
  EXPECT_EQ(dbUname_find(name, static_cast<int>(tight.size())), 0);
  EXPECT_EQ(std::string(name), tight);
}

TEST(Names, FindInTheCurrentDirectory) {
  TempDir dir;
  test::writeFile(dir.path("foxcust.fpt"), "m");
  test::CurrentDir cd(dir.dir());
  char name[32] = "FOXCUST.FPT";
  EXPECT_EQ(dbUname_find(name, sizeof name), 1);
  EXPECT_STREQ(name, "foxcust.fpt");
}

TEST(Names, CaseFollowsTheSource) {
  struct Case {
    const char* derived;
    const char* source;
    const char* result;
  };
  const Case cases[] = {
      {"CUST.DBT", "cust.dbf", "cust.dbt"},
      {"CUST.DBT", "CUST.DBF", "CUST.DBT"},
      {"CUST.DBT", "Cust.dbf", "Cust.dbt"},
      {"CUST.DBT", "Cust.DBF", "Cust.DBT"},
      {"CUST.DBT", "cust.Dbf", "cust.DBT"},
      {"/Data/CUST.BAK", "/Data/cust.dbf", "/Data/cust.bak"},
      {"CUSTNAME.NTX", "cust.dbf", "custname.ntx"},
      {"CUSTNAME.NTX", "Cust.dbf", "CUSTNAME.ntx"},
      {"/Up/CUST.DBT", "cust", "/Up/cust.dbt"},
      {"CUST", "cust.dbf", "cust"},
  };
  for (const Case& c : cases) {
    char derived[64];
    std::strcpy(derived, c.derived);
    dbUname_case(derived, c.source);
    EXPECT_STREQ(derived, c.result) << c.derived << " from " << c.source;
  }
}

}  // namespace
}  // namespace zephol::engine
