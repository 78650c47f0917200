#include "app/data/navigation.h"

#include <vector>

#include "app/data/engine_locks.h"
#include "app/data/field_text.h"
#include "app/data/work_area.h"
#include "engine/core/table.h"
#include "engine/expr/expr.h"
#include "engine/index/index.h"

namespace zephol::app {
namespace {

// Releases the read locks stepping took, so other programs can write.
void Release(engine::DBTGTAG* tag) {
  if (tag && tag->index) engine::dbIunlock(tag->index);
}

// Puts the tag on the current record's entry, or where it would be (a record
// its FOR condition leaves out). 0 on the entry, 1 at the place after it,
// -1 on failure.
int PositionOnCurrent(CWorkAreaList& list, engine::DBTGTAG* tag) {
  engine::DBDDATA* data = tag->index->data;
  if (engine::dbDgo(data, list.current_record) != 0) return -1;
  char key[engine::kIndexKeyMax + 8];
  if (engine::dbTgkey_calc(tag, key, "dbTgfind()") != 0) return -1;
  const int rc = engine::dbTgfind(tag, key, list.current_record);
  if (rc < 0 || rc == engine::r_locked) return -1;
  return rc == 0 ? 0 : 1;
}

Step Fail(CWorkAreaList& list, engine::DBTGTAG* tag) {
  list.ClearEngineError();
  Release(tag);
  return Step::failed;
}

}  // namespace

Step StepRecord(CWorkAreaList& list, bool forward) {
  engine::DBTGTAG* tag = list.ControllingTag();
  const long current = list.current_record;
  const bool fresh = current > list.record_count;  // the new record of an append
  if (!tag) {
    long next = fresh ? (forward ? 0 : list.record_count) : current + (forward ? 1 : -1);
    if (next < 1 || next > list.record_count) return forward ? Step::at_end : Step::at_start;
    list.current_record = static_cast<int32_t>(next);
    list.index_position = static_cast<int32_t>(next);
    return Step::moved;
  }
  long moved = 0;
  if (fresh) {
    if (forward) return Step::at_end;
    const int rc = engine::dbTgbottom(tag);
    if (rc < 0) return Fail(list, tag);
    moved = engine::dbTgrecno(tag) > 0 ? -1 : 0;
  } else {
    const int at = PositionOnCurrent(list, tag);
    if (at < 0) return Fail(list, tag);
    // Off its entry the tag already stands on the next one.
    if (at == 1 && forward) moved = engine::dbTgrecno(tag) > 0 ? 1 : 0;
    else moved = engine::dbTgskip(tag, forward ? 1 : -1);
  }
  const long recno = moved != 0 ? engine::dbTgrecno(tag) : -1;
  Release(tag);
  if ((forward && moved < 0) || (!forward && moved > 0)) return Fail(list, tag);
  if (moved == 0 || recno < 1 || recno > static_cast<long>(list.record_count) + 1) {
    return forward ? Step::at_end : Step::at_start;
  }
  list.current_record = static_cast<int32_t>(recno);
  if (fresh) list.index_position = list.record_count;
  else list.index_position += forward ? 1 : -1;
  return Step::moved;
}

long FirstRecord(CWorkAreaList& list) {
  engine::DBTGTAG* tag = list.ControllingTag();
  if (!tag) return list.record_count > 0 ? 1 : 0;
  long recno = 0;
  if (engine::dbTgtop(tag) == 0) recno = engine::dbTgrecno(tag);
  else list.ClearEngineError();
  Release(tag);
  return recno >= 1 && recno <= static_cast<long>(list.record_count) + 1 ? recno : 0;
}

namespace {

// A date typed as the form shows dates (MM/DD/YYYY, or with a two-digit
// year in the century window) goes to the engine as CCYYMMDD; anything else
// as typed, for the engine to bring to the key's form.
QByteArray SeekText(engine::DBTGTAG* tag, const QByteArray& text) {
  const int type = tag->expr ? tag->expr->result_type : 0;
  if (type != engine::kTypeDate && type != engine::kTypeDateText) return text;
  QByteArray stored;
  return text.trimmed().size() >= 8 && ParseDisplayDate(text.trimmed(), &stored) ? stored : text;
}

}  // namespace

SeekResult SeekKey(CWorkAreaList& list, const QByteArray& typed) {
  engine::DBTGTAG* tag = list.ControllingTag();
  if (!tag) return SeekResult::no_index;
  const QByteArray text = SeekText(tag, typed);
  NoLockWait no_wait(list);
  // The engine may rewrite the text into the key's form in its buffer.
  std::vector<char> key(static_cast<size_t>(text.size()) + engine::kIndexKeyMax + 8, '\0');
  std::copy(text.begin(), text.end(), key.begin());
  const int rc = engine::dbTgseek(tag, key.data(), static_cast<int>(text.size()));
  SeekResult result = SeekResult::not_found;
  if (rc == engine::r_locked) {
    result = SeekResult::in_use;
  } else if (rc < 0) {
    list.ClearEngineError();  // reported by the engine
  } else if (rc == 0) {
    const long recno = engine::dbTgrecno(tag);
    if (recno >= 1 && recno <= static_cast<long>(list.record_count) + 1) {
      list.current_record = static_cast<int32_t>(recno);
      list.index_position = 1;
      result = SeekResult::found;
    }
  }
  Release(tag);
  return result;
}

}  // namespace zephol::app
