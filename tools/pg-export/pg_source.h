// A DBF table open read-only for export, with the tags of its indexes.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/core/context.h"
#include "engine/core/table.h"
#include "tools/pg-export/pg_export.h"
#include "tools/pg-export/pg_index.h"
#include "tools/pg-export/pg_schema.h"

namespace zephol::pgexport {

struct Source {
  engine::DBCCODE code;
  engine::DBDDATA* data = nullptr;
  engine::DBUCODEPAGE codepage;  // the table's text; opened by the planning when not before
  std::vector<TagSource> tags;  // every tag of the indexes given and the production CDX
};

// Opens `path` read-only in `config` into `code`; null with *error set when
// it cannot be.
engine::DBDDATA* open_read_only(engine::DBCCODE* code, engine::Config config, const std::string& path,
                                std::string* error);

// Opens `path` in configuration `config` (-1: the one the table asks for),
// its text in `codepage` (0: the one its header declares), and reads the
// tags of `indexes` and of the table's production CDX. False with *error set
// when the table or an index given cannot be opened (the engine has reported
// its own errors through its hooks); a production CDX that cannot be read is
// left out, with the reason added to *unread.
bool open_source(const std::string& path, int config, int codepage, const std::vector<std::string>& indexes,
                 Source* source, std::string* error, std::vector<std::string>* unread);
void close_source(Source* source);

// The statements of one table's load.
struct TablePlan {
  std::string qualified;               // "schema"."table"
  std::string table;                   // the server table's name
  TableShape shape;
  std::string create;                  // CREATE TABLE
  std::string copy;                    // COPY ... FROM STDIN
  std::vector<std::string> indexes;    // CREATE INDEX, one per translated tag
  std::vector<std::string> untranslated;  // "FILE TAG: key (why)", one per tag left out
};

// The server table of a file: its base name as on disk with A-Z in lower
// case (the server folds no other letters), at most the server's 63 bytes;
// the name's bytes are UTF-8 on Linux, and a name that is not (copied from
// an old share) is read as Windows-1252.
std::string file_table_name(const std::string& path);

// The plan of the source `path` (its server table named `table_name`, or
// file_table_name when empty).
bool plan_table(Source* source, const std::string& path, const std::string& schema, const std::string& table_name,
                bool keep_deleted, TablePlan* plan, std::string* error);

// Opens and plans table number `i` of the request.
bool prepare_table(const ExportRequest& request, size_t i, Source* source, TablePlan* plan, std::string* error);

// Calls `line` with each exported record's COPY text (deleted records only
// when the shape keeps them) and `progress` every few thousand records;
// false with *error at the first record that cannot be read or carried
// over, or when `line` or `progress` says stop (*error empty then).
bool walk_records(Source* source, const TableShape& shape, ValueForm form,
                  const std::function<bool(long recno, const std::string& line)>& line,
                  const std::function<bool(long done, long total)>& progress, std::string* error);

}  // namespace zephol::pgexport
