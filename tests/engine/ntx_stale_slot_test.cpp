// NTX pages whose free slots hold old entries, as another program leaves
// them: a key inserted into such a leaf leaves the leaf's rightmost child 0
// (the slot that becomes it is written, not inherited), removals and page
// splits take nothing from a free slot or from the free page, and a page
// given up holds no children of the tree. Checked page by page (every child
// of a leaf 0, no page reached twice, every page outside the tree a new,
// empty one) and against a fresh build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "engine/core/field.h"
#include "engine/expr_test_tables.h"
#include "engine/ntx_fixture.h"
#include "support/ntx_junk.h"

using namespace zephol::engine;
using namespace zephol::test;

namespace {

constexpr long kPage = 1024;

// What the engine writes into a page it takes for new use: no keys, the
// offsets in slot order, every other byte 0.
std::string emptyPage(const NtxHeaderView& h) {
  std::string page(kPage, '\0');
  int s = h.max_keys % 2 ? 2 * (h.max_keys + 3) : 2 * (h.max_keys + 2);
  for (int i = 0; i <= h.max_keys; ++i) {
    int off = s + i * h.entry_length;
    page[2 + 2 * static_cast<size_t>(i)] = static_cast<char>(off & 0xFF);
    page[3 + 2 * static_cast<size_t>(i)] = static_cast<char>(off >> 8);
  }
  return page;
}

// The file read as other programs read it: a sound tree (every child of a
// leaf 0, each page reached once), and every page the tree does not reach
// (but `planted`, the free page the other program left) a new, empty page.
void expectSoundPages(const std::string& bytes, long planted) {
  NtxTreeView tree = ntxTree(bytes);
  ASSERT_TRUE(tree.ok) << tree.fault;
  NtxHeaderView h = ntxHeader(bytes);
  std::string empty = emptyPage(h);
  for (long pos = kPage; pos + kPage <= static_cast<long>(bytes.size()); pos += kPage) {
    if (std::find(tree.pages.begin(), tree.pages.end(), pos) != tree.pages.end()) continue;
    if (pos == planted && h.free_page == planted) continue;
    EXPECT_TRUE(bytes.compare(static_cast<size_t>(pos), kPage, empty) == 0)
        << "page " << pos << " is out of the tree but holds " << dbBget16le(reinterpret_cast<const uint8_t*>(bytes.data()) + pos)
        << " keys or old children" << (pos == h.free_page ? " (the free page)" : "");
  }
}

// Gives record `recno` (count + 1: a new, blank record) the field text
// `value`, keys maintained.
void writeField(DBDDATA* data, const char* field, long recno, const std::string& value) {
  if (recno <= dbDreccount(data)) {
    ASSERT_EQ(dbDgo(data, recno), 0);
  } else {
    std::memset(data->record, ' ', data->record_length);
  }
  dbFassign_text(dbDfield(data, field), value.data(), static_cast<unsigned>(value.size()));
  data->record_changed = 1;
  ASSERT_EQ(dbDwrite(data, recno), 0);
}

// The maintained tag walks as one built afresh from the table.
void expectAsRebuilt(NtxTable& files, DBTGTAG* tag, const char* expr) {
  DBTGTAG* fresh = files.create("FRESH.NTX", expr);
  ASSERT_NE(fresh, nullptr);
  std::vector<NtxEntry> want = ntxWalk(fresh);
  ASSERT_EQ(dbIclose(fresh->index), 0);
  EXPECT_EQ(ntxRunsByRecno(ntxWalk(tag)), want);
}

// The case of the report: a leaf whose free slot just past its rightmost
// child holds the child of another leaf. The key that goes into the leaf
// moves that slot to the rightmost place; it must hold 0 there, or readers
// reach the other leaf twice.
TEST(NtxStaleSlots, AKeyIntoALeafLeavesItsRightmostChildZero) {
  HookRecorder hooks;
  NtxTable files;
  std::vector<std::string> records;
  for (int i = 0; i < 60; ++i) records.push_back("k" + std::to_string(10 + i));
  writeDbf(files.dir.path("T.DBF"), {{"K", 'C', 10, 0}}, records);
  ASSERT_TRUE(files.open("T.DBF"));
  DBTGTAG* tag = files.create("T.NTX", "K");
  ASSERT_NE(tag, nullptr);
  ASSERT_EQ(dbIclose(tag->index), 0);

  std::string path = files.dir.path("T.NTX");
  std::string bytes = readFile(path);
  NtxTreeView tree = ntxTree(bytes);
  ASSERT_TRUE(tree.ok) << tree.fault;
  ASSERT_EQ(tree.page_counts, (std::vector<int>{1, 50, 9})) << "a root above a full leaf and one of 9 keys";
  // Slot 10 (just past the rightmost child of the leaf of 9) names the full leaf.
  long left = tree.pages[1], right = tree.pages[2];
  auto p = reinterpret_cast<uint8_t*>(bytes.data()) + right;
  uint8_t* slot = p + dbBget16le(p + 2 + 2 * 10);
  dbBput32le(slot, static_cast<uint32_t>(left));
  dbBput32le(slot + 4, 77);
  writeFile(path, bytes);
  ASSERT_TRUE(ntxTree(bytes).ok) << "readers do not look past the rightmost child";

  tag = files.ntx("T.NTX");
  ASSERT_NE(tag, nullptr);
  writeField(files.data, "K", 61, "k99");
  ASSERT_EQ(dbDunlock_indexes(files.data), 0);
  bytes = readFile(path);
  tree = ntxTree(bytes);
  ASSERT_TRUE(tree.ok) << tree.fault;
  EXPECT_EQ(tree.page_counts, (std::vector<int>{1, 50, 10}));
  EXPECT_EQ(tree.keys.size(), 61u) << "every key once";
  expectAsRebuilt(files, tag, "K");
  EXPECT_EQ(hooks.count(), 0u);
}

struct StaleCase {
  const char* name;
  const char* fixture;   // a table and index another program built, or null: T.DBF and a build here
  const char* memo;      // the fixture table's memo file
  const char* field;     // the field the changes write
  int length;            // its length (T.DBF: K C(length))
  const char* expr;      // the key expression (of a build here)
  const char* index;     // the index file
  int records;           // records appended to T.DBF
};

void PrintTo(const StaleCase& c, std::ostream* os) { *os << c.name; }

const StaleCase kStaleCases[] = {
    {"M50", nullptr, nullptr, "K", 10, "K", "T.NTX", 500},
    {"M8", nullptr, nullptr, "K", 100, "K", "T.NTX", 200},
    {"M2", nullptr, nullptr, "K", 100, "K+K+K", "T.NTX", 80},
    {"AnotherProgramsBuild", "CUST.DBF", "CUST.DBT", "NAME", 20, "NAME", "CUSTNAME.NTX", 0},
};

class NtxStaleSlotChanges : public ::testing::TestWithParam<StaleCase> {
 protected:
  void SetUp() override {
    // Keys in random order leave pages part full, as the other program's
    // changes do: a page with free slots where that program leaves its junk.
    const StaleCase& c = GetParam();
    std::mt19937 rng(3);
    if (c.fixture) {
      files.copy({c.fixture, c.memo, c.index});
      ASSERT_TRUE(files.open(c.fixture));
      tag = files.ntx(c.index);
      for (long r = 1; r <= dbDreccount(files.data); ++r) writeField(files.data, c.field, r, value(rng));
    } else {
      writeDbf(files.dir.path("T.DBF"), {{"K", 'C', c.length, 0}}, {});
      ASSERT_TRUE(files.open("T.DBF"));
      tag = files.create(c.index, c.expr);
      for (long r = 1; r <= c.records; ++r) writeField(files.data, c.field, r, value(rng));
    }
    ASSERT_NE(tag, nullptr);
    ASSERT_EQ(dbIclose(tag->index), 0);
    path = files.dir.path(c.index);
    std::vector<NtxEntry> before = ntxTree(readFile(path)).keys;
    ASSERT_GT(ntxFillUnusedSlots(path, 17), 0);
    std::string bytes = readFile(path);
    planted = ntxHeader(bytes).free_page;
    NtxTreeView tree = ntxTree(bytes);
    ASSERT_TRUE(tree.ok) << "the junk is where no reader looks: " << tree.fault;
    ASSERT_EQ(tree.keys, before);
    tag = files.ntx(c.index);
    ASSERT_NE(tag, nullptr);
  }

