// Each table is CREATE VIRTUAL TABLE name USING zephol_dbf('path'). Its
// columns are the fields; a cursor reads the records in record order, or,
// when the WHERE holds `column = value` on a column that an index orders,
// only the records of that key through the index. SQLite checks every
// constraint again on the rows it gets, so the index only narrows the scan.
#include "tools/dbf-sqlite/dbf_vtab.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "tools/dbf-sqlite/data_paths.h"
#include "tools/dbf-sqlite/dbf_source.h"
#include "tools/dbf-sqlite/engine_guard.h"

#ifndef SQLITE_CORE
SQLITE_EXTENSION_INIT3
#endif

namespace zephol::dbfsql {

namespace {

// What the module keeps for a connection.
struct ModuleState {
  ModuleOptions options;
  // Indexes named by zephol_index(), by DBF path: those that serve a column,
  // and every file named (all of them are kept up to date by writes).
  std::map<std::string, std::vector<IndexRef>> named;
  std::map<std::string, std::set<std::string>> named_files;
  // A row has been written since the statement began.
  bool statement_wrote = false;
};

// The hidden column holding a row's deletion mark (0/1).
constexpr const char* kDeletedColumn = "_deleted";

struct Table {
  sqlite3_vtab base;         // SQLite's part; must come first
  ModuleState* state;
  sqlite3* db;               // the connection
  std::string path;          // the DBF file
  std::vector<Column> columns;
  bool deleted_column;       // the hidden column _deleted follows the fields
  std::vector<IndexRef> indexes;  // indexes beside the table that can serve a column
  std::vector<std::string> index_files;     // every index file beside the table
  std::unique_ptr<DbfSource> writer;        // the connection's writes, once it has written
  // A closed cursor's source, kept for the next cursor while the writer
  // holds the files open anyway (opening the table is most of a one-row
  // statement's time).
  std::unique_ptr<DbfSource> spare;
};

// A lock another program holds, met after the statement has written rows:
// SQLITE_LOCKED rather than SQLITE_BUSY, which ODBC drivers answer by
// running the statement again (an UPDATE SET n = n + 1 would add twice to
// every row written before the lock).
int busy_result(const Table* table) { return table->state->statement_wrote ? SQLITE_LOCKED : SQLITE_BUSY; }

// Every index that can serve the table: those found beside it, then those
// zephol_index() named.
std::vector<IndexRef> indexes_of(const Table* table) {
  std::vector<IndexRef> all = table->indexes;
  auto named = table->state->named.find(table->path);
  if (named != table->state->named.end()) all.insert(all.end(), named->second.begin(), named->second.end());
  return all;
}

struct Cursor {
  sqlite3_vtab_cursor base;  // SQLite's part; must come first
  std::unique_ptr<DbfSource> source;
  long count = 0;            // records of a scan
  long recno = 0;            // the current record; 0 at the end
  bool sought = false;       // the rows come from an index seek
  bool single = false;       // the one record of a rowid
};

// SQL text quoting: `quote` around the text, every `quote` in it doubled.
std::string quoted(const std::string& text, char quote) {
  std::string out(1, quote);
  for (char c : text) {
    out.push_back(c);
    if (c == quote) out.push_back(c);
  }
  out.push_back(quote);
  return out;
}

// The module argument: a quoted path, or the bare text.
std::string unquoted(const char* arg) {
  std::string s(arg ? arg : "");
  if (s.size() >= 2 && (s[0] == '\'' || s[0] == '"') && s.back() == s[0]) {
    std::string out;
    for (size_t i = 1; i + 1 < s.size(); ++i) {
      out.push_back(s[i]);
      if (s[i] == s[0] && s[i + 1] == s[0]) ++i;
    }
    return out;
  }
  return s;
}

void set_error(sqlite3_vtab* vtab, const std::string& text) {
  sqlite3_free(vtab->zErrMsg);
  vtab->zErrMsg = sqlite3_mprintf("%s", text.c_str());
}

int connect(sqlite3* db, void* aux, int argc, const char* const* argv, sqlite3_vtab** out, char** err) {
  if (argc < 4) {
    *err = sqlite3_mprintf("zephol_dbf needs the path of a DBF file");
    return SQLITE_ERROR;
  }
  std::string path;
  auto* state = static_cast<ModuleState*>(aux);
  std::string error;
  if (!MayOpen(state->options, unquoted(argv[3]), &path, &error)) {
    *err = sqlite3_mprintf("%s", error.c_str());
    return SQLITE_AUTH;
  }
  std::unique_ptr<DbfSource> source;
  std::vector<IndexRef> indexes;
  std::vector<std::string> index_files;
  int rc = Guarded(
      [&] {
        source = DbfSource::Open(path, &error, false, state->options.codepage);
        if (source) index_files = source->IndexFiles();
        if (source) indexes = source->ServedBy(index_files);
        return source ? SQLITE_OK : SQLITE_ERROR;
      },
      [&] { if (source) source.release()->Abandon(); }, &error);
  if (rc != SQLITE_OK) {
    *err = sqlite3_mprintf("%s", error.c_str());
    return rc;
  }
  std::string schema = "CREATE TABLE x(";
  for (size_t i = 0; i < source->columns().size(); ++i) {
    const Column& c = source->columns()[i];
    if (i) schema += ", ";
    schema += quoted(c.name, '"') + " " + c.sql_type;
  }
  // The deletion mark, for those who ask for it by name (SELECT * leaves it
  // out); a field of that name keeps it.
  bool deleted_column = true;
  for (const Column& c : source->columns())
    if (strcasecmp(c.name.c_str(), kDeletedColumn) == 0) deleted_column = false;
  if (deleted_column) schema += std::string(source->columns().empty() ? "" : ", ") + kDeletedColumn + " BOOLEAN HIDDEN";
  schema += ")";
  rc = sqlite3_declare_vtab(db, schema.c_str());
  if (rc != SQLITE_OK) {
    *err = sqlite3_mprintf("%s: its fields cannot be columns (%s)", path.c_str(), sqlite3_errmsg(db));
    return rc;
  }
  auto* table = new Table{};
  table->state = state;
  table->db = db;
  table->path = path;
  table->columns = source->columns();
  table->deleted_column = deleted_column;
  table->indexes = indexes;
  table->index_files = index_files;
  Guarded([&] { source.reset(); return SQLITE_OK; }, [&] { source.release()->Abandon(); }, &error);
  *out = &table->base;
  return SQLITE_OK;
}

// Closes the writer: its files are flushed and closed.
int end_writes(Table* table) {
  if (!table->writer && !table->spare) return SQLITE_OK;
  std::string error;
  int rc = Guarded(
      [&] {
        table->spare.reset();
        table->writer.reset();
        return SQLITE_OK;
      },
      [&] {
        if (table->spare) table->spare.release()->Abandon();
        if (table->writer) table->writer.release()->Abandon();
      },
      &error);
  if (rc != SQLITE_OK) set_error(&table->base, error);
  return rc;
}

int disconnect(sqlite3_vtab* vtab) {
  auto* table = reinterpret_cast<Table*>(vtab);
  end_writes(table);
  delete table;
  return SQLITE_OK;
}

// idxNum: kScan a scan of every record; kRowid the one record whose number
// is argv[0]; k + 1 a seek through the table's index k with the value of
// argv[0].
constexpr int kScan = 0;
constexpr int kRowid = -1;
// A range through index k: kRange + 4k + 1 (a lower bound) + 2 (an upper
// bound), the bounds in argv in that order.
constexpr int kRange = 1 << 20;
// idxStr of a range whose order SQL takes as the ORDER BY's.
constexpr const char* kOrderedRange = "ordered";

// Whether constraint i compares as the column does: an index orders the
// column's bytes, so only the binary collation may use it.
bool binary_collation(sqlite3_index_info* info, int i) {
  const char* collation = sqlite3_vtab_collation(info, i);
  return !collation || strcasecmp(collation, "BINARY") == 0;
}

// A range (<, <=, >, >=, BETWEEN) on a number or date column that an
// ascending index orders: keys in that order are the values' order (a
// text's key order is its bytes', not SQL's, so text columns are scanned).
int best_range(const Table* table, const std::vector<IndexRef>& indexes, sqlite3_index_info* info) {
  for (size_t k = 0; k < indexes.size(); ++k) {
    const IndexRef& ref = indexes[k];
    char type = table->columns[static_cast<size_t>(ref.column)].type;
    if (ref.descending || (type != 'N' && type != 'D')) continue;
    int lower = -1, upper = -1;
    for (int i = 0; i < info->nConstraint; ++i) {
      const auto& c = info->aConstraint[i];
      if (!c.usable || c.iColumn != ref.column || !binary_collation(info, i)) continue;
      if ((c.op == SQLITE_INDEX_CONSTRAINT_GT || c.op == SQLITE_INDEX_CONSTRAINT_GE) && lower < 0) lower = i;
      if ((c.op == SQLITE_INDEX_CONSTRAINT_LT || c.op == SQLITE_INDEX_CONSTRAINT_LE) && upper < 0) upper = i;
    }
    // Each row through an index costs a lock and a read of its own, so a
    // range is cheaper than a scan only when it is narrow: taken as such
    // when it has both bounds; one with one bound is scanned.
    if (lower < 0 || upper < 0) continue;
    info->aConstraintUsage[lower].argvIndex = 1;
    info->aConstraintUsage[upper].argvIndex = 2;
    info->idxNum = kRange + 4 * static_cast<int>(k) + 3;
    info->estimatedCost = 1e4;
    info->estimatedRows = 1000;
    return SQLITE_OK;
  }
  return SQLITE_OK;
}

// The constraints' plan: a rowid, a seek, a range, or the scan.
int plan_index(sqlite3_vtab* vtab, sqlite3_index_info* info) {
  const std::vector<IndexRef> indexes = indexes_of(reinterpret_cast<Table*>(vtab));
  info->idxNum = kScan;
  info->estimatedCost = 1e6;
  for (int i = 0; i < info->nConstraint; ++i) {
    const auto& c = info->aConstraint[i];
    if (!c.usable || c.op != SQLITE_INDEX_CONSTRAINT_EQ || c.iColumn >= 0) continue;
    info->idxNum = kRowid;
    info->aConstraintUsage[i].argvIndex = 1;
    info->estimatedCost = 1;
    info->estimatedRows = 1;
    info->idxFlags = SQLITE_INDEX_SCAN_UNIQUE;
    return SQLITE_OK;
  }
  for (int i = 0; i < info->nConstraint; ++i) {
    const auto& c = info->aConstraint[i];
    if (!c.usable || c.op != SQLITE_INDEX_CONSTRAINT_EQ || !binary_collation(info, i)) continue;
    for (size_t k = 0; k < indexes.size(); ++k) {
      if (indexes[k].column != c.iColumn) continue;
      info->idxNum = static_cast<int>(k) + 1;
      info->aConstraintUsage[i].argvIndex = 1;
      info->estimatedCost = 10;
      info->estimatedRows = 10;
      return SQLITE_OK;
    }
  }
  return best_range(reinterpret_cast<Table*>(vtab), indexes, info);
}

// The index whose order gives a lone ascending ORDER BY term SQL's order,
// or -1: an ascending one of a number or date column, whose keys order the
// values as SQL does (a text's key order is its bytes' in the table's code
// page, blank-padded, not SQL's on UTF-8). Blanks, NULL in SQL, have keys
// among the values (a blank number that of 0), so the index gives SQL's
// order only for rows that hold values.
int ordering_index(const Table* table, const std::vector<IndexRef>& indexes, const sqlite3_index_info* info) {
  if (info->nOrderBy != 1 || info->aOrderBy[0].desc || info->aOrderBy[0].iColumn < 0) return -1;
  for (size_t k = 0; k < indexes.size(); ++k) {
    const IndexRef& ref = indexes[k];
    const char type = table->columns[static_cast<size_t>(ref.column)].type;
    if (ref.column == info->aOrderBy[0].iColumn && !ref.descending && (type == 'N' || type == 'D'))
      return static_cast<int>(k);
  }
  return -1;
}

// Whether the plan chosen gives the rows in the ORDER BY's order by itself:
// one row of a rowid, or the equal keys of a seek or the keys of a range
// (no NULLs) of the ordering index's column. A whole table is left to
// SQLite's sort: walking the index reads the records one by one, and its
// NULLs would need a scan first (five times a scan and sort of a million
// records).
void consume_order(const Table* table, const std::vector<IndexRef>& indexes, sqlite3_index_info* info) {
  const int k = ordering_index(table, indexes, info);
  if (info->idxNum == kRowid) {
    info->orderByConsumed = 1;
  } else if (k >= 0 && info->idxNum > 0 && info->idxNum < kRange) {
    info->orderByConsumed =
        indexes[static_cast<size_t>(info->idxNum - 1)].column == indexes[static_cast<size_t>(k)].column;
  } else if (k >= 0 && info->idxNum >= kRange &&
             indexes[static_cast<size_t>((info->idxNum - kRange) / 4)].column ==
                 indexes[static_cast<size_t>(k)].column) {
    // A bound that is no value of the column's kind is dropped instead of
    // scanning (kOrderedRange), keeping the order.
    info->orderByConsumed = 1;
    info->idxStr = const_cast<char*>(kOrderedRange);
  }
}

int best_index(sqlite3_vtab* vtab, sqlite3_index_info* info) {
  int rc = plan_index(vtab, info);
  if (rc == SQLITE_OK) consume_order(reinterpret_cast<Table*>(vtab), indexes_of(reinterpret_cast<Table*>(vtab)), info);
  return rc;
}

// Drops a cursor's engine state after a severe engine error.
void abandon(Cursor* cursor) {
  if (cursor->source) cursor->source.release()->Abandon();
  cursor->recno = 0;
}

// Runs `work` behind the engine door for `cursor`; a failure's text goes to
// the table's error.
template <typename Work>
int guarded(Cursor* cursor, Work&& work) {
  std::string error;
  int rc = Guarded(work, [&] { abandon(cursor); }, &error);
  if (!error.empty()) set_error(cursor->base.pVtab, error);
  return rc;
}

int open_cursor(sqlite3_vtab* vtab, sqlite3_vtab_cursor** out) {
  auto* table = reinterpret_cast<Table*>(vtab);
  auto cursor = std::make_unique<Cursor>();
  cursor->base.pVtab = vtab;
  int rc = guarded(cursor.get(), [&] {
    if (table->spare) {
      cursor->source = std::move(table->spare);
      return SQLITE_OK;
    }
    std::string error;
    cursor->source = DbfSource::Open(table->path, &error, false, table->state->options.codepage);
    if (cursor->source) return SQLITE_OK;
    set_error(vtab, error);
    return SQLITE_ERROR;
  });
  if (rc != SQLITE_OK) return rc;
  *out = &cursor.release()->base;
  return SQLITE_OK;
}

int close_cursor(sqlite3_vtab_cursor* cur) {
  auto* cursor = reinterpret_cast<Cursor*>(cur);
  auto* table = reinterpret_cast<Table*>(cur->pVtab);
  guarded(cursor, [&] {
    if (cursor->source && table->writer && !table->spare && cursor->source->Reset()) {
      table->spare = std::move(cursor->source);
    }
    cursor->source.reset();
    return SQLITE_OK;
  });
  delete cursor;
  return SQLITE_OK;
}

// The value of argv as a seek key: the column's own SQL form, or false when
// SQLite would have to convert it (the scan then decides).
bool seek_key(const Column& column, sqlite3_value* v, Value* key) {
  int type = sqlite3_value_type(v);
  if (column.type == 'N') {
    if (type == SQLITE_INTEGER) {
      key->kind = ValueKind::integer;
      key->integer = sqlite3_value_int64(v);
      return true;
    }
    if (type == SQLITE_FLOAT) {
      key->kind = ValueKind::real;
      key->real = sqlite3_value_double(v);
      return true;
    }
    return false;
  }
  if (type != SQLITE_TEXT) return false;
  key->kind = ValueKind::text;
  key->text.assign(reinterpret_cast<const char*>(sqlite3_value_text(v)), static_cast<size_t>(sqlite3_value_bytes(v)));
  return true;
}

// Moves to the next row the cursor may show (deleted records are left out
// unless the connection asked for them): SQLITE_OK, recno 0 at the end.
int advance(Cursor* cursor) {
  auto* table = reinterpret_cast<Table*>(cursor->base.pVtab);
  std::string error;
  if (!cursor->source) return SQLITE_ERROR;
  for (;;) {
    long recno;
    if (cursor->single) {
      recno = 0;
    } else if (cursor->sought) {
      recno = cursor->source->NextSought(&error);
      if (recno < 0) break;
    } else {
      recno = cursor->recno + 1;
      if (recno > cursor->count) recno = 0;
      else if (!cursor->source->ReadInScan(recno, cursor->count, &error)) break;
    }
    cursor->recno = recno;
    if (recno == 0 || table->state->options.deleted || !cursor->source->Deleted()) return SQLITE_OK;
  }
  cursor->recno = 0;
  set_error(&table->base, error);
  return cursor->source->Busy() ? busy_result(table) : SQLITE_ERROR;
}

// Record `recno` (one the table has) as the cursor's one row, unless it is
// a deleted record the connection leaves out.
int read_single(Cursor* cursor, long recno) {
  auto* table = reinterpret_cast<Table*>(cursor->base.pVtab);
  std::string error;
  if (!cursor->source->Read(recno, &error)) {
    set_error(cursor->base.pVtab, error);
    return SQLITE_ERROR;
  }
  if (table->state->options.deleted || !cursor->source->Deleted()) cursor->recno = recno;
  return SQLITE_OK;
}

// The record whose number `v` is, alone: no row when there is none.
int filter_rowid(Cursor* cursor, sqlite3_value* v) {
  auto* table = reinterpret_cast<Table*>(cursor->base.pVtab);
  cursor->single = true;
  // Records are never taken away while the table is open here: one seen
  // before is there still, and the file's length is asked only beyond.
  if (sqlite3_value_type(v) == SQLITE_INTEGER && sqlite3_value_int64(v) >= 1 &&
      sqlite3_value_int64(v) <= cursor->source->CountSeen())
    return read_single(cursor, static_cast<long>(sqlite3_value_int64(v)));
  long count = cursor->source->RecordCount();
  if (count < 0) {
    set_error(cursor->base.pVtab, table->path + ": cannot count the records");
    return SQLITE_ERROR;
  }
  if (sqlite3_value_type(v) != SQLITE_INTEGER) return SQLITE_OK;
  sqlite3_int64 recno = sqlite3_value_int64(v);
  if (recno < 1 || recno > count) return SQLITE_OK;
  return read_single(cursor, static_cast<long>(recno));
}

int scan_all(Cursor* cursor);

// The rows of a range through an index (best_range), or of a scan when a
// bound is not a value of the column's own kind. When SQL takes the
// range's order for the ORDER BY's, such a bound is dropped instead: the
// index is walked from its first key or to its last (SQLite checks every
// row against the bounds, so a NULL, which the walk passes over, is none
// of its rows).
int filter_range(Cursor* cursor, const std::vector<IndexRef>& indexes, int range, bool ordered, int argc,
                 sqlite3_value** argv) {
  auto* table = reinterpret_cast<Table*>(cursor->base.pVtab);
  const size_t k = static_cast<size_t>(range / 4);
  const int expected = (range & 1) + ((range >> 1) & 1);
  if (k >= indexes.size() || argc != expected) {
    if (!ordered) return scan_all(cursor);
    set_error(cursor->base.pVtab, "the indexes of the table changed; prepare the statement again");
    return SQLITE_SCHEMA;
  }
  const IndexRef& ref = indexes[k];
  const Column& column = table->columns[static_cast<size_t>(ref.column)];
  Value bounds[2];
  const Value* given[2] = {nullptr, nullptr};
  int arg = 0;
  for (int b = 0; b < 2; ++b) {
    if (!((range >> b) & 1)) continue;
    if (seek_key(column, argv[arg++], &bounds[b]) && (column.type != 'D' || bounds[b].kind == ValueKind::text))
      given[b] = &bounds[b];
    else if (!ordered)
      return scan_all(cursor);
  }
  std::string error;
  if (!cursor->source->SeekRange(ref, given[0], given[1], &error)) {
    set_error(cursor->base.pVtab, error);
    return cursor->source->Busy() ? busy_result(table) : SQLITE_ERROR;
  }
  cursor->sought = true;
  return advance(cursor);
}

int filter_rows(Cursor* cursor, int idx_num, const char* idx_str, int argc, sqlite3_value** argv) {
  sqlite3_vtab_cursor* cur = &cursor->base;
  auto* table = reinterpret_cast<Table*>(cur->pVtab);
  cursor->recno = 0;
  cursor->sought = false;
  cursor->single = false;
  if (!cursor->source) return SQLITE_ERROR;
  if (idx_num == kRowid && argc == 1) return filter_rowid(cursor, argv[0]);
  const std::vector<IndexRef> indexes = indexes_of(table);
  if (idx_num >= kRange) {
    const bool ordered = idx_str && std::strcmp(idx_str, kOrderedRange) == 0;
    return filter_range(cursor, indexes, idx_num - kRange, ordered, argc, argv);
  }
  if (idx_num > 0 && argc == 1 && static_cast<size_t>(idx_num) <= indexes.size()) {
    const IndexRef& ref = indexes[static_cast<size_t>(idx_num) - 1];
    Value key;
    std::string error;
    if (seek_key(table->columns[static_cast<size_t>(ref.column)], argv[0], &key)) {
      if (cursor->source->Seek(ref, key, &error)) {
        cursor->sought = true;
        return advance(cursor);
      }
      if (!error.empty()) {
        set_error(cur->pVtab, error);
        return cursor->source->Busy() ? busy_result(table) : SQLITE_ERROR;
      }
    }
  }
  return scan_all(cursor);
}

// Every record in record order.
int scan_all(Cursor* cursor) {
  auto* table = reinterpret_cast<Table*>(cursor->base.pVtab);
  cursor->sought = false;
  cursor->count = cursor->source->RecordCount();
  if (cursor->count < 0) {
    set_error(cursor->base.pVtab, table->path + ": cannot count the records");
    return SQLITE_ERROR;
  }
  return advance(cursor);
}

int filter(sqlite3_vtab_cursor* cur, int idx_num, const char* idx_str, int argc, sqlite3_value** argv) {
  auto* cursor = reinterpret_cast<Cursor*>(cur);
  return guarded(cursor, [&] { return filter_rows(cursor, idx_num, idx_str, argc, argv); });
}

int next(sqlite3_vtab_cursor* cur) {
  auto* cursor = reinterpret_cast<Cursor*>(cur);
  return guarded(cursor, [&] { return advance(cursor); });
}

int eof(sqlite3_vtab_cursor* cur) { return reinterpret_cast<Cursor*>(cur)->recno == 0; }

int column(sqlite3_vtab_cursor* cur, sqlite3_context* ctx, int i) {
  auto* cursor = reinterpret_cast<Cursor*>(cur);
  auto* table = reinterpret_cast<Table*>(cur->pVtab);
  // A column an UPDATE leaves as it is: not read, and kept as the record
  // holds it when written (Update reads it again under its lock).
  if (sqlite3_vtab_nochange(ctx)) return SQLITE_OK;
  if (static_cast<size_t>(i) >= table->columns.size()) {
    sqlite3_result_int(ctx, cursor->source && cursor->source->Deleted() ? 1 : 0);
    return SQLITE_OK;
  }
  Value v;
  std::string error;
  int rc = Guarded(
      [&] { return cursor->source && cursor->source->Get(i, &v, &error) ? SQLITE_OK : SQLITE_ERROR; },
      [&] { abandon(cursor); }, &error);
  if (rc != SQLITE_OK) {
    sqlite3_result_error(ctx, error.c_str(), -1);
    return rc;
  }
  switch (v.kind) {
    case ValueKind::null: sqlite3_result_null(ctx); break;
    case ValueKind::integer: sqlite3_result_int64(ctx, v.integer); break;
    case ValueKind::real: sqlite3_result_double(ctx, v.real); break;
    case ValueKind::text:
      sqlite3_result_text(ctx, v.text.data(), static_cast<int>(v.text.size()), SQLITE_TRANSIENT);
      break;
    case ValueKind::blob:
      sqlite3_result_blob(ctx, v.text.data(), static_cast<int>(v.text.size()), SQLITE_TRANSIENT);
      break;
  }
  return SQLITE_OK;
}

int rowid(sqlite3_vtab_cursor* cur, sqlite3_int64* out) {
  *out = reinterpret_cast<Cursor*>(cur)->recno;
  return SQLITE_OK;
}

// ---- Writes ----------------------------------------------------------------

// The statement's writer, opened at its first row with every index of the
// table: those beside it and those named to zephol_index().
DbfSource* writer_of(Table* table, std::string* error) {
  if (table->writer) return table->writer.get();
  std::vector<std::string> files = table->index_files;
  auto named = table->state->named_files.find(table->path);
  if (named != table->state->named_files.end())
    for (const std::string& f : named->second)
      if (std::find(files.begin(), files.end(), f) == files.end()) files.push_back(f);
  auto writer = DbfSource::Open(table->path, error, true, table->state->options.codepage);
  if (!writer) return nullptr;
  if (!writer->PrepareWrites(files, error)) return nullptr;
  table->writer = std::move(writer);
  return table->writer.get();
}

int sql_result(WriteResult result) {
  switch (result) {
    case WriteResult::done: return SQLITE_OK;
    case WriteResult::refused: return SQLITE_CONSTRAINT;
    case WriteResult::busy: return SQLITE_BUSY;  // busy_result() in update()
    case WriteResult::failed: break;
  }
  return SQLITE_IOERR;
}

// One row of INSERT (argv[0] null), UPDATE (argv[0] the record) or DELETE
// (argc 1). A record's number cannot change; writes inside an explicit
// transaction are refused, since the files cannot take them back.
int write_row(Table* table, int argc, sqlite3_value** argv, sqlite3_int64* rowid, std::string* error) {
  if (!sqlite3_get_autocommit(table->db)) {
    *error = table->path + ": DBF tables cannot take back a write, so they are not written inside a transaction "
             "(BEGIN); write them in autocommit mode";
    return SQLITE_ERROR;
  }
  DbfSource* writer = writer_of(table, error);
  if (!writer) return SQLITE_ERROR;
  if (argc == 1) return sql_result(writer->Delete(static_cast<long>(sqlite3_value_int64(argv[0])), error));
  sqlite3_value** values = argv + 2;
  sqlite3_value* deleted = table->deleted_column ? argv[2 + table->columns.size()] : nullptr;
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    if (sqlite3_value_type(argv[1]) != SQLITE_NULL) {
      *error = table->path + ": a record's number is given by the table, not by INSERT";
      return SQLITE_CONSTRAINT;
    }
    long recno = 0;
    int rc = sql_result(writer->Insert(values, deleted, &recno, error));
    *rowid = recno;
    return rc;
  }
  if (sqlite3_value_int64(argv[0]) != sqlite3_value_int64(argv[1])) {
    *error = table->path + ": a record's number cannot change";
    return SQLITE_CONSTRAINT;
  }
  return sql_result(writer->Update(static_cast<long>(sqlite3_value_int64(argv[0])), values, deleted, error));
}

int update(sqlite3_vtab* vtab, int argc, sqlite3_value** argv, sqlite3_int64* rowid) {
  auto* table = reinterpret_cast<Table*>(vtab);
  std::string error;
  int rc = Guarded([&] { return write_row(table, argc, argv, rowid, &error); },
                   [&] { if (table->writer) table->writer.release()->Abandon(); }, &error);
  if (rc == SQLITE_OK) table->state->statement_wrote = true;
  if (rc == SQLITE_BUSY) rc = busy_result(table);
  if (rc != SQLITE_OK) set_error(vtab, error);
  return rc;
}

int begin(sqlite3_vtab* vtab) {
  reinterpret_cast<Table*>(vtab)->state->statement_wrote = false;
  return SQLITE_OK;
}
// The end of a statement's writes: what the writer holds back reaches the
// files; the writer stays open for the connection's next statement (its
// files stay open as other programs keep theirs, locked only while a row
// is written).
int commit(sqlite3_vtab* vtab) {
  auto* table = reinterpret_cast<Table*>(vtab);
  table->state->statement_wrote = false;
  if (!table->writer) return SQLITE_OK;
  std::string error;
  int rc = Guarded([&] { return table->writer->Flush(&error) ? SQLITE_OK : SQLITE_IOERR; },
                   [&] { table->writer.release()->Abandon(); }, &error);
  if (rc != SQLITE_OK) {
    set_error(vtab, error);
    end_writes(table);
  }
  return rc;
}

sqlite3_module make_module() {
  sqlite3_module m{};
  m.iVersion = 1;
  m.xCreate = connect;
  m.xConnect = connect;
  m.xBestIndex = best_index;
  m.xDisconnect = disconnect;
  m.xDestroy = disconnect;
  m.xOpen = open_cursor;
  m.xClose = close_cursor;
  m.xFilter = filter;
  m.xNext = next;
  m.xEof = eof;
  m.xColumn = column;
  m.xRowid = rowid;
  m.xUpdate = update;
  m.xBegin = begin;
  m.xSync = begin;
  m.xCommit = commit;
  m.xRollback = commit;
  return m;
}

const sqlite3_module kModule = make_module();

void version(sqlite3_context* ctx, int, sqlite3_value**) { sqlite3_result_text(ctx, kVersion, -1, SQLITE_STATIC); }

// zephol_index(table, file): the NTX file, or the CDX file's tags, serve
// the table's queries from now on. Returns the number of columns served.
// The DBF file of a table, from the statement that created it; "" for a
// table of another kind.
std::string dbf_path_of(const char* sql) {
  const char* open = sql ? std::strstr(sql, "zephol_dbf(") : nullptr;
  if (!open) return {};
  std::string arg(open + std::strlen("zephol_dbf("));
  if (!arg.empty() && arg.back() == ')') arg.pop_back();
  return unquoted(arg.c_str());
}

// zephol_table(file): the name of the table that reads the DBF file `file`
// (the same file, whatever the path), or NULL: a client that knows a file
// finds its table by it (two files whose names differ only in letter case
// have tables of different names).
void table_of(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const char* file = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  struct stat wanted;
  if (!file || ::stat(file, &wanted) != 0) {
    sqlite3_result_null(ctx);
    return;
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(sqlite3_context_db_handle(ctx), "SELECT name, sql FROM main.sqlite_schema WHERE type = 'table'",
                         -1, &stmt, nullptr) == SQLITE_OK) {
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      struct stat st;
      std::string path = dbf_path_of(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)));
      if (!path.empty() && ::stat(path.c_str(), &st) == 0 && st.st_dev == wanted.st_dev && st.st_ino == wanted.st_ino) {
        sqlite3_result_text(ctx, reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), -1, SQLITE_TRANSIENT);
        sqlite3_finalize(stmt);
        return;
      }
    }
  }
  sqlite3_finalize(stmt);
  sqlite3_result_null(ctx);
}

