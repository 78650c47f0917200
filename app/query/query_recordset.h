// The query's recordset: the statement over the current table, its rows
// and the moves the result grid makes through them.
//
// ODBC drivers may give a forward-only cursor (SQLite's does), so the rows
// fetched are kept: moving back, to the first row or by any number of rows
// works on them, and only moving past the last kept row fetches more. Each
// move copies the current row into the CQueryValueList, one holder per
// field of the table.
#pragma once

#include <QString>

#include <memory>
#include <vector>

#include "app/data/field_info.h"
#include "app/query/odbc_connection.h"
#include "app/query/query_state.h"

namespace zephol::app {

class CWorkAreaList;

// One field's value of the current row.
struct CQueryValue {
  double number = 0;                               // Numeric
  QString text;                                    // Character
  QString text2;                                   // a second text (unused by the grid)
  SQL_TIMESTAMP_STRUCT timestamp{1900, 1, 1, 0, 0, 0, 0};  // Date; all 99 when null
  bool flag = false;                               // Logical
  bool null = false;                               // the column was null
};
using CQueryValueList = std::vector<CQueryValue>;

// The moves of a result (what the result grid needs of a recordset).
class QueryRows {
 public:
  virtual ~QueryRows() = default;
  virtual void MoveNext() = 0;
  virtual void MovePrev() = 0;
  virtual void MoveFirst() = 0;
  virtual void MoveLast() = 0;
  // Before the first row / after the last.
  virtual bool IsBOF() const = 0;
  virtual bool IsEOF() const = 0;
  // The 1-based position of the current row in the result.
  virtual long Position() const = 0;
  // Moves by n rows, stopping at either end.
  void Move(long n);
};

// The table of the SQLite source that reads the DBF file `path`.
QString SqliteTableName(OdbcConnection& db, const QString& path);

class CQueryRecordset : public QueryRows {
 public:
  // Fills `values` with one holder per field.
  CQueryRecordset(OdbcConnection* db, CWorkAreaList* list, const CFieldList* fields, CQueryValueList* values);
  ~CQueryRecordset() override;

  // The names the data source knows the table and its fields by, with its
  // identifier quote. Through SQLite's driver (the DBF extension): the
  // file's base name as on disk (café.dbf gives café) and the fields'
  // names. Any other source holds the table as `zephol-tool export` made
  // it: the names the export gives the table and its columns (cust, name).
  QueryNames Names() const;

  // Runs the statement and stands on its first row: false with *error when
  // the driver refused it.
  bool Open(const QueryStatement& statement, OdbcError* error);
  void Close();
  bool IsOpen() const { return stmt_ != nullptr; }

  void MoveNext() override;
  void MovePrev() override;
  void MoveFirst() override;
  void MoveLast() override;
  bool IsBOF() const override { return pos_ < 0; }
  bool IsEOF() const override { return pos_ >= static_cast<long>(rows_.size()); }
  long Position() const override { return pos_ + 1; }

  // A fetch failed: the rows before it stay; the error says why.
  bool failed() const { return failed_; }
  const OdbcError& error() const { return error_; }
  // Some value was cut to its holder (SQLSTATE 01004); the rows are kept.
  bool truncated() const { return truncated_; }

 private:
  // One bound column: its field and its buffer.
  struct Binding {
    int field;                     // into the field list
    char type;                     // C, N, D or L
    std::vector<char> buffer;      // C: the text
    double number = 0;             // N
    SQL_TIMESTAMP_STRUCT timestamp{};  // D
    unsigned char bit = 0;         // L: one byte, as SQL_C_BIT is
    SQLLEN indicator = 0;
  };
  bool Bind(OdbcError* error);
  // Fetches one more row into rows_: false at the end of the result.
  bool FetchRow();
  void Show();

  OdbcConnection* db_;
  CWorkAreaList* list_;
  const CFieldList* fields_;
  CQueryValueList* values_;
  std::unique_ptr<OdbcStatement> stmt_;
  std::vector<Binding> bindings_;
  std::vector<QByteArray> parameter_texts_;        // kept while the statement runs
  std::vector<QueryParameter> parameters_;
  std::vector<SQL_DATE_STRUCT> parameter_dates_;
  std::vector<SQLLEN> parameter_lengths_;
  std::vector<CQueryValueList> rows_;
  long pos_ = -1;
  bool done_ = true;   // every row of the result has been fetched
  bool failed_ = false;
  bool truncated_ = false;
  OdbcError error_;
};

}  // namespace zephol::app
