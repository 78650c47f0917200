// Test helpers for CDX files read straight from their bytes (not through the
// engine's tag layer): the tags of the directory, a walk of a tag along its
// leaves, and the key values of expected/*.CDX.txt.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/core/bytes.h"
#include "engine/core/field.h"
#include "engine/engine.h"
#include "engine/index/cdx_format.h"
#include "engine/index/index.h"
#include "support/fixture_table.h"
#include "support/test_support.h"

namespace zephol::test {

struct CdxTagView {
  std::string name;        // directory key without its blanks
  long header_pos;         // position of the tag's header
  engine::CDXHEAD head;    // the header fields
  std::string expr;        // key expression text
  std::string filter;      // filter text, empty without
  bool descending;
};

struct CdxWalk {
  std::vector<uint32_t> recnos;
  std::vector<std::string> keys;
  int leaves = 0;
  int interiors = 0;
  int depth = 0;
};

inline const uint8_t* cdxAt(const std::string& bytes, long pos) {
  return reinterpret_cast<const uint8_t*>(bytes.data()) + pos;
}

// Walks a tag with root `head.root` along its leaf level: forward from the
// leftmost leaf through right siblings, or backward from the rightmost leaf
// through left siblings. Every node is checked; false on any fault.
inline bool cdxWalk(const std::string& bytes, const engine::CDXHEAD& head, uint8_t pad, bool forward, CdxWalk* out) {
  using namespace zephol::engine;
  long size = static_cast<long>(bytes.size());
  int klen = head.key_length;
  long pos = head.root;
  std::set<long> seen;
  CDXLEAF leaf;
  for (;;) {
    if (!dbBcdx_pos_ok(pos, size) || !seen.insert(pos).second) return false;
    const uint8_t* node = cdxAt(bytes, pos);
    if (dbBcdx_check(node, klen, &leaf) != 0) return false;
    if (dbBcdx_attr(node) & kCdxAttrLeaf) break;
    ++out->interiors;
    pos = dbBcdx_ichild(node, klen, forward ? 0 : dbBcdx_count(node) - 1);
    ++out->depth;
  }
  ++out->depth;
  std::vector<uint8_t> key(klen);
  for (;;) {
    const uint8_t* node = cdxAt(bytes, pos);
    if (dbBcdx_check(node, klen, &leaf) != 0 || !(dbBcdx_attr(node) & kCdxAttrLeaf)) return false;
    ++out->leaves;
    int n = dbBcdx_count(node);
    CDXLCUR cur;
    if (n > 0) {
      if (forward) {
        dbBcdx_lstart(&cur);
        for (int i = 0; i < n; ++i) {
          dbBcdx_lnext(node, &leaf, klen, pad, &cur, key.data());
          out->recnos.push_back(cur.recno);
          out->keys.emplace_back(reinterpret_cast<char*>(key.data()), klen);
        }
      } else {
        dbBcdx_lseek(node, &leaf, klen, pad, n - 1, &cur, key.data());
        for (int i = n - 1;; --i) {
          out->recnos.push_back(cur.recno);
          out->keys.emplace_back(reinterpret_cast<char*>(key.data()), klen);
          if (i == 0) break;
          dbBcdx_lprev(node, &leaf, klen, pad, &cur, key.data());
        }
      }
    }
    long next = forward ? dbBcdx_right(node) : dbBcdx_left(node);
    if (next == -1) return true;
    if (!dbBcdx_pos_ok(next, size) || !seen.insert(next).second) return false;
    pos = next;
  }
}

// Reads the header at `pos`, with its expression texts.
inline bool cdxHeader(const std::string& bytes, long pos, CdxTagView* tag) {
  using namespace zephol::engine;
  if (pos < 0 || pos + kCdxHeaderSize > static_cast<long>(bytes.size())) return false;
  const uint8_t* h = cdxAt(bytes, pos);
  dbBcdx_head_read(h, &tag->head);
  tag->header_pos = pos;
  tag->descending = tag->head.descending != 0;
  int el = tag->head.expr_length, fl = tag->head.filter_length;
  if (el < 1 || fl < 1 || el + fl > 512) return false;
  tag->expr = std::string(reinterpret_cast<const char*>(h + 512), strnlen(reinterpret_cast<const char*>(h + 512), el));
  tag->filter = (tag->head.options & kCdxFilter)
                    ? std::string(reinterpret_cast<const char*>(h + 512 + el), strnlen(reinterpret_cast<const char*>(h + 512 + el), fl))
                    : std::string();
  return true;
}

// The tags listed by the directory at byte 0, in directory order.
inline bool cdxTags(const std::string& bytes, std::vector<CdxTagView>* tags) {
  CdxTagView dir;
  if (!cdxHeader(bytes, 0, &dir)) return false;
  CdxWalk w;
  if (!cdxWalk(bytes, dir.head, ' ', true, &w)) return false;
  for (size_t i = 0; i < w.recnos.size(); ++i) {
    CdxTagView t;
    if (!cdxHeader(bytes, static_cast<long>(w.recnos[i]), &t)) return false;
    std::string name = w.keys[i];
    while (!name.empty() && name.back() == ' ') name.pop_back();
    t.name = name;
    tags->push_back(t);
  }
  return true;
}

// The double of an 8-byte sortable key.
inline double cdxKeyDouble(const std::string& key) {
  uint8_t b[8];
  std::memcpy(b, key.data(), 8);
  if (b[0] & 0x80) b[0] &= 0x7F;
  else
    for (auto& x : b) x = static_cast<uint8_t>(~x);
  uint64_t v = 0;
  for (uint8_t x : b) v = (v << 8) | x;
  double d;
  std::memcpy(&d, &v, 8);
  return d;
}

// A stored key against the value text the expected file shows for it.
inline bool cdxKeyMatches(char type, const std::string& key, const std::string& value) {
  if (type == 'C') return key == value;
  if (key.size() != 8) return false;
  double d = cdxKeyDouble(key);
  if (type == 'N') return d == std::strtod(value.c_str(), nullptr);
  if (type == 'D') return static_cast<long>(d) == engine::dbAjulian(value.c_str()) && d == std::floor(d);
  return false;
}

}  // namespace zephol::test

