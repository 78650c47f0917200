// Test helpers for NTX indexes: a Clipper-configuration table with its NTX
// files, walks through the tag operations, and NTX files decoded straight
// from their bytes (not through the engine).
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/core/bytes.h"
#include "engine/engine.h"
#include "engine/expr/expr.h"
#include "engine/index/index.h"
#include "support/expected.h"
#include "support/fixture_table.h"
#include "support/test_support.h"

namespace zephol::test {

// The bytes of an index group file listing `names`: the count (a word),
// then each name as its length (a word) and its letters.
inline std::string groupFile(const std::vector<std::string>& names) {
  std::string b(2, '\0');
  b[0] = static_cast<char>(names.size());
  for (const std::string& n : names) {
    b += static_cast<char>(n.size());
    b += '\0';
    b += n;
  }
  return b;
}

// One key of a walk.
struct NtxEntry {
  long recno;
  std::string key;
  bool operator==(const NtxEntry&) const = default;
};

// A Clipper-configuration table (see FixtureTable) with its NTX files.
struct NtxTable : FixtureTable {
  NtxTable() : FixtureTable(engine::Config::clipper) {}

  engine::DBTGTAG* ntx(const std::string& name) { return engine::dbTgopen(data, nullptr, dir.path(name).c_str(), -1); }
  engine::DBTGTAG* create(const std::string& name, const char* expr, int unique = 0) {
    engine::DBTGINFO info{};
    std::string path = dir.path(name);
    info.name = path.c_str();
    info.expression = expr;
    info.unique = static_cast<int16_t>(unique);
    return engine::dbTgcreate(data, &info, nullptr, nullptr);
  }
};

// Every key from the top (or from the bottom backwards) through dbTgskip.
inline std::vector<NtxEntry> ntxWalk(engine::DBTGTAG* tag, bool forward = true) {
  std::vector<NtxEntry> out;
  if ((forward ? engine::dbTgtop(tag) : engine::dbTgbottom(tag)) != 0) return out;
  long guard = 0;
  while (engine::dbTgrecno(tag) > 0 && guard++ < 10000000) {
    out.push_back({engine::dbTgrecno(tag), std::string(engine::dbTgkey(tag), static_cast<size_t>(tag->key_length))});
    if (engine::dbTgskip(tag, forward ? 1 : -1) != (forward ? 1 : -1)) break;
  }
  return out;
}

// Equal keys stand in the order they were added, and a build puts them in
// record order: each run of equal keys of a walk in record order, so that a
// maintained index compares with one built afresh (keys out of order stay
// out of order).
inline std::vector<NtxEntry> ntxRunsByRecno(std::vector<NtxEntry> walk) {
  for (size_t i = 0; i < walk.size();) {
    size_t j = i;
    while (j < walk.size() && walk[j].key == walk[i].key) ++j;
    std::sort(walk.begin() + static_cast<long>(i), walk.begin() + static_cast<long>(j),
              [](const NtxEntry& a, const NtxEntry& b) { return a.recno < b.recno; });
    i = j;
  }
  return walk;
}

inline std::vector<long> recnos(const std::vector<NtxEntry>& walk) {
  std::vector<long> r;
  for (const auto& e : walk) r.push_back(e.recno);
  return r;
}

inline std::vector<long> expectedOrder(const ExpectedTag& t) {
  std::vector<long> r;
  for (const auto& k : t.keys) r.push_back(k.recno);
  return r;
}

// The number NTX numeric key text stands for.
inline double ntxNumber(const std::string& key) {
  bool negative = !key.empty() && key[0] != '.' && (key[0] < '0' || key[0] > '9');
  std::string text = key;
  if (negative)
    for (char& c : text)
      if (c != '.') c = static_cast<char>(92 - c);
  double v = std::strtod(text.c_str(), nullptr);
  return negative ? -v : v;
}

// A stored key against the value text the expected file shows for it.
inline bool ntxKeyMatches(char type, const std::string& key, const std::string& value) {
  if (type == 'N') return ntxNumber(key) == std::strtod(value.c_str(), nullptr);
  return key == value;
}

// ---- NTX files decoded from their bytes ----

struct NtxHeaderView {
  int signature, version;
  long root, free_page;
  int entry_length, key_length, key_decimals, max_keys, half_page;
  std::string expr;
  int unique, descend;
};

inline NtxHeaderView ntxHeader(const std::string& bytes) {
  auto b = reinterpret_cast<const uint8_t*>(bytes.data());
  using engine::dbBget16le;
  using engine::dbBget32le;
  NtxHeaderView h{dbBget16le(b), dbBget16le(b + 2), static_cast<long>(dbBget32le(b + 4)), static_cast<long>(dbBget32le(b + 8)),
                  dbBget16le(b + 12), dbBget16le(b + 14), dbBget16le(b + 16), dbBget16le(b + 18), dbBget16le(b + 20),
                  std::string(reinterpret_cast<const char*>(b + 22), strnlen(reinterpret_cast<const char*>(b + 22), 256)),
                  b[278], b[280]};
  return h;
}

// The shape of a tree read page by page: every page checked against the
// layout (every child of a leaf 0), each page reached once, keys in order
// of the in-order walk.
struct NtxTreeView {
  std::vector<NtxEntry> keys;
  std::vector<int> leaf_depths;   // depth of every leaf (root = 1)
  std::vector<long> pages;        // positions of the pages reached
  std::vector<int> page_counts;   // n of each of them
  bool ok = true;
  std::string fault;
};

inline void ntxReadPage(const std::string& bytes, const NtxHeaderView& h, long pos, int depth, std::set<long>& seen,
                        NtxTreeView* out) {
  using engine::dbBget16le;
  using engine::dbBget32le;
  if (!out->ok) return;
  if (pos < 1024 || pos % 512 || pos + 1024 > static_cast<long>(bytes.size()) || !seen.insert(pos).second || depth > 40) {
    out->ok = false;
    out->fault = "bad page position " + std::to_string(pos);
    return;
  }
  auto p = reinterpret_cast<const uint8_t*>(bytes.data()) + pos;
  int n = dbBget16le(p);
  out->pages.push_back(pos);
  out->page_counts.push_back(n);
  int s = h.max_keys % 2 ? 2 * (h.max_keys + 3) : 2 * (h.max_keys + 2);
  std::set<int> offs;
  for (int i = 0; i <= h.max_keys; ++i) {
    int off = dbBget16le(p + 2 + 2 * i);
    if (off < s || off + h.entry_length > 1024 || (off - s) % h.entry_length || !offs.insert(off).second) {
      out->ok = false;
      out->fault = "bad offset in page " + std::to_string(pos);
      return;
    }
  }
  if (n > h.max_keys) {
    out->ok = false;
    out->fault = "too many keys in page " + std::to_string(pos);
    return;
  }
  auto entry = [&](int i) { return p + dbBget16le(p + 2 + 2 * i); };
  bool leaf = dbBget32le(entry(0)) == 0;
  if (leaf) out->leaf_depths.push_back(depth);
  // Readers follow every non-zero child of a page, the rightmost one of a
  // leaf included: in a leaf all n + 1 are 0.
  for (int i = 0; leaf && i <= n; ++i) {
    if (dbBget32le(entry(i)) != 0) {
      out->ok = false;
      out->fault = "leaf page " + std::to_string(pos) + " has child " + std::to_string(dbBget32le(entry(i))) +
                   " at position " + std::to_string(i);
      return;
    }
  }
  for (int i = 0; i <= n; ++i) {
    if (!leaf) ntxReadPage(bytes, h, static_cast<long>(dbBget32le(entry(i))), depth + 1, seen, out);
    if (i < n)
      out->keys.push_back({static_cast<long>(dbBget32le(entry(i) + 4)),
                           std::string(reinterpret_cast<const char*>(entry(i) + 8), static_cast<size_t>(h.key_length))});
  }
}

inline NtxTreeView ntxTree(const std::string& bytes) {
  NtxTreeView out;
  NtxHeaderView h = ntxHeader(bytes);
  std::set<long> seen;
  ntxReadPage(bytes, h, h.root, 1, seen, &out);
  return out;
}

}  // namespace zephol::test
