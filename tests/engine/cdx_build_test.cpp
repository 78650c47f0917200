// CDX builds: a file created with dbIcreate and extended with dbIadd_tag
// from a fixture table walks like the fixture; its bytes follow the layout
// rules, checked here by a decoder of the test's own; dbIreindex of a
// fixture gives the same walks; unique codes, empty trees and progress.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/cdx_fixture.h"
#include "engine/expr/expr.h"
#include "engine/expr_test_tables.h"
#include "support/expected.h"

using namespace zephol::engine;
using zephol::test::FoxTable;
using zephol::test::HookRecorder;

namespace {

// ---- The test's own reading of the layout ----

uint32_t le(const std::string& f, long at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(f[static_cast<size_t>(at + i)]);
  return v;
}
uint32_t be32(const std::string& f, long at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(f[static_cast<size_t>(at + i)]);
  return v;
}
int bits(uint32_t v) {
  int n = 0;
  for (; v; v >>= 1) ++n;
  return n;
}
bool zeros(const std::string& f, long from, long to) {
  for (long i = from; i < to; ++i)
    if (f[static_cast<size_t>(i)] != 0) return false;
  return true;
}

struct Entry {
  std::string key;
  uint32_t recno;
  bool operator<(const Entry& o) const { return key != o.key ? key < o.key : recno < o.recno; }
  bool operator==(const Entry& o) const { return key == o.key && recno == o.recno; }
};

// Reads one tag's tree and checks every rule of the layout; the entries in
// order go to `out`, the node positions of each level (leaves first) to `levels`.
struct TreeCheck {
  const std::string& f;
  int klen;
  char pad;
  uint32_t max_recno;  // the record count the leaf widths are made for
  std::vector<std::vector<long>> levels;

  // Returns the greatest entry of the subtree; `height` counts up from the leaves.
  Entry node(long pos, int* height, std::vector<Entry>* out, bool root) {
    SCOPED_TRACE("node at " + std::to_string(pos));
    EXPECT_EQ(pos % 512, 0);
    EXPECT_LE(pos + 512, static_cast<long>(f.size()));
    int attr = static_cast<int>(le(f, pos, 2)), n = static_cast<int>(le(f, pos + 2, 2));
    EXPECT_EQ((attr & 1) != 0, root);
    if (attr & 2) {
      *height = 0;
      leaf(pos, n, out);
    } else {
      EXPECT_GE(n, 1);
      EXPECT_LE(n, 500 / (klen + 8));
      int child_height = -1;
      for (int i = 0; i < n; ++i) {
        long e = pos + 12 + i * (klen + 8);
        Entry stored{f.substr(static_cast<size_t>(e), static_cast<size_t>(klen)), be32(f, e + klen)};
        int h;
        Entry got = node(be32(f, e + klen + 4), &h, out, false);
        EXPECT_TRUE(got == stored) << "interior entry " << i << " carries the greatest key of its child";
        if (child_height >= 0) {
          EXPECT_EQ(h, child_height) << "leaves at one depth";
        }
        child_height = h;
      }
      EXPECT_TRUE(zeros(f, pos + 12 + n * (klen + 8), pos + 512));
      *height = child_height + 1;
    }
    if (static_cast<int>(levels.size()) <= *height) levels.resize(static_cast<size_t>(*height) + 1);
    levels[static_cast<size_t>(*height)].push_back(pos);
    return out->empty() ? Entry{} : lastOf(pos, out);
  }

  Entry lastOf(long pos, std::vector<Entry>* out) {
    int attr = static_cast<int>(le(f, pos, 2)), n = static_cast<int>(le(f, pos + 2, 2));
    if (attr & 2) return n ? out->back() : Entry{};
    long e = pos + 12 + (n - 1) * (klen + 8);
    return {f.substr(static_cast<size_t>(e), static_cast<size_t>(klen)), be32(f, e + klen)};
  }