void use_index(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const char* name = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  const char* file = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
  if (!name || !file) {
    sqlite3_result_error(ctx, "zephol_index needs a table and an index file", -1);
    return;
  }
  sqlite3* db = sqlite3_context_db_handle(ctx);
  // The table's DBF file, from the statement that created it.
  sqlite3_stmt* stmt = nullptr;
  std::string path;
  if (sqlite3_prepare_v2(db, "SELECT sql FROM main.sqlite_schema WHERE type = 'table' AND name = ?1 COLLATE NOCASE", -1,
                         &stmt, nullptr) == SQLITE_OK) {
    sqlite3_bind_text(stmt, 1, name, -1, SQLITE_TRANSIENT);
    if (sqlite3_step(stmt) == SQLITE_ROW) path = dbf_path_of(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
  }
  sqlite3_finalize(stmt);
  if (path.empty()) {
    sqlite3_result_error(ctx, (std::string("no DBF table ") + name).c_str(), -1);
    return;
  }
  auto* state = static_cast<ModuleState*>(sqlite3_user_data(ctx));
  std::string error, index_path;
  if (!MayOpen(state->options, file, &index_path, &error)) {
    sqlite3_result_error(ctx, error.c_str(), -1);
    sqlite3_result_error_code(ctx, SQLITE_AUTH);
    return;
  }
  std::unique_ptr<DbfSource> source;
  std::vector<IndexRef> refs;
  int rc = Guarded(
      [&] {
        source = DbfSource::Open(path, &error, false, state->options.codepage);
        if (source) refs = source->ServedBy({index_path});
        source.reset();
        return SQLITE_OK;
      },
      [&] { if (source) source.release()->Abandon(); }, &error);
  if (rc != SQLITE_OK) {
    sqlite3_result_error(ctx, error.c_str(), -1);
    return;
  }
  if (refs.empty()) {
    // An index no condition can use is still kept up to date by writes.
    if (error.empty()) state->named_files[path].insert(index_path);
    sqlite3_result_error(ctx, (std::string(file) + ": " + (error.empty() ? "the index orders no column of the table by itself" : error)).c_str(), -1);
    return;
  }
  auto& named = state->named[path];
  named.insert(named.end(), refs.begin(), refs.end());
  state->named_files[path].insert(index_path);
  sqlite3_result_int(ctx, static_cast<int>(refs.size()));
}

void free_state(void* p) { delete static_cast<ModuleState*>(p); }

}  // namespace

