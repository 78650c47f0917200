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

#include "engine/engine.h"
#include "engine/index/index.h"

namespace zephol::dbfsql {

// What SQL sees of a field.
struct Column {
  std::string name;      // the field name as stored (Windows-1252 bytes as UTF-8)
  char type;             // C, N, D, L or M (F is read as N)
  int length;            // bytes in the record
  int decimals;          // N fields
  std::string sql_type;  // VARCHAR(n), INTEGER(w), NUMERIC(w,d), DATE, BOOLEAN or TEXT (memos)
};

enum class ValueKind { null, integer, real, text };

// A column value of one row; text is UTF-8.
struct Value {
  ValueKind kind = ValueKind::null;
  long long integer = 0;
  double real = 0;
  std::string text;
};

// An index that orders the table by one column's stored value: an NTX file,
// or a tag of a CDX file, whose key is that field alone, which has no FOR
// condition and is not unique (so that it holds a key for every record).
struct IndexRef {
  int column;        // 0-based column
  std::string file;  // full path of the NTX or CDX file
  std::string tag;   // CDX: the tag's name; NTX: empty
};

class DbfSource {
 public:
  // Opens `path`; null with *error set when the engine refuses the table.
  static std::unique_ptr<DbfSource> Open(const std::string& path, std::string* error);
  ~DbfSource();
  DbfSource(const DbfSource&) = delete;
  DbfSource& operator=(const DbfSource&) = delete;

  // Drops the engine state without calling into the engine again, after a
  // severe engine error left it in an unknown state (it is not freed).
  void Abandon();

  // Whether the last failure was a lock another program held past the wait.
  bool Busy() const { return busy_; }

  const std::vector<Column>& columns() const { return columns_; }
  const std::string& path() const { return path_; }
  // The base name of the file (no directory, no extension), as on disk.
  std::string BaseName() const;
  // The number of records, -1 on error.
  long RecordCount();

  // Every index beside the table that can serve a column: the production
  // CDX file's tags (FoxPro configuration) and the NTX files of the table's
  // index group file (Clipper configuration).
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

  // Seeks the first record whose `ref.column` holds `key` (in that column's
  // SQL form) through the index. Then Next() gives record numbers in key
  // order while the key lasts. False with *error on a failure.
  bool Seek(const IndexRef& ref, const Value& key, std::string* error);
  // The next record number of the seek (the first after Seek), 0 when the
  // records of the key are done, -1 on error.
  long NextSought(std::string* error);

 private:
  DbfSource() = default;
  // The engine's last message for a failure of `what`.
  std::string Failure(const char* what);
  void CloseIndex();
  // The tags of a CDX file; one empty name for an NTX file.
  std::vector<std::string> TagNames(const std::string& file);
  // Opens an index file into the table: the tag named `tag` (or the NTX
  // file's tag), or null.
  engine::DBTGTAG* OpenTag(const std::string& file, const std::string& tag);

  std::string path_;
  engine::DBCCODE code_{};
  engine::DBDDATA* data_ = nullptr;
  std::vector<Column> columns_;
  // The seek in progress.
  engine::DBIINDEX* index_ = nullptr;
  engine::DBTGTAG* tag_ = nullptr;
  int seek_column_ = -1;
  Value seek_key_;
  std::string run_key_;  // the key the seek found, in key form
  bool seek_started_ = false;
  bool busy_ = false;
  // The records a scan read at once: scan_records_ of them from scan_first_.
  std::vector<char> scan_;
  long scan_first_ = 0;
  long scan_records_ = 0;
};

// The DBF files of a directory (full paths, sorted by name).
std::vector<std::string> ListTables(const std::string& directory);

}  // namespace zephol::dbfsql
