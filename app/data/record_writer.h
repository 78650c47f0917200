// Writing records of the current table: a changed record, an appended one,
// the deletion mark. Every write goes through the engine's one table, under
// the locks of the table's lock scheme, and keeps every open index, NTX and
// CDX alike (and the production CDX), up to date.
//
// What holds after every call, in order:
//  1. nothing is written unless the record (for an append: the table's
//     append lock) and every index file are locked; a lock another process
//     holds refuses the write and writes nothing;
//  2. the record is written by the engine with its memo texts and the keys
//     of every index (an append through the engine's append protocol, which
//     raises the header's count before its locks go); when a tag refuses a
//     key (a unique tag) or a step fails, every index is as it was.
#pragma once

#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

namespace zephol::app {

class CWorkAreaList;

enum class WriteStatus {
  ok,
  read_only,      // the table may only be read
  record_in_use,  // another process holds the record (or the append lock)
  changed_on_disk,  // the record is no longer what the writer started from
  index_in_use,   // another process holds an index file
  refused,        // a unique tag refused the key, or bad input
  failed,         // an engine error, reported by the engine
};

struct WriteResult {
  WriteStatus status = WriteStatus::ok;
  QString message;  // what the user is told; empty for ok
  bool ok() const { return status == WriteStatus::ok; }
};

// A record to write: all its bytes, deletion mark first (memo fields hold
// their stored block numbers), and the memo texts that changed, by field.
struct RecordChange {
  QByteArray record;
  std::vector<std::pair<int, QByteArray>> memos;  // field index, new text
  // When not empty: the record as it was read before the change. Under the
  // record's lock the record on disk must still be this, else nothing is
  // written (changed_on_disk): another writer's change is never undone
  // unseen.
  QByteArray expected;
};

// Writes record `recno` of the current table.
WriteResult WriteRecord(CWorkAreaList& list, long recno, const RecordChange& change);
// Appends a record; `recno` gets its number. The mirror's count follows.
WriteResult AppendRecord(CWorkAreaList& list, const RecordChange& change, long* recno);
// Marks record `recno` deleted or recalls it; a mark already so writes
// nothing. With `wait` the locks are waited for as the configuration says,
// else tried once.
WriteResult SetDeletionMark(CWorkAreaList& list, long recno, bool deleted, bool wait = false);

// Recalls record `recno` when it is deleted, else deletes it.
WriteResult ToggleDeletionMark(CWorkAreaList& list, long recno, bool wait = false);

// Holds record `recno` of the current table for an edit: its lock, taken
// with the engine's lock wait when `wait` is set, else tried once.
// record_in_use names who holds it. The lock lasts until ReleaseRecord or
// the next write of the table.
WriteResult HoldRecord(CWorkAreaList& list, long recno, bool wait);
void ReleaseRecord(CWorkAreaList& list);
// Who holds record `recno`'s lock ("process 1234 (name)"); empty when nobody.
QString RecordHolder(const CWorkAreaList& list, long recno);

// The user's words for each refusal.
QString WriteStatusText(WriteStatus status);

}  // namespace zephol::app
