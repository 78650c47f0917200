// The index checker on damaged copies of the fixtures: each fault of an NTX
// or CDX tree, and each key that disagrees with the table, is named by a
// line of its own; the fixtures as another xBase program wrote them pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/cdx_fixture.h"
#include "engine/index/index_check.h"
#include "engine/index_patch.h"
#include "support/ntx_junk.h"

using namespace zephol::engine;
using namespace zephol::test;

namespace {

// Where the damage goes: the checked tag's root and key length.
struct Tree {
  long root;
  int key_length;
};

struct Damage {
  const char* name;
  const char* table;  // its memo file is copied too
  const char* index;  // CUSTNAME.NTX: leaves 1024 (32 keys) and 2048 (27) under the root 3072;
                      // BIGCODE.NTX: three levels; FOXBIG.CDX tag CODE: three levels
  const char* tag;    // CDX: the tag checked
  std::function<void(std::string&, const Tree&)> damage;
  const char* starts;  // a line of the check starts so
  const char* holds;   // and holds this after it
};

// ---- Small patches ----

// NTX: swaps the record numbers and keys of two entries (children stay).
void ntxSwap(std::string& b, long a, long c, int key_length) {
  std::swap_ranges(b.begin() + a + 4, b.begin() + a + 8 + key_length, b.begin() + c + 4);
}
// NTX: a copy of the page's last key put after it (the page then holds it twice).
void ntxRepeatLast(std::string& b, long page, int key_length) {
  int n = static_cast<int>(get16(b, page));
  b.replace(static_cast<size_t>(ntxEntry(b, page, n)), static_cast<size_t>(key_length + 8), b,
            static_cast<size_t>(ntxEntry(b, page, n - 1)), static_cast<size_t>(key_length + 8));
  put16(b, page, static_cast<unsigned>(n + 1));
}

// CDX interior entry i of the node at `pos`: where its child pointer is.
long cdxChildAt(const Tree& t, long pos, int i) { return pos + kCdxNEntries + i * (t.key_length + 8) + t.key_length + 4; }
long cdxChild(const std::string& b, const Tree& t, long pos, int i) { return dbBcdx_ichild(cdxAt(b, pos), t.key_length, i); }
// CDX: swaps interior entries i and j of the node at `pos` (keys, records, children).
void cdxSwapEntries(std::string& b, const Tree& t, long pos, int i, int j) {
  long size = t.key_length + 8;
  long a = pos + kCdxNEntries + i * size, c = pos + kCdxNEntries + j * size;
  std::swap_ranges(b.begin() + a, b.begin() + a + size, b.begin() + c);
}
// CDX: the record number of leaf entry i becomes `recno` (its counts kept).
void cdxSetRecno(std::string& b, long leaf, int i, uint32_t recno) {
  CDXLEAF w = dbBcdx_lwidths(cdxAt(b, leaf));
  long at = leaf + kCdxLEntries + i * w.entry_bytes;
  uint64_t v = 0;
  for (int k = w.entry_bytes - 1; k >= 0; --k) v = (v << 8) | static_cast<uint8_t>(b[static_cast<size_t>(at + k)]);
  v = (v & ~uint64_t{w.rec_mask}) | (recno & w.rec_mask);
  for (int k = 0; k < w.entry_bytes; ++k) b[static_cast<size_t>(at + k)] = static_cast<char>((v >> (8 * k)) & 0xFF);
}
uint32_t cdxRecno(const std::string& b, long leaf, int i) {
  CDXLEAF w = dbBcdx_lwidths(cdxAt(b, leaf));
  uint32_t recno;
  int dup, trail;
  dbBcdx_lentry(cdxAt(b, leaf), &w, i, &recno, &dup, &trail);
  return recno;
}
// CDX: the first entry of a leaf of character keys whose key the next one repeats.
int cdxEqualPair(const std::string& b, long leaf, int key_length) {
  const uint8_t* node = cdxAt(b, leaf);
  CDXLEAF w = dbBcdx_lwidths(node);
  int n = dbBcdx_count(node);
  std::vector<uint8_t> keys(static_cast<size_t>(n) * key_length);
  std::vector<uint32_t> recnos(static_cast<size_t>(n));
  dbBcdx_lexpand(node, &w, key_length, ' ', keys.data(), recnos.data());
  for (int i = 0; i + 1 < n; ++i)
    if (std::equal(keys.begin() + i * key_length, keys.begin() + (i + 1) * key_length, keys.begin() + (i + 1) * key_length)) return i;
  ADD_FAILURE() << "no equal keys in the leaf";
  return 0;
}
long leftmost(const std::string& b, const Tree& t) { return cdxLeftmost(b, t.root, t.key_length); }
long secondLeaf(const std::string& b, const Tree& t) { return dbBcdx_right(cdxAt(b, leftmost(b, t))); }

const Damage kDamages[] = {
    // NTX
    {"ntx_leaf_rightmost_child", "CUST.DBF", "CUSTNAME.NTX", nullptr,
     [](std::string& b, const Tree&) { put32(b, ntxEntry(b, 1024, 32), 2048); }, "page 1024: a leaf, but item 32 has child 2048", ""},
    {"ntx_leaf_inner_child", "CUST.DBF", "CUSTNAME.NTX", nullptr,
     [](std::string& b, const Tree&) { put32(b, ntxEntry(b, 2048, 5), 1024); }, "page 2048: a leaf, but item 5 has child 1024", ""},
    {"ntx_child_reached_twice", "BIG.DBF", "BIGCODE.NTX", nullptr,
     [](std::string& b, const Tree& t) { put32(b, ntxEntry(b, t.root, 1), static_cast<uint32_t>(ntxChild(b, t.root, 0))); }, "page ",
     " of item 1 is reached a second time"},
    {"ntx_child_is_its_page", "CUST.DBF", "CUSTNAME.NTX", nullptr,
     [](std::string& b, const Tree&) { put32(b, ntxEntry(b, 3072, 0), 3072); },
     "page 3072: child 3072 of item 0 leads back to a page above it (a loop)", ""},
    {"ntx_loop_through_three_levels", "BIG.DBF", "BIGCODE.NTX", nullptr,
     [](std::string& b, const Tree& t) { put32(b, ntxEntry(b, ntxChild(b, t.root, 0), 0), static_cast<uint32_t>(t.root)); }, "page ",
     " of item 0 leads back to a page above it (a loop)"},
    {"ntx_keys_over_capacity", "CUST.DBF", "CUSTNAME.NTX", nullptr, [](std::string& b, const Tree&) { put16(b, 1024, 40); },
     "page 1024: 40 keys, more than the 32 a page holds", ""},
    {"ntx_item_outside_the_page", "CUST.DBF", "CUSTNAME.NTX", nullptr, [](std::string& b, const Tree&) { put16(b, 1024 + 4, 1020); },
     "page 1024: item 1 at offset 1020, outside the page's slots", ""},
    {"ntx_items_in_one_slot", "CUST.DBF", "CUSTNAME.NTX", nullptr,
     [](std::string& b, const Tree&) { put16(b, 1024 + 4, get16(b, 1024 + 2)); }, "page 1024: items 0 and 1 at the same offset", ""},
    {"ntx_child_off_a_page_boundary", "CUST.DBF", "CUSTNAME.NTX", nullptr,
     [](std::string& b, const Tree&) { put32(b, ntxEntry(b, 3072, 0), 1500); }, "page 3072: child 1500 of item 0 is not on a page boundary",
     ""},
    {"ntx_child_outside_the_file", "CUST.DBF", "CUSTNAME.NTX", nullptr,
     [](std::string& b, const Tree&) { put32(b, ntxEntry(b, 3072, 1), 8192); }, "page 3072: child 8192 of item 1 is outside the file", ""},
    {"ntx_branch_item_without_child", "CUST.DBF", "CUSTNAME.NTX", nullptr,
     [](std::string& b, const Tree&) { put32(b, ntxEntry(b, 3072, 1), 0); }, "page 3072: a branch, but item 1 has no child", ""},
    {"ntx_branch_without_keys", "CUST.DBF", "CUSTNAME.NTX", nullptr, [](std::string& b, const Tree&) { put16(b, 3072, 0); },
     "page 3072: a branch without keys", ""},
    {"ntx_keys_swapped_across_pages", "CUST.DBF", "CUSTNAME.NTX", nullptr,
     [](std::string& b, const Tree& t) { ntxSwap(b, ntxEntry(b, 1024, 31), ntxEntry(b, 2048, 0), t.key_length); }, "page 2048 item 0: record ",
     " out of order"},
    {"ntx_key_missing", "CUST.DBF", "CUSTNAME.NTX", nullptr, [](std::string& b, const Tree&) { put16(b, 2048, 26); }, "record ",
     " missing from the index"},
    {"ntx_key_twice", "CUST.DBF", "CUSTNAME.NTX", nullptr, [](std::string& b, const Tree& t) { ntxRepeatLast(b, 2048, t.key_length); },
     "record ", " more than once in the index"},
    {"ntx_unique_key_twice", "CUST.DBF", "CUSTUCIT.NTX", nullptr,
     [](std::string& b, const Tree& t) { ntxRepeatLast(b, t.root, t.key_length); }, "record ", " more than once in the index"},
    {"ntx_record_beyond_the_table", "CUST.DBF", "CUSTNAME.NTX", nullptr,
     [](std::string& b, const Tree&) { put32(b, ntxEntry(b, 1024, 3) + 4, 9999); }, "entry 4: record 9999 is beyond the table", ""},
    // Items 4 and 5 of page 1024 hold Abbott and Brown.
    {"ntx_key_of_another_record", "CUST.DBF", "CUSTNAME.NTX", nullptr,
     [](std::string& b, const Tree&) { put32(b, ntxEntry(b, 1024, 4) + 4, get32(b, ntxEntry(b, 1024, 5) + 4)); }, "record ",
     " in the index is not the record's key"},
    {"ntx_free_page_in_the_tree", "CUST.DBF", "CUSTNAME.NTX", nullptr, [](std::string& b, const Tree&) { put32(b, 8, 1024); },
     "header: the free page 1024 is a page of the tree", ""},
    {"ntx_root_outside_the_file", "CUST.DBF", "CUSTNAME.NTX", nullptr, [](std::string& b, const Tree&) { put32(b, 4, 8192); },
     "header: the root 8192 is not a page of the file", ""},
    // CDX
    {"cdx_node_reached_twice", "FOXBIG.DBF", "FOXBIG.CDX", "CODE",
     [](std::string& b, const Tree& t) { put32be(b, cdxChildAt(t, t.root, 1), static_cast<uint32_t>(cdxChild(b, t, t.root, 0))); }, "node ",
     " of entry 1 is reached a second time"},
    {"cdx_child_is_its_node", "FOXBIG.DBF", "FOXBIG.CDX", "CODE",
     [](std::string& b, const Tree& t) { put32be(b, cdxChildAt(t, t.root, 0), static_cast<uint32_t>(t.root)); }, "node ",
     " of entry 0 leads back to a node above it (a loop)"},
    {"cdx_interior_count_over_capacity", "FOXBIG.DBF", "FOXBIG.CDX", "CODE",
     [](std::string& b, const Tree& t) { put16(b, t.root + 2, 100); }, "node ", ": 100 entries, an interior node holds 1 to 27"},
    {"cdx_leaf_count_over_space", "FOXBIG.DBF", "FOXBIG.CDX", "CODE",
     [](std::string& b, const Tree& t) { put16(b, leftmost(b, t) + 2, 400); }, "node ", ": 400 entries do not fit in the node"},
    {"cdx_right_sibling", "FOXBIG.DBF", "FOXBIG.CDX", "CODE",
     [](std::string& b, const Tree& t) { put32(b, leftmost(b, t) + 8, 0xFFFFFFFF); }, "node ",
     ": right sibling -1, the node after it is "},
    {"cdx_left_sibling", "FOXBIG.DBF", "FOXBIG.CDX", "CODE",
     [](std::string& b, const Tree& t) { put32(b, secondLeaf(b, t) + 4, 0xFFFFFFFF); }, "node ",
     ": left sibling -1, the node before it is "},
    {"cdx_root_not_marked", "FOXBIG.DBF", "FOXBIG.CDX", "CODE", [](std::string& b, const Tree& t) { put16(b, t.root, 0); }, "node ",
     ": the root, but not marked as the root"},
    {"cdx_marked_root_below", "FOXBIG.DBF", "FOXBIG.CDX", "CODE",
     [](std::string& b, const Tree& t) { put16(b, leftmost(b, t), kCdxAttrLeaf | kCdxAttrRoot); }, "node ",
     ": marked as the root, but below the root"},
    {"cdx_interior_node_among_leaves", "FOXBIG.DBF", "FOXBIG.CDX", "CODE",
     [](std::string& b, const Tree& t) { put32be(b, cdxChildAt(t, t.root, 0), static_cast<uint32_t>(leftmost(b, t))); }, "node ",
     ": an interior node among leaves"},
    {"cdx_subtrees_swapped", "FOXBIG.DBF", "FOXBIG.CDX", "CODE",
     [](std::string& b, const Tree& t) {
       long first = cdxChild(b, t, t.root, 0);
       put32be(b, cdxChildAt(t, t.root, 0), static_cast<uint32_t>(cdxChild(b, t, t.root, 1)));
       put32be(b, cdxChildAt(t, t.root, 1), static_cast<uint32_t>(first));
     },
     "node ", " is below the last key of its child"},
    {"cdx_keys_out_of_order_across_leaves", "FOXBIG.DBF", "FOXBIG.CDX", "CODE",
     [](std::string& b, const Tree& t) { cdxSwapEntries(b, t, cdxChild(b, t, t.root, 0), 0, 1); }, "node ", " out of order"},
    {"cdx_key_missing", "FOXBIG.DBF", "FOXBIG.CDX", "CODE",
     [](std::string& b, const Tree& t) {
       long leaf = leftmost(b, t);
       put16(b, leaf + 2, get16(b, leaf + 2) - 1);
     },
     "record ", " missing from the index"},
    {"cdx_record_beyond_the_table", "FOXBIG.DBF", "FOXBIG.CDX", "CODE",
     [](std::string& b, const Tree& t) { cdxSetRecno(b, leftmost(b, t), 0, 0xFFFFFFFF); }, "entry 1: record ", " is beyond the table"},
    // Entries 1 and 2 of the first leaf hold AAA03581 and AAA3023.
    {"cdx_key_of_another_record", "FOXBIG.DBF", "FOXBIG.CDX", "CODE",
     [](std::string& b, const Tree& t) { cdxSetRecno(b, leftmost(b, t), 1, cdxRecno(b, leftmost(b, t), 2)); }, "record ",
     " in the index is not the record's key"},
    {"cdx_child_outside_the_file", "FOXBIG.DBF", "FOXBIG.CDX", "CODE",
     [](std::string& b, const Tree& t) { put32be(b, cdxChildAt(t, t.root, 0), 0x7FFFFE00); }, "node ",
     ": child 2147483136 of entry 0 is outside the file"},
    {"cdx_child_off_a_node_boundary", "FOXBIG.DBF", "FOXBIG.CDX", "CODE",
     [](std::string& b, const Tree& t) { put32be(b, cdxChildAt(t, t.root, 0), 1000); }, "node ",
     ": child 1000 of entry 0 is not on a node boundary"},
    {"cdx_free_list_in_the_tree", "FOXBIG.DBF", "FOXBIG.CDX", "CODE",
     [](std::string& b, const Tree& t) { put32(b, 4, static_cast<uint32_t>(leftmost(b, t))); }, "header: the first free node ",
     " is a node of the tree"},
    {"cdx_free_bytes", "FOXBIG.DBF", "FOXBIG.CDX", "CODE", [](std::string& b, const Tree& t) { put16(b, leftmost(b, t) + 12, 7); },
     "node ", ": free bytes 7, its entries leave "},
    // (7, a leaf marked root with the bit other writers set, is a node's)
    {"cdx_attributes", "FOXBIG.DBF", "FOXBIG.CDX", "CODE", [](std::string& b, const Tree& t) { put16(b, leftmost(b, t), 8); }, "node ",
     ": attributes 8 are not a node's"},
    {"cdx_equal_keys_out_of_record_order", "FOXCUST.DBF", "FOXCUST.CDX", "CITY",
     [](std::string& b, const Tree& t) {
       long leaf = leftmost(b, t);
       int i = cdxEqualPair(b, leaf, t.key_length);
       uint32_t first = cdxRecno(b, leaf, i);
       cdxSetRecno(b, leaf, i, cdxRecno(b, leaf, i + 1));
       cdxSetRecno(b, leaf, i + 1, first);
     },
     "node ", " out of order"},
};

const char* memoOf(const std::string& table) {
  if (table == "CUST.DBF") return "CUST.DBT";
  if (table == "FOXCUST.DBF") return "FOXCUST.FPT";
  return nullptr;
}

// The fixture's table and index in a fresh directory (the index as `bytes`)
// and the tag checked.
struct Checked {
  FixtureTable files;
  DBIINDEX* index = nullptr;
  DBTGTAG* tag = nullptr;
  DBTGCHECK result{};
  int rc = -1;

