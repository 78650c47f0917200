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

using engine::Config;

Config Other(Config c) { return c == Config::clipper ? Config::foxpro : Config::clipper; }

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
WriteResult FromEngine(CWorkAreaList& list, Config config, int rc) {
  if (rc == 0) return {};
  if (rc == engine::r_locked) return Result(WriteStatus::index_in_use);
  if (rc == engine::r_unique) return Result(WriteStatus::refused);
  NoteIndexFailure(list, config, list.side(config).code.error_code);
  list.ClearEngineError(config);
  return Result(WriteStatus::failed);
}

// A lock wait that ran out: the engine has said so; the lock is not held.
bool WaitRanOut(const CWorkAreaList& list) { return list.side(list.data_config()).code.error_code == engine::e_lock; }

// Gives back every lock both configurations hold for the table.
void UnlockAll(CWorkAreaList& list) {
  for (Config c : {Config::clipper, Config::foxpro}) {
    engine::DBDDATA* data = list.table(c);
    if (!data) continue;
    // A failure was reported where it happened; unlocking runs regardless.
    list.ClearEngineError(c);
    engine::dbDunlock_indexes(data);
    engine::dbDunlock_all(data);
    list.ClearEngineError(c);
  }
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

// Locks the index files of both configurations (step 1).
WriteResult LockIndexes(CWorkAreaList& list) {
  for (Config c : {list.data_config(), Other(list.data_config())}) {
    const int rc = engine::dbDlock_indexes(list.table(c));
    if (rc != 0) return FromEngine(list, c, rc);
  }
  return {};
}

// Steps 1 to 3 for an existing record whose lock is held.
WriteResult WriteLocked(CWorkAreaList& list, long recno, const RecordChange& change) {
  const Config own = list.data_config();
  engine::DBDDATA* data = list.table(own);
  engine::DBDDATA* other = list.table(Other(own));
  if (change.record.size() != data->record_length) return WrongLength();
  if (!change.expected.isEmpty()) {
    QByteArray on_disk;
    const ReadError error = ReadRecordBytes(list, recno, &on_disk);
    if (!error.isEmpty()) return {WriteStatus::failed, error};
    if (on_disk != change.expected) return Result(WriteStatus::changed_on_disk);
  }
  if (WriteResult locked = LockIndexes(list); !locked.ok()) return locked;

  // The other configuration: old keys from the disk, new ones from the change.
  other->old_record_number = -1;
  int rc = engine::dbDold_record(other, recno);
  if (rc != 0) return FromEngine(list, Other(own), rc);
  std::memcpy(other->record, change.record.constData(), other->record_length);
  rc = engine::dbDindex_update(other, recno, 1, 1);
  if (rc != 0) return FromEngine(list, Other(own), rc);

  // The own configuration: the engine writes memos, keys and the record.
  rc = Prepare(data, change);
  if (rc == 0) rc = engine::dbDwrite(data, recno);
  if (rc != 0) {
    Forget(data);
    WriteResult failed = FromEngine(list, own, rc);
    // Put the other configuration's keys back as they were.
    std::swap(other->record, other->old_record);
    list.ClearEngineError(Other(own));
    engine::dbDindex_update(other, recno, 1, 1);
    std::swap(other->record, other->old_record);
    other->old_record_number = -1;
    list.ClearEngineError(Other(own));
    return failed;
  }
  return {};
}

// Appends under the engine's append protocol (the header lock, the count
// + 1, the count written before the locks go), then gives the new record's
// keys to the other configuration, whose index files were locked first.
WriteResult AppendLocked(CWorkAreaList& list, const RecordChange& change, long* recno) {
  const Config own = list.data_config();
  engine::DBDDATA* data = list.table(own);
  engine::DBDDATA* other = list.table(Other(own));
  if (change.record.size() != data->record_length) return WrongLength();
  const int other_locked = engine::dbDlock_indexes(other);
  if (other_locked != 0) return FromEngine(list, Other(own), other_locked);
  int rc = Prepare(data, change);
  if (rc == 0) rc = engine::dbDappend(data, recno);
  if (rc != 0) {
    Forget(data);
    // 50: the append lock, the new record's or an index's is held elsewhere.
    return rc == engine::r_locked ? Result(WriteStatus::record_in_use) : FromEngine(list, own, rc);
  }
  engine::dbDold_record(other, 0);  // a new record had no keys
  std::memcpy(other->record, data->record, other->record_length);
  rc = engine::dbDindex_update(other, *recno, 0, 1);
  // A unique tag keeps the first record of a key, as such tags do.
  if (rc != 0 && rc != engine::r_unique) return FromEngine(list, Other(own), rc);
  return {};
}

// Refuses writing when the table may only be read or is not open.
bool Writable(const CWorkAreaList& list, WriteResult* result) {
  if (!list.data_table() || !list.table(engine::Config::clipper) || !list.table(engine::Config::foxpro)) {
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
  else list.ClearEngineError(list.data_config());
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
  else if (rc != 0) result = FromEngine(list, list.data_config(), rc);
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
    list.ClearEngineError(list.data_config());
    result = InUse(list, recno);
  } else if (rc != 0) {
    result = FromEngine(list, list.data_config(), rc);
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
    list.ClearEngineError(list.data_config());
    return InUse(list, recno);
  }
  return FromEngine(list, list.data_config(), rc);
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
