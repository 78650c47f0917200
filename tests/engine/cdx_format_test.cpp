// CDX nodes at the byte level: the fixture files walked straight from their
// bytes, leaf packing and its edge cases, and damaged nodes refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/bytes.h"
#include "engine/index/cdx_format.h"
#include "engine/cdx_fixture.h"
#include "support/expected.h"
#include "support/test_support.h"

using namespace zephol::engine;
using zephol::test::fixturePath;
using zephol::test::readFile;

namespace {

using Walk = zephol::test::CdxWalk;

struct FixtureFile {
  const char* cdx;
  const char* expected;  // name of the expected file
};

constexpr FixtureFile kFixtures[] = {
    {"FOXCUST.CDX", "FOXCUST.CDX"},
    {"FOXBIG.CDX", "FOXBIG.CDX"},
};

TEST(CdxFormat, FixtureTagsWalkInExpectedOrderBothWays) {
  for (const FixtureFile& f : kFixtures) {
    SCOPED_TRACE(f.cdx);
    std::string bytes = readFile(fixturePath(f.cdx));
    auto expected = zephol::test::loadExpectedIndex(zephol::test::expectedPath(f.expected));
    ASSERT_TRUE(expected.has_value());
    std::vector<zephol::test::CdxTagView> tags;
    ASSERT_TRUE(zephol::test::cdxTags(bytes, &tags));
    ASSERT_EQ(tags.size(), expected->tags.size());
    for (const auto& want : expected->tags) {
      SCOPED_TRACE(want.name);
      const zephol::test::CdxTagView* tag = nullptr;
      for (const auto& t : tags)
        if (t.name == want.name) tag = &t;
      ASSERT_NE(tag, nullptr);
      EXPECT_EQ(tag->descending, want.descend);
      EXPECT_EQ(tag->expr, want.key_expr);
      EXPECT_EQ(tag->filter, want.for_expr);
      EXPECT_EQ((tag->head.options & kCdxUnique) != 0, want.unique);
      uint8_t pad = want.key_type == 'C' ? ' ' : 0;
      Walk forward, backward;
      ASSERT_TRUE(zephol::test::cdxWalk(bytes, tag->head, pad, true, &forward));
      ASSERT_TRUE(zephol::test::cdxWalk(bytes, tag->head, pad, false, &backward));
      // Stored order is ascending; a descending tag is walked from the end.
      std::vector<uint32_t> order = forward.recnos;
      if (want.descend) order.assign(forward.recnos.rbegin(), forward.recnos.rend());
      std::vector<uint32_t> wanted;
      for (const auto& k : want.keys) wanted.push_back(static_cast<uint32_t>(k.recno));
      EXPECT_EQ(order, wanted);
      std::vector<uint32_t> reversed(backward.recnos.rbegin(), backward.recnos.rend());
      EXPECT_EQ(reversed, forward.recnos);
      ASSERT_EQ(forward.keys.size(), want.keys.size());
      for (size_t i = 0; i < forward.keys.size(); ++i) {
        size_t k = want.descend ? forward.keys.size() - 1 - i : i;
        EXPECT_TRUE(zephol::test::cdxKeyMatches(want.key_type, forward.keys[k], want.keys[i].key))
            << "entry " << i << " record " << want.keys[i].recno;
      }
    }
  }
}

// Packing: the widths and the stored bytes of the cases that matter.
TEST(CdxFormat, LeafWidths) {
  struct Case {
    int key_length;
    uint32_t records;
    int extra;
    int rec, dup, entry;
  } cases[] = {
      {10, 1000, 0, 16, 4, 3},   // 12 raised to 16 to make 24 bits
      {20, 60, 0, 14, 5, 3},     // 12 + 10 raised to 24
      {15, 60, 0, 16, 4, 3},
      {10, 20000, 0, 16, 4, 3},  // 15 bits raised to 16
      {8, 70000, 0, 24, 4, 4},   // 17 bits raised to 24
      {20, 60, 6, 22, 5, 4},     // an empty tag's first leaf: 12 + 6, raised to 32 bits
      {240, 0xFFFFFFFFu, 0, 32, 8, 6},
      {1, 0, 0, 14, 1, 2},
  };
  for (const Case& c : cases) {
    CDXLEAF w = dbBcdx_widths(c.key_length, c.records, c.extra);
    EXPECT_EQ(w.rec_bits, c.rec) << c.key_length << "/" << c.records;
    EXPECT_EQ(w.dup_bits, c.dup);
    EXPECT_EQ(w.trail_bits, c.dup);
    EXPECT_EQ(w.entry_bytes, c.entry);
    EXPECT_EQ(w.rec_mask, static_cast<uint32_t>((uint64_t{1} << c.rec) - 1));
  }
  CDXLEAF w = dbBcdx_widths(8, 1000, 0);
  ASSERT_TRUE(dbBcdx_widen(&w));
  EXPECT_EQ(w.rec_bits, 24);
  EXPECT_EQ(w.entry_bytes, 4);
  EXPECT_EQ(w.rec_mask, 0xFFFFFFu);
}

struct Packed {
  uint8_t node[kCdxNodeSize];
  CDXLEAF leaf;
};

// Packs the keys (blank-padded to key_length) and checks the node decodes back.
void pack(Packed* p, int key_length, const std::vector<std::string>& keys, uint32_t records) {
  p->leaf = dbBcdx_widths(key_length, records, 0);
  CDXPACK pk;
  dbBcdx_pstart(&pk, p->node, &p->leaf, key_length, ' ', kCdxAttrRoot);
  for (size_t i = 0; i < keys.size(); ++i) {
    std::string k = keys[i];
    k.resize(key_length, ' ');
    ASSERT_EQ(dbBcdx_pput(&pk, reinterpret_cast<const uint8_t*>(k.data()), static_cast<uint32_t>(i + 1)), 0);
  }
  CDXLEAF checked;
  ASSERT_EQ(dbBcdx_check(p->node, key_length, &checked), 0);
}

TEST(CdxFormat, PackedEntriesStoreOnlyWhatDiffers) {
  struct Case {
    const char* prev;
    const char* key;
    int dup, trail, stored;
  } cases[] = {
      {"AB", "ABC", 2, 7, 1},           // shares AB, 7 pad blanks
      {"ABCDEFGHIJ", "ABCDEFGHIJ", 10, 0, 0},  // equal, no pad: nothing stored
      {"AB", "AB", 2, 8, 0},            // equal with pad: duplicate count stops at the pad
      {"A  B", "A", 3, 7, 0},           // shared blanks count once: d + t stays within the key
      {"", "X", 0, 9, 1},               // after an all-blank key nothing is shared
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.prev) + "/" + c.key);
    Packed p;
    pack(&p, 10, {c.prev, c.key}, 1000);
    uint32_t recno;
    int dup, trail;
    dbBcdx_lentry(p.node, &p.leaf, 1, &recno, &dup, &trail);
    EXPECT_EQ(recno, 2u);
    EXPECT_EQ(dup, c.dup);
    EXPECT_EQ(trail, c.trail);
    dbBcdx_lentry(p.node, &p.leaf, 0, &recno, &dup, &trail);
    int first = 10 - dup - trail;
    EXPECT_EQ(dbBget16le(p.node + kCdxLFree), kCdxLSpace - 2 * 3 - first - c.stored);
  }
}

