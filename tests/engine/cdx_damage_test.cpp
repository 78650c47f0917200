// Damaged CDX files: a bad header is refused on open with -310; a damaged
// tree is reported (-910 "Corrupt index file") when it is met, and the
// operation ends; nothing is read past a node.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/cdx_fixture.h"
#include "engine/expr_test_tables.h"
#include "engine/index_patch.h"

using namespace zephol::engine;
using zephol::test::CdxTagView;
using zephol::test::FoxTable;
using zephol::test::HookRecorder;

namespace {

using zephol::test::put16;
using zephol::test::put32;
using zephol::test::put32be;

const CdxTagView& view(const std::vector<CdxTagView>& views, const char* name) { return zephol::test::cdxView(views, name); }

// The position of the leftmost leaf of a tag, and of the leaf after it.
long leftmost(const std::string& f, const CdxTagView& v) { return zephol::test::cdxLeftmost(f, v.head.root, v.head.key_length); }
long nextLeaf(const std::string& f, long pos) { return dbBcdx_right(zephol::test::cdxAt(f, pos)); }

struct Damage {
  const char* what;
  const char* table;
  const char* cdx;
  const char* tag;      // the tag whose walk meets the damage (null: the open fails)
  int error;            // the error reported
  const char* text;     // in the message
  std::function<void(std::string&, const std::vector<CdxTagView>&)> damage;
};

const Damage kDamages[] = {
    {"root 0", "FOXCUST.DBF", "FOXCUST.CDX", nullptr, e_index, "Not a Correct Index File",
     [](std::string& f, auto&) { put32(f, 0, 0); }},
    {"compact bit missing", "FOXCUST.DBF", "FOXCUST.CDX", nullptr, e_index, "Not a Correct Index File",
     [](std::string& f, auto&) { f[14] = static_cast<char>(0xC0); }},
    {"root beyond the file", "FOXCUST.DBF", "FOXCUST.CDX", nullptr, e_index, "Not a Correct Index File",
     [](std::string& f, auto&) { put32(f, 0, 0x10000000); }},
    {"file shorter than a header", "FOXCUST.DBF", "FOXCUST.CDX", nullptr, e_index, "Not a Correct Index File",
     [](std::string& f, auto&) { f.resize(700); }},
    {"tag root 0", "FOXCUST.DBF", "FOXCUST.CDX", nullptr, e_index, "Not a Correct Index File",
     [](std::string& f, auto& v) { put32(f, view(v, "NAME").header_pos, 0); }},
    {"tag header outside the file", "FOXCUST.DBF", "FOXCUST.CDX", nullptr, e_index, "Not a Correct Index File",
     [](std::string& f, auto& v) { f.resize(static_cast<size_t>(view(v, "UCITY").header_pos) + 600); }},
    {"key length not the expression's", "FOXCUST.DBF", "FOXCUST.CDX", nullptr, e_index, "Not a Correct Index File",
     [](std::string& f, auto& v) { put16(f, view(v, "NAME").header_pos + 12, 19); }},
    {"expression length past the header", "FOXCUST.DBF", "FOXCUST.CDX", nullptr, e_index, "Not a Correct Index File",
     [](std::string& f, auto& v) { put16(f, view(v, "NAME").header_pos + 510, 900); }},
    {"filter not logical", "FOXCUST.DBF", "FOXCUST.CDX", nullptr, e_index, "Filter should be Logical",
     [](std::string& f, auto& v) { std::memcpy(&f[static_cast<size_t>(view(v, "AGE30").header_pos + 512 + 5)], "AGE + 30", 8); }},
    // A logical key is read (one byte, T or F), so the header is sound; the
    // nodes hold another tag's 20-byte keys.
    {"logical key over longer keys", "FOXCUST.DBF", "FOXCUST.CDX", "NAME", e_info, "Corrupt index file",
     [](std::string& f, auto& v) {
       long h = view(v, "NAME").header_pos;
       std::memcpy(&f[static_cast<size_t>(h + 512)], "PAID", 4);
       put16(f, h + 12, 1);
     }},
    {"directory key length 11", "FOXCUST.DBF", "FOXCUST.CDX", nullptr, e_index, "Not a Correct Index File",
     [](std::string& f, auto&) { f[12] = 0x0B; }},
    {"directory key length 9", "FOXCUST.DBF", "FOXCUST.CDX", nullptr, e_index, "Not a Correct Index File",
     [](std::string& f, auto&) { f[12] = 0x09; }},
    {"directory leaf count overruns", "FOXCUST.DBF", "FOXCUST.CDX", nullptr, e_info, "Corrupt index file",
     [](std::string& f, auto&) { put16(f, 1024 + 2, 300); }},
    {"entry bytes past 6", "FOXCUST.DBF", "FOXCUST.CDX", "NAME", e_info, "Corrupt index file",
     [](std::string& f, auto& v) { f[static_cast<size_t>(view(v, "NAME").head.root + 23)] = 9; }},
    {"bit widths past the entry", "FOXCUST.DBF", "FOXCUST.CDX", "NAME", e_info, "Corrupt index file",
     [](std::string& f, auto& v) {
       long r = view(v, "NAME").head.root;
       f[static_cast<size_t>(r + 20)] = 22;
       put32(f, r + 14, 0x3FFFFF);
     }},
    {"count overruns the node", "FOXCUST.DBF", "FOXCUST.CDX", "NAME", e_info, "Corrupt index file",
     [](std::string& f, auto& v) { put16(f, view(v, "NAME").head.root + 2, 200); }},
    {"key bytes overrun the entries", "FOXCUST.DBF", "FOXCUST.CDX", "NAME", e_info, "Corrupt index file",
     [](std::string& f, auto& v) { put16(f, view(v, "NAME").head.root + 2, 150); }},
    {"counts past the key length", "FOXCUST.DBF", "FOXCUST.CDX", "NAME", e_info, "Corrupt index file",
     [](std::string& f, auto& v) { f[static_cast<size_t>(view(v, "NAME").head.root + 24 + 3 + 2)] = static_cast<char>(0xFF); }},
    {"first entry sharing bytes", "FOXCUST.DBF", "FOXCUST.CDX", "NAME", e_info, "Corrupt index file",
     [](std::string& f, auto& v) { f[static_cast<size_t>(view(v, "NAME").head.root + 24 + 1)] |= 0x40; }},
    {"child outside the file", "FOXCUST.DBF", "FOXCUST.CDX", "AMT", e_info, "Corrupt index file",
     [](std::string& f, auto& v) { put32be(f, view(v, "AMT").head.root + 12 + 8 + 4, 0x7FFFFE00); }},
    {"child not on a node boundary", "FOXCUST.DBF", "FOXCUST.CDX", "AMT", e_info, "Corrupt index file",
     [](std::string& f, auto& v) { put32be(f, view(v, "AMT").head.root + 12 + 8 + 4, 1000); }},
    {"child loop", "FOXCUST.DBF", "FOXCUST.CDX", "AMT", e_info, "Corrupt index file",
     [](std::string& f, auto& v) { put32be(f, view(v, "AMT").head.root + 12 + 8 + 4, static_cast<uint32_t>(view(v, "AMT").head.root)); }},
    {"empty interior node", "FOXCUST.DBF", "FOXCUST.CDX", "AMT", e_info, "Corrupt index file",
     [](std::string& f, auto& v) { put16(f, view(v, "AMT").head.root + 2, 0); }},
    {"sibling pointing at itself", "FOXBIG.DBF", "FOXBIG.CDX", "CODE", e_info, "Corrupt index file",
     [](std::string& f, auto& v) {
       long p = leftmost(f, view(v, "CODE"));
       put32(f, p + 8, static_cast<uint32_t>(p));
     }},
    {"siblings in a loop", "FOXBIG.DBF", "FOXBIG.CDX", "CODE", e_info, "Corrupt index file",
     [](std::string& f, auto& v) {
       long first = leftmost(f, view(v, "CODE"));
       long third = nextLeaf(f, nextLeaf(f, first));
       put32(f, third + 8, static_cast<uint32_t>(first));
     }},
    {"sibling outside the file", "FOXBIG.DBF", "FOXBIG.CDX", "CODE", e_info, "Corrupt index file",
     [](std::string& f, auto& v) { put32(f, leftmost(f, view(v, "CODE")) + 8, 0x7FFFFE00); }},
};

class CdxDamage : public ::testing::TestWithParam<Damage> {};

TEST_P(CdxDamage, IsReportedNeverReadPast) {
  const Damage& d = GetParam();
  HookRecorder hooks;
  FoxTable t;
  t.copy({d.table});
  if (std::string(d.table) == "FOXCUST.DBF") t.copy({"FOXCUST.FPT"});
  std::string bytes = zephol::test::readFile(zephol::test::fixturePath(d.cdx));
  std::vector<CdxTagView> views;
  ASSERT_TRUE(zephol::test::cdxTags(bytes, &views));
  d.damage(bytes, views);
  zephol::test::writeFile(t.dir.path(d.cdx), bytes);
  ASSERT_TRUE(t.open(d.table));
  DBIINDEX* index = t.index(d.cdx);
  if (!d.tag) {
    EXPECT_EQ(index, nullptr);
    EXPECT_EQ(t.code.error_code, d.error);
  } else {
    ASSERT_NE(index, nullptr) << t.code.error_code;
    EXPECT_EQ(hooks.count(), 0u);
    DBTGTAG* tag = FoxTable::tag(index, d.tag);
    ASSERT_NE(tag, nullptr);
    // A walk both ways meets the damage and stops.
    auto forward = zephol::test::tagWalk(tag, true);
    EXPECT_EQ(t.code.error_code, d.error);
    dbUset_error(&t.code, 0);
    auto backward = zephol::test::tagWalk(tag, false);
    dbUset_error(&t.code, 0);
    char key[] = "M";
    EXPECT_LE(dbTgseek(tag, key, 1), 2);
    dbUset_error(&t.code, 0);
    EXPECT_LT(forward.size() + backward.size(), 2 * 20000u);
  }
  ASSERT_GE(hooks.count(), 1u);
  EXPECT_NE(hooks.boxes().front().text.find(d.text), std::string::npos) << hooks.boxes().front().text;
  dbUset_error(&t.code, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, CdxDamage, ::testing::ValuesIn(kDamages), [](const auto& info) {
  std::string n;
  for (const char* p = info.param.what; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return n;
});

// A directory key length other than 10 written under an open file: adding
// a tag and rebuilding work from the open file's own directory and write
// a sound file again, which then opens with every tag.
TEST(CdxDamage, DirectoryKeyLengthChangedUnderAnOpenFile) {
  HookRecorder hooks;
  FoxTable t;
  t.copy({"FOXCUST.DBF", "FOXCUST.FPT", "FOXCUST.CDX"});
  ASSERT_TRUE(t.open("FOXCUST.DBF"));
  const std::string path = t.dir.path("FOXCUST.CDX");
  auto damage = [&] {
    std::string f = zephol::test::readFile(path);
    f[12] = 0x0B;
    zephol::test::writeFile(path, f);
  };
  damage();
  EXPECT_EQ(t.index("FOXCUST.CDX"), nullptr);
  EXPECT_EQ(t.code.error_code, e_index);
  dbUset_error(&t.code, 0);
  std::string f = zephol::test::readFile(path);
  f[12] = 0x0A;
  zephol::test::writeFile(path, f);
  DBIINDEX* index = t.index("FOXCUST.CDX");
  ASSERT_NE(index, nullptr);
  damage();
  DBTGINFO info{"CITY2", "CITY", "", 0, 0};
  ASSERT_EQ(dbIadd_tag(index, t.data, &info, nullptr), index);
  damage();
  ASSERT_EQ(dbIreindex(index, nullptr), 0);
  ASSERT_EQ(dbIclose(index), 0);
  EXPECT_EQ(hooks.count(), 1u);
  std::vector<CdxTagView> views;
  ASSERT_TRUE(zephol::test::cdxTags(zephol::test::readFile(path), &views));
  ASSERT_NE(index = t.index("FOXCUST.CDX"), nullptr);
  EXPECT_EQ(index->directory->key_length, kCdxDirKeyLength);
  for (const auto& v : views) {
    DBTGTAG* tag = FoxTable::tag(index, v.name);
    ASSERT_NE(tag, nullptr) << v.name;
    EXPECT_EQ(zephol::test::tagWalk(tag, true).size(), zephol::test::tagWalk(tag, false).size()) << v.name;
  }
  EXPECT_NE(FoxTable::tag(index, "CITY2"), nullptr);
  EXPECT_EQ(t.code.error_code, 0);
}

// Nodes that pass their checks but that no sound writer makes: the engine
// keeps to its buffers and ends every walk. A one-letter tag over records
// 5, 1, 3, 0 is rewritten by `shape` (positions: the root, two free nodes
// at the end of the file) before it is opened again.
struct OddTree {
  HookRecorder hooks;
  FoxTable t;
  DBIINDEX* index = nullptr;
  DBTGTAG* tag = nullptr;
  OddTree(const std::function<void(std::string&, long root, long a, long b)>& shape) {
    zephol::test::writeDbf(t.dir.path("S.DBF"), {{"NAME", 'C', 1, 0}}, {"5", "1", "3", "0"});
    EXPECT_TRUE(t.open("S.DBF"));
    DBTGINFO info{"S", "NAME", "", 0, 0};
    DBIINDEX* built = dbIcreate(t.data, t.dir.path("S.CDX").c_str(), &info, nullptr);
    EXPECT_NE(built, nullptr);
    if (!built) return;
    EXPECT_EQ(dbIclose(built), 0);
    std::string f = zephol::test::readFile(t.dir.path("S.CDX"));
    long root = static_cast<long>(dbBget32le(f.data() + 1024));
    long a = static_cast<long>(f.size());
    f.resize(f.size() + 2 * kCdxNodeSize, '\0');
    shape(f, root, a, a + kCdxNodeSize);
    zephol::test::writeFile(t.dir.path("S.CDX"), f);
    index = t.index("S.CDX");
    EXPECT_NE(index, nullptr);
    if (index) tag = dbIfirst_tag(index);
  }
};

uint8_t* nodeAt(std::string& f, long pos) { return reinterpret_cast<uint8_t*>(&f[static_cast<size_t>(pos)]); }

TEST(CdxOddNodes, UnsortedLeavesInASiblingLoopEndTheWalk) {
  OddTree o([](std::string& f, long root, long a, long b) {
    CDXLEAF w = dbBcdx_widths(1, 4, 0);
    const uint32_t ra[] = {1, 2}, rb[] = {3, 4};
    ASSERT_EQ(dbBcdx_lpack(nodeAt(f, a), &w, 1, ' ', 0, reinterpret_cast<const uint8_t*>("51"), ra, 2), 0);
    ASSERT_EQ(dbBcdx_lpack(nodeAt(f, b), &w, 1, ' ', 0, reinterpret_cast<const uint8_t*>("30"), rb, 2), 0);
    dbBcdx_set_links(nodeAt(f, a), static_cast<int32_t>(b), static_cast<int32_t>(b));
    dbBcdx_set_links(nodeAt(f, b), static_cast<int32_t>(a), static_cast<int32_t>(a));
    dbBcdx_iinit(nodeAt(f, root), kCdxAttrRoot);
    dbBcdx_iinsert(nodeAt(f, root), 1, 0, reinterpret_cast<const uint8_t*>("1"), 2, static_cast<int32_t>(a));
  });
  ASSERT_NE(o.tag, nullptr);
  for (bool forward : {true, false}) {
    EXPECT_LT(zephol::test::tagWalk(o.tag, forward).size(), 10u);
    EXPECT_EQ(o.t.code.error_code, e_info);
    dbUset_error(&o.t.code, 0);
  }
}

TEST(CdxOddNodes, ALeafOfOneByteEntriesTakesChanges) {
  // 480 entries of one byte each (6-bit record numbers): more entries than
  // any leaf this engine packs. Keys 1 to 8, each under records 1 to 60.
  OddTree o([](std::string& f, long root, long, long) {
    CDXLEAF w{};
    w.rec_bits = 6, w.dup_bits = 1, w.trail_bits = 1, w.entry_bytes = 1;
    w.rec_mask = 63, w.dup_mask = 1, w.trail_mask = 1;
    std::string keys;
    std::vector<uint32_t> recnos;
    for (char k = '1'; k <= '8'; ++k)
      for (uint32_t r = 1; r <= 60; ++r) keys += k, recnos.push_back(r);
    ASSERT_EQ(dbBcdx_lpack(nodeAt(f, root), &w, 1, ' ', kCdxAttrRoot, reinterpret_cast<const uint8_t*>(keys.data()),
                           recnos.data(), 480), 0);
    ASSERT_EQ(dbBcdx_count(nodeAt(f, root)), 480);
  });
  ASSERT_NE(o.tag, nullptr);
  EXPECT_EQ(dbTgadd(o.tag, "9", 3), 0);
  EXPECT_EQ(dbTgadd(o.tag, "0", 2), 0);
  ASSERT_EQ(dbTgtop(o.tag), 0);
  EXPECT_EQ(dbTgrecno(o.tag), 2);
  ASSERT_EQ(dbTgremove(o.tag, "5", 1), 0);
  EXPECT_EQ(zephol::test::tagWalk(o.tag, true).size(), 481u);
  EXPECT_EQ(o.hooks.count(), 0u);
}

TEST(CdxOddNodes, AFreeNodeNamingItselfIsNotHandedOutTwice) {
  OddTree o([](std::string& f, long, long a, long) {
    put32(f, 4, static_cast<uint32_t>(a));
    put32(f, a, static_cast<uint32_t>(a));
  });
  ASSERT_NE(o.tag, nullptr);
  // Enough keys to split the root leaf twice.
  int rc = 0;
  for (long r = 10; r < 400 && rc == 0; ++r) rc = dbTgadd(o.tag, "9", r);
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(o.t.code.error_code, e_info);
  ASSERT_GE(o.hooks.count(), 1u);
  EXPECT_NE(o.hooks.boxes().front().text.find("Corrupt index file"), std::string::npos);
  dbUset_error(&o.t.code, 0);
}

TEST(CdxOddNodes, ARootWithoutItsRootBitSplitsAndEmpties) {
  OddTree o([](std::string& f, long root, long, long) { put16(f, root, kCdxAttrLeaf); });
  ASSERT_NE(o.tag, nullptr);
  for (long r = 10; r < 1000; ++r) ASSERT_EQ(dbTgadd(o.tag, "9", r), 0) << r;
  EXPECT_EQ(zephol::test::tagWalk(o.tag, true).size(), 994u);
  for (long r = 10; r < 1000; ++r) ASSERT_EQ(dbTgremove(o.tag, "9", r), 0) << r;
  EXPECT_EQ(zephol::test::tagWalk(o.tag, true), (std::vector<uint32_t>{4, 2, 3, 1}));
  EXPECT_EQ(o.hooks.count(), 0u);
}

}  // namespace
