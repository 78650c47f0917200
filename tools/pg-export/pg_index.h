// Index tags as PostgreSQL indexes.
//
// A key expression translates when it is a field, UPPER(field), DTOS(date)
// or a concatenation of those (a character key of several fields becomes an
// index on those columns in turn, which orders and finds as the padded
// concatenation does). A descending tag gets descending columns, a unique
// one a unique index, a FOR condition a partial index when the condition is
// made of numeric and logical fields, numbers, .T., .F., DELETED(),
// comparisons, .AND., .OR. and .NOT. The condition is the server's: a
// blank value (NULL) meets no comparison, where the engine reads it as 0 or
// false, so that the planner, which proves a query's condition implies the
// index's in the server's terms, uses the index for the plain condition.
#pragma once

#include <string>

#include "tools/pg-export/pg_schema.h"

namespace zephol::pgexport {

// One tag of an index file, as its file describes it.
struct TagSource {
  std::string file;        // the index file's name as given
  std::string name;        // the tag's name (NTX: the file's base name)
  std::string key;         // the key expression
  std::string condition;   // the FOR condition, empty without one
  bool unique = false;
  bool descending = false;
};

// The index: CREATE [UNIQUE] INDEX ... ON `qualified`, with `index_name`
// (unquoted) as its name. False with *why set when the key or the
// condition has no PostgreSQL form.
bool translate_tag(const TagSource& tag, const engine::DBDDATA* data, const TableShape& shape,
                   const std::string& qualified, const std::string& index_name, std::string* sql, std::string* why);

}  // namespace zephol::pgexport