TEST(CdxFormat, CursorStepsBothWaysAndExpands) {
  std::vector<std::string> keys = {"", "A", "AAAB", "AAAB", "AAB", "AB", "ABBBBBBBBB", "ABBBBBBBBB", "ABC", "B", "BA", "C"};
  Packed p;
  pack(&p, 10, keys, 60);
  uint8_t key[10];
  CDXLCUR cur;
  dbBcdx_lstart(&cur);
  for (size_t i = 0; i < keys.size(); ++i) {
    dbBcdx_lnext(p.node, &p.leaf, 10, ' ', &cur, key);
    std::string want = keys[i];
    want.resize(10, ' ');
    EXPECT_EQ(std::string(reinterpret_cast<char*>(key), 10), want);
    EXPECT_EQ(cur.recno, i + 1);
  }
  for (size_t i = keys.size() - 1; i-- > 0;) {
    dbBcdx_lprev(p.node, &p.leaf, 10, ' ', &cur, key);
    std::string want = keys[i];
    want.resize(10, ' ');
    EXPECT_EQ(std::string(reinterpret_cast<char*>(key), 10), want) << i;
    EXPECT_EQ(cur.recno, i + 1);
  }
  std::vector<uint8_t> all(keys.size() * 10);
  std::vector<uint32_t> recnos(keys.size());
  ASSERT_EQ(dbBcdx_lexpand(p.node, &p.leaf, 10, ' ', all.data(), recnos.data()), static_cast<int>(keys.size()));
  uint8_t again[kCdxNodeSize];
  ASSERT_EQ(dbBcdx_lpack(again, &p.leaf, 10, ' ', kCdxAttrRoot, all.data(), recnos.data(), static_cast<int>(keys.size())), 0);
  EXPECT_EQ(std::memcmp(again, p.node, kCdxNodeSize), 0);
}

