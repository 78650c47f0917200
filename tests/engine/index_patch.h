// Patching index files as bytes, for the tests that damage copies of the
// fixtures: integers at a position, and the places of NTX entries and CDX
// nodes found straight from the bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/cdx_fixture.h"
#include "engine/core/bytes.h"
#include "engine/index/cdx_format.h"

namespace zephol::test {

inline void put16(std::string& b, long at, unsigned v) { engine::dbBput16le(&b[static_cast<size_t>(at)], static_cast<uint16_t>(v)); }
inline void put32(std::string& b, long at, uint32_t v) { engine::dbBput32le(&b[static_cast<size_t>(at)], v); }
inline void put32be(std::string& b, long at, uint32_t v) { engine::dbBput32be(&b[static_cast<size_t>(at)], v); }
inline unsigned get16(const std::string& b, long at) { return engine::dbBget16le(b.data() + at); }
inline uint32_t get32(const std::string& b, long at) { return engine::dbBget32le(b.data() + at); }

// NTX: the file position of the entry at key-order position i of the page at `page`.
inline long ntxEntry(const std::string& b, long page, int i) { return page + get16(b, page + 2 + 2 * i); }
// NTX: the child of that entry.
inline long ntxChild(const std::string& b, long page, int i) { return get32(b, ntxEntry(b, page, i)); }

// CDX: the tag of this name among the directory's (cdxTags); a failure when none.
inline const CdxTagView& cdxView(const std::vector<CdxTagView>& views, const char* name) {
  for (const auto& v : views)
    if (v.name == name) return v;
  static CdxTagView none;
  ADD_FAILURE() << "no tag " << name;
  return none;
}
// CDX: the leftmost leaf under the node at `pos` of a tag of this key length.
inline long cdxLeftmost(const std::string& b, long pos, int key_length) {
  while (!(engine::dbBcdx_attr(cdxAt(b, pos)) & engine::kCdxAttrLeaf)) pos = engine::dbBcdx_ichild(cdxAt(b, pos), key_length, 0);
  return pos;
}

}  // namespace zephol::test
