#include "app/query/query_state.h"

#include <algorithm>

#include "app/data/field_text.h"

namespace zephol::app {

namespace {

const QString kMemoQuery = QStringLiteral("Cannot Perform Query On Memo Fields");
const QString kNoField = QStringLiteral("Must Select Field First!");
const QString kNoOperator = QStringLiteral("Must Select Operator!");
const QString kNotReady = QStringLiteral("Query Not Ready!");

}  // namespace

const QString kMemoSort = QStringLiteral("Cannot Sort On Memo Fields");
const QString kDateForm = QStringLiteral("Use 'mm/dd/yy' Format");
const QString kLogicalForm = QStringLiteral("Logical Value Syntax: 'TRUE' or 'FALSE'");

QStringList QueryOperators(char type) {
  switch (type) {
    case 'C': return {QStringLiteral(" = "), QStringLiteral(" <> ")};
    case 'D':
    case 'N':
      return {QStringLiteral(" = "), QStringLiteral(" < "), QStringLiteral(" > "), QStringLiteral(" <= "),
              QStringLiteral(" >= ")};
    case 'L': return {QStringLiteral(" = ")};
    default: return {};
  }
}

namespace {

bool AllDigits(const QString& s) {
  return !s.isEmpty() && std::all_of(s.begin(), s.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

}  // namespace

QString QuoteIdentifier(const QString& name, QChar quote) {
  QString doubled = name;
  doubled.replace(quote, QString(2, quote));
  return quote + doubled + quote;
}

bool IsNumberText(const QString& text) {
  int i = 0;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) ++i;
  int digits = 0, points = 0;
  for (; i < text.size(); ++i) {
    if (text[i] >= u'0' && text[i] <= u'9') ++digits;
    else if (text[i] == u'.' && ++points == 1) continue;
    else return false;
  }
  return digits > 0;
}

QString DateParameter(const QString& text, int current_year) {
  if ((text.size() != 8 && text.size() != 10) || text[2] != u'/' || text[5] != u'/') return QString();
  const QString mm = text.mid(0, 2), dd = text.mid(3, 2), year = text.mid(6);
  if (!AllDigits(mm) || !AllDigits(dd) || !AllDigits(year)) return QString();
  const int y = year.size() == 2 ? WindowedYear(year.toInt(), current_year) : year.toInt();
  return QStringLiteral("%1-%2-%3").arg(y, 4, 10, QLatin1Char('0')).arg(mm, dd);
}

QueryState::QueryState(std::vector<QueryField> fields) : fields_(std::move(fields)) { Open(); }

void QueryState::Open() {
  line_index_ = 0;
  where_complete_ = sort_set_ = sort_mode_ = false;
  condition_text_.clear();
  conditions_.clear();
  lines_.clear();
  sort_.clear();
  sort_fields_.clear();
  operators_.clear();
  std::fill(std::begin(enabled_), std::end(enabled_), false);
  Enable(select_field, true);
  Enable(sort, true);
}

void QueryState::ReplaceLine() {
  if (line_index_ < lines_.size()) lines_.removeAt(line_index_);
  lines_.append(condition_text_);
}

QueryState::Reply QueryState::ChooseField(int field) {
  Reply reply;
  if (field < 0 || field >= static_cast<int>(fields_.size())) return reply;
  const QueryField& f = fields_[static_cast<size_t>(field)];
  if (sort_mode_) {
    if (f.type == 'M') {
      reply.message = kMemoSort;
      return reply;
    }
    sort_set_ = true;
    // The rows sort by the fields in the order they were chosen.
    sort_.append(f.name);
    sort_fields_.push_back(field);
    Enable(get_records, true);
    return reply;
  }
  Enable(sort, false);
  Enable(operators, true);
  Enable(select_field, false);
  Enable(connect, false);
  condition_text_ = QStringLiteral(" ") + f.name + QStringLiteral(" ");
  lines_.append(condition_text_);
  QueryCondition condition;
  condition.field = field;
  if (static_cast<int>(conditions_.size()) > line_index_) conditions_.resize(static_cast<size_t>(line_index_));
  conditions_.push_back(condition);
  operators_ = QueryOperators(f.type);
  if (f.type == 'M') {
    ClearAll();
    reply.message = kMemoQuery;
  }
  return reply;
}

QueryState::Reply QueryState::ChooseOperator(int index) {
  Reply reply;
  if (index < 0 || index >= operators_.size() || conditions_.empty()) return reply;
  Enable(operators, false);
  Enable(value, true);
  condition_text_ += QStringLiteral("  ") + operators_[index] + QStringLiteral("  ");
  conditions_.back().op = operators_[index].trimmed();
  ReplaceLine();
  return reply;
}

void QueryState::ValueChanged() { Enable(connect, true); }

QueryState::Reply QueryState::ChooseConnector(int index, const QString& value_text, int current_year) {
  Reply reply;
  const QStringList connectors = Connectors();
  if (index < 0 || index >= connectors.size()) return reply;
  if (conditions_.empty()) conditions_.push_back(QueryCondition{});
  QueryCondition& condition = conditions_.back();
  const char type = condition.field >= 0 ? fields_[static_cast<size_t>(condition.field)].type : 'C';
  QueryParameter p{type, QString(), 0, false};
  switch (type) {
    case 'D':
      p.text = DateParameter(value_text, current_year);
      if (p.text.isEmpty()) {
        reply.message = kDateForm;
        reply.empty_value = true;
        return reply;
      }
      condition_text_ += QLatin1Char('\'') + p.text + QLatin1Char('\'');
      break;
    case 'L': {
      const QString upper = value_text.toUpper();
      if (upper != QStringLiteral("TRUE") && upper != QStringLiteral("FALSE")) {
        reply.message = kLogicalForm;
        reply.empty_value = true;
        return reply;
      }
      p.flag = upper == QStringLiteral("TRUE");
      condition_text_ += p.flag ? QLatin1Char('1') : QLatin1Char('0');
      break;
    }
    case 'N':
      // A condition without its number would be no SQL at all: the
      // connector waits for a number, as for a refused date.
      if (!IsNumberText(value_text)) {
        reply.empty_value = true;
        return reply;
      }
      p.number = value_text.toDouble();
      condition_text_ += value_text;
      break;
    default: {
      QString doubled = value_text;
      doubled.replace(QLatin1Char('\''), QStringLiteral("''"));
      condition_text_ += QLatin1Char('\'') + doubled + QLatin1Char('\'');
      p.text = value_text;
      break;
    }
  }
  condition.has_value = true;
  condition.value = p;
  Enable(connect, false);
  Enable(value, false);
  if (connectors[index] == QStringLiteral("DONE")) {
    condition.connector.clear();
    ReplaceLine();
    Enable(select_field, false);
    where_complete_ = true;
    Enable(sort, true);
    Enable(get_records, true);
    return reply;
  }
  Enable(select_field, true);
  if (condition.field < 0) reply.message = kNoField;
  else if (condition.op.isEmpty()) reply.message = kNoOperator;
  condition.connector = connectors[index];
  condition_text_ += QStringLiteral("  ") + connectors[index];
  ReplaceLine();
  ++line_index_;
  return reply;
}

void QueryState::Sort() {
  sort_mode_ = true;
  Enable(select_field, true);
}

QueryState::Reply QueryState::GetRecords() {
  Reply reply;
  // Every condition needs its field, operator and value, and every one but
  // the last its connector; anything less is no statement.
  bool complete = true;
  for (size_t i = 0; i < conditions_.size(); ++i) {
    const QueryCondition& c = conditions_[i];
    const bool last = i + 1 == conditions_.size();
    if (c.field < 0 || c.op.isEmpty() || !c.has_value || c.connector.isEmpty() != last) complete = false;
  }
  if ((!lines_.isEmpty() && (!where_complete_ || !complete)) || (!sort_.isEmpty() && !sort_set_)) {
    reply.message = kNotReady;
    ClearAll();
    return reply;
  }
  reply.run_query = true;
  return reply;
}

void QueryState::QueryDone() {
  ClearAll();
  Enable(get_records, false);
}

void QueryState::ClearAll() {
  line_index_ = 0;
  where_complete_ = sort_set_ = sort_mode_ = false;
  condition_text_.clear();
  conditions_.clear();
  Enable(operators, false);
  Enable(connect, false);
  Enable(value, false);
  lines_.clear();
  sort_.clear();
  sort_fields_.clear();
  Enable(select_field, true);
  Enable(get_records, false);
  Enable(sort, true);
}

QueryStatement QueryState::Statement(const QueryNames& names) const {
  auto column = [&](int field) {
    const QString& name = field < names.columns.size() ? names.columns[field] : fields_[static_cast<size_t>(field)].name;
    return QuoteIdentifier(name, names.quote);
  };
  QueryStatement s;
  QStringList columns;
  for (size_t i = 0; i < fields_.size(); ++i)
    if (fields_[i].type != 'M') columns.append(column(static_cast<int>(i)));
  s.sql = QStringLiteral("SELECT ") + columns.join(QLatin1Char(',')) + QStringLiteral(" FROM ") +
          QuoteIdentifier(names.table, names.quote);
  if (!conditions_.empty() && where_complete_) {
    s.sql += QStringLiteral(" WHERE ");
    for (const QueryCondition& c : conditions_) {
      s.sql += column(c.field) + QLatin1Char(' ') + c.op + QStringLiteral(" ?");
      s.parameters.push_back(c.value);
      if (!c.connector.isEmpty()) s.sql += QLatin1Char(' ') + c.connector + QLatin1Char(' ');
    }
  }
  if (!sort_fields_.empty()) {
    QStringList order;
    for (int field : sort_fields_) order.append(column(field));
    s.sql += QStringLiteral(" ORDER BY ") + order.join(QStringLiteral(", "));
  }
  return s;
}

}  // namespace zephol::app
