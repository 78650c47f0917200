// Changing a packed leaf in place (dbBcdx_lchange, and dbBcdx_lchange_at
// from a position) against packing all its entries again: the same node
// bytes after every insert and removal, the same position afterwards, and
// leaves in another form left to the re-pack.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/core/bytes.h"
#include "engine/index/cdx_format.h"
#include "engine/cdx_fixture.h"
#include "support/test_support.h"

using namespace zephol::engine;

namespace {

struct Entry {
  std::string key;  // key length bytes
  uint32_t recno;
};

// The node a re-pack of the entries gives (attributes and siblings of `like`):
// 0 packed, else what dbBcdx_lpack returned.
int repack(const std::vector<Entry>& entries, const uint8_t* like, const CDXLEAF& w, int klen, uint8_t pad,
           uint8_t* node) {
  std::vector<uint8_t> keys;
  std::vector<uint32_t> recnos;
  for (const Entry& e : entries) {
    keys.insert(keys.end(), e.key.begin(), e.key.end());
    recnos.push_back(e.recno);
  }
  int r = dbBcdx_lpack(node, &w, klen, pad, dbBcdx_attr(like), keys.data(), recnos.data(),
                       static_cast<int>(entries.size()));
  dbBcdx_set_links(node, dbBcdx_left(like), dbBcdx_right(like));
  return r;
}

// The cursor dbBcdx_lchange leaves must be the one a walk from the start finds.
void expect_cursor(const uint8_t* node, const CDXLEAF& w, int klen, uint8_t pad, int i, const CDXLCUR& got,
                   const uint8_t* got_key) {
  CDXLCUR want;
  std::vector<uint8_t> key(klen);
  dbBcdx_lseek(node, &w, klen, pad, i, &want, key.data());
  EXPECT_EQ(got.index, want.index);
  EXPECT_EQ(got.kpos, want.kpos);
  EXPECT_EQ(got.recno, want.recno);
  EXPECT_EQ(got.dup, want.dup);
  EXPECT_EQ(got.trail, want.trail);
  EXPECT_EQ(std::memcmp(got_key, key.data(), klen), 0);
}

struct Shape {
  const char* what;
  int key_length;
  uint8_t pad;
  CDXLEAF widths;
  const char* alphabet;  // key bytes drawn from these and the pad
};

CDXLEAF narrow_counts() {
  // Counts of 3 bits under keys of 10: both counts stop at 7.
  CDXLEAF w{};
  w.rec_bits = 18;
  w.rec_mask = (1u << 18) - 1;
  w.dup_bits = w.trail_bits = 3;
  w.dup_mask = w.trail_mask = 7;
  w.entry_bytes = 3;
  return w;
}

TEST(CdxLeafChange, RandomChangesGiveTheBytesOfAFullRepack) {
  const Shape shapes[] = {
      {"character keys, long runs of blanks and equal keys", 10, ' ', dbBcdx_widths(10, 5000, 0), "AB"},
      {"character keys of 20", 20, ' ', dbBcdx_widths(20, 1000000, 0), "ABCDEFGH"},
      {"numeric keys padded with zeros", 8, 0, dbBcdx_widths(8, 70000, 0), "\x01\x02\x40\xC0"},
      {"counts narrower than the keys", 10, ' ', narrow_counts(), "AB"},
      {"an empty tag's first leaf", 10, ' ', dbBcdx_widths(10, 0, 8), "AB"},
  };
  for (const Shape& s : shapes) {
    SCOPED_TRACE(s.what);
    std::mt19937 rng(11);
    int klen = s.key_length;
    const CDXLEAF& w = s.widths;
    uint8_t node[kCdxNodeSize] = {};
    std::vector<Entry> entries;
    ASSERT_EQ(repack(entries, node, w, klen, s.pad, node), 0);
    dbBcdx_set_links(node, 1536, -1);
    auto key_byte = [&] {
      unsigned pick = rng() % static_cast<unsigned>(std::strlen(s.alphabet) + 1);
      return pick == 0 ? static_cast<char>(s.pad) : s.alphabet[pick - 1];
    };
    int done = 0, full = 0;
    for (int step = 0; step < 6000; ++step) {
      int n = static_cast<int>(entries.size());
      bool remove = n > 0 && (rng() % 5 < 2 || full > 0);
      full = 0;
      int at = static_cast<int>(rng() % static_cast<unsigned>(remove ? n : n + 1));
      Entry e;
      if (!remove) {
        // A key near its neighbours: a copy of one with a few bytes changed.
        e.key = n > 0 ? entries[static_cast<size_t>(at < n ? at : n - 1)].key : std::string(klen, static_cast<char>(s.pad));
        for (int c = static_cast<int>(rng() % 4); c >= 0; --c)
          e.key[rng() % static_cast<unsigned>(klen)] = key_byte();
        e.recno = 1 + rng() % w.rec_mask;
      }
      std::vector<Entry> want = entries;
      if (remove) want.erase(want.begin() + at);
      else want.insert(want.begin() + at, e);
      uint8_t expected[kCdxNodeSize];
      int packed = repack(want, node, w, klen, s.pad, expected);
      uint8_t before[kCdxNodeSize];
      std::memcpy(before, node, kCdxNodeSize);
      const uint8_t* new_key = remove ? nullptr : reinterpret_cast<const uint8_t*>(e.key.data());
      // The same change from a position on entry `at`, reading only its neighbours.
      uint8_t from_cursor[kCdxNodeSize];
      std::memcpy(from_cursor, node, kCdxNodeSize);
      CDXLCUR here{}, cur_at{};
      uint8_t here_key[kCdxKeyMax], cur_at_key[kCdxKeyMax];
      int r_at = 3;
      if (at < n) {
        dbBcdx_lseek(node, &w, klen, s.pad, at, &here, here_key);
        r_at = dbBcdx_lchange_at(from_cursor, &w, klen, s.pad, remove, new_key, e.recno, &here, here_key, &cur_at, cur_at_key);
      }
      CDXLCUR cur{};
      uint8_t cur_key[kCdxKeyMax];
      int r = dbBcdx_lchange(node, &w, klen, s.pad, at, remove, new_key, e.recno, &cur, cur_key);
      ASSERT_NE(r, 3) << "step " << step;
      if (at < n) {
        ASSERT_EQ(r_at, r) << "step " << step;
        ASSERT_EQ(std::memcmp(from_cursor, node, kCdxNodeSize), 0) << "step " << step;
        if (r == 0 && n + (remove ? -1 : 1) > 0) {
          EXPECT_EQ(std::memcmp(&cur_at, &cur, sizeof cur), 0) << "step " << step;
          EXPECT_EQ(std::memcmp(cur_at_key, cur_key, static_cast<size_t>(klen)), 0) << "step " << step;
        }
      }
      if (r == 1) {
        ASSERT_NE(packed, 0) << "step " << step;
        ASSERT_EQ(std::memcmp(node, before, kCdxNodeSize), 0);
        full = 1;
        continue;
      }
      ASSERT_EQ(r, 0) << "step " << step;
      ASSERT_EQ(packed, 0) << "step " << step;
      ASSERT_EQ(std::memcmp(node, expected, kCdxNodeSize), 0) << "step " << step << (remove ? " remove " : " insert ") << at;
      entries = want;
      ++done;
      int m = static_cast<int>(entries.size());
      if (at < m) expect_cursor(node, w, klen, s.pad, at, cur, cur_key);
      else if (at > 0) expect_cursor(node, w, klen, s.pad, at - 1, cur, cur_key);
    }
    EXPECT_GT(done, 3000);
  }
}

// Refused, the leaf unchanged: a record number beyond the widths, and a
// position that does not describe its entry.
TEST(CdxLeafChange, WhatCannotBeDoneInPlaceIsRefused) {
  CDXLEAF w = dbBcdx_widths(10, 1000, 0);
  uint8_t node[kCdxNodeSize] = {};
  std::vector<Entry> entries = {{"A         ", 1}, {"AB        ", 2}, {"B         ", 3}};
  ASSERT_EQ(repack(entries, node, w, 10, ' ', node), 0);
  uint8_t before[kCdxNodeSize];
  std::memcpy(before, node, kCdxNodeSize);
  CDXLCUR cur{};
  uint8_t key[kCdxKeyMax];
  const auto* aa = reinterpret_cast<const uint8_t*>("AA        ");
  EXPECT_EQ(dbBcdx_lchange(node, &w, 10, ' ', 1, false, aa, w.rec_mask + 1, &cur, key), 2);
  CDXLCUR here;
  uint8_t here_key[kCdxKeyMax];
  dbBcdx_lseek(node, &w, 10, ' ', 1, &here, here_key);
  EXPECT_EQ(dbBcdx_lchange_at(node, &w, 10, ' ', false, aa, w.rec_mask + 1, &here, here_key, &cur, key), 2);
  for (CDXLCUR stale : {CDXLCUR{1, here.kpos, 3, here.dup, here.trail}, CDXLCUR{1, here.kpos, 2, here.dup - 1, here.trail},
                        CDXLCUR{1, 20, 2, here.dup, here.trail}, CDXLCUR{3, here.kpos, 2, here.dup, here.trail}})
    EXPECT_EQ(dbBcdx_lchange_at(node, &w, 10, ' ', true, nullptr, 0, &stale, here_key, &cur, key), 3);
  EXPECT_EQ(std::memcmp(node, before, kCdxNodeSize), 0);
}

// Leaves in a form of their own (as another writer may leave them) are
// refused unchanged, so that a re-pack brings them into the usual form.
TEST(CdxLeafChange, LeavesInAnotherFormAreLeftToTheRepack) {
  CDXLEAF w = dbBcdx_widths(10, 1000, 0);
  std::vector<Entry> entries = {{"AB        ", 1}, {"ABC       ", 2}, {"B         ", 3}};
  uint8_t good[kCdxNodeSize] = {};
  ASSERT_EQ(repack(entries, good, w, 10, ' ', good), 0);
  // Entry 1 of `good`: dup 2, trail 7, stored "C" at 509.
  auto entry = [&](uint8_t* n, int i, uint32_t recno, int dup, int trail) {
    uint32_t v = recno | (static_cast<uint32_t>(dup) << w.rec_bits) | (static_cast<uint32_t>(trail) << (w.rec_bits + w.dup_bits));
    for (int b = 0; b < w.entry_bytes; ++b) n[kCdxLEntries + i * w.entry_bytes + b] = static_cast<uint8_t>(v >> (8 * b));
  };
  struct Case {
    const char* what;
    void (*change)(uint8_t*, decltype(entry)&);
  } cases[] = {
      {"a byte between the entries and the keys", [](uint8_t* n, decltype(entry)&) { n[300] = 1; }},
      {"a free count of its own", [](uint8_t* n, decltype(entry)&) { dbBput16le(n + kCdxLFree, 1); }},
      {"a shared byte stored again", [](uint8_t* n, decltype(entry)& put) {
         // Entry 1 as dup 1, trail 7, stored "BC": same key, one byte more.
         n[509] = 'C';
         n[508] = 'B';
         n[507] = 'B';  // entry 2's "B" one lower
         put(n, 1, 2, 1, 7);
         dbBput16le(n + kCdxLFree, static_cast<uint16_t>(dbBget16le(n + kCdxLFree) - 1));
       }},
      {"a trailing blank stored", [](uint8_t* n, decltype(entry)& put) {
         // Entry 2 as dup 0, trail 8, stored "B ".
         n[507] = ' ';
         n[506] = 'B';
         put(n, 2, 3, 0, 8);
         dbBput16le(n + kCdxLFree, static_cast<uint16_t>(dbBget16le(n + kCdxLFree) - 1));
       }},
  };
  for (const Case& c : cases) {
    uint8_t node[kCdxNodeSize];
    std::memcpy(node, good, kCdxNodeSize);
    c.change(node, entry);
    CDXLEAF checked;
    ASSERT_EQ(dbBcdx_check(node, 10, &checked), 0) << c.what;
    uint8_t before[kCdxNodeSize];
    std::memcpy(before, node, kCdxNodeSize);
    CDXLCUR cur{};
    uint8_t key[kCdxKeyMax];
    EXPECT_EQ(dbBcdx_lchange(node, &w, 10, ' ', 3, false, reinterpret_cast<const uint8_t*>("C         "), 4, &cur, key), 3)
        << c.what;
    EXPECT_EQ(std::memcmp(node, before, kCdxNodeSize), 0) << c.what;
  }
  // Bits set above the three fields of an entry.
  CDXLEAF spare = w;
  spare.rec_bits = 14;
  spare.rec_mask = (1u << 14) - 1;
  uint8_t node[kCdxNodeSize];
  ASSERT_EQ(repack(entries, good, spare, 10, ' ', node), 0);
  node[kCdxLEntries + 2] |= 0x80;
  CDXLEAF checked;
  ASSERT_EQ(dbBcdx_check(node, 10, &checked), 0);
  CDXLCUR cur{};
  uint8_t key[kCdxKeyMax];
  EXPECT_EQ(dbBcdx_lchange(node, &spare, 10, ' ', 0, true, nullptr, 0, &cur, key), 3);
}

// Every leaf of the other program's files: a change in place either gives
// the bytes of the re-pack or is refused.
TEST(CdxLeafChange, LeavesOfTheOtherProgramChangeAsARepackChangesThem) {
  for (const char* name : {"FOXCUST.CDX", "FOXBIG.CDX", "FOXNUMS.CDX"}) {
    SCOPED_TRACE(name);
    std::string bytes = zephol::test::readFile(zephol::test::fixturePath(name));
    std::vector<zephol::test::CdxTagView> tags;
    ASSERT_TRUE(zephol::test::cdxTags(bytes, &tags));
    int leaves = 0;
    for (const auto& t : tags) {
      int klen = t.head.key_length;
      long pos = t.head.root;
      CDXLEAF w;
      // Leftmost leaf, then along the right siblings.
      for (int depth = 0; depth < 16; ++depth) {
        const uint8_t* node = zephol::test::cdxAt(bytes, pos);
        ASSERT_EQ(dbBcdx_check(node, klen, &w), 0);
        if (dbBcdx_attr(node) & kCdxAttrLeaf) break;
        pos = dbBcdx_ichild(node, klen, 0);
      }
      uint8_t pad = 0;
      for (int guard = 0; pos != -1 && guard < 100000; ++guard) {
        const uint8_t* leaf = zephol::test::cdxAt(bytes, pos);
        ASSERT_EQ(dbBcdx_check(leaf, klen, &w), 0);
        int n = dbBcdx_count(leaf);
        std::vector<uint8_t> all(static_cast<size_t>(n + 1) * klen);
        std::vector<uint32_t> recnos(static_cast<size_t>(n + 1));
        for (uint8_t p : {static_cast<uint8_t>(' '), static_cast<uint8_t>(0)}) {
          pad = p;
          dbBcdx_lexpand(leaf, &w, klen, pad, all.data(), recnos.data());
          std::vector<Entry> entries;
          for (int i = 0; i < n; ++i)
            entries.push_back({std::string(reinterpret_cast<char*>(all.data()) + static_cast<size_t>(i) * klen, klen), recnos[i]});
          for (int at = 0; at < n; ++at) {
            for (bool remove : {true, false}) {
              std::vector<Entry> want = entries;
              Entry e{entries[static_cast<size_t>(at)].key, 1};
              if (remove) want.erase(want.begin() + at);
              else want.insert(want.begin() + at, e);
              uint8_t node[kCdxNodeSize], expected[kCdxNodeSize];
              std::memcpy(node, leaf, kCdxNodeSize);
              int packed = repack(want, leaf, w, klen, pad, expected);
              CDXLCUR cur{};
              uint8_t key[kCdxKeyMax];
              int r = dbBcdx_lchange(node, &w, klen, pad, at, remove, remove ? nullptr : reinterpret_cast<const uint8_t*>(e.key.data()),
                                     e.recno, &cur, key);
              if (r == 0) {
                ASSERT_EQ(packed, 0);
                ASSERT_EQ(std::memcmp(node, expected, kCdxNodeSize), 0) << "leaf at " << pos << " entry " << at;
              } else {
                ASSERT_EQ(std::memcmp(node, leaf, kCdxNodeSize), 0);
              }
            }
          }
        }
        ++leaves;
        pos = dbBcdx_right(leaf);
      }
    }
    EXPECT_GT(leaves, 0);
  }
}

}  // namespace
