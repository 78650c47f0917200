// Moving the current record of the current work area: the next or the
// previous record in record-number order, or in the order of the
// controlling tag (descending tags included: the engine steps them in their
// own order), the first record, and seeking a key.
#pragma once

#include <QByteArray>

namespace zephol::app {

class CWorkAreaList;

enum class Step {
  moved,     // the mirror's current record is the new one
  at_end,    // no record after the current one
  at_start,  // no record before it
  failed,    // the engine failed (and said why)
};

// One record forward (`forward`) or back from the mirror's current record;
// the index position follows. A new record (one past the last) steps back
// to the last record of the order.
Step StepRecord(CWorkAreaList& list, bool forward);

// The first record of the order (the controlling tag's first key, else
// record 1), or 0 when there is none.
long FirstRecord(CWorkAreaList& list);

enum class SeekResult {
  found,     // the mirror's current record is the record at the key
  not_found,
  no_index,  // the work area has no controlling index
  in_use,    // another process holds the index
};

// Seeks `text` on the controlling tag as typed; the engine brings it to
// the key's form.
SeekResult SeekKey(CWorkAreaList& list, const QByteArray& text);

}  // namespace zephol::app
