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

using namespace zephol::engine;
using zephol::test::CdxTagView;
using zephol::test::FoxTable;
using zephol::test::HookRecorder;

namespace {

void put16(std::string& f, long at, uint16_t v) { dbBput16le(&f[static_cast<size_t>(at)], v); }
void put32(std::string& f, long at, uint32_t v) { dbBput32le(&f[static_cast<size_t>(at)], v); }
void put32be(std::string& f, long at, uint32_t v) { dbBput32be(&f[static_cast<size_t>(at)], v); }

const CdxTagView& view(const std::vector<CdxTagView>& views, const char* name) {
  for (const auto& v : views)
    if (v.name == name) return v;
  static CdxTagView none;
  ADD_FAILURE() << "no tag " << name;
  return none;
}

// The position of the leftmost leaf of a tag, and of the leaf after it.
long leftmost(const std::string& f, const CdxTagView& v) {
  long pos = v.head.root;
  while (!(dbBcdx_attr(zephol::test::cdxAt(f, pos)) & kCdxAttrLeaf)) pos = dbBcdx_ichild(zephol::test::cdxAt(f, pos), v.head.key_length, 0);
  return pos;
}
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
    {"logical key", "FOXCUST.DBF", "FOXCUST.CDX", nullptr, e_info, "Invalid key type in index file",
     [](std::string& f, auto& v) {
       long h = view(v, "NAME").header_pos;
       std::memcpy(&f[static_cast<size_t>(h + 512)], "PAID", 4);
       put16(f, h + 12, 1);
     }},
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

}  // namespace
