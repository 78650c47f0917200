// The external sort: entries come out ordered by key, then record number,
// whether they fit in memory or spill to runs in a work file, with small
// runs (sort_memory 0, or a sort_buffer_size below the default) and with
// the large region (no larger than the entries told need, when told); the
// work file is gone when the sort is done or released half way.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/index/sort.h"
#include "support/test_support.h"

using namespace zephol::engine;
using namespace zephol::test;

namespace {

int workFiles() {
  int n = 0;
  DIR* d = ::opendir(".");
  while (const dirent* e = d ? ::readdir(d) : nullptr)
    if (std::string(e->d_name).rfind("TEMP", 0) == 0) ++n;
  if (d) ::closedir(d);
  return n;
}

struct Case {
  long entries;
  int key_length;
  int info_length;
  unsigned sort_buffer_size;
  uint32_t sort_memory;  // 0: small runs only
  bool spills;
  long announced = -1;   // entries told to dbSinit_for (-1: dbSinit)
};
constexpr uint32_t kRegion = 64u << 20;
constexpr Case kCases[] = {
    {0, 10, 0, 61440, 0, false},
    {1, 10, 0, 61440, 0, false},
    {5000, 10, 0, 61440, 0, false},   // in memory
    {20000, 10, 0, 61440, 0, true},   // more entries than pointers
    {20000, 3, 4, 1024, 0, true},     // many small runs, with info bytes
    {3000, 200, 0, 4096, 0, true},    // long keys: few entries per block
    {20000, 3, 4, 1024, kRegion, true},  // a small sort_buffer_size keeps the small runs
    {0, 10, 0, 61440, kRegion, false},   // the large region
    {1, 10, 0, 61440, kRegion, false},
    {20000, 10, 0, 61440, kRegion, false},
    {20000, 3, 4, 61440, 65536, true},   // many large runs, with info bytes
    {3000, 200, 0, 61440, 131072, true}, // long keys
    {300000, 20, 0, 61440, kRegion, false},   // threads share the radix groups
    {300000, 20, 0, 61440, 4u << 20, true},   // and each run's
    {300, 10, 0, 61440, kRegion, false, 300},   // a region as large as the entries told
    {1000, 10, 0, 61440, kRegion, true, 300},   // more than told: further runs
};

class Sort : public ::testing::TestWithParam<Case> {};

TEST_P(Sort, OrdersByKeyThenRecord) {
  const Case& c = GetParam();
  HookRecorder hooks;
  TempDir dir;
  CurrentDir here(dir.dir());
  DBCCODE code{};
  zephol::clipper::dbDinit(&code);
  code.sort_buffer_size = static_cast<uint16_t>(c.sort_buffer_size);
  code.sort_memory = c.sort_memory;
  DBSSORT sort;
  ASSERT_EQ(c.announced < 0 ? dbSinit(&sort, &code, c.key_length, c.info_length)
                            : dbSinit_for(&sort, &code, c.key_length, c.info_length, c.announced),
            0);
  EXPECT_EQ(sort.large != 0, c.sort_memory != 0 && c.sort_buffer_size >= kSortBufferDefault);
  if (c.announced >= 0) {
    EXPECT_EQ(sort.item_capacity, std::max(c.announced, kSortPointersMin));
  }
  std::mt19937 rng(1);
  struct Entry {
    std::string key;
    long recno;
    std::string info;
  };
  std::vector<Entry> all;
  for (long i = 0; i < c.entries; ++i) {
    std::string key(static_cast<size_t>(c.key_length), 'a');
    // Few distinct keys (equal keys by record number), bytes above 0x7F too.
    for (char& ch : key) ch = static_cast<char>(0x41 + rng() % 3 + (rng() % 7 == 0 ? 0x60 : 0));
    std::string info(static_cast<size_t>(c.info_length), static_cast<char>('0' + i % 10));
    long recno = static_cast<long>(rng() % 1000000) + 1;
    all.push_back({key, recno, info});
    ASSERT_EQ(dbSput(&sort, key.data(), recno, c.info_length ? info.data() : nullptr), 0);
  }
  EXPECT_EQ(sort.runs > 0, c.spills);
  EXPECT_EQ(workFiles(), c.spills ? 1 : 0);
  ASSERT_EQ(dbSget_init(&sort), 0);
  std::stable_sort(all.begin(), all.end(), [](const Entry& a, const Entry& b) {
    int k = std::memcmp(a.key.data(), b.key.data(), a.key.size());
    return k ? k < 0 : a.recno < b.recno;
  });
  for (const Entry& want : all) {
    long recno;
    char* key;
    char* info;
    ASSERT_EQ(dbSget(&sort, &recno, &key, &info), 0);
    ASSERT_EQ(std::string(key, want.key.size()), want.key);
    ASSERT_EQ(recno, want.recno);
    ASSERT_EQ(std::string(info, want.info.size()), want.info);
  }
  long recno;
  char* key;
  char* info;
  EXPECT_EQ(dbSget(&sort, &recno, &key, &info), 1);
  EXPECT_EQ(workFiles(), 0);
  dbSfree(&sort);  // a second release does nothing
  EXPECT_EQ(hooks.count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Sort, ::testing::ValuesIn(kCases), [](const auto& info) {
  const Case& c = info.param;
  return std::to_string(c.entries) + "x" + std::to_string(c.key_length) + "_buffer" + std::to_string(c.sort_buffer_size) +
         "_memory" + std::to_string(c.sort_memory) + (c.announced < 0 ? "" : "_told" + std::to_string(c.announced));
});

TEST(SortRelease, HalfWayRemovesTheWorkFile) {
  HookRecorder hooks;
  TempDir dir;
  CurrentDir here(dir.dir());
  DBCCODE code{};
  zephol::clipper::dbDinit(&code);
  code.sort_buffer_size = 1024;
  DBSSORT sort;
  ASSERT_EQ(dbSinit(&sort, &code, 8, 0), 0);
  for (long i = 0; i < 2000; ++i) ASSERT_EQ(dbSput(&sort, "abcdefgh", i + 1, nullptr), 0);
  EXPECT_EQ(workFiles(), 1);
  dbSfree(&sort);
  EXPECT_EQ(workFiles(), 0);
}

TEST(SortLimits, TooManyRunsIsOutOfMemory) {
  HookRecorder hooks;
  TempDir dir;
  CurrentDir here(dir.dir());
  DBCCODE code{};
  zephol::clipper::dbDinit(&code);
  code.sort_buffer_size = 1024;  // 256 pointers: a run every 256 entries
  DBSSORT sort;
  ASSERT_EQ(dbSinit(&sort, &code, 1, 0), 0);
  long i = 0;
  int rc = 0;
  while (rc == 0 && i < 256L * (kSortRunsMax + 2)) rc = dbSput(&sort, "x", ++i, nullptr);
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(code.error_code, e_memory);
  ASSERT_EQ(hooks.count(), 1u);
  EXPECT_NE(hooks.last().text.find("Sorting"), std::string::npos);
  EXPECT_EQ(workFiles(), 0);
}

}  // namespace
