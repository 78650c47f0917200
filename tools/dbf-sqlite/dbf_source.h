// One DBF table read through the engine for SQL: its columns with their SQL
// types, its rows as SQL values, and the indexes that can find the rows
// holding one value of a column.
//
// A DbfSource owns its own engine context with the table open in the
// configuration the file asks for (FoxPro: version 0xF5, a production index
// flag or an FPT memo file; otherwise Clipper) and, while a seek runs, the
// one index it seeks in. Every source opens the files itself (read-only),
// so any number of sources may read one table at once. Engine errors never
// reach a screen: their text is kept for the SQL error. Callers call it
// behind the engine door (engine_guard.h).
#pragma once

#include <memory>
#include <string>
#include <vector>

#ifdef SQLITE_CORE
#include <sqlite3.h>
#else
#include <sqlite3ext.h>
#endif

#include "engine/core/codepage.h"
#include "engine/engine.h"
#include "engine/index/index.h"

namespace zephol::dbfsql {

// What SQL sees of a field.
struct Column {
  std::string name;      // the field name in UTF-8
  char type;             // C, N, D, L or M (F is read as N)
  int length;            // bytes in the record
  int decimals;          // N fields
  std::string sql_type;  // VARCHAR(n), INTEGER(w), NUMERIC(w,d), DATE, BOOLEAN or TEXT (memos)
};

enum class ValueKind { null, integer, real, text, blob };

// A column value of one row; text is UTF-8 (a blob: a binary memo's bytes as stored).
struct Value {
  ValueKind kind = ValueKind::null;
  long long integer = 0;
  double real = 0;
  std::string text;  // the bytes of a blob too
};

// An index that orders the table by one column's stored value: an NTX file,
// or a tag of a CDX file, whose key is that field alone, which has no FOR
// condition and is not unique (so that it holds a key for every record).
struct IndexRef {
  int column;        // 0-based column
  std::string file;  // full path of the NTX or CDX file
  std::string tag;   // CDX: the tag's name; NTX: empty
  bool descending = false;  // keys in descending order
};

// How a write ended: done, refused (a value that does not fit, a unique key,
// nothing written), busy (a lock held by another past the wait), or failed.
enum class WriteResult { done, refused, busy, failed };

class DbfSource {
 public:
  // Opens `path` (to write it too with `writable`); null with *error set
  // when the engine refuses the table. Its text is in `codepage`, or (0) in
  // the code page its header declares.
  static std::unique_ptr<DbfSource> Open(const std::string& path, std::string* error, bool writable = false,
                                         int codepage = 0);
  ~DbfSource();
  DbfSource(const DbfSource&) = delete;
  DbfSource& operator=(const DbfSource&) = delete;

  // Drops the engine state without calling into the engine again, after a
  // severe engine error left it in an unknown state (it is not freed).
  void Abandon();

  // Readies the source for another cursor: no index open, no records held
  // from a scan. False when it is in error (it is then not reused).
  bool Reset();
  // Whether the last failure was a lock another program held past the wait.
  bool Busy() const { return busy_; }

  const std::vector<Column>& columns() const { return columns_; }
  const std::string& path() const { return path_; }
  // The base name of the file (no directory, no extension), as on disk.
  std::string BaseName() const;
  // The number of records, -1 on error.
  long RecordCount();
  // The most records the file was seen to hold (records are never taken
  // away while it is open: pack and zap need it alone).
  long CountSeen() const { return data_->count_seen; }

  // The index files beside the table: the production CDX file (FoxPro
  // configuration) or the NTX files of the table's index group file
  // (Clipper configuration).
  std::vector<std::string> IndexFiles();
  // Every index of IndexFiles() that can serve a column.
  std::vector<IndexRef> FindIndexes();
  // The indexes among `files` (NTX files, CDX files with every tag) that
  // can serve a column.
  std::vector<IndexRef> ServedBy(const std::vector<std::string>& files);
  // Whether `file` (an NTX file, or a CDX file's tag `tag`) can serve a
  // column of this table; fills *ref. False with *error when it cannot.
  bool CheckIndex(const std::string& file, const std::string& tag, IndexRef* ref, std::string* error);