int RegisterModule(sqlite3* db, const ModuleOptions& options) {
  auto* state = new ModuleState{options, {}};
  int rc = sqlite3_create_module_v2(db, "zephol_dbf", &kModule, state, free_state);
  if (rc == SQLITE_OK)
    rc = sqlite3_create_function(db, "zephol_version", 0, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, version,
                                 nullptr, nullptr);
  if (rc == SQLITE_OK)
    rc = sqlite3_create_function(db, "zephol_index", 2, SQLITE_UTF8, state, use_index, nullptr, nullptr);
  if (rc == SQLITE_OK)
    rc = sqlite3_create_function(db, "zephol_table", 1, SQLITE_UTF8, state, table_of, nullptr, nullptr);
  return rc;
}

namespace {

// The table zephol_problems(file, message): the files of the data directory
// that are not tables, and why. It is a temporary table of the connection,
// so no database file is written.
int ListProblems(sqlite3* db, const std::vector<std::pair<std::string, std::string>>& problems, std::string* skipped) {
  int rc = sqlite3_exec(db, "CREATE TEMP TABLE IF NOT EXISTS zephol_problems(file TEXT, message TEXT)", nullptr,
                        nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  if (rc == SQLITE_OK)
    rc = sqlite3_prepare_v2(db, "INSERT INTO temp.zephol_problems VALUES (?1, ?2)", -1, &insert, nullptr);
  for (const auto& [file, message] : problems) {
    *skipped += message + "\n";
    if (rc != SQLITE_OK) continue;
    sqlite3_bind_text(insert, 1, file.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, message.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(insert) != SQLITE_DONE) rc = sqlite3_errcode(db);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  return rc;
}

}  // namespace

int CreateTables(sqlite3* db, const std::string& directory, std::string* skipped) {
  std::vector<std::pair<std::string, std::string>> problems;
  // SQL names ignore the letter case of A-Z: a table named after a file
  // whose base name another file's takes that way is named by its whole
  // file name instead ("cust.dbf" beside CUST.DBF), so both are reached.
  std::map<std::string, std::string> taken;  // upper-case name -> the file that has it
  auto upper = [](std::string name) {
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
  };
  for (const std::string& path : ListTables(directory)) {
    const std::string file = path.substr(path.find_last_of('/') + 1);
    std::string name = file.substr(0, file.size() - 4);
    if (taken.count(upper(name))) name = file;
    if (taken.count(upper(name))) {
      problems.emplace_back(path, "its name is taken by " + taken[upper(name)] + " (SQL names ignore letter case)");
      continue;
    }
    std::string sql = "CREATE VIRTUAL TABLE main." + quoted(name, '"') + " USING zephol_dbf(" + quoted(path, '\'') + ")";
    char* err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) == SQLITE_OK) taken[upper(name)] = file;
    else problems.emplace_back(path, err ? err : "cannot be read");
    sqlite3_free(err);
  }
  return ListProblems(db, problems, skipped);
}

}  // namespace zephol::dbfsql