// ---- Tables and CDX files through the engine ----

namespace zephol::test {

// A FoxPro-configuration table (see FixtureTable) with its CDX files.
struct FoxTable : FixtureTable {
  FoxTable() : FixtureTable(engine::Config::foxpro) {}

  engine::DBIINDEX* index(const std::string& name) {
    return engine::dbIopen(data, dir.path(name).c_str(), -1);
  }
  // Copies the table and its compound index from the fixtures and opens
  // both; null (the failure noted) when either does not open.
  engine::DBIINDEX* openWithIndex(const std::string& table, const std::string& cdx) {
    copy({table.c_str(), cdx.c_str()});
    if (!open(table)) {
      ADD_FAILURE() << table << " does not open";
      return nullptr;
    }
    return index(cdx);
  }
  // Creates the compound index `cdx` with the one tag `info` on the open
  // table: that tag, or null (the failure noted).
  engine::DBTGTAG* createTag(const std::string& cdx, const engine::DBTGINFO& info) {
    engine::DBIINDEX* created = engine::dbIcreate(data, dir.path(cdx).c_str(), &info, nullptr);
    if (!created) {
      ADD_FAILURE() << cdx << " was not created";
      return nullptr;
    }
    return engine::dbIfirst_tag(created);
  }
  static engine::DBTGTAG* tag(engine::DBIINDEX* index, const std::string& name) {
    for (engine::DBTGTAG* t = engine::dbIfirst_tag(index); t; t = engine::dbDtag_next(index->data, t))
      if (t->index == index && name == t->name) return t;
    return nullptr;
  }
};

// The record numbers of a tag in walk order, from top (or bottom) by skips of 1.
inline std::vector<uint32_t> tagWalk(engine::DBTGTAG* tag, bool forward, std::vector<std::string>* keys = nullptr) {
  std::vector<uint32_t> out;
  if ((forward ? engine::dbTgtop(tag) : engine::dbTgbottom(tag)) != 0) return out;
  for (;;) {
    long r = engine::dbTgrecno(tag);
    if (r < 0) break;
    out.push_back(static_cast<uint32_t>(r));
    if (keys) keys->emplace_back(engine::dbTgkey(tag), static_cast<size_t>(tag->key_length));
    if (engine::dbTgskip(tag, forward ? 1 : -1) == 0) break;
  }
  return out;
}

}  // namespace zephol::test