  // Reads record `recno` (1-based): false with *error on a failure.
  bool Read(long recno, std::string* error);
  // Read, for a scan of records 1 to `count` in order: many records are read
  // at once while no other program is writing the file.
  bool ReadInScan(long recno, long count, std::string* error);
  bool Deleted() const;
  // The value of `column` in the record read last; a memo is read from the
  // memo file. False with *error when the memo cannot be read.
  bool Get(int column, Value* out, std::string* error);

  // ---- Writing (a source opened writable; dbf_write.cpp) ----
  // Opens `files` (NTX files, CDX files with every tag) on the table so that
  // every write keeps them up to date. False with *error when one cannot be
  // opened or the table has fields that SQL cannot write.
  bool PrepareWrites(const std::vector<std::string>& files, std::string* error);
  // Appends a record of `values` (one per column, null for a blank), marked
  // deleted when `deleted` (null, or the hidden column's value) says so:
  // its number in *recno.
  WriteResult Insert(sqlite3_value** values, sqlite3_value* deleted, long* recno, std::string* error);
  // Writes `values` over record `recno`, under its lock; `deleted` as for
  // Insert (a null keeps the record's mark).
  WriteResult Update(long recno, sqlite3_value** values, sqlite3_value* deleted, std::string* error);
  // Marks record `recno` deleted, under its lock.
  WriteResult Delete(long recno, std::string* error);
  // Writes out what the writes held back (the header's count, index pages).
  bool Flush(std::string* error);

  // Seeks the first record whose `ref.column` holds `key` (in that column's
  // SQL form) through the index. Then Next() gives record numbers in key
  // order while the key lasts. False with *error on a failure.
  bool Seek(const IndexRef& ref, const Value& key, std::string* error);
  // Seeks the records whose number or date column `ref.column` lies between
  // `lower` and `upper` (either may be null: no bound) through an ascending
  // index: NextSought gives them in key order, from the first key not below
  // `lower` to the last value not beyond `upper` (SQLite checks each row
  // against the bounds again, strict or not).
  bool SeekRange(const IndexRef& ref, const Value* lower, const Value* upper, std::string* error);
  // The next record number of the seek (the first after Seek), 0 when the
  // records of the key are done, -1 on error.
  long NextSought(std::string* error);

 private:
  DbfSource() = default;
  // The engine's last message for a failure of `what`.
  std::string Failure(const char* what);
  void CloseIndex();
  // Fills the record buffer's fields from `values` (the deletion flag is
  // kept): refused with *error naming the field when one does not fit.
  WriteResult Assign(sqlite3_value** values, std::string* error);
  // The result of a failed engine write.
  WriteResult WriteFailure(int rc, long recno, std::string* error);
  // The tags of a CDX file; one empty name for an NTX file.
  std::vector<std::string> TagNames(const std::string& file);
  // Opens an index file into the table: the tag named `tag` (or the NTX
  // file's tag), or null.
  engine::DBTGTAG* OpenTag(const std::string& file, const std::string& tag);

  std::string path_;
  engine::DBCCODE code_{};
  engine::DBDDATA* data_ = nullptr;
  engine::DBUCODEPAGE codepage_;  // the table's text, converted to and from UTF-8
  std::vector<Column> columns_;
  // The seek in progress.
  engine::DBIINDEX* index_ = nullptr;
  engine::DBTGTAG* tag_ = nullptr;
  int seek_column_ = -1;
  Value seek_key_;
  std::string run_key_;  // the key the seek found, in key form
  bool range_ = false;   // the seek is a range: seek_key_ is its upper bound
  bool has_upper_ = false;
  bool seek_started_ = false;
  bool busy_ = false;
  // The records a scan read at once: scan_records_ of them from scan_first_.
  std::vector<char> scan_;
  long scan_first_ = 0;
  long scan_records_ = 0;
};

// Opens `path` (`mode`: O_RDONLY or O_RDWR); -1 with *error set when it
// cannot be opened or is not a regular file (a pipe named like a table must
// not hold a query up).
int OpenRegular(const std::string& path, int mode, std::string* error);

// The DBF files of a directory (full paths, sorted by name).
std::vector<std::string> ListTables(const std::string& directory);

}  // namespace zephol::dbfsql