// A leaf decoded at once gives every entry as a cursor stepping to it does:
// mixed keys, and a leaf of one-byte keys whose entries reach the node's end.
TEST(CdxFormat, DecodingALeafGivesWhatTheCursorSteps) {
  struct Case {
    int key_length;
    std::vector<std::string> keys;
  } cases[] = {
      {10, {"", "A", "AAAB", "AAAB", "AAB", "AB", "ABBBBBBBBB", "ABBBBBBBBB", "ABC", "B", "BA", "C"}},
      {1, std::vector<std::string>(243, "A")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key_length);
    int klen = c.key_length;
    Packed p;
    pack(&p, klen, c.keys, static_cast<uint32_t>(c.keys.size()));
    int n = static_cast<int>(c.keys.size());
    std::vector<uint8_t> keys(static_cast<size_t>(n) * klen + 7);
    std::vector<CDXLCUR> cursors(n);
    ASSERT_EQ(dbBcdx_ldecode(p.node, &p.leaf, klen, ' ', keys.data(), cursors.data()), n);
    std::vector<uint8_t> key(klen);
    CDXLCUR cur;
    dbBcdx_lstart(&cur);
    for (int i = 0; i < n; ++i) {
      dbBcdx_lnext(p.node, &p.leaf, klen, ' ', &cur, key.data());
      EXPECT_EQ(std::memcmp(keys.data() + static_cast<size_t>(i) * klen, key.data(), klen), 0) << i;
      EXPECT_EQ(cursors[i].index, cur.index);
      EXPECT_EQ(cursors[i].kpos, cur.kpos);
      EXPECT_EQ(cursors[i].recno, cur.recno);
      EXPECT_EQ(cursors[i].dup, cur.dup);
      EXPECT_EQ(cursors[i].trail, cur.trail);
    }
  }
}

// A search of a leaf stops where a scan comparing every entry from the
// first stops, and knows whether the entry before that point equals the
// search: each key of the leaf, its neighbours one byte up and down, over
// every length, with and without record numbers.
TEST(CdxFormat, SearchingALeafStopsWhereAScanDoes) {
  const int klen = 10;
  std::vector<std::string> keys = {"", "A", "AAAB", "AAAB", "AAAB", "AAB", "AB", "ABBBBBBBBB", "ABBBBBBBBB", "ABC", "B", "BA", "C"};
  Packed p;
  pack(&p, klen, keys, 60);
  const int n = static_cast<int>(keys.size());
  std::vector<std::string> searches;
  for (std::string k : keys) {
    k.resize(klen, ' ');
    searches.push_back(k);
    for (int at = 0; at < klen; ++at)
      for (int step : {-1, 1}) {
        std::string s = k;
        s[at] = static_cast<char>(s[at] + step);
        searches.push_back(s);
      }
  }
  for (const std::string& search : searches) {
    auto* sk = reinterpret_cast<const uint8_t*>(search.data());
    for (int len = 1; len <= klen; ++len)
      for (uint32_t recno : {0u, 1u, 4u, 5u, 8u, 9u, 100u})
        for (bool with_recno : {false, true}) {
          SCOPED_TRACE(search + " len " + std::to_string(len) + " recno " + std::to_string(recno) +
                       (with_recno ? " with" : " without"));
          // The scan.
          uint8_t want_key[klen];
          CDXLCUR want;
          dbBcdx_lstart(&want);
          int want_found = 2, want_before = -1, prev_cmp = 1;
          for (;;) {
            if (want.index + 1 >= n) {
              want.index = n;
              if (n > 0) want_before = prev_cmp == 0;
              break;
            }
            dbBcdx_lnext(p.node, &p.leaf, klen, ' ', &want, want_key);
            int c = std::memcmp(want_key, sk, len);
            if (c > 0 || (c == 0 && (!with_recno || want.recno >= recno))) {
              want_found = c == 0 ? 0 : 2;
              if (want.index > 0) want_before = prev_cmp == 0;
              break;
            }
            prev_cmp = c;
          }
          uint8_t got_key[klen];
          CDXLCUR got;
          int got_before;
          int got_found = dbBcdx_lsearch(p.node, &p.leaf, klen, ' ', sk, len, with_recno, recno, &got, got_key, &got_before);
          EXPECT_EQ(got_found, want_found);
          EXPECT_EQ(got_before, want_before);
          EXPECT_EQ(got.index, want.index);
          EXPECT_EQ(got.kpos, want.kpos);
          EXPECT_EQ(got.recno, want.recno);
          EXPECT_EQ(got.dup, want.dup);
          EXPECT_EQ(got.trail, want.trail);
          EXPECT_EQ(std::memcmp(got_key, want_key, klen), 0);
        }
  }
}

