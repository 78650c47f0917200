#include "app/query/query_recordset.h"

#include <algorithm>
#include <cstring>

#include <QFile>
#include <QFileInfo>

#include "app/data/work_area.h"
#include "tools/pg-export/pg_source.h"

namespace zephol::app {

void QueryRows::Move(long n) {
  for (; n > 0 && !IsEOF(); --n) MoveNext();
  for (; n < 0 && !IsBOF(); ++n) MovePrev();
}

CQueryRecordset::CQueryRecordset(OdbcConnection* db, CWorkAreaList* list, const CFieldList* fields,
                                 CQueryValueList* values)
    : db_(db), list_(list), fields_(fields), values_(values) {
  values_->assign(fields_->size(), CQueryValue{});
}

CQueryRecordset::~CQueryRecordset() { Close(); }

QString SqliteTableName(OdbcConnection& db, const QString& path) {
  // The extension knows which of its tables reads the file (two files whose
  // names differ only in letter case have tables of different names).
  const QString name = db.QueryText("SELECT zephol_table(?)", QFileInfo(path).absoluteFilePath());
  if (!name.isEmpty()) return name;
  // Else its rule: the file name without ".dbf" (none for a file not named so).
  const QString file = QFileInfo(path).fileName();
  return file.endsWith(QStringLiteral(".dbf"), Qt::CaseInsensitive) ? file.chopped(4) : file;
}

QueryNames CQueryRecordset::Names() const {
  QueryNames names;
  names.quote = db_->IdentifierQuote();
  if (db_->IsSqlite()) {
    names.table = SqliteTableName(*db_, list_->path);
    return names;
  }
  pgexport::Source source;
  source.data = list_->data_table();
  engine::dbUcodepage_open(&source.codepage, list_->codepage.number());
  pgexport::TablePlan plan;
  std::string error;
  if (!source.data || !pgexport::plan_table(&source, QFile::encodeName(list_->path).toStdString(), std::string(),
                                            std::string(), false, &plan, &error)) {
    // A table the export cannot carry is on no server: the source's own
    // error tells, for the names as the file has them.
    names.table = QFileInfo(list_->path).completeBaseName();
    return names;
  }
  names.table = QString::fromStdString(plan.table);
  for (const pgexport::Column& c : plan.shape.columns)
    if (c.field >= 0) names.columns.append(QString::fromStdString(c.name));
  return names;
}

void CQueryRecordset::Close() {
  stmt_.reset();
  bindings_.clear();
  rows_.clear();
  pos_ = -1;
  done_ = true;
  failed_ = truncated_ = false;
}

bool CQueryRecordset::Open(const QueryStatement& statement, OdbcError* error) {
  Close();
  stmt_ = db_->NewStatement(error);
  if (!stmt_) return false;
  SQLHSTMT h = stmt_->handle();
  QByteArray sql = statement.sql.toUtf8();
  if (!Succeeded(SQLPrepare(h, reinterpret_cast<SQLCHAR*>(sql.data()), static_cast<SQLINTEGER>(sql.size())))) {
    *error = stmt_->Error();
    Close();
    return false;
  }
  // Parameters: the buffers stay put until the statement is closed.
  parameters_ = statement.parameters;
  parameter_texts_.assign(parameters_.size(), QByteArray());
  parameter_dates_.assign(parameters_.size(), SQL_DATE_STRUCT{});
  parameter_lengths_.assign(parameters_.size(), 0);
  for (size_t i = 0; i < parameters_.size(); ++i) {
    QueryParameter& p = parameters_[i];
    auto n = static_cast<SQLUSMALLINT>(i + 1);
    SQLRETURN rc;
    switch (p.type) {
      case 'N':
        rc = SQLBindParameter(h, n, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &p.number, 0, nullptr);
        break;
      case 'L':
        parameter_texts_[i] = QByteArray(1, p.flag ? 1 : 0);
        rc = SQLBindParameter(h, n, SQL_PARAM_INPUT, SQL_C_BIT, SQL_BIT, 1, 0, parameter_texts_[i].data(), 1,
                              nullptr);
        break;
      case 'D': {
        SQL_DATE_STRUCT& d = parameter_dates_[i];
        d.year = static_cast<SQLSMALLINT>(p.text.mid(0, 4).toInt());
        d.month = static_cast<SQLUSMALLINT>(p.text.mid(5, 2).toInt());
        d.day = static_cast<SQLUSMALLINT>(p.text.mid(8, 2).toInt());
        rc = SQLBindParameter(h, n, SQL_PARAM_INPUT, SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0, &d, 0, nullptr);
        break;
      }
      default:
        parameter_texts_[i] = p.text.toUtf8();
        parameter_lengths_[i] = parameter_texts_[i].size();
        rc = SQLBindParameter(h, n, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                              static_cast<SQLULEN>(std::max<qsizetype>(1, parameter_texts_[i].size())), 0,
                              parameter_texts_[i].data(), parameter_lengths_[i], &parameter_lengths_[i]);
        break;
    }
    if (!Succeeded(rc)) {
      *error = stmt_->Error();
      Close();
      return false;
    }
  }
  if (!Succeeded(SQLExecute(h)) || !Bind(error)) {
    if (stmt_) *error = stmt_->Error();
    Close();
    return false;
  }
  done_ = false;
  MoveNext();
  if (failed_) {
    *error = error_;
    Close();
    return false;
  }
  return true;
}

bool CQueryRecordset::Bind(OdbcError* error) {
  bindings_.clear();
  bindings_.reserve(fields_->size());
  for (size_t i = 0; i < fields_->size(); ++i) {
    const CFieldInfo& f = (*fields_)[i];
    if (f.type() == 'M') continue;
    Binding b;
    b.field = static_cast<int>(i);
    b.type = f.type();
    // A character of the table may take up to three bytes of UTF-8.
    if (b.type != 'N' && b.type != 'D' && b.type != 'L') b.buffer.resize(static_cast<size_t>(std::max(255, f.width_value() * 3)) + 1);
    bindings_.push_back(std::move(b));
  }
  SQLHSTMT h = stmt_->handle();
  for (size_t i = 0; i < bindings_.size(); ++i) {
    Binding& b = bindings_[i];
    auto column = static_cast<SQLUSMALLINT>(i + 1);
    SQLRETURN rc;
    switch (b.type) {
      case 'N': rc = SQLBindCol(h, column, SQL_C_DOUBLE, &b.number, sizeof b.number, &b.indicator); break;
      case 'D':
        rc = SQLBindCol(h, column, SQL_C_TYPE_TIMESTAMP, &b.timestamp, sizeof b.timestamp, &b.indicator);
        break;
      case 'L': rc = SQLBindCol(h, column, SQL_C_BIT, &b.bit, sizeof b.bit, &b.indicator); break;
      default:
        rc = SQLBindCol(h, column, SQL_C_CHAR, b.buffer.data(), static_cast<SQLLEN>(b.buffer.size()), &b.indicator);
        break;
    }
    if (!Succeeded(rc)) {
      *error = stmt_->Error();
      return false;
    }
  }
  return true;
}

bool CQueryRecordset::FetchRow() {
  if (done_ || !stmt_) return false;
  SQLRETURN rc;
  while ((rc = SQLFetch(stmt_->handle())) == SQL_STILL_EXECUTING) {
  }
  if (rc == SQL_NO_DATA) {
    done_ = true;
    return false;
  }
  if (!Succeeded(rc)) {
    failed_ = true;
    error_ = stmt_->Error();
    done_ = true;
    return false;
  }
  // Data truncated: the row is kept with what fitted.
  if (rc == SQL_SUCCESS_WITH_INFO && stmt_->Error().state == QStringLiteral("01004")) truncated_ = true;
  CQueryValueList row(fields_->size());
  for (const Binding& b : bindings_) {
    CQueryValue& v = row[static_cast<size_t>(b.field)];
    v.null = b.indicator == SQL_NULL_DATA;
    switch (b.type) {
      case 'N': v.number = v.null ? 0 : b.number; break;
      case 'D':
        if (v.null) v.timestamp = {99, 99, 99, 99, 99, 99, 0};
        else v.timestamp = b.timestamp;
        break;
      case 'L': v.flag = !v.null && b.bit != 0; break;
      default: {
        if (v.null) break;
        size_t n = b.indicator >= 0 ? std::min(static_cast<size_t>(b.indicator), b.buffer.size() - 1)
                                    : std::strlen(b.buffer.data());
        v.text = QString::fromUtf8(b.buffer.data(), static_cast<qsizetype>(n));
        break;
      }
    }
  }
  rows_.push_back(std::move(row));
  return true;
}

void CQueryRecordset::Show() {
  if (pos_ >= 0 && pos_ < static_cast<long>(rows_.size())) *values_ = rows_[static_cast<size_t>(pos_)];
}

void CQueryRecordset::MoveNext() {
  if (pos_ + 1 < static_cast<long>(rows_.size()) || FetchRow()) ++pos_;
  else pos_ = static_cast<long>(rows_.size());
  Show();
}

void CQueryRecordset::MovePrev() {
  if (pos_ >= 0) --pos_;
  Show();
}

void CQueryRecordset::MoveFirst() {
  if (rows_.empty()) FetchRow();
  pos_ = 0;  // past the end when the result is empty
  Show();
}

void CQueryRecordset::MoveLast() {
  while (FetchRow()) {
  }
  pos_ = rows_.empty() ? 0 : static_cast<long>(rows_.size()) - 1;
  Show();
}

}  // namespace zephol::app
