#include "app/data/record_writer.h"

#include <cstring>

#include "app/data/record_layer.h"
#include "app/data/work_area.h"
#include "engine/core/memo.h"
#include "engine/core/table.h"
#include "engine/index/index.h"

namespace zephol::app {
namespace {

using engine::Config;

// Locks are tried once, never waited for, while a write runs: a lock
// another process holds is a refusal the user can retry.
class NoLockWait {
 public:
  explicit NoLockWait(CWorkAreaList& list) : list_(list) {
    for (Config c : {Config::clipper, Config::foxpro}) {
      saved_[static_cast<int>(c)] = list_.side(c).code.lock_wait;
      list_.side(c).code.lock_wait = 0;
    }
  }
  ~NoLockWait() {
    for (Config c : {Config::clipper, Config::foxpro}) list_.side(c).code.lock_wait = saved_[static_cast<int>(c)];
  }
  NoLockWait(const NoLockWait&) = delete;
  NoLockWait& operator=(const NoLockWait&) = delete;

 private:
  CWorkAreaList& list_;
  int16_t saved_[2] = {1, 1};
};

Config Other(Config c) { return c == Config::clipper ? Config::foxpro : Config::clipper; }

WriteResult Result(WriteStatus status) { return {status, WriteStatusText(status)}; }

// Maps an engine result to a write result, clearing a reported error.
WriteResult FromEngine(CWorkAreaList& list, Config config, int rc) {
  if (rc == 0) return {};
  if (rc == engine::r_locked) return Result(WriteStatus::index_in_use);
  if (rc == engine::r_unique) return Result(WriteStatus::refused);
  list.ClearEngineError(config);
  return Result(WriteStatus::failed);
}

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

// Steps 1 to 4 for a record whose lock is held (`appending`: a new record
// past the last one, under the append lock).
WriteResult WriteLocked(CWorkAreaList& list, long recno, const RecordChange& change, bool appending) {
  const Config own = list.data_config();
  engine::DBDDATA* data = list.table(own);
  engine::DBDDATA* other = list.table(Other(own));
  if (change.record.size() != data->record_length) return {WriteStatus::refused, QStringLiteral("Record Length Is Wrong")};

  for (engine::DBDDATA* d : {data, other}) {
    const int rc = engine::dbDlock_indexes(d);
    if (rc != 0) return FromEngine(list, d == data ? own : Other(own), rc);
  }
  // The other configuration: old keys from the disk, new ones from the change.
  other->old_record_number = -1;
  int rc = engine::dbDold_record(other, appending ? 0 : recno);
  if (rc != 0) return FromEngine(list, Other(own), rc);
  std::memcpy(other->record, change.record.constData(), other->record_length);
  rc = engine::dbDindex_update(other, recno, !appending, 1);
  if (rc != 0) return FromEngine(list, Other(own), rc);

  // The own configuration: the engine writes memos, keys and the record.
  data->old_record_number = -1;
  data->memo_prepared = 0;
  std::memcpy(data->record, change.record.constData(), data->record_length);
  for (const auto& [field, text] : change.memos) {
    if (field < 0 || field >= data->field_count || !data->fields[field].memo) continue;
    rc = engine::dbMassign(data->fields[field].memo, text.constData(), static_cast<unsigned>(text.size()));
    if (rc != 0) break;
  }
  if (rc == 0) rc = engine::dbDwrite(data, recno);
  if (rc != 0) {
    WriteResult failed = FromEngine(list, own, rc);
    // Put the other configuration's keys back as they were.
    std::swap(other->record, other->old_record);
    engine::DBCCODE& code = list.side(Other(own)).code;
    const int16_t error = code.error_code;
    code.error_code = 0;
    engine::dbDindex_update(other, recno, 1, !appending);
    std::swap(other->record, other->old_record);
    other->old_record_number = -1;
    code.error_code = error;
    for (int i = 0; i < data->memo_count; ++i) engine::dbMentry_forget(&data->memos[i]);
    return failed;
  }
  if (appending) {
    // The header's count covers the new record before anyone else appends.
    rc = engine::dbDlock_header(data);
    if (rc == 0) rc = engine::dbDupdate_header(data, engine::HeaderPart::all);
    if (rc < 0) return FromEngine(list, own, rc);
  }
  return {};
}

// Appends through the engine's record write: the number comes from the
// count taken under the append (header) lock.
WriteResult AppendThroughWrite(CWorkAreaList& list, const RecordChange& change, long* recno) {
  engine::DBDDATA* data = list.data_table();
  int rc = engine::dbDlock_header(data);
  if (rc == engine::r_locked) return Result(WriteStatus::record_in_use);
  if (rc != 0) return FromEngine(list, list.data_config(), rc);
  const long count = engine::dbDreccount(data);
  if (count < 0) return FromEngine(list, list.data_config(), -1);
  *recno = count + 1;
  rc = engine::dbDlock(data, *recno);
  if (rc == engine::r_locked) return Result(WriteStatus::record_in_use);
  if (rc != 0) return FromEngine(list, list.data_config(), rc);
  return WriteLocked(list, *recno, change, true);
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
  if (rc == engine::r_locked) result = Result(WriteStatus::record_in_use);
  else if (rc != 0) result = FromEngine(list, list.data_config(), rc);
  else result = WriteLocked(list, recno, change, false);
  UnlockAll(list);
  RefreshCount(list);
  return result;
}

WriteResult AppendRecord(CWorkAreaList& list, const RecordChange& change, long* recno) {
  WriteResult result;
  if (!Writable(list, &result)) return result;
  NoLockWait no_wait(list);
  result = AppendThroughWrite(list, change, recno);
  UnlockAll(list);
  RefreshCount(list);
  return result;
}

WriteResult ToggleDeletionMark(CWorkAreaList& list, long recno) {
  QByteArray record;
  const ReadError error = ReadRecordBytes(list, recno, &record);
  if (!error.isEmpty()) return {WriteStatus::failed, error};
  return SetDeletionMark(list, recno, record[0] != '*');
}

WriteResult SetDeletionMark(CWorkAreaList& list, long recno, bool deleted) {
  WriteResult result;
  if (!Writable(list, &result)) return result;
  if (recno < 1 || recno > list.record_count) return {WriteStatus::failed, QStringLiteral("Record Not Found")};
  NoLockWait no_wait(list);
  engine::DBDDATA* data = list.data_table();
  int rc = engine::dbDlock(data, recno);
  if (rc == engine::r_locked) {
    result = Result(WriteStatus::record_in_use);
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
      result = WriteLocked(list, recno, RecordChange{record, {}}, false);
    }
  }
  UnlockAll(list);
  RefreshCount(list);
  return result;
}

}  // namespace zephol::app
