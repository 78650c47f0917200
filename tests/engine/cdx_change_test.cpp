// CDX key maintenance: random appends, edits and rewrites leave every tag
// equal to a fresh rebuild, on files built here and on a fixture written by
// another program; the cases of the tree are exercised one by one: equal
// keys, record numbers that need more bits, splits up to a new root, a leaf
// released to the free list and reused, the root emptied, unique codes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/cdx_fixture.h"
#include "engine/expr/expr.h"
#include "engine/expr_test_tables.h"

using namespace zephol::engine;
using zephol::test::FoxTable;
using zephol::test::HookRecorder;

namespace {

struct TagSpec {
  const char* name;
  const char* expression;
  const char* filter;
  int16_t descending;
};
// NAME and CODE share long prefixes and repeat often; CODE is 2 bytes long,
// so its leaves start with 12-bit record numbers.
constexpr TagSpec kTags[] = {
    {"NAME", "NAME", "", 0},        {"CODE", "CODE", "", 0}, {"NUM", "NUM", "", 0},
    {"DT", "DT", "", 0},            {"FNAME", "NAME", "FLAG", 0}, {"DNAME", "NAME + CODE", "", 1},
};

const std::vector<zephol::test::DbfField> kFields = {
    {"NAME", 'C', 10, 0}, {"CODE", 'C', 2, 0}, {"NUM", 'N', 9, 2}, {"DT", 'D', 8, 0}, {"FLAG", 'L', 1, 0}};

// A record's field texts (without the deletion flag).
std::string randomRecord(std::mt19937& rng) {
  static const char* stems[] = {"", "A", "AB", "ABC", "ABCD", "ABCDEFGHIJ", "B", "BA", "ZZ", "M"};
  std::string name = stems[rng() % 10];
  if (rng() % 2) name += static_cast<char>('A' + rng() % 3);
  name.resize(10, ' ');
  std::string code = {static_cast<char>('A' + rng() % 4), static_cast<char>(rng() % 3 ? ' ' : 'X')};
  char num[16];
  std::snprintf(num, sizeof num, "%9.2f", (static_cast<int>(rng() % 2001) - 1000) / 4.0);
  char dt[9];
  if (rng() % 8 == 0) std::strcpy(dt, "        ");
  else std::snprintf(dt, sizeof dt, "%04d%02d%02d", 1990 + static_cast<int>(rng() % 40), 1 + static_cast<int>(rng() % 12), 1 + static_cast<int>(rng() % 28));
  return name + code + num + dt + (rng() % 2 ? "T" : "F");
}

DBIINDEX* buildAll(DBDDATA* data, const std::string& path) {
  DBTGINFO first{kTags[0].name, kTags[0].expression, kTags[0].filter, 0, kTags[0].descending};
  DBIINDEX* index = dbIcreate(data, path.c_str(), &first, nullptr);
  if (!index) return nullptr;
  for (size_t i = 1; i < std::size(kTags); ++i) {
    DBTGINFO more{kTags[i].name, kTags[i].expression, kTags[i].filter, 0, kTags[i].descending};
    if (dbIadd_tag(index, data, &more, nullptr) != index) return nullptr;
  }
  return dbIunlock(index) == 0 ? index : nullptr;
}

// Every tag of `index` walks like the same tag of a fresh rebuild.
void expectLikeRebuild(FoxTable& t, DBIINDEX* index, const TagSpec* tags, size_t count) {
  ASSERT_EQ(dbDunlock_indexes(t.data), 0);
  std::string ref = t.dir.path("REF.CDX");
  DBTGINFO first{tags[0].name, tags[0].expression, tags[0].filter, 0, tags[0].descending};
  DBIINDEX* fresh = dbIcreate(t.data, ref.c_str(), &first, nullptr);
  ASSERT_NE(fresh, nullptr);
  for (size_t i = 1; i < count; ++i) {
    DBTGINFO more{tags[i].name, tags[i].expression, tags[i].filter, 0, tags[i].descending};
    ASSERT_EQ(dbIadd_tag(fresh, t.data, &more, nullptr), fresh);
  }
  ASSERT_EQ(dbIunlock(fresh), 0);
  for (size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(tags[i].name);
    DBTGTAG* got = FoxTable::tag(index, tags[i].name);
    DBTGTAG* want = FoxTable::tag(fresh, tags[i].name);
    ASSERT_TRUE(got && want);
    std::vector<std::string> got_keys, want_keys;
    auto got_walk = zephol::test::tagWalk(got, true, &got_keys);
    auto want_walk = zephol::test::tagWalk(want, true, &want_keys);
    if (got_walk != want_walk || got_keys != want_keys) {
      size_t i = 0;
      while (i < got_walk.size() && i < want_walk.size() && got_walk[i] == want_walk[i] && got_keys[i] == want_keys[i]) ++i;
      FAIL() << "walks differ at " << i << " of " << got_walk.size() << "/" << want_walk.size() << ": got "
             << (i < got_walk.size() ? got_walk[i] : 0) << " '" << (i < got_keys.size() ? got_keys[i] : "") << "', want "
             << (i < want_walk.size() ? want_walk[i] : 0) << " '" << (i < want_keys.size() ? want_keys[i] : "") << "'";
    }
    auto back = zephol::test::tagWalk(got, false);
    std::reverse(back.begin(), back.end());
    ASSERT_EQ(back, want_walk);
  }
  ASSERT_EQ(dbIclose(fresh), 0);
  ASSERT_EQ(dbDunlock_indexes(t.data), 0);
  // Every node of the maintained file passes its checks, leaf by leaf.
  std::string bytes = zephol::test::readFile(t.dir.path(std::string(index->name) + ".CDX"));
  std::vector<zephol::test::CdxTagView> views;
  ASSERT_TRUE(zephol::test::cdxTags(bytes, &views));
  for (const auto& v : views) {
    DBTGTAG* tag = FoxTable::tag(index, v.name);
    ASSERT_NE(tag, nullptr);
    zephol::test::CdxWalk w;
    ASSERT_TRUE(zephol::test::cdxWalk(bytes, v.head, tag->pad, true, &w)) << v.name;
  }
}

// Writes record `recno` of the table with `fields`: through dbDwrite (which
// maintains the keys), or as the application does, between a pass that takes
// the old keys out and one that puts the new ones in.
void writeRecord(DBDDATA* data, long recno, const std::string& fields, bool two_pass) {
  if (!two_pass) {
    if (recno <= dbDreccount(data)) {
      ASSERT_EQ(dbDgo(data, recno), 0);
    }
    data->record[0] = ' ';
    std::memcpy(data->record + 1, fields.data(), fields.size());
    data->record_changed = 1;
    int rc = dbDwrite(data, recno);
    ASSERT_EQ(rc, 0) << recno;
    return;
  }
  bool existing = recno <= dbDreccount(data);
  if (existing) {
    ASSERT_EQ(dbDindex_pass(data, recno, 0), 0);
  }
  std::string record = " " + fields;
  if (!existing) record += '\x1A';
  long pos = data->header.header_length + (recno - 1) * data->record_length;
  ASSERT_EQ(dbHwrite(&data->file, pos, record.data(), static_cast<unsigned>(record.size())), 0);
  if (!existing) {
    // An append writes the new count into the header, as every writer must.
    uint8_t count[4];
    dbBput32le(count, static_cast<uint32_t>(recno));
    ASSERT_EQ(dbHwrite(&data->file, 4, count, 4), 0);
  }
  data->header.record_count = -1;
  ASSERT_EQ(dbDindex_pass(data, recno, 1), 0);
}

TEST(CdxChange, RandomMaintenanceEqualsAFreshRebuild) {
  HookRecorder hooks;
  FoxTable t;
  std::mt19937 rng(20240501);
  std::vector<std::string> records;
  for (int i = 0; i < 3000; ++i) records.push_back(randomRecord(rng));
  zephol::test::writeDbf(t.dir.path("RND.DBF"), kFields, records);
  ASSERT_TRUE(t.open("RND.DBF"));
  DBIINDEX* index = buildAll(t.data, t.dir.path("RND.CDX"));
  ASSERT_NE(index, nullptr);
  DBTGTAG* code = FoxTable::tag(index, "CODE");
  long code_root = -1;
  for (int op = 0; op < 4000; ++op) {
    long count = dbDreccount(t.data);
    int kind = static_cast<int>(rng() % 10);
    long recno = kind < 4 ? count + 1 : 1 + static_cast<long>(rng() % count);
    writeRecord(t.data, recno, randomRecord(rng), kind % 2 == 0);
    if (::testing::Test::HasFatalFailure()) return;
    if (op == 0) code_root = code->root;
    if (op % 1000 == 999) {
      expectLikeRebuild(t, index, kTags, std::size(kTags));
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
  EXPECT_GT(dbDreccount(t.data), 4096);
  EXPECT_NE(code->root, code_root) << "the CODE tree grew a new root";
  // CODE leaves holding record numbers above 4095 were widened to 3-byte entries.
  std::string bytes = zephol::test::readFile(t.dir.path("RND.CDX"));
  std::vector<zephol::test::CdxTagView> views;
  ASSERT_TRUE(zephol::test::cdxTags(bytes, &views));
  int narrow = 0, wide = 0;
  for (const auto& v : views) {
    if (v.name != "CODE") continue;
    long pos = v.head.root;
    while (!(dbBcdx_attr(zephol::test::cdxAt(bytes, pos)) & kCdxAttrLeaf)) pos = dbBcdx_ichild(zephol::test::cdxAt(bytes, pos), 2, 0);
    for (; pos != -1; pos = dbBcdx_right(zephol::test::cdxAt(bytes, pos))) (zephol::test::cdxAt(bytes, pos)[23] == 2 ? narrow : wide)++;
  }
  EXPECT_GT(narrow, 0);
  EXPECT_GT(wide, 0);
  EXPECT_EQ(hooks.count(), 0u);
}

TEST(CdxChange, MaintainingAFixtureFileEqualsARebuild) {
  HookRecorder hooks;
  FoxTable t;
  DBIINDEX* index = t.openWithIndex("FOXBIG.DBF", "FOXBIG.CDX");
  ASSERT_NE(index, nullptr);
  std::mt19937 rng(7);
  DBFFIELD* code = dbDfield(t.data, "CODE");
  DBFFIELD* val = dbDfield(t.data, "VAL");
  DBFFIELD* dt = dbDfield(t.data, "DT");
  ASSERT_TRUE(code && val && dt);
  for (int op = 0; op < 1500; ++op) {
    long recno = 1 + static_cast<long>(rng() % dbDreccount(t.data));
    ASSERT_EQ(dbDgo(t.data, recno), 0);
    char text[16];
    std::snprintf(text, sizeof text, "%c%c%c%d", 'A' + static_cast<int>(rng() % 26), 'A' + static_cast<int>(rng() % 26), 'A', static_cast<int>(rng() % 100000));
    dbFassign_text(code, text, static_cast<unsigned>(std::strlen(text)));
    dbFassign_double(val, (static_cast<double>(rng() % 2000000) - 1000000) / 1000.0);
    std::snprintf(text, sizeof text, "%04d%02d%02d", 1900 + static_cast<int>(rng() % 200), 1 + static_cast<int>(rng() % 12), 1 + static_cast<int>(rng() % 28));
    dbFassign_text(dt, text, 8);
    t.data->record_changed = 1;
    ASSERT_EQ(dbDwrite(t.data, recno), 0);
  }
  const TagSpec tags[] = {{"CODE", "CODE", "", 0}, {"VAL", "VAL", "", 0}, {"DT", "DT", "", 0}};
  expectLikeRebuild(t, index, tags, std::size(tags));
  EXPECT_EQ(hooks.count(), 0u);
}

// One tag NAME over a table of `n` records whose names come from `name`.
struct OneTag {
  FoxTable t;
  DBIINDEX* index = nullptr;
  DBTGTAG* tag = nullptr;
  OneTag(int n, std::string (*name)(int), const char* filter = "") {
    std::vector<std::string> records;
    for (int i = 0; i < n; ++i) {
      std::string r = name(i);
      r.resize(10, ' ');
      records.push_back(r + "AB     1.00        T");
    }
    zephol::test::writeDbf(t.dir.path("ONE.DBF"), kFields, records);
    EXPECT_TRUE(t.open("ONE.DBF"));
    tag = t.createTag("ONE.CDX", {"NAME", "NAME", filter, 0, 0});
    if (tag) index = tag->index;
  }
  // Sets NAME (and FLAG) of record r through dbDwrite.
  void set(long r, const std::string& name, char flag = 'T') {
    ASSERT_EQ(dbDgo(t.data, r), 0);
    dbFassign_text(dbDfield(t.data, "NAME"), name.data(), static_cast<unsigned>(name.size()));
    dbFassign_text(dbDfield(t.data, "FLAG"), &flag, 1);
    t.data->record_changed = 1;
    ASSERT_EQ(dbDwrite(t.data, r), 0);
  }
  std::string file() { return zephol::test::readFile(t.dir.path("ONE.CDX")); }
  long freeHead() { return static_cast<long>(dbBget32le(file().data() + 4)); }
};

// After a key goes in or out the tag stands where a seek of that entry
// puts it (the new entry, or the one after the entry taken out), with a
// cursor that steps on and back correctly: checked against a model over a
// run that splits leaves and empties them.
TEST(CdxChange, AfterAChangeTheTagStandsWhereASeekOfTheEntryWould) {
  HookRecorder hooks;
  OneTag o(1, [](int) { return std::string("A"); });
  ASSERT_NE(o.tag, nullptr);
  std::set<std::pair<std::string, long>> model{{"A         ", 1}};
  std::mt19937 rng(31);
  static const char* stems[] = {"", "A", "AB", "ABC", "ABCDEFGHI", "B", "ZZ"};
  for (int op = 0; op < 3000; ++op) {
    std::string key = std::string(stems[rng() % 7]) + static_cast<char>('A' + rng() % 4);
    key.resize(10, ' ');
    std::pair<std::string, long> entry{key, 1 + static_cast<long>(rng() % 400)};
    bool add = model.count(entry) == 0 && (op < 1500 || rng() % 3 == 0);
    if (!add) {
      if (model.empty()) continue;
      entry = *std::next(model.begin(), static_cast<long>(rng() % model.size()));
      ASSERT_EQ(dbTgremove(o.tag, entry.first.data(), entry.second), 0);
      model.erase(entry);
    } else {
      ASSERT_EQ(dbTgadd(o.tag, entry.first.data(), entry.second), 0);
      model.insert(entry);
    }
    auto at = model.lower_bound(entry);
    if (at == model.end()) {
      ASSERT_EQ(dbTgrecno(o.tag), -2) << op;
      continue;
    }
    ASSERT_EQ(dbTgrecno(o.tag), at->second) << op;
    ASSERT_EQ(std::string(dbTgkey(o.tag), 10), at->first) << op;
    if (op % 7 != 0) continue;
    auto next = std::next(at);
    if (next != model.end()) {
      ASSERT_EQ(dbTgskip(o.tag, 1), 1);
      ASSERT_EQ(dbTgrecno(o.tag), next->second) << op;
      ASSERT_EQ(std::string(dbTgkey(o.tag), 10), next->first) << op;
      ASSERT_EQ(dbTgskip(o.tag, -1), -1);
      ASSERT_EQ(dbTgrecno(o.tag), at->second) << op;
    }
  }
  ASSERT_EQ(dbDunlock_indexes(o.t.data), 0);
  EXPECT_EQ(zephol::test::tagWalk(o.tag, true).size(), model.size());
  EXPECT_EQ(hooks.count(), 0u);
}

TEST(CdxChange, EqualKeysStoreNothingAndStayInRecordOrder) {
  HookRecorder hooks;
  OneTag o(5, [](int) { return std::string("ABCDEFGHIJ"); });
  ASSERT_NE(o.tag, nullptr);
  o.set(3, "ABCDEFGHIJ");  // rewritten with the same key: nothing to do
  o.set(2, "ABCDEFGHIK");
  o.set(2, "ABCDEFGHIJ");
  EXPECT_EQ(zephol::test::tagWalk(o.tag, true), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
  ASSERT_EQ(dbDunlock_indexes(o.t.data), 0);
  std::string f = o.file();
  long root = static_cast<long>(dbBget32le(f.data() + 1024));
  const uint8_t* leaf = zephol::test::cdxAt(f, root);
  CDXLEAF w;
  ASSERT_EQ(dbBcdx_check(leaf, 10, &w), 0);
  for (int i = 1; i < 5; ++i) {
    uint32_t recno;
    int dup, trail;
    dbBcdx_lentry(leaf, &w, i, &recno, &dup, &trail);
    EXPECT_EQ(dup, 10);
    EXPECT_EQ(trail, 0);
  }
}

std::string numbered(int i) {
  char b[16];
  std::snprintf(b, sizeof b, "K%05d", i * 2);
  return b;
}

// The entry widths of a tag's leaves from left to right, read from the file.
std::vector<int> leafWidths(const std::string& path, int key_length) {
  std::vector<int> e;
  std::string f = zephol::test::readFile(path);
  long pos = static_cast<long>(dbBget32le(f.data() + 1024));
  while (!(dbBcdx_attr(zephol::test::cdxAt(f, pos)) & kCdxAttrLeaf)) pos = dbBcdx_ichild(zephol::test::cdxAt(f, pos), key_length, 0);
  for (; pos != -1; pos = dbBcdx_right(zephol::test::cdxAt(f, pos))) e.push_back(zephol::test::cdxAt(f, pos)[23]);
  return e;
}

TEST(CdxChange, RecordNumbersNeedingMoreBitsRepackOrSplit) {
  // CODE keys are 2 bytes: leaves built for 100 records have 12-bit record
  // numbers in 2-byte entries. A leaf with a byte to spare per entry is
  // re-packed with 3-byte entries; a full one is split instead.
  struct Case {
    long fill_to;              // keys "AB" for records 1..fill_to
    std::vector<int> before, after;
  } cases[] = {{100, {2}, {3}}, {243, {2}, {3, 3}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fill_to);
    HookRecorder hooks;
    FoxTable t;
    std::vector<std::string> records(100, "NAME      AB     1.00        T");
    zephol::test::writeDbf(t.dir.path("W.DBF"), kFields, records);
    ASSERT_TRUE(t.open("W.DBF"));
    DBTGTAG* tag = t.createTag("W.CDX", {"CODE", "CODE", "", 0, 0});
    ASSERT_NE(tag, nullptr);
    DBIINDEX* index = tag->index;
    for (long r = 101; r <= c.fill_to; ++r) ASSERT_EQ(dbTgadd(tag, "AB", r), 0);
    ASSERT_EQ(dbIunlock(index), 0);
    EXPECT_EQ(leafWidths(t.dir.path("W.CDX"), 2), c.before);
    ASSERT_EQ(dbTgadd(tag, "AB", 70000), 0);
    ASSERT_EQ(dbIunlock(index), 0);
    EXPECT_EQ(leafWidths(t.dir.path("W.CDX"), 2), c.after);
    std::vector<uint32_t> want;
    for (uint32_t r = 1; r <= c.fill_to; ++r) want.push_back(r);
    want.push_back(70000);
    EXPECT_EQ(zephol::test::tagWalk(tag, true), want);
    EXPECT_EQ(hooks.count(), 0u);
  }
}

// The depth of a tag's tree and the position of its leftmost leaf.
int depthOf(const std::string& f, long root, int key_length, long* leftmost) {
  int depth = 1;
  long pos = root;
  while (!(dbBcdx_attr(zephol::test::cdxAt(f, pos)) & kCdxAttrLeaf)) {
    pos = dbBcdx_ichild(zephol::test::cdxAt(f, pos), key_length, 0);
    ++depth;
  }
  if (leftmost) *leftmost = pos;
  return depth;
}

TEST(CdxChange, SplitsGrowNewRootsAndReleasedLeavesAreReused) {
  HookRecorder hooks;
  OneTag o(50, numbered);
  ASSERT_NE(o.tag, nullptr);
  std::set<std::pair<std::string, uint32_t>> model;
  for (int i = 0; i < 50; ++i) {
    std::string k = numbered(i);
    k.resize(10, ' ');
    model.insert({k, static_cast<uint32_t>(i + 1)});
  }
  auto walk = [&]() {
    std::vector<std::string> keys;
    auto recnos = zephol::test::tagWalk(o.tag, true, &keys);
    std::set<std::pair<std::string, uint32_t>> got;
    for (size_t i = 0; i < keys.size(); ++i) got.insert({keys[i], recnos[i]});
    EXPECT_EQ(got.size(), keys.size());
    return got;
  };
  std::string path = o.t.dir.path("ONE.CDX");
  ASSERT_EQ(dbIunlock(o.index), 0);
  auto fileRoot = [&]() { return static_cast<long>(dbBget32le(o.file().data() + 1024)); };
  EXPECT_EQ(depthOf(o.file(), fileRoot(), 10, nullptr), 1);
  // Keys added in a scrambled order split leaves, then the root leaf, then
  // the interior root.
  std::mt19937 rng(3);
  std::vector<int> order(6000);
  for (int i = 0; i < 6000; ++i) order[static_cast<size_t>(i)] = i;
  std::shuffle(order.begin(), order.end(), rng);
  std::vector<long> roots{fileRoot()};
  for (int i : order) {
    char b[16];
    std::snprintf(b, sizeof b, "K%04dX%04d", i % 997, i);
    ASSERT_EQ(dbTgadd(o.tag, b, 100 + i), 0) << b;
    model.insert({b, static_cast<uint32_t>(100 + i)});
    if (o.tag->root != roots.back()) roots.push_back(o.tag->root);
  }
  ASSERT_EQ(dbIunlock(o.index), 0);
  EXPECT_EQ(roots.size(), 3u) << "two root splits";
  long leftmost;
  EXPECT_EQ(depthOf(o.file(), fileRoot(), 10, &leftmost), 3);
  EXPECT_EQ(walk(), model);
  EXPECT_EQ(o.freeHead(), 0);
  // Taking out every key of the leftmost leaf releases it to the free list.
  std::string f = o.file();
  int in_first = dbBcdx_count(zephol::test::cdxAt(f, leftmost));
  for (int n = 0; n < in_first; ++n) {
    auto first = *model.begin();
    ASSERT_EQ(dbTgremove(o.tag, first.first.data(), first.second), 0);
    model.erase(model.begin());
  }
  ASSERT_EQ(dbIunlock(o.index), 0);
  EXPECT_EQ(o.freeHead(), leftmost);
  EXPECT_EQ(walk(), model);
  // The next node needed comes from the free list: the file does not grow.
  for (int i = 0; i < 400; ++i) {
    char b[16];
    std::snprintf(b, sizeof b, "A%05d    ", i);
    ASSERT_EQ(dbTgadd(o.tag, b, 20000 + i), 0);
    std::string k = b;
    model.insert({k, static_cast<uint32_t>(20000 + i)});
  }
  ASSERT_EQ(dbIunlock(o.index), 0);
  EXPECT_EQ(o.freeHead(), 0);
  std::string after = o.file();
  EXPECT_TRUE(dbBcdx_attr(zephol::test::cdxAt(after, leftmost)) & kCdxAttrLeaf);
  EXPECT_GT(dbBcdx_count(zephol::test::cdxAt(after, leftmost)), 0) << "the released node holds keys again";
  EXPECT_EQ(walk(), model);
  std::vector<zephol::test::CdxTagView> views;
  std::string bytes = o.file();
  ASSERT_TRUE(zephol::test::cdxTags(bytes, &views));
  zephol::test::CdxWalk w;
  ASSERT_TRUE(zephol::test::cdxWalk(bytes, views[0].head, ' ', false, &w));
  EXPECT_EQ(w.recnos.size(), model.size());
  EXPECT_EQ(hooks.count(), 0u);
}

TEST(CdxChange, TheRootEmptiedStaysAnEmptyLeaf) {
  HookRecorder hooks;
  OneTag o(300, numbered, "FLAG");
  ASSERT_NE(o.tag, nullptr);
  for (int r = 1; r <= 300; ++r) o.set(r, numbered(r - 1), 'F');
  ASSERT_EQ(dbDunlock_indexes(o.t.data), 0);
  std::string f = o.file();
  long root = static_cast<long>(dbBget32le(f.data() + 1024));
  EXPECT_EQ(dbBcdx_attr(zephol::test::cdxAt(f, root)), 3);
  EXPECT_EQ(dbBcdx_count(zephol::test::cdxAt(f, root)), 0);
  EXPECT_NE(o.freeHead(), 0) << "the other nodes went onto the free list";
  EXPECT_EQ(f[1024 + 252], 0);
  EXPECT_EQ(dbTgtop(o.tag), 0);
  EXPECT_EQ(dbTgrecno(o.tag), -2);
  for (int r = 1; r <= 300; ++r) o.set(r, numbered(r - 1), 'T');
  ASSERT_EQ(dbDunlock_indexes(o.t.data), 0);
  EXPECT_EQ(o.file()[1024 + 252], 1) << "a filtered tag that had a key added is marked";
  const TagSpec filtered[] = {{"NAME", "NAME", "FLAG", 0}};
  expectLikeRebuild(o.t, o.index, filtered, 1);
  EXPECT_EQ(hooks.count(), 0u);
}

TEST(CdxChange, UniqueCodesDecideADuplicateAdd) {
  struct Case {
    int16_t code;
    int result;
    bool reported;
  } cases[] = {{r_unique_continue, r_unique_continue, false}, {r_unique, r_unique, false}, {e_unique, e_unique, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    HookRecorder hooks;
    FoxTable t;
    zephol::test::writeDbf(t.dir.path("U.DBF"), kFields, {"A         AB     1.00        T", "B         AB     1.00        T"});
    ASSERT_TRUE(t.open("U.DBF"));
    DBTGTAG* tag = t.createTag("U.CDX", {"U", "NAME", "", c.code, 0});
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(dbTgadd(tag, "A         ", 3), c.result);
    EXPECT_EQ(hooks.count(), c.reported ? 1u : 0u);
    dbUset_error(&t.code, 0);
    EXPECT_EQ(zephol::test::tagWalk(tag, true), (std::vector<uint32_t>{1, 2}));
    // Through a record write, the refused key leaves the record's old key.
    if (c.code == r_unique) {
      ASSERT_EQ(dbDgo(t.data, 2), 0);
      dbFassign_text(dbDfield(t.data, "NAME"), "A", 1);
      t.data->record_changed = 1;
      EXPECT_EQ(dbDwrite(t.data, 2), r_unique);
      EXPECT_EQ(zephol::test::tagWalk(tag, true), (std::vector<uint32_t>{1, 2}));
    }
    // The same entry twice is refused whatever the code.
    EXPECT_EQ(dbTgadd(tag, "A         ", 1), e_unique);
    dbUset_error(&t.code, 0);
  }
}

}  // namespace

namespace {

// A file without the compound bit is one tag whose header is the file
// header: changes keep its root and free list there.
TEST(CdxChange, AFileWithoutTheCompoundBitIsOneTag) {
  HookRecorder hooks;
  FoxTable t;
  t.copy({"FOXCUST.DBF", "FOXCUST.FPT"});
  ASSERT_TRUE(t.open("FOXCUST.DBF"));
  DBTGINFO i{"NAME", "NAME", "", 0, 0};
  DBIINDEX* built = dbIcreate(t.data, t.dir.path("ONE.CDX").c_str(), &i, nullptr);
  ASSERT_NE(built, nullptr);
  ASSERT_EQ(dbIclose(built), 0);
  std::string f = zephol::test::readFile(t.dir.path("ONE.CDX"));
  std::string single = f.substr(1024, 1024) + f.substr(1024);
  single[14] = static_cast<char>(kCdxCompact);
  zephol::test::writeFile(t.dir.path("SINGLE.CDX"), single);
  DBIINDEX* index = t.index("SINGLE.CDX");
  ASSERT_NE(index, nullptr);
  ASSERT_EQ(index->tags.count, 1);
  DBTGTAG* tag = dbIfirst_tag(index);
  EXPECT_STREQ(tag->name, "SINGLE");
  auto before = zephol::test::tagWalk(tag, true);
  ASSERT_EQ(before.size(), 60u);
  for (long r = 100; r < 400; ++r) ASSERT_EQ(dbTgadd(tag, "Mmmmmmmmmm          ", r), 0);
  ASSERT_EQ(dbIclose(index), 0);
  std::string after = zephol::test::readFile(t.dir.path("SINGLE.CDX"));
  long root = static_cast<long>(dbBget32le(after.data()));
  EXPECT_EQ(dbBcdx_attr(zephol::test::cdxAt(after, root)), kCdxAttrRoot) << "the new root is in the file header";
  index = t.index("SINGLE.CDX");
  ASSERT_NE(index, nullptr);
  tag = dbIfirst_tag(index);
  EXPECT_EQ(zephol::test::tagWalk(tag, true).size(), 360u);
  ASSERT_EQ(dbIreindex(index, nullptr), 0);
  EXPECT_EQ(zephol::test::tagWalk(tag, true), before);
  EXPECT_EQ(hooks.count(), 0u);
}

// ---- Under exclusive use: changed pages held back until a flush ----

// alone_few_bytes: the process's store bound leaves room for the file's
// first kHeldFirstPages pages only.
enum class Use { shared, alone, alone_few_pages, alone_few_bytes };
constexpr long kFewPages = 6;
constexpr long kHeldFirstPages = 64;

// Sets FLAG of every record whose NAME starts with `stem`: the filtered tag
// loses (or takes back) a run of neighbouring keys, whole leaves with them.
void setFlags(DBDDATA* data, const std::string& stem, char flag) {
  for (long r = 1; r <= dbDreccount(data); ++r) {
    ASSERT_EQ(dbDgo(data, r), 0);
    if (std::string(data->record + 1, stem.size()) != stem) continue;
    dbFassign_text(dbDfield(data, "FLAG"), &flag, 1);
    data->record_changed = 1;
    ASSERT_EQ(dbDwrite(data, r), 0);
  }
}

// A run of appends and edits with keys leaving the filtered tag and coming
// back, and flushes now and then, on a table shared or held alone; then
// every tag walks as a fresh build. Returns RND.CDX and
// RND.DBF as they are on disk after the table was closed.
std::vector<std::string> filesAfterRun(Use use) {
  SCOPED_TRACE(static_cast<int>(use));
  FoxTable t;
  std::mt19937 rng(99);
  std::vector<std::string> records;
  for (int i = 0; i < 1500; ++i) records.push_back(randomRecord(rng));
  zephol::test::writeDbf(t.dir.path("RND.DBF"), kFields, records);
  EXPECT_TRUE(t.open("RND.DBF"));
  if (use != Use::shared) {
    EXPECT_EQ(dbHshare_lock(&t.data->file, 1), 0);
  }
  long limit = dbIcdx_held_limit(use == Use::alone_few_pages ? kFewPages : 0);
  long bound = dbIstore_bound(use == Use::alone_few_bytes ? kHeldFirstPages * 600 : 0);
  DBIINDEX* index = buildAll(t.data, t.dir.path("RND.CDX"));
  EXPECT_NE(index, nullptr);
  long most = 0;
  for (int op = 0; index && op < 2500 && !::testing::Test::HasFailure(); ++op) {
    if (op % 800 == 300) setFlags(t.data, "ABC", 'F');
    if (op % 800 == 600) setFlags(t.data, "ABC", 'T');
    long count = dbDreccount(t.data);
    int kind = static_cast<int>(rng() % 10);
    long recno = kind < 3 ? count + 1 : 1 + static_cast<long>(rng() % count);
    writeRecord(t.data, recno, randomRecord(rng), false);
    // Now and then a tag is flushed: held or not, everything is written.
    if (kind == 0) {
      EXPECT_EQ(dbTgflush(FoxTable::tag(index, kTags[op % std::size(kTags)].name)), 0);
      EXPECT_EQ(dbIcdx_held_pages(index), 0);
    }
    most = std::max(most, dbIcdx_held_pages(index));
  }
  dbIcdx_held_limit(limit);
  dbIstore_bound(bound);
  if (!index || ::testing::Test::HasFailure()) return {};
  EXPECT_EQ(dbDunlock_indexes(t.data), 0);
  if (use == Use::shared) {
    EXPECT_EQ(most, 0);
  }
  if (use == Use::alone) {
    EXPECT_GT(most, 20) << "the changed pages wait in memory";
  }
  if (use == Use::alone_few_pages) {
    EXPECT_EQ(most, kFewPages) << "never more held than the limit";
  }
  if (use == Use::alone_few_bytes) {
    EXPECT_GT(most, 20) << "the changed pages wait in memory";
    EXPECT_LE(most, kHeldFirstPages) << "never more held than the store bound has room for";
  }
  if (use != Use::shared) {
    EXPECT_EQ(dbHshare_lock(&t.data->file, 0), 0);
    EXPECT_EQ(dbIcdx_held_pages(index), 0);
  }
  expectLikeRebuild(t, index, kTags, std::size(kTags));
  t.close();
  return {zephol::test::readFile(t.dir.path("RND.CDX")), zephol::test::readFile(t.dir.path("RND.DBF"))};
}

TEST(CdxExclusiveUse, TheFilesAreTheSameAsUnderSharedUse) {
  HookRecorder hooks;
  std::vector<std::string> shared = filesAfterRun(Use::shared);
  ASSERT_EQ(shared.size(), 2u);
  for (Use use : {Use::alone, Use::alone_few_pages, Use::alone_few_bytes}) {
    std::vector<std::string> alone = filesAfterRun(use);
    ASSERT_EQ(alone.size(), 2u);
    EXPECT_TRUE(alone[0] == shared[0]) << "the CDX file, run " << static_cast<int>(use);
    EXPECT_TRUE(alone[1] == shared[1]) << "the table, run " << static_cast<int>(use);
  }
  EXPECT_EQ(hooks.count(), 0u);
}

// Keys of 240 bytes put two entries in an interior node, so that 10,000
// records make a tree of more interior nodes than a tag keeps resident:
// held alone, the ones kept and the ones passed on to the cache are all
// written, and the file read again walks as a rebuild. (A leaf of such keys
// expanded in full takes more than 64 KB.)
TEST(CdxExclusiveUse, ATreeOfMoreInteriorNodesThanStayResidentIsWrittenWhole) {
  HookRecorder hooks;
  FoxTable t;
  std::mt19937 rng(17);
  auto text = [&rng] {
    std::string s(240, ' ');
    for (char& c : s) c = static_cast<char>('A' + rng() % 26);
    return s;
  };
  std::vector<std::string> records;
  for (int i = 0; i < 10000; ++i) records.push_back(text());
  zephol::test::writeDbf(t.dir.path("LONG.DBF"), {{"TEXT", 'C', 240, 0}}, records);
  ASSERT_TRUE(t.open("LONG.DBF"));
  ASSERT_EQ(dbHshare_lock(&t.data->file, 1), 0);
  const TagSpec tags[] = {{"TEXT", "TEXT", "", 0}};
  DBTGINFO info{"TEXT", "TEXT", "", 0, 0};
  DBIINDEX* index = dbIcreate(t.data, t.dir.path("LONG.CDX").c_str(), &info, nullptr);
  ASSERT_NE(index, nullptr);
  for (int op = 0; op < 3000; ++op) {
    long count = dbDreccount(t.data);
    writeRecord(t.data, op % 4 == 0 ? count + 1 : 1 + static_cast<long>(rng() % count), text(), false);
    if (::testing::Test::HasFatalFailure()) return;
  }
  ASSERT_EQ(dbDunlock_indexes(t.data), 0);
  ASSERT_EQ(dbHshare_lock(&t.data->file, 0), 0);
  ASSERT_EQ(dbIclose(index), 0);
  // The interior levels in the file, each counted along its siblings.
  std::string bytes = zephol::test::readFile(t.dir.path("LONG.CDX"));
  std::vector<zephol::test::CdxTagView> views;
  ASSERT_TRUE(zephol::test::cdxTags(bytes, &views));
  ASSERT_EQ(views.size(), 1u);
  long interior = 0;
  for (long first = views[0].head.root; !(dbBcdx_attr(zephol::test::cdxAt(bytes, first)) & kCdxAttrLeaf);
       first = dbBcdx_ichild(zephol::test::cdxAt(bytes, first), 240, 0))
    for (long pos = first; pos != -1; pos = dbBcdx_right(zephol::test::cdxAt(bytes, pos))) ++interior;
  EXPECT_GT(interior, 4096);
  index = t.index("LONG.CDX");
  ASSERT_NE(index, nullptr);
  expectLikeRebuild(t, index, tags, 1);
  EXPECT_EQ(hooks.count(), 0u);
}

// A table held alone with changes waiting, after a few hundred writes.
struct HeldBack {
  FoxTable t;
  DBIINDEX* index = nullptr;
  HeldBack() {
    std::mt19937 rng(5);
    std::vector<std::string> records;
    for (int i = 0; i < 600; ++i) records.push_back(randomRecord(rng));
    zephol::test::writeDbf(t.dir.path("RND.DBF"), kFields, records);
    EXPECT_TRUE(t.open("RND.DBF"));
    EXPECT_EQ(dbHshare_lock(&t.data->file, 1), 0);
    index = buildAll(t.data, t.dir.path("RND.CDX"));
    EXPECT_NE(index, nullptr);
    for (int op = 0; index && op < 300; ++op) {
      long count = dbDreccount(t.data);
      writeRecord(t.data, op % 3 ? 1 + static_cast<long>(rng() % count) : count + 1, randomRecord(rng), false);
    }
    EXPECT_EQ(dbDunlock_indexes(t.data), 0);
    EXPECT_GT(index ? dbIcdx_held_pages(index) : 0, 0);
  }
  // Every tag's keys, walked in this context.
  std::vector<std::vector<std::string>> keys() {
    std::vector<std::vector<std::string>> out;
    for (const TagSpec& s : kTags) {
      out.emplace_back();
      zephol::test::tagWalk(FoxTable::tag(index, s.name), true, &out.back());
    }
    return out;
  }
};

// The keys of every tag as another context, with the table and index
// opened on descriptors of its own, reads them.
std::vector<std::vector<std::string>> keysElsewhere(FoxTable& t) {
  FoxTable other;
  int fd = ::open(t.dir.path("RND.DBF").c_str(), O_RDWR);
  other.data = dbDopen(&other.code, t.dir.path("RND.DBF").c_str(), fd);
  EXPECT_NE(other.data, nullptr);
  DBIINDEX* index = other.data ? dbIopen(other.data, t.dir.path("RND.CDX").c_str(), -1) : nullptr;
  EXPECT_NE(index, nullptr);
  std::vector<std::vector<std::string>> out;
  for (const TagSpec& s : kTags) {
    out.emplace_back();
    if (index) zephol::test::tagWalk(FoxTable::tag(index, s.name), true, &out.back());
  }
  return out;
}

TEST(CdxExclusiveUse, ASecondOpenOrSharingAgainFindsEveryChangeWritten) {
  HookRecorder hooks;
  {
    HeldBack h;
    ASSERT_NE(h.index, nullptr);
    auto want = h.keys();
    // The table opened a second time in this process: what waited is written first.
    EXPECT_EQ(keysElsewhere(h.t), want);
    EXPECT_EQ(dbIcdx_held_pages(h.index), 0);
  }
  {
    HeldBack h;
    ASSERT_NE(h.index, nullptr);
    auto want = h.keys();
    ASSERT_EQ(dbHshare_lock(&h.t.data->file, 0), 0);
    EXPECT_EQ(dbIcdx_held_pages(h.index), 0);
    EXPECT_EQ(keysElsewhere(h.t), want);
  }
  EXPECT_EQ(hooks.count(), 0u);
}

TEST(CdxExclusiveUse, AFailedWriteOfHeldPagesIsReportedAndLosesNothing) {
  HookRecorder hooks;
  HeldBack h;
  ASSERT_NE(h.index, nullptr);
  auto want = h.keys();
  long held = dbIcdx_held_pages(h.index);
  // The index's descriptor turns read-only for a while: every write fails.
  int fd = h.index->file.handle;
  int saved = ::dup(fd);
  int read_only = ::open(h.t.dir.path("RND.CDX").c_str(), O_RDONLY);
  ASSERT_GE(saved, 0);
  ASSERT_GE(read_only, 0);
  ASSERT_EQ(::dup2(read_only, fd), fd);
  ::close(read_only);
  EXPECT_EQ(dbTgflush(dbIfirst_tag(h.index)), -1);
  EXPECT_EQ(h.t.code.error_code, e_write);
  EXPECT_EQ(hooks.count(), 1u);
  EXPECT_EQ(dbIcdx_held_pages(h.index), held) << "every page is still held";
  ASSERT_EQ(::dup2(saved, fd), fd);
  ::close(saved);
  dbUset_error(&h.t.code, 0);
  ASSERT_EQ(dbHshare_lock(&h.t.data->file, 0), 0);
  EXPECT_EQ(dbIcdx_held_pages(h.index), 0);
  EXPECT_EQ(keysElsewhere(h.t), want);
  expectLikeRebuild(h.t, h.index, kTags, std::size(kTags));
}

}  // namespace