  Checked(const std::string& table, const std::string& name, const char* tag_name, const std::string& bytes)
      : files(tag_name ? Config::foxpro : Config::clipper) {
    files.copy({table.c_str()});
    if (const char* memo = memoOf(table)) files.copy({memo});
    writeFile(files.dir.path(name), bytes);
    if (!files.open(table)) return;
    index = dbIopen(files.data, files.dir.path(name).c_str(), -1);
    if (!index) return;
    tag = tag_name ? FoxTable::tag(index, tag_name) : dbIfirst_tag(index);
    if (tag) rc = dbTgcheck(tag, &result);
  }
  std::string lines() const {
    std::string all;
    for (int i = 0; i < result.shown; ++i) all += std::string(result.lines[i].text, static_cast<size_t>(result.lines[i].length)) + "\n";
    return all;
  }
  bool has(const std::string& starts, const std::string& holds) const {
    for (int i = 0; i < result.shown; ++i) {
      std::string line(result.lines[i].text, static_cast<size_t>(result.lines[i].length));
      if (line.compare(0, starts.size(), starts) == 0 && line.find(holds, starts.size()) != std::string::npos) return true;
    }
    return false;
  }
};

Tree treeOf(const std::string& bytes, const char* tag) {
  if (!tag) return {static_cast<long>(get32(bytes, 4)), static_cast<int>(get16(bytes, 14))};
  std::vector<CdxTagView> views;
  EXPECT_TRUE(cdxTags(bytes, &views));
  const CdxTagView& v = cdxView(views, tag);
  return {v.head.root, v.head.key_length};
}

class IndexCheck : public ::testing::TestWithParam<Damage> {};

TEST_P(IndexCheck, NamesTheFault) {
  HookRecorder hooks;
  const Damage& d = GetParam();
  std::string bytes = readFile(fixturePath(d.index));
  d.damage(bytes, treeOf(bytes, d.tag));
  Checked c(d.table, d.index, d.tag, bytes);
  ASSERT_NE(c.tag, nullptr) << "the damaged index does not open";
  EXPECT_EQ(c.rc, 1) << c.lines();
  EXPECT_GE(c.result.problems, 1);
  EXPECT_TRUE(c.has(d.starts, d.holds)) << c.lines();
  EXPECT_EQ(hooks.count(), 0u) << hooks.last().text;
  EXPECT_EQ(c.files.code.error_code, 0);
}

INSTANTIATE_TEST_SUITE_P(Damages, IndexCheck, ::testing::ValuesIn(kDamages), [](const auto& info) { return std::string(info.param.name); });

// The fixtures as the other program wrote them: every tag sound, every key walked.
struct Sound {
  const char* table;
  const char* index;
  const char* tag;  // CDX
  long keys;
};

const Sound kSound[] = {
    {"CUST.DBF", "CUSTNAME.NTX", nullptr, 60},  {"CUST.DBF", "CUSTCITY.NTX", nullptr, 60}, {"CUST.DBF", "CUSTAMT.NTX", nullptr, 60},
    {"CUST.DBF", "CUSTDUE.NTX", nullptr, 60},   {"CUST.DBF", "CUSTDTN.NTX", nullptr, 60},  {"CUST.DBF", "CUSTUCIT.NTX", nullptr, 15},
    {"NUMS.DBF", "NUMSAMT.NTX", nullptr, 40},   {"NUMS.DBF", "NUMSQTY.NTX", nullptr, 40},  {"NUMS.DBF", "NUMSFLD.NTX", nullptr, 40},
    {"BIG.DBF", "BIGCODE.NTX", nullptr, 20000}, {"BIG.DBF", "BIGVAL.NTX", nullptr, 20000}, {"FOXCUST.DBF", "FOXCUST.CDX", "NAME", 60},
    {"FOXCUST.DBF", "FOXCUST.CDX", "CITY", 60}, {"FOXCUST.DBF", "FOXCUST.CDX", "AMT", 60}, {"FOXCUST.DBF", "FOXCUST.CDX", "DUE", 60},
    {"FOXCUST.DBF", "FOXCUST.CDX", "DTN", 60},  {"FOXCUST.DBF", "FOXCUST.CDX", "AGE30", 46}, {"FOXCUST.DBF", "FOXCUST.CDX", "UCITY", 11},
    {"FOXBIG.DBF", "FOXBIG.CDX", "CODE", 20000}, {"FOXBIG.DBF", "FOXBIG.CDX", "VAL", 20000}, {"FOXBIG.DBF", "FOXBIG.CDX", "DT", 20000},
    {"FOXNUMS.DBF", "FOXNUMS.CDX", "AMT", 40},  {"FOXNUMS.DBF", "FOXNUMS.CDX", "AMTD", 40}, {"FOXNUMS.DBF", "FOXNUMS.CDX", "QTY", 40},
    {"FOXNUMS.DBF", "FOXNUMS.CDX", "FNAME", 40},
};

class IndexCheckSound : public ::testing::TestWithParam<Sound> {};

TEST_P(IndexCheckSound, Passes) {
  const Sound& s = GetParam();
  HookRecorder hooks;
  Checked c(s.table, s.index, s.tag, readFile(fixturePath(s.index)));
  ASSERT_NE(c.tag, nullptr);
  EXPECT_EQ(c.rc, 0) << c.lines();
  EXPECT_EQ(c.result.problems, 0);
  EXPECT_EQ(c.result.shown, 0);
  EXPECT_EQ(c.result.keys, s.keys);
  EXPECT_EQ(dbIcheck(c.index), 0);
  EXPECT_EQ(hooks.count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, IndexCheckSound, ::testing::ValuesIn(kSound), [](const auto& info) {
  std::string name = std::string(info.param.index) + (info.param.tag ? std::string("_") + info.param.tag : "");
  std::replace(name.begin(), name.end(), '.', '_');
  return name;
});

// A unique tag loses a key when the record that put it in changes, though
// other records still have it: a key missing is no problem there.
TEST(IndexCheckRun, AUniqueTagMayLackAKey) {
  std::string bytes = readFile(fixturePath("CUSTUCIT.NTX"));
  long root = static_cast<long>(get32(bytes, 4));
  put16(bytes, root, get16(bytes, root) - 1);
  HookRecorder hooks;
  Checked c("CUST.DBF", "CUSTUCIT.NTX", nullptr, bytes);
  ASSERT_NE(c.tag, nullptr);
  EXPECT_EQ(c.rc, 0) << c.lines();
  EXPECT_EQ(c.result.keys, 14);
}

// Old entries in the free slots of pages and a free page of junk, as another
// program leaves them: no reader of the tree uses those bytes, nor does the check.
TEST(IndexCheckRun, JunkInUnusedSlotsIsNoProblem) {
  for (const char* name : {"CUSTNAME.NTX", "BIGCODE.NTX"}) {
    SCOPED_TRACE(name);
    const char* table = name[0] == 'B' ? "BIG.DBF" : "CUST.DBF";
    TempDir dir;
    std::string path = copyFixture(name, dir);
    ASSERT_GT(ntxFillUnusedSlots(path, 7), 0);
    HookRecorder hooks;
    Checked c(table, name, nullptr, readFile(path));
    ASSERT_NE(c.tag, nullptr);
    EXPECT_EQ(c.rc, 0) << c.lines();
    EXPECT_EQ(hooks.count(), 0u);
  }
}

// The check reads every record, and leaves the record buffer as it found it;
// problems past the lines kept are counted.
TEST(IndexCheckRun, KeepsTheRecordBufferAndCountsWhatItDoesNotShow) {
  std::string bytes = readFile(fixturePath("CUSTNAME.NTX"));
  std::string other = bytes;
  other.replace(22, 11, "UPPER(NAME)");  // every key that is not upper case already disagrees
  HookRecorder hooks;
  FixtureTable files(Config::clipper);
  files.copy({"CUST.DBF", "CUST.DBT"});
  writeFile(files.dir.path("OTHER.NTX"), other);
  ASSERT_TRUE(files.open("CUST.DBF"));
  ASSERT_EQ(dbDgo(files.data, 7), 0);
  std::string record(files.data->record, files.data->record_length);
  DBTGTAG* tag = dbIfirst_tag(dbIopen(files.data, files.dir.path("OTHER.NTX").c_str(), -1));
  ASSERT_NE(tag, nullptr);
  DBTGCHECK result;
  EXPECT_EQ(dbTgcheck(tag, &result), 1);
  EXPECT_GT(result.problems, kCheckShown);
  EXPECT_EQ(result.shown, kCheckShown);
  EXPECT_EQ(files.data->current_record, 7);
  EXPECT_EQ(std::string(files.data->record, files.data->record_length), record);
  EXPECT_EQ(dbIcheck(tag->index), 1);
  EXPECT_EQ(hooks.count(), 0u);
}

}  // namespace