  std::string value(std::mt19937& rng) const {
    std::string v = "k" + std::to_string(rng() % 150);
    v.resize(static_cast<size_t>(GetParam().length), ' ');
    return v;
  }

  HookRecorder hooks;
  NtxTable files;
  std::string path;
  long planted = 0;
  DBTGTAG* tag = nullptr;
};

// Appends and edits all over the tree (inserts into leaves with junk in
// their free slots, removals, splits, the junk free page taken), then the
// records first in key order moved to the end, which empties the leaves at
// the front: pages are given up and taken again.
TEST_P(NtxStaleSlotChanges, ChangesTakeNothingFromUnusedSlots) {
  const StaleCase& c = GetParam();
  std::mt19937 rng(23);
  bool gave_up = false;
  auto note_free_page = [&] { gave_up |= tag->header.free_page != 0 && tag->header.free_page != planted; };
  for (int op = 0; op < 300; ++op) {
    long count = dbDreccount(files.data);
    long recno = op % 4 == 0 ? count + 1 : 1 + static_cast<long>(rng() % static_cast<unsigned>(count));
    writeField(files.data, c.field, recno, value(rng));
    note_free_page();
    // A split writes both halves afresh: the pages as the first changes
    // leave them, before splits have rewritten most of them.
    if (op < 20 || op % 50 == 0) {
      ASSERT_EQ(dbDunlock_indexes(files.data), 0);
      ASSERT_NO_FATAL_FAILURE(expectSoundPages(readFile(path), planted)) << "after change " << op;
    }
  }
  std::vector<NtxEntry> walk = ntxWalk(tag);
  for (size_t i = 0; i < walk.size() / 3; ++i) {
    std::string last = "zz" + std::to_string(1000 + i);
    last.resize(static_cast<size_t>(c.length), ' ');
    writeField(files.data, c.field, walk[i].recno, last);
    note_free_page();
  }
  ASSERT_EQ(dbDunlock_indexes(files.data), 0);
  ASSERT_NO_FATAL_FAILURE(expectSoundPages(readFile(path), planted));
  expectAsRebuilt(files, tag, c.expr);
  if (ntxHeader(readFile(path)).max_keys <= 8) {
    EXPECT_TRUE(gave_up) << "pages were given up on the way";
  }
  EXPECT_EQ(hooks.count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Pages, NtxStaleSlotChanges, ::testing::ValuesIn(kStaleCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
