// Building NTX files: builds from the fixture tables walk in the fixtures'
// order and have the page layout the format fixes, read back from the bytes;
// trees of the sizes where the layout changes; unique codes; a small sort
// buffer spilling to a work file that is gone afterwards; progress.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "engine/expr_test_tables.h"
#include "engine/index/ntx_format.h"
#include "engine/ntx_fixture.h"

using namespace zephol::engine;
using namespace zephol::test;

namespace {

struct Built {
  const char* table;
  const char* ntx;   // the fixture built from the same expression
  const char* expr;
  int unique;
  bool same_bytes;   // the fixture's writer laid out the same pages
};
constexpr Built kBuilds[] = {
    {"CUST.DBF", "CUSTNAME.NTX", "NAME", 0, true},
    {"CUST.DBF", "CUSTCITY.NTX", "Upper( CITY ) + NAME", 0, true},
    {"CUST.DBF", "CUSTAMT.NTX", "AMOUNT", 0, false},
    {"CUST.DBF", "CUSTDUE.NTX", "DUE", 0, false},
    {"CUST.DBF", "CUSTDTN.NTX", "DToS( DUE ) + NAME", 0, false},
    {"CUST.DBF", "CUSTUCIT.NTX", "CITY", r_unique_continue, true},
    {"BIG.DBF", "BIGCODE.NTX", "CODE", 0, false},
    {"BIG.DBF", "BIGVAL.NTX", "VAL", 0, false},
    // Blank numeric fields key as 0, among the zeros in record order.
    {"NUMS.DBF", "NUMSAMT.NTX", "AMT", 0, true},
    {"NUMS.DBF", "NUMSQTY.NTX", "QTY", 0, true},
    {"NUMS.DBF", "NUMSFLD.NTX", "FIELD->NAME", 0, true},
};

// Opens a copy of a fixture table.
void openFixture(NtxTable& files, const char* table) {
  files.copy({table});
  if (std::string(table) == "CUST.DBF") files.copy({"CUST.DBT"});
  ASSERT_TRUE(files.open(table));
}

// The header page as the format fixes it for a build.
void expectBuiltHeader(const std::string& bytes, const char* expr, int key_length, int decimals, bool unique) {
  NtxHeaderView h = ntxHeader(bytes);
  int half = (1020 / (key_length + 10) - 1) / 2;
  EXPECT_EQ(h.signature, 6);
  EXPECT_EQ(h.version, 1);
  EXPECT_EQ(h.free_page, 0);
  EXPECT_EQ(h.entry_length, key_length + 8);
  EXPECT_EQ(h.key_length, key_length);
  EXPECT_EQ(h.key_decimals, decimals);
  EXPECT_EQ(h.half_page, half);
  EXPECT_EQ(h.max_keys, 2 * half);
  size_t n = std::strlen(expr);
  // The expression as given, NUL-padded, as the other programs store it
  // (a blank after it would be part of the expression they read back).
  EXPECT_EQ(bytes.substr(22, n), expr);
  for (size_t i = 22 + n; i < 1024; ++i)
    if (i != 270 && i != 278) {
      ASSERT_EQ(bytes[i], '\0') << "header byte " << i;
    }
  EXPECT_EQ(bytes[278], unique ? 1 : 0);
  EXPECT_EQ(bytes[270], unique ? 1 : 0);
  EXPECT_EQ(static_cast<long>(bytes.size()) % 1024, 0);
}

class NtxBuild : public ::testing::TestWithParam<Built> {};

TEST_P(NtxBuild, WalksInTheFixtureOrderWithTheFormatsLayout) {
  HookRecorder hooks;
  NtxTable files;
  openFixture(files, GetParam().table);
  DBTGTAG* tag = files.create("OUT.NTX", GetParam().expr, GetParam().unique);
  ASSERT_NE(tag, nullptr);
  auto e = loadExpectedIndex(expectedPath(GetParam().ntx));
  ASSERT_TRUE(e.has_value());
  const ExpectedTag& want = e->tags.at(0);
  EXPECT_EQ(recnos(ntxWalk(tag)), expectedOrder(want));

  std::string bytes = readFile(files.dir.path("OUT.NTX"));
  expectBuiltHeader(bytes, GetParam().expr, want.key_size, want.key_decimals, want.unique);
  // The expression area (22 to 277) holds what the other program's file
  // holds for the same expression, but for the unique word at 270.
  std::string theirs_header = readFile(fixturePath(GetParam().ntx)).substr(0, 1024);
  for (size_t i = 22; i < 278; ++i)
    if (i != 270) {
      ASSERT_EQ(bytes[i], theirs_header[i]) << "expression byte " << i;
    }
  NtxTreeView tree = ntxTree(bytes);
  ASSERT_TRUE(tree.ok) << tree.fault;
  EXPECT_EQ(recnos(tree.keys), expectedOrder(want));
  for (size_t i = 0; i < tree.keys.size(); ++i)
    ASSERT_TRUE(ntxKeyMatches(want.key_type, tree.keys[i].key, want.keys[i].key)) << i;
  // Every page of the file is in the tree once, and all but the root hold
  // keys.
  EXPECT_EQ(tree.pages.size(), bytes.size() / 1024 - 1);
  for (size_t i = 1; i < tree.page_counts.size(); ++i) EXPECT_GT(tree.page_counts[i], 0);

  if (GetParam().same_bytes) {
    // Byte for byte what the fixtures' writer built, but for the unique
    // word at 270.
    std::string theirs = readFile(fixturePath(GetParam().ntx));
    ASSERT_EQ(bytes.size(), theirs.size());
    for (size_t i = 0; i < bytes.size(); ++i)
      if (i != 270) {
        ASSERT_EQ(bytes[i], theirs[i]) << "byte " << i;
      }
  }
  EXPECT_EQ(hooks.count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, NtxBuild, ::testing::ValuesIn(kBuilds), [](const auto& info) {
  std::string n = info.param.ntx;
  return n.substr(0, n.find('.'));
});

// A table of `n` records whose CODE C(10) runs through distinct keys in
// scrambled order.
void writeCodes(const std::string& path, long n) {
  std::vector<std::string> records;
  for (long i = 0; i < n; ++i) {
    char code[24];
    std::snprintf(code, sizeof code, "K%09ld", (i * 7919) % (n ? n : 1));
    records.emplace_back(code);
  }
  writeDbf(path, {{"CODE", 'C', 10, 0}}, records);
}

struct Shape {
  long records;
  std::vector<int> page_counts;  // n of the pages in tree order (root first, depth first)
};

// Key length 10: M = 50.
const Shape kShapes[] = {
    {0, {0}},              // one empty leaf, the root
    {50, {50}},            // exactly M keys: one full root leaf
    {51, {1, 25, 25}},     // M + 1: the held-back key splits the leaf under a new root
    {101, {1, 50, 50}},    // two full leaves below a root of one key
    {102, {2, 50, 25, 25}},  // the key after a promotion is held back and splits the last leaf
};

TEST(NtxBuildShape, TreesOfTheSizesWhereTheLayoutChanges) {
  for (const Shape& s : kShapes) {
    HookRecorder hooks;
    NtxTable files;
    writeCodes(files.dir.path("T.DBF"), s.records);
    ASSERT_TRUE(files.open("T.DBF"));
    DBTGTAG* tag = files.create("T.NTX", "CODE");
    ASSERT_NE(tag, nullptr) << s.records;
    std::string bytes = readFile(files.dir.path("T.NTX"));
    NtxTreeView tree = ntxTree(bytes);
    ASSERT_TRUE(tree.ok) << tree.fault;
    EXPECT_EQ(tree.page_counts, s.page_counts) << s.records;
    EXPECT_EQ(static_cast<long>(tree.keys.size()), s.records);
    EXPECT_TRUE(std::is_sorted(tree.keys.begin(), tree.keys.end(), [](auto& a, auto& b) { return a.key < b.key; }));
    EXPECT_EQ(ntxHeader(bytes).version, 1);
    EXPECT_EQ(ntxWalk(tag), tree.keys);
    if (s.records == 0) {
      EXPECT_EQ(bytes.size(), 2048u);
      EXPECT_EQ(ntxHeader(bytes).root, 1024);
      EXPECT_EQ(dbTgtop(tag), 0);
      EXPECT_EQ(dbTgrecno(tag), -2);
    }
  }
}

TEST(NtxBuildShape, TwentyThousandKeysMakeThreeLevels) {
  HookRecorder hooks;
  NtxTable files;
  openFixture(files, "BIG.DBF");
  ASSERT_NE(files.create("OUT.NTX", "CODE"), nullptr);
  std::string bytes = readFile(files.dir.path("OUT.NTX"));
  NtxTreeView tree = ntxTree(bytes);
  ASSERT_TRUE(tree.ok) << tree.fault;
  EXPECT_EQ(tree.keys.size(), 20000u);
  EXPECT_EQ(std::set<int>(tree.leaf_depths.begin(), tree.leaf_depths.end()), std::set<int>{3});
  // Bottom-up: pages lie in the order they were filled, the root last.
  EXPECT_EQ(ntxHeader(bytes).root, static_cast<long>(bytes.size()) - 1024);
  // Full pages everywhere but on the right edge.
  int full = static_cast<int>(std::count(tree.page_counts.begin(), tree.page_counts.end(), 50));
  EXPECT_GE(full, static_cast<int>(tree.page_counts.size()) - 4);
}

struct UniqueCase {
  int code;
  int result;          // error_code after dbTgcreate
  bool built;
};
constexpr UniqueCase kUniqueCases[] = {
    {r_unique_continue, 0, true},
    {r_unique, r_unique, false},
    {e_unique, e_unique, false},
};

TEST(NtxBuildUnique, DuplicateKeysFollowTheUniqueCode) {
  auto e = loadExpectedIndex(expectedPath("CUSTUCIT.NTX"));
  ASSERT_TRUE(e.has_value());
  for (const UniqueCase& c : kUniqueCases) {
    HookRecorder hooks;
    NtxTable files;
    openFixture(files, "CUST.DBF");
    DBTGTAG* tag = files.create("U.NTX", "CITY", c.code);
    EXPECT_EQ(tag != nullptr, c.built) << c.code;
    EXPECT_EQ(files.code.error_code, c.result) << c.code;
    if (tag) {
      // The lowest record number of each key stays.
      EXPECT_EQ(recnos(ntxWalk(tag)), expectedOrder(e->tags[0]));
    } else {
      EXPECT_FALSE(fileExists(files.dir.path("U.NTX"))) << "a failed create leaves no file";
      EXPECT_EQ(files.data->index_list.count, 0);
    }
    EXPECT_EQ(hooks.count(), c.code == e_unique ? 1u : 0u);
    if (c.code == e_unique) {
      EXPECT_NE(hooks.last().text.find("Creating Tag"), std::string::npos);
    }
  }
}

// The work files of the current directory.
int workFiles(const std::string& dir) {
  int n = 0;
  DIR* d = ::opendir(dir.c_str());
  while (const dirent* e = d ? ::readdir(d) : nullptr)
    if (std::strncmp(e->d_name, "TEMP", 4) == 0) ++n;
  if (d) ::closedir(d);
  return n;
}

TEST(NtxBuildSort, SmallSortBufferSpillsAndGivesTheSameFile) {
  HookRecorder hooks;
  NtxTable files;
  openFixture(files, "BIG.DBF");
  CurrentDir here(files.dir.dir());
  ASSERT_NE(files.create("A.NTX", "VAL"), nullptr);
  files.code.sort_buffer_size = 2048;  // 512 entries in memory: 40 runs
  int peak = 0;
  DBIPROGRESS progress{};
  progress.window = &peak;
  progress.show_index = [](int, void* window, void*, int, int) {
    int& p = *static_cast<int*>(window);
    p = std::max(p, workFiles("."));
  };
  DBTGINFO info{"B.NTX", "VAL", nullptr, 0, 0};
  ASSERT_NE(dbTgcreate(files.data, &info, nullptr, &progress), nullptr);
  EXPECT_EQ(peak, 1) << "the runs go to one work file";
  EXPECT_EQ(workFiles("."), 0) << "the work file is gone";
  // Large runs of a few hundred entries spill as well.
  files.code.sort_buffer_size = 61440;
  files.code.sort_memory = 20000;
  peak = 0;
  DBTGINFO large{"C.NTX", "VAL", nullptr, 0, 0};
  ASSERT_NE(dbTgcreate(files.data, &large, nullptr, &progress), nullptr);
  EXPECT_EQ(peak, 1) << "the large runs go to one work file";
  EXPECT_EQ(workFiles("."), 0);
  std::string a = readFile(files.dir.path("A.NTX"));
  std::string b = readFile(files.dir.path("B.NTX"));
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, readFile(files.dir.path("C.NTX")));
  EXPECT_EQ(hooks.count(), 0u);
}

TEST(NtxBuildProgress, PercentsRiseToAHundred) {
  HookRecorder hooks;
  NtxTable files;
  openFixture(files, "CUST.DBF");
  std::vector<int> seen;
  DBIPROGRESS progress{};
  progress.window = &seen;
  progress.show_index = [](int percent, void* window, void*, int show, int writing) {
    EXPECT_EQ(show, 1);
    EXPECT_EQ(writing, 0);
    static_cast<std::vector<int>*>(window)->push_back(percent);
  };
  std::string name = files.dir.path("P.NTX");
  DBTGINFO info{name.c_str(), "NAME", nullptr, 0, 0};
  ASSERT_NE(dbTgcreate(files.data, &info, nullptr, &progress), nullptr);
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(seen.back(), 100);
  EXPECT_GT(seen.size(), 30u) << "a report for about every record of 60";
}

TEST(NtxBuildRefused, KeysTooLongForTwoPerPage) {
  HookRecorder hooks;
  NtxTable files;
  openFixture(files, "CUST.DBF");
  std::string expr = "NAME";
  for (int i = 0; i < 16; ++i) expr += "+NAME";  // 340 bytes
  EXPECT_EQ(files.create("L.NTX", expr.c_str()), nullptr);
  EXPECT_EQ(files.code.error_code, e_info);
  ASSERT_EQ(hooks.count(), 1u);
  EXPECT_NE(hooks.last().text.find("Bad NTX Clipper index file"), std::string::npos);
}

using NtxBuildDeath = ::testing::Test;

// The table is made outside the dying statement, so the forked child shares
// its folder and the test's own end removes it.
TEST(NtxBuildDeath, FilterDescendingAndUnknownUniqueCodesStop) {
  struct Case {
    DBTGINFO info;
    const char* text;
  } cases[] = {
      {{"X.NTX", "NAME", "AGE > 30", 0, 0}, "DIZIREDERE"},
      {{"X.NTX", "NAME", nullptr, 0, 1}, "DIZIREDERE"},
      {{"X.NTX", "NAME", nullptr, 7, 0}, "Unique flag data is an unrecognized value."},
      {{"X.NTX", nullptr, nullptr, 0, 0}, "Tag expression is missing."},
  };
  for (const Case& c : cases) {
    NtxTable files;
    files.copy({"CUST.DBF", "CUST.DBT"});
    ASSERT_TRUE(files.open("CUST.DBF"));
    EXPECT_DEATH(dbTgcreate(files.data, &c.info, nullptr, nullptr), c.text);
  }
}

}  // namespace
