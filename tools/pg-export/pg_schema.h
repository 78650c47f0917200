// A DBF table as a PostgreSQL table: its columns, the SQL that makes it, and
// each record's values as a line of COPY's text format.
//
// Columns: the record number `recno` (the primary key), `deleted` when
// deleted records are kept, then one column per field, named by the field
// in lower case (a second field of the same name gets _2): C varchar(n), N integer or bigint (no decimals and a width
// that fits) or numeric(w,d), F double precision, D date, L boolean, M text;
// the binary types: I and + integer, B (a double) and O double precision,
// Y numeric(19,4), T and @ timestamp, V varchar(n), Q, G, P, W and a binary
// memo B bytea (_NullFlags itself has no column). A field whose _NullFlags
// bit is set is NULL.
// Blank numbers, dates and logicals are NULL; text loses its trailing
// blanks and is converted from the table's code page to UTF-8 (trailing
// NULs, padding too, go with the blanks). Values never enter SQL text: they
// travel as COPY data.
#pragma once

#include <string>
#include <vector>

#include "engine/core/codepage.h"
#include "engine/core/table.h"

namespace zephol::pgexport {

enum class ColumnType { varchar, integer, bigint, numeric, float8, date, boolean, text, timestamp, bytea };

struct Column {
  std::string name;  // the column's name (unquoted, UTF-8)
  ColumnType type;
  int width;         // varchar(width), numeric(width, decimals); 0 otherwise
  int decimals;      // numeric: the scale; -1 for an unconstrained numeric
  int field;         // the field's number in the table (0-based); -1 for recno and deleted
};

struct TableShape {
  std::vector<Column> columns;  // recno, [deleted], then the fields in order
  bool deleted;                 // a deleted column is there (deleted records kept)
  std::string recno;            // the name of the record-number column ("recno" unless a field has it)
  std::string deleted_name;     // the name of the deleted column
};

// `name` as a quoted SQL identifier: in double quotes, quotes doubled.
std::string quote_identifier(const std::string& name);
// `text` as a quoted SQL string literal (E'...' when it holds a backslash).
std::string quote_literal(const std::string& text);
// "schema"."table", or "table" with an empty schema.
std::string qualified_name(const std::string& schema, const std::string& table);
// The SQL type of a column, e.g. varchar(20), numeric(10,2).
std::string type_sql(const Column& column);

// The columns of an open table, its names read in `codepage`. False with
// *error set when a field has a type that has no column.
bool table_shape(const engine::DBDDATA* data, engine::DBUCODEPAGE* codepage, bool keep_deleted, TableShape* shape,
                 std::string* error);
// CREATE TABLE with the primary key on the record number.
std::string create_table_sql(const std::string& qualified, const TableShape& shape);
// The column list of COPY and of the verifying query: ("recno", "name", ...).
std::string column_list(const TableShape& shape);

// Text that COPY's text format reads back as `text`: backslash, tab, line
// feed and carriage return escaped.
void append_copy_escaped(std::string* out, const std::string& text);

// How the values of a record are written.
enum class ValueForm {
  copy,       // as COPY data: numbers as stored (without padding)
  canonical,  // as the server prints them back (float8 with 15 digits), for comparing
};

// The current record (in the table's record buffer, number `recno`), its
// text read in `codepage`, as one line of COPY text, ending in a line feed, appended to *out. False with
// *error set (naming the record and the field) when a value cannot be
// carried over unchanged (a number with more decimals than its column, a
// date that is none), or when a memo cannot be read.
bool append_record_line(engine::DBDDATA* data, engine::DBUCODEPAGE* codepage, const TableShape& shape, long recno,
                        ValueForm form, std::string* out, std::string* error);

}  // namespace zephol::pgexport
