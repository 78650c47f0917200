// Rows written through SQL: INSERT, UPDATE and DELETE of a DbfSource opened
// writable. They take the engine's calls and locks as the application and
// zephol-tool do (dbDappend under the header lock; a change of a record
// under its lock, read again first so another program's newer copy is not
// written back), so every index opened by PrepareWrites is kept up to date
// and other programs sharing the table see what their own writes leave.
//
// Every value of a row is checked before anything of the row is written: a
// refused row leaves the files as they were.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "engine/core/memo.h"
#include "engine/index/index.h"
#include "tools/dbf-sqlite/dbf_source.h"
#include "tools/dbf-sqlite/sql_values.h"

#ifndef SQLITE_CORE
SQLITE_EXTENSION_INIT3
#endif

namespace zephol::dbfsql {

using namespace zephol::engine;

bool DbfSource::PrepareWrites(const std::vector<std::string>& files, std::string* error) {
  for (int i = 0; i < data_->field_count; ++i) {
    if (!std::strchr("CNFDLM", data_->fields[i].type)) {
      *error = path_ + ": field " + data_->fields[i].name + " is of a type SQL cannot write (" +
               static_cast<char>(data_->fields[i].type) + ")";
      return false;
    }
  }
  for (const std::string& file : files) {
    int fd = OpenRegular(file, O_RDWR, error);
    if (fd < 0) return false;
    if (!dbIopen(data_, file.c_str(), fd)) {
      *error = Failure(("open the index " + file + " of").c_str());
      return false;
    }
  }
  return true;
}

WriteResult DbfSource::Assign(sqlite3_value** values, std::string* error) {
  // Checked first, all of them: nothing is assigned from a row that fails.
  // A column an UPDATE leaves unchanged keeps the record's bytes.
  std::vector<std::string> stored(columns_.size());
  for (size_t i = 0; i < columns_.size(); ++i)
    if (!sqlite3_value_nochange(values[i]) && !StoredValue(data_->fields[i], &codepage_, values[i], &stored[i], error))
      return WriteResult::refused;
  for (size_t i = 0; i < columns_.size(); ++i) {
    if (sqlite3_value_nochange(values[i])) continue;
    DBFFIELD* field = &data_->fields[i];
    if (field->type == 'M') {
      if (dbMassign(field->memo, stored[i].data(), static_cast<unsigned>(stored[i].size())) != 0) {
        *error = Failure("write the memo of");
        return WriteResult::failed;
      }
      continue;
    }
    std::memcpy(dbFassign_ptr(field), stored[i].data(), field->length);
  }
  data_->record_changed = 1;
  return WriteResult::done;
}

WriteResult DbfSource::WriteFailure(int rc, long recno, std::string* error) {
  if (rc == r_locked || code_.error_code == e_lock) {
    Failure("lock");
    *error = path_ + ": record " + std::to_string(recno) + " is in use by another program";
    busy_ = true;
    dbUset_error(&code_, 0);
    return WriteResult::busy;
  }
  if (rc == r_unique || rc == r_unique_continue || code_.error_code == e_unique) {
    *error = path_ + ": a unique index refused the key of record " + std::to_string(recno) + "; nothing was written";
    dbUset_error(&code_, 0);
    return WriteResult::refused;
  }
  *error = Failure("write");
  return WriteResult::failed;
}

namespace {

// The deletion flag a row's hidden column asks for: `keep` when it is null.
char deletion_flag(sqlite3_value* deleted, char keep) {
  if (!deleted || sqlite3_value_type(deleted) == SQLITE_NULL) return keep;
  return sqlite3_value_int(deleted) ? '*' : ' ';
}

// Locks record `recno` and reads it as it is now: 0 or the engine's result.
int lock_and_read(DBDDATA* data, long recno) {
  int rc = dbDlock(data, recno);
  return rc != 0 ? rc : dbDgo(data, recno);
}

// After a row, every lock goes back: the indexes' (a write leaves them held
// for the next) and the record's. `rc` is the write's result, kept first.
int unlock_row(DBDDATA* data, int rc) {
  int indexes = dbDunlock_indexes(data);
  int record = dbDunlock_all(data);
  return rc != 0 ? rc : indexes != 0 ? indexes : record;
}


}  // namespace

WriteResult DbfSource::Insert(sqlite3_value** values, sqlite3_value* deleted, long* recno, std::string* error) {
  std::memset(data_->record, ' ', data_->record_length);
  data_->current_record = -1;
  WriteResult assigned = Assign(values, error);
  if (assigned != WriteResult::done) return assigned;
  data_->record[0] = deletion_flag(deleted, ' ');
  int rc = unlock_row(data_, dbDappend(data_, recno));
  if (rc != 0) return WriteFailure(rc, dbDreccount(data_) + 1, error);
  return WriteResult::done;
}


WriteResult DbfSource::Update(long recno, sqlite3_value** values, sqlite3_value* deleted, std::string* error) {
  int rc = lock_and_read(data_, recno);
  if (rc == 0) {
    WriteResult assigned = Assign(values, error);
    if (assigned != WriteResult::done) {
      data_->record_changed = 0;
      unlock_row(data_, 0);
      return assigned;
    }
    data_->record[0] = deletion_flag(deleted, data_->record[0]);
    rc = dbDwrite(data_, recno);
  }
  rc = unlock_row(data_, rc);
  return rc == 0 ? WriteResult::done : WriteFailure(rc, recno, error);
}

WriteResult DbfSource::Delete(long recno, std::string* error) {
  int rc = lock_and_read(data_, recno);
  if (rc == 0) {
    data_->record[0] = '*';
    data_->record_changed = 1;
    rc = dbDwrite(data_, recno);
  }
  rc = unlock_row(data_, rc);
  return rc == 0 ? WriteResult::done : WriteFailure(rc, recno, error);
}

bool DbfSource::Flush(std::string* error) {
  if (dbDflush(data_) == 0) return true;
  *error = Failure("write");
  return false;
}

}  // namespace zephol::dbfsql