TEST(CdxFormat, PackRefusesWhatDoesNotFit) {
  CDXLEAF w = dbBcdx_widths(10, 1000, 0);
  uint8_t node[kCdxNodeSize];
  CDXPACK pk;
  dbBcdx_pstart(&pk, node, &w, 10, ' ', 0);
  int added = 0;
  char key[16];
  for (;;) {
    std::snprintf(key, sizeof key, "%09d", (added * 7919) % 1000000000);
    key[9] = 'x';
    if (dbBcdx_pput(&pk, reinterpret_cast<uint8_t*>(key), 1) != 0) break;
    ++added;
  }
  EXPECT_GT(added, 10);
  EXPECT_LT(pk.free, 3 + 10);
  EXPECT_EQ(dbBcdx_pput(&pk, reinterpret_cast<uint8_t*>(key), 0x10000), 2);  // needs more record bits
}

// Damaged nodes: each fault is refused by the check.
TEST(CdxFormat, DamagedNodesAreRefused) {
  Packed good;
  pack(&good, 10, {"A", "B", "C"}, 1000);
  struct Case {
    const char* what;
    void (*damage)(uint8_t*);
  } cases[] = {
      {"attributes", [](uint8_t* n) { n[0] = 8; }},
      {"marked, not a leaf", [](uint8_t* n) { n[0] = 5; }},
      {"entry size", [](uint8_t* n) { n[23] = 9; }},
      {"bits past the entry", [](uint8_t* n) { n[20] = 20; n[14] = 0xFF; n[15] = 0xFF; n[16] = 0x0F; }},
      {"mask", [](uint8_t* n) { n[18] = 0x3F; }},
      {"count overruns", [](uint8_t* n) { dbBput16le(n + 2, 200); }},
      {"first entry shares", [](uint8_t* n) { n[24 + 2] |= 0x01; }},
      {"counts past the key", [](uint8_t* n) { n[24 + 2] = 0xF0; n[24 + 5] = 0xFF; }},
      {"key bytes under the entries", [](uint8_t* n) {
         dbBput16le(n + 2, 160);
         for (int i = 3; i < 160; ++i) n[24 + i * 3] = 1, n[24 + i * 3 + 2] = 0x00;
       }},
  };
  for (const Case& c : cases) {
    uint8_t node[kCdxNodeSize];
    std::memcpy(node, good.node, kCdxNodeSize);
    c.damage(node);
    CDXLEAF w;
    EXPECT_NE(dbBcdx_check(node, 10, &w), 0) << c.what;
  }
  uint8_t interior[kCdxNodeSize];
  dbBcdx_iinit(interior, kCdxAttrRoot);
  CDXLEAF w;
  EXPECT_NE(dbBcdx_check(interior, 10, &w), 0) << "empty interior node";
  dbBput16le(interior + 2, 28);
  EXPECT_NE(dbBcdx_check(interior, 10, &w), 0) << "more interior entries than fit";
  dbBput16le(interior + 2, 27);
  EXPECT_EQ(dbBcdx_check(interior, 10, &w), 0);
  EXPECT_NE(dbBcdx_check(good.node, 241, &w), 0) << "key length";
  EXPECT_FALSE(dbBcdx_pos_ok(0, 4096));
  EXPECT_FALSE(dbBcdx_pos_ok(700, 4096));
  EXPECT_FALSE(dbBcdx_pos_ok(4096, 4096));
  EXPECT_TRUE(dbBcdx_pos_ok(3584, 4096));
}

}  // namespace
