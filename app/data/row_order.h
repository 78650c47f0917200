// The rows of the browse grid: row r (0-based) is record r + 1, or, with a
// controlling tag, the record at key r + 1 of the tag.
//
// Through a tag, a row is reached by stepping from the key the tag is on,
// from the first key or from the last key, whichever is nearest, so that
// painting a page costs a key step per row and Home and End cost a page.
// The last key's ordinal is known when the tag has one key per record (no
// FOR condition, not unique), and is learned when a walk meets the end.
// A descending FoxPro tag starts at its greatest key. Its keys are stored
// in ascending order; whether the engine steps it in the order of the keys
// or in the order they are stored is seen once, at the first key (a step
// forward from there moves only in the order of the keys), and moving down
// the grid is a step back through the stored order when it is the latter.
#pragma once

#include <cstdint>

#include "engine/index/index.h"

namespace zephol::app {

class RowOrder {
 public:
  RowOrder() = default;
  RowOrder(engine::DBTGTAG* tag, bool descending, int32_t record_count);

  bool indexed() const { return tag_ != nullptr; }
  engine::DBTGTAG* tag() const { return tag_; }
  // Record number of row `row`, or -1 when the row is past the end.
  long RecordAt(int32_t row);
  // 1-based ordinal of the key the tag is on; 0 when not positioned.
  long position() const { return position_; }
  // Puts the tag on its first key; the record there or -1.
  long Top();
  // Releases the index locks taken while stepping, so that other programs
  // can use the file between two pages.
  void EndBatch();

 private:
  // Moves n keys down the grid; the number actually moved, or a value of
  // the wrong sign when the engine failed.
  long Step(long n);
  bool Anchor(bool at_bottom);

  engine::DBTGTAG* tag_ = nullptr;
  bool descending_ = false;
  bool reverse_steps_ = false;  // a step down the grid is a step back in the engine
  int32_t record_count_ = 0;
  long position_ = 0;   // ordinal of the current key, 0 unknown
  long key_count_ = -1; // keys in the tag, -1 unknown
};

}  // namespace zephol::app
