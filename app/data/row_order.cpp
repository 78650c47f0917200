#include "app/data/row_order.h"

#include <cstdlib>

namespace zephol::app {

RowOrder::RowOrder(engine::DBTGTAG* tag, bool descending, int32_t record_count)
    : tag_(tag), descending_(descending), record_count_(record_count) {
  // Every record has its key in a tag without FOR condition and without
  // unique keys, so its last key is row record_count - 1.
  if (tag_ && !tag_->filter && !tag_->unique && tag_->unique_code == 0) key_count_ = record_count_;
  if (tag_ && descending_ && engine::dbTgtop(tag_) == 0 && engine::dbTgrecno(tag_) >= 0) {
    reverse_steps_ = engine::dbTgskip(tag_, 1) == 0;
    position_ = 0;
  }
}

long RowOrder::Step(long n) {
  if (n == 0) return 0;
  const long moved = engine::dbTgskip(tag_, reverse_steps_ ? -n : n);
  return reverse_steps_ ? -moved : moved;
}

bool RowOrder::Anchor(bool at_bottom) {
  const int rc = at_bottom ? engine::dbTgbottom(tag_) : engine::dbTgtop(tag_);
  if (rc < 0 || engine::dbTgrecno(tag_) < 0) {
    position_ = 0;
    return false;
  }
  position_ = at_bottom ? key_count_ : 1;
  return true;
}

long RowOrder::Top() {
  if (!tag_) return record_count_ > 0 ? 1 : -1;
  if (!Anchor(false)) return -1;
  return engine::dbTgrecno(tag_);
}

long RowOrder::RecordAt(int32_t row) {
  if (row < 0) return -1;
  if (!tag_) return row < record_count_ ? row + 1 : -1;

  const long target = static_cast<long>(row) + 1;
  if (key_count_ >= 0 && target > key_count_) return -1;

  // The cheapest way there: from here, from the first key or from the last.
  const long from_here = position_ > 0 ? std::labs(target - position_) : -1;
  const long from_top = target - 1;
  const long from_bottom = key_count_ > 0 ? key_count_ - target : -1;
  enum { here, top, bottom } way = top;
  long best = from_top;
  if (from_here >= 0 && from_here <= best) way = here, best = from_here;
  if (from_bottom >= 0 && from_bottom < best) way = bottom, best = from_bottom;
  if (way == top && !Anchor(false)) return -1;
  if (way == bottom && !Anchor(true)) {
    // The tag holds fewer keys than assumed; walk from the top instead.
    key_count_ = -1;
    if (!Anchor(false)) return -1;
  }

  const long wanted = target - position_;
  const long moved = Step(wanted);
  if ((wanted > 0 && moved < 0) || (wanted < 0 && moved > 0)) {
    position_ = 0;  // the engine failed (reported); start afresh next time
    return -1;
  }
  position_ += moved;
  if (moved != wanted) {
    if (wanted > 0) {
      // The walk met the last key: the tag has no key for this row.
      key_count_ = position_;
      return -1;
    }
    // Met the first key going back: the ordinals were off; count from the top.
    if (!Anchor(false)) return -1;
    const long again = Step(target - 1);
    if (again < 0) {
      position_ = 0;
      return -1;
    }
    position_ = 1 + again;
    if (again != target - 1) {
      key_count_ = position_;
      return -1;
    }
  }
  const long recno = engine::dbTgrecno(tag_);
  return recno < 0 ? -1 : recno;
}

void RowOrder::EndBatch() {
  if (tag_ && tag_->index) engine::dbIunlock(tag_->index);
}

}  // namespace zephol::app