  void leaf(long pos, int n, std::vector<Entry>* out) {
    int d_bits = bits(static_cast<uint32_t>(klen));
    int r_bits = std::max(bits(max_recno), 12);
    while ((r_bits + 2 * d_bits) % 8) ++r_bits;
    int e_bytes = (r_bits + 2 * d_bits) / 8;
    EXPECT_EQ(le(f, pos + 14, 4), (uint64_t{1} << r_bits) - 1);
    EXPECT_EQ(le(f, pos + 18, 1), (1u << d_bits) - 1);
    EXPECT_EQ(le(f, pos + 19, 1), (1u << d_bits) - 1);
    EXPECT_EQ(static_cast<int>(le(f, pos + 20, 1)), r_bits);
    EXPECT_EQ(static_cast<int>(le(f, pos + 21, 1)), d_bits);
    EXPECT_EQ(static_cast<int>(le(f, pos + 22, 1)), d_bits);
    EXPECT_EQ(static_cast<int>(le(f, pos + 23, 1)), e_bytes);
    std::string prev;
    int prev_trail = klen;
    long end = pos + 512;
    long stored_total = 0;
    for (int i = 0; i < n; ++i) {
      uint64_t v = 0;
      for (int b = e_bytes - 1; b >= 0; --b) v = (v << 8) | static_cast<uint8_t>(f[static_cast<size_t>(pos + 24 + i * e_bytes + b)]);
      uint32_t recno = static_cast<uint32_t>(v & ((uint64_t{1} << r_bits) - 1));
      int d = static_cast<int>((v >> r_bits) & ((1u << d_bits) - 1));
      int t = static_cast<int>((v >> (r_bits + d_bits)) & ((1u << d_bits) - 1));
      int s = klen - d - t;
      ASSERT_GE(s, 0);
      end -= s;
      std::string key = prev.substr(0, static_cast<size_t>(d)) + f.substr(static_cast<size_t>(end), static_cast<size_t>(s)) +
                        std::string(static_cast<size_t>(t), pad);
      // The counts are what the packing rules give.
      int want_d = 0;
      if (i > 0) {
        while (want_d < klen - prev_trail && key[static_cast<size_t>(want_d)] == prev[static_cast<size_t>(want_d)]) ++want_d;
      }
      int want_t = 0;
      if (want_d < klen)
        while (want_t < klen - want_d && key[static_cast<size_t>(klen - 1 - want_t)] == pad) ++want_t;
      EXPECT_EQ(d, want_d) << "entry " << i;
      EXPECT_EQ(t, want_t) << "entry " << i;
      stored_total += s;
      out->push_back({key, recno});
      prev = key;
      prev_trail = t;
    }
    EXPECT_EQ(static_cast<long>(le(f, pos + 12, 2)), 488 - n * e_bytes - stored_total) << "free bytes";
    EXPECT_TRUE(zeros(f, pos + 24 + n * e_bytes, end)) << "unused space is zero";
  }
};

struct TagLayout {
  std::vector<Entry> entries;
  std::vector<std::vector<long>> levels;
};

// Checks a tag's tree from its header's root and the sibling chains of
// every level.
TagLayout checkTree(const std::string& f, long root, int klen, char pad, uint32_t max_recno) {
  TreeCheck c{f, klen, pad, max_recno, {}};
  TagLayout out;
  int height;
  c.node(root, &height, &out.entries, true);
  EXPECT_TRUE(std::is_sorted(out.entries.begin(), out.entries.end()));
  long highest = 0;
  for (auto& level : c.levels) {
    // Nodes of a level lie in increasing positions, chained both ways.
    EXPECT_TRUE(std::is_sorted(level.begin(), level.end()));
    for (size_t i = 0; i < level.size(); ++i) {
      long left = static_cast<int32_t>(le(f, level[i] + 4, 4)), right = static_cast<int32_t>(le(f, level[i] + 8, 4));
      EXPECT_EQ(left, i == 0 ? -1 : level[i - 1]);
      EXPECT_EQ(right, i + 1 == level.size() ? -1 : level[i + 1]);
      highest = std::max(highest, level[i]);
    }
  }
  EXPECT_EQ(highest, root) << "the root is the last node written";
  out.levels = c.levels;
  return out;
}

struct HeaderView {
  uint32_t root, free, version;
  int key_length, options, signature;
  uint32_t counter;
  int descending;
  std::string expr, filter;
};

HeaderView header(const std::string& f, long at) {
  HeaderView h;
  h.root = le(f, at, 4);
  h.free = le(f, at + 4, 4);
  h.version = le(f, at + 8, 4);
  h.key_length = static_cast<int>(le(f, at + 12, 2));
  h.options = static_cast<int>(le(f, at + 14, 1));
  h.signature = static_cast<int>(le(f, at + 15, 1));
  h.counter = le(f, at + 498, 4);
  h.descending = static_cast<int>(le(f, at + 502, 2));
  int elen = static_cast<int>(le(f, at + 510, 2)), flen = static_cast<int>(le(f, at + 506, 2));
  EXPECT_EQ(le(f, at + 504, 2), static_cast<uint32_t>(elen));
  EXPECT_EQ(le(f, at + 508, 2), 0u);
  EXPECT_TRUE(zeros(f, at + 16, at + 498));
  h.expr = f.substr(static_cast<size_t>(at + 512), static_cast<size_t>(std::max(elen - 1, 0)));
  EXPECT_EQ(f[static_cast<size_t>(at + 512 + elen - 1)], '\0');
  h.filter = f.substr(static_cast<size_t>(at + 512 + elen), static_cast<size_t>(std::max(flen - 1, 0)));
  EXPECT_TRUE(zeros(f, at + 512 + elen + flen, at + 1024));
  return h;
}

// The fixture's tag descriptions as the expected file shows them.
struct TagSpec {
  const char* name;
  const char* expression;
  const char* filter;
  int16_t unique;
  int16_t descending;
};
constexpr TagSpec kFoxcust[] = {
    {"NAME", "NAME", "", 0, 0},     {"CITY", "CITY", "", 0, 1},        {"AMT", "AMOUNT", "", 0, 0},
    {"DUE", "DUE", "", 0, 0},       {"DTN", "DToS( DUE ) + NAME", "", 0, 0}, {"AGE30", "NAME", "AGE > 30", 0, 0},
    {"UCITY", "Upper( CITY )", "", r_unique_continue, 0},
};
constexpr TagSpec kFoxbig[] = {{"CODE", "CODE", "", 0, 0}, {"VAL", "VAL", "", 0, 0}, {"DT", "DT", "", 0, 0}};
constexpr TagSpec kFoxnums[] = {
    {"AMT", "AMT", "", 0, 0}, {"AMTD", "AMT", "", 0, 1}, {"QTY", "QTY", "", 0, 0}, {"FNAME", "FIELD->NAME", "", 0, 0}};

DBTGINFO info(const TagSpec& s) { return {s.name, s.expression, s.filter, s.unique, s.descending}; }

struct Progress {
  std::vector<std::string> tags;
  std::vector<std::pair<int, int>> calls;  // (percent, writing)
};
Progress* g_progress = nullptr;
void onIndex(int percent, void*, void*, int, int writing) { g_progress->calls.push_back({percent, writing}); }
void onTag(DBTGTAG* tag, void*, void*) { g_progress->tags.emplace_back(tag->name); }

struct Built {
  const char* table;
  const char* expected;
  const TagSpec* specs;
  size_t count;
};
const Built kBuilt[] = {
    {"FOXCUST.DBF", "FOXCUST.CDX", kFoxcust, std::size(kFoxcust)},
    {"FOXBIG.DBF", "FOXBIG.CDX", kFoxbig, std::size(kFoxbig)},
    {"FOXNUMS.DBF", "FOXNUMS.CDX", kFoxnums, std::size(kFoxnums)},
};

class CdxBuilt : public ::testing::TestWithParam<Built> {};

TEST_P(CdxBuilt, CreatedAndExtendedFileWalksLikeTheFixtureAndFollowsTheLayout) {
  const Built& p = GetParam();
  HookRecorder hooks;
  FoxTable t;
  t.copy({p.table});
  if (std::string(p.table) == "FOXCUST.DBF") t.copy({"FOXCUST.FPT"});
  ASSERT_TRUE(t.open(p.table));
  Progress progress;
  g_progress = &progress;
  DBIPROGRESS pr{nullptr, nullptr, onIndex, onTag};
  DBTGINFO first = info(p.specs[0]);
  std::string path = t.dir.path("NEW.CDX");
  DBIINDEX* index = dbIcreate(t.data, path.c_str(), &first, &pr);
  ASSERT_NE(index, nullptr);
  for (size_t i = 1; i < p.count; ++i) {
    DBTGINFO more = info(p.specs[i]);
    ASSERT_EQ(dbIadd_tag(index, t.data, &more, &pr), index) << p.specs[i].name;
  }
  ASSERT_EQ(dbIunlock(index), 0);
  // Every build drew its tag first and reported writing progress.
  ASSERT_EQ(progress.tags.size(), p.count);
  for (size_t i = 0; i < p.count; ++i) EXPECT_EQ(progress.tags[i], p.specs[i].name);
  ASSERT_FALSE(progress.calls.empty());
  EXPECT_EQ(progress.calls.back().first, 100);
  for (auto& c : progress.calls) EXPECT_EQ(c.second, 1);

  auto expected = zephol::test::loadExpectedIndex(zephol::test::expectedPath(p.expected));
  ASSERT_TRUE(expected.has_value());
  for (const auto& want : expected->tags) {
    DBTGTAG* tag = FoxTable::tag(index, want.name);
    ASSERT_NE(tag, nullptr) << want.name;
    std::vector<uint32_t> order;
    for (const auto& k : want.keys) order.push_back(static_cast<uint32_t>(k.recno));
    EXPECT_EQ(zephol::test::tagWalk(tag, true), order) << want.name;
  }

  // The bytes, read by the test itself.
  std::string f = zephol::test::readFile(path);
  long records = dbDreccount(t.data);
  HeaderView file = header(f, 0);
  EXPECT_EQ(file.free, 0u);
  // The change counter at 8 (big-endian) is raised with the one at 498.
  EXPECT_EQ(dbBget32be(reinterpret_cast<const uint8_t*>(f.data()) + 8),
            dbBget32le(reinterpret_cast<const uint8_t*>(f.data()) + 498));
  EXPECT_EQ(file.key_length, 10);
  EXPECT_EQ(file.options, 0xE0);
  EXPECT_EQ(file.signature, 0);
  EXPECT_EQ(file.descending, 0);
  EXPECT_EQ(file.expr, "");
  EXPECT_EQ(file.filter, "");
  EXPECT_EQ(f.size() % 512, 0u);
  // The directory: tag names blank-padded, header positions as record numbers.
  std::vector<zephol::test::CdxTagView> views;
  ASSERT_TRUE(zephol::test::cdxTags(f, &views));
  long last_header = 0;
  for (const auto& v : views) last_header = std::max(last_header, v.header_pos);
  auto dir = checkTree(f, file.root, 10, ' ', static_cast<uint32_t>(last_header));
  ASSERT_EQ(dir.entries.size(), p.count);
  std::map<std::string, long> headers;
  for (const auto& e : dir.entries) headers[e.key.substr(0, e.key.find(' '))] = static_cast<long>(e.recno);
  EXPECT_EQ(headers.at(p.specs[0].name), 1024) << "the first tag's header follows the file header";
  for (size_t i = 0; i < p.count; ++i) {
    const TagSpec& s = p.specs[i];
    SCOPED_TRACE(s.name);
    ASSERT_TRUE(headers.count(s.name));
    HeaderView h = header(f, headers[s.name]);
    int options = 0x60 | (s.unique ? 1 : 0) | (*s.filter ? 8 : 0);
    EXPECT_EQ(h.options, options);
    EXPECT_EQ(h.descending, s.descending);
    EXPECT_EQ(h.expr, s.expression);
    EXPECT_EQ(h.filter, s.filter);
    EXPECT_EQ(h.free, 0u);
    EXPECT_EQ(h.version, 0u);
    const auto* want = expected->tag(s.name);
    ASSERT_NE(want, nullptr);
    EXPECT_EQ(h.key_length, want->key_size);
    auto layout = checkTree(f, h.root, h.key_length, want->key_type == 'C' ? ' ' : '\0', static_cast<uint32_t>(records));
    EXPECT_EQ(layout.entries.size(), want->keys.size());
    if (std::string(p.table) == "FOXBIG.DBF") {
      EXPECT_EQ(layout.levels.size(), 3u) << "three levels";
    }
  }
  EXPECT_EQ(hooks.count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CdxBuilt, ::testing::ValuesIn(kBuilt),
                         [](const auto& info) { return std::string(info.param.expected).substr(0, std::strlen(info.param.expected) - 4); });

TEST(CdxBuild, ReindexOfAFixtureWalksTheSame) {
  for (const Built& p : kBuilt) {
    SCOPED_TRACE(p.expected);
    HookRecorder hooks;
    FoxTable t;
    t.copy({p.table, p.expected});
    if (std::string(p.table) == "FOXCUST.DBF") t.copy({"FOXCUST.FPT"});
    ASSERT_TRUE(t.open(p.table));
    DBIINDEX* index = t.index(p.expected);
    ASSERT_NE(index, nullptr);
    // The tags in the order of their headers, which programs number them by.
    auto file_order = [&](DBIINDEX* idx) {
      std::vector<std::pair<long, std::string>> tags;
      for (DBTGTAG* tag = dbIfirst_tag(idx); tag && tag->index == idx; tag = dbDtag_next(t.data, tag))
        tags.emplace_back(tag->header_pos, tag->name);
      std::sort(tags.begin(), tags.end());
      return tags;
    };
    auto before = file_order(index);
    Progress progress;
    g_progress = &progress;
    DBIPROGRESS pr{nullptr, nullptr, onIndex, onTag};
    ASSERT_EQ(dbIreindex(index, &pr), 0);
    ASSERT_EQ(dbIunlock(index), 0);
    // Each tag is drawn before its keys are collected; only the last tag's
    // collection is shown as writing.
    std::vector<std::string> order;
    for (DBTGTAG* tag = dbIfirst_tag(index); tag && tag->index == index; tag = dbDtag_next(t.data, tag)) order.emplace_back(tag->name);
    EXPECT_EQ(progress.tags, order);
    ASSERT_FALSE(progress.calls.empty());
    EXPECT_EQ(progress.calls.back(), (std::pair<int, int>{100, 1}));
    EXPECT_EQ(progress.calls.front().second, 0);
    auto expected = zephol::test::loadExpectedIndex(zephol::test::expectedPath(p.expected));
    ASSERT_TRUE(expected.has_value());
    auto check = [&](DBIINDEX* idx) {
      for (const auto& want : expected->tags) {
        DBTGTAG* tag = FoxTable::tag(idx, want.name);
        ASSERT_NE(tag, nullptr) << want.name;
        std::vector<uint32_t> order;
        for (const auto& k : want.keys) order.push_back(static_cast<uint32_t>(k.recno));
        EXPECT_EQ(zephol::test::tagWalk(tag, true), order) << want.name;
        std::vector<uint32_t> back = zephol::test::tagWalk(tag, false);
        std::reverse(back.begin(), back.end());
        EXPECT_EQ(back, order) << want.name;
      }
    };
    check(index);
    // Opened afresh, the rebuilt file reads the same, and its headers sit at
    // 1024, 2048, ... in the order the file had them.
    ASSERT_EQ(dbIclose(index), 0);
    index = t.index(p.expected);
    ASSERT_NE(index, nullptr);
    check(index);
    auto after = file_order(index);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
      EXPECT_EQ(after[i].first, 1024L * static_cast<long>(i + 1)) << after[i].second;
      EXPECT_EQ(after[i].second, before[i].second);
    }
    EXPECT_EQ(hooks.count(), 0u);
  }
}

// Small tables written on the spot.
struct SmallTable {
  FoxTable t;
  explicit SmallTable(const std::vector<std::string>& names) {
    std::vector<std::string> records;
    for (const auto& n : names) {
      std::string r = n;
      r.resize(10, ' ');
      records.push_back(r + (n.size() > 0 && n[0] < 'M' ? "T" : "F"));
    }
    zephol::test::writeDbf(t.dir.path("SMALL.DBF"), {{"NAME", 'C', 10, 0}, {"EARLY", 'L', 1, 0}}, records);
    EXPECT_TRUE(t.open("SMALL.DBF"));
  }
  std::string path(const char* name) { return t.dir.path(name); }
};

TEST(CdxBuild, EmptyTreesAreOneEmptyRootLeaf) {
  struct Case {
    std::vector<std::string> names;
    const char* filter;
  } cases[] = {{{}, ""}, {{"ZED", "YAK"}, "EARLY"}};
  for (const Case& c : cases) {
    HookRecorder hooks;
    SmallTable s(c.names);
    DBTGINFO i{"NAME", "NAME", c.filter, 0, 0};
    DBIINDEX* index = dbIcreate(s.t.data, s.path("E.CDX").c_str(), &i, nullptr);
    ASSERT_NE(index, nullptr);
    ASSERT_EQ(dbIunlock(index), 0);
    std::string f = zephol::test::readFile(s.path("E.CDX"));
    HeaderView h = header(f, 1024);
    EXPECT_EQ(le(f, h.root, 2), 3u) << "root and leaf";
    EXPECT_EQ(le(f, h.root + 2, 2), 0u);
    EXPECT_EQ(le(f, h.root + 12, 2), 488u);
    EXPECT_EQ(dbTgtop(dbIfirst_tag(index)), 0);
    EXPECT_EQ(dbTgrecno(dbIfirst_tag(index)), -2);
  }
}

TEST(CdxBuild, UniqueCodesDecideWhatADuplicateDoes) {
  struct Case {
    int16_t code;
    bool built;
    int error;                     // the context's error code afterwards
    std::vector<uint32_t> walk;    // when built
  } cases[] = {
      {r_unique_continue, true, 0, {1, 3}},  // A, A, B keeps the first A and B
      {r_unique, false, r_unique, {}},
      {e_unique, false, e_unique, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    HookRecorder hooks;
    SmallTable s({"A", "A", "B"});
    DBTGINFO i{"U", "NAME", "", c.code, 0};
    DBIINDEX* index = dbIcreate(s.t.data, s.path("U.CDX").c_str(), &i, nullptr);
    EXPECT_EQ(index != nullptr, c.built);
    EXPECT_EQ(s.t.code.error_code, c.error);
    if (index) {
      EXPECT_EQ(zephol::test::tagWalk(dbIfirst_tag(index), true), c.walk);
    }
    if (c.code == e_unique) {
      ASSERT_EQ(hooks.count(), 1u);
      EXPECT_NE(hooks.last().text.find("Unique Key Error"), std::string::npos);
      EXPECT_NE(hooks.last().text.find("Creating Tag"), std::string::npos);
    } else {
      EXPECT_EQ(hooks.count(), 0u);
    }
    dbUset_error(&s.t.code, 0);
  }
}

TEST(CdxBuild, ANamelessIndexIsTheTablesProductionIndex) {
  HookRecorder hooks;
  SmallTable s({"B", "A"});
  EXPECT_EQ(zephol::test::readFile(s.path("SMALL.DBF"))[28], 0);
  DBTGINFO i{"NAME", "NAME", "", 0, 0};
  DBIINDEX* index = dbIcreate(s.t.data, nullptr, &i, nullptr);
  ASSERT_NE(index, nullptr);
  EXPECT_STREQ(index->name, "SMALL");
  EXPECT_TRUE(zephol::test::fileExists(s.path("SMALL.CDX")));
  EXPECT_EQ(zephol::test::readFile(s.path("SMALL.DBF"))[28], 1);
  EXPECT_EQ(zephol::test::tagWalk(dbIfirst_tag(index), true), (std::vector<uint32_t>{2, 1}));
}

}  // namespace
