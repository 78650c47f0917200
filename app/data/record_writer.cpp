#include "app/data/record_writer.h"

#include <cstring>
#include <optional>

#include "app/data/engine_locks.h"
#include "app/data/index_health.h"
#include "app/data/lock_holder.h"
#include "app/data/record_layer.h"
#include "app/data/work_area.h"
#include "engine/core/lock_place.h"
#include "engine/core/memo.h"
#include "engine/core/table.h"
#include "engine/index/index.h"

namespace zephol::app {
namespace {

WriteResult Result(WriteStatus status) { return {status, WriteStatusText(status)}; }

// The refusal of a record another process holds, naming it where it can.
WriteResult InUse(const CWorkAreaList& list, long recno) {
  WriteResult result = Result(WriteStatus::record_in_use);
  const QString holder = RecordHolder(list, recno);
  if (!holder.isEmpty() && holder != QStringLiteral("another program")) result.message += QStringLiteral(" (%1)").arg(holder);
  return result;
}

WriteResult WrongLength() { return {WriteStatus::refused, QStringLiteral("Record Length Is Wrong")}; }

// Maps an engine result to a write result, clearing a reported error.
WriteResult FromEngine(CWorkAreaList& list, int rc) {
  if (rc == 0) return {};
  if (rc == engine::r_locked) return Result(WriteStatus::index_in_use);
  if (rc == engine::r_unique) return Result(WriteStatus::refused);
  NoteIndexFailure(list, list.code().error_code);
  list.ClearEngineError();
  return Result(WriteStatus::failed);
}

// A lock wait that ran out: the engine has said so; the lock is not held.
bool WaitRanOut(const CWorkAreaList& list) { return list.code().error_code == engine::e_lock; }

// Gives back every lock the engine holds for the table.
void UnlockAll(CWorkAreaList& list) {
  engine::DBDDATA* data = list.data_table();
  if (!data) return;
  // A failure was reported where it happened; unlocking runs regardless.
  list.ClearEngineError();
  engine::dbDunlock_indexes(data);
  engine::dbDunlock_all(data);
  list.ClearEngineError();
}

// Hands the record and its changed memo texts to the engine table that
// writes them. 0 or the engine's result.
int Prepare(engine::DBDDATA* data, const RecordChange& change) {
  data->old_record_number = -1;
  data->memo_prepared = 0;
  std::memcpy(data->record, change.record.constData(), data->record_length);
  for (const auto& [field, text] : change.memos) {
    if (field < 0 || field >= data->field_count || !data->fields[field].memo) continue;
    const int rc = engine::dbMassign(data->fields[field].memo, text.constData(), static_cast<unsigned>(text.size()));
    if (rc != 0) return rc;
  }
  return 0;
}

// After a refused write the engine's table holds nothing to write later.
void Forget(engine::DBDDATA* data) {
  data->record_changed = 0;
  for (int i = 0; i < data->memo_count; ++i) {
    data->memos[i].changed = 0;
    engine::dbMentry_forget(&data->memos[i]);
  }
}

// Steps 1 to 3 for an existing record whose lock is held: the engine writes
// the memos, the keys of every index (NTX and CDX alike) and the record.
WriteResult WriteLocked(CWorkAreaList& list, long recno, const RecordChange& change) {
  engine::DBDDATA* data = list.data_table();
  if (change.record.size() != data->record_length) return WrongLength();
  if (!change.expected.isEmpty()) {
    QByteArray on_disk;
    const ReadError error = ReadRecordBytes(list, recno, &on_disk);
    if (!error.isEmpty()) return {WriteStatus::failed, error};
    if (on_disk != change.expected) return Result(WriteStatus::changed_on_disk);
  }
  if (const int locked = engine::dbDlock_indexes(data); locked != 0) return FromEngine(list, locked);
  int rc = Prepare(data, change);
  if (rc == 0) rc = engine::dbDwrite(data, recno);
  if (rc != 0) {
    Forget(data);
    return FromEngine(list, rc);
  }
  return {};
}

// Appends under the engine's append protocol (the header lock, the count
// + 1, the record with its memos and the keys of every index, the count
// written before the locks go).
WriteResult AppendLocked(CWorkAreaList& list, const RecordChange& change, long* recno) {
  engine::DBDDATA* data = list.data_table();
  if (change.record.size() != data->record_length) return WrongLength();
  int rc = Prepare(data, change);
  if (rc == 0) rc = engine::dbDappend(data, recno);
  if (rc != 0) {
    Forget(data);
    // 50: the append lock, the new record's or an index's is held elsewhere.
    return rc == engine::r_locked ? Result(WriteStatus::record_in_use) : FromEngine(list, rc);
  }
  return {};
}

// Refuses writing when the table may only be read or is not open.
bool Writable(const CWorkAreaList& list, WriteResult* result) {
  if (!list.data_table()) {
    *result = {WriteStatus::failed, QStringLiteral("No Database Is Open")};
    return false;
  }
  if (!list.read_only.isEmpty()) {
    *result = Result(WriteStatus::read_only);
    return false;
  }
  if (CurrentIndexBroken(list)) {
    *result = {WriteStatus::refused, QStringLiteral("An index of this database is damaged: rebuild it first")};
    return false;
  }
  return true;
}

void RefreshCount(CWorkAreaList& list) {
  const long count = engine::dbDreccount(list.data_table());
  if (count >= 0) list.record_count = static_cast<int32_t>(count);
  else list.ClearEngineError();
  list.StoreMirror();
}

}  // namespace

QString WriteStatusText(WriteStatus status) {
  switch (status) {
    case WriteStatus::ok: return {};
    case WriteStatus::read_only: return QStringLiteral("Database is read-only");
    case WriteStatus::record_in_use: return QStringLiteral("Record is in use by another user");
    case WriteStatus::changed_on_disk: return QStringLiteral("Record was changed by another user");
    case WriteStatus::index_in_use: return QStringLiteral("Index is in use; try again");
    case WriteStatus::refused: return QStringLiteral("Unique Key Error");
    case WriteStatus::failed: return QStringLiteral("Record Not Written");
  }
  return {};
}

WriteResult WriteRecord(CWorkAreaList& list, long recno, const RecordChange& change) {
  WriteResult result;
  if (!Writable(list, &result)) return result;
  if (recno < 1 || recno > list.record_count) return {WriteStatus::failed, QStringLiteral("Record Not Found")};
  NoLockWait no_wait(list);
  const int rc = engine::dbDlock(list.data_table(), recno);
  if (rc == engine::r_locked) result = InUse(list, recno);
  else if (rc != 0) result = FromEngine(list, rc);
  else result = WriteLocked(list, recno, change);
  UnlockAll(list);
  RefreshCount(list);
  return result;
}

WriteResult AppendRecord(CWorkAreaList& list, const RecordChange& change, long* recno) {
  WriteResult result;
  if (!Writable(list, &result)) return result;
  NoLockWait no_wait(list);
  result = AppendLocked(list, change, recno);
  UnlockAll(list);
  RefreshCount(list);
  return result;
}

WriteResult ToggleDeletionMark(CWorkAreaList& list, long recno, bool wait) {
  QByteArray record;
  const ReadError error = ReadRecordBytes(list, recno, &record);
  if (!error.isEmpty()) return {WriteStatus::failed, error};
  return SetDeletionMark(list, recno, record[0] != '*', wait);
}

WriteResult SetDeletionMark(CWorkAreaList& list, long recno, bool deleted, bool wait) {
  WriteResult result;
  if (!Writable(list, &result)) return result;
  if (recno < 1 || recno > list.record_count) return {WriteStatus::failed, QStringLiteral("Record Not Found")};
  std::optional<NoLockWait> no_wait;
  if (!wait) no_wait.emplace(list);
  engine::DBDDATA* data = list.data_table();
  int rc = engine::dbDlock(data, recno);
  if (rc == engine::r_locked || (wait && WaitRanOut(list))) {
    list.ClearEngineError();
    result = InUse(list, recno);
  } else if (rc != 0) {
    result = FromEngine(list, rc);
  } else {
    // The mark is read under the lock, so another writer's change stays.
    QByteArray record;
    const ReadError error = ReadRecordBytes(list, recno, &record);
    if (!error.isEmpty()) {
      result = {WriteStatus::failed, error};
    } else if ((record[0] == '*') != deleted) {
      record[0] = deleted ? '*' : ' ';
      result = WriteLocked(list, recno, RecordChange{record, {}});
    }
  }
  UnlockAll(list);
  RefreshCount(list);
  return result;
}

WriteResult HoldRecord(CWorkAreaList& list, long recno, bool wait) {
  WriteResult result;
  if (!Writable(list, &result)) return result;
  if (recno < 1 || recno > list.record_count) return {WriteStatus::failed, QStringLiteral("Record Not Found")};
  std::optional<NoLockWait> no_wait;
  if (!wait) no_wait.emplace(list);
  const int rc = engine::dbDlock(list.data_table(), recno);
  if (rc == 0) return {};
  if (rc == engine::r_locked || WaitRanOut(list)) {
    list.ClearEngineError();
    return InUse(list, recno);
  }
  return FromEngine(list, rc);
}

void ReleaseRecord(CWorkAreaList& list) { UnlockAll(list); }

QString RecordHolder(const CWorkAreaList& list, long recno) {
  const engine::DBDDATA* data = list.data_table();
  if (!data) return {};
  const long pos = engine::dbDlock_record_pos(&data->locks, recno);
  if (pos < 0) return {};
  return LockHolderText(data->file.handle, pos);
}

}  // namespace zephol::app
