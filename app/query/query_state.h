// What the query builder goes through, without widgets: the field chosen,
// its operator, the value typed and the connector, the lines of the query
// as the user sees them, the sort fields, and which controls are enabled.
//
// The lines show each condition as text ( NAME    =   'SMITH'  AND); the
// SQL sent is built from the conditions themselves: names quoted by the
// data source's rule, every typed value a parameter, so that nothing the
// user types and no field name can change the statement.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <vector>

namespace zephol::app {

struct QueryField {
  QString name;
  char type;  // C, N, D, L or M
};

// A value the statement carries as a parameter.
struct QueryParameter {
  char type;       // the field's type: C text, N double, D date text, L 0/1
  QString text;    // C and D (YYYY-MM-DD)
  double number;   // N
  bool flag;       // L
};

struct QueryCondition {
  int field = -1;         // into the fields; -1 none chosen
  QString op;             // "=", "<>", "<", ">", "<=", ">="; empty none chosen
  bool has_value = false;
  QueryParameter value{};
  QString connector;      // "AND", "OR" or empty after "DONE"
};

// How the data source names the table and its columns.
struct QueryNames {
  QString table;
  QStringList columns;  // one per field, in order; empty: the fields' own names
  QChar quote = QLatin1Char('"');  // the source's identifier quote
};

// The statement: SQL text with ? for each parameter, in order.
struct QueryStatement {
  QString sql;
  std::vector<QueryParameter> parameters;
};

class QueryState {
 public:
  enum Control { select_field, operators, value, connect, sort, get_records, control_count };

  explicit QueryState(std::vector<QueryField> fields);

  // What an action asks the dialog to do besides showing the new state.
  struct Reply {
    QString message;            // a message box (exclamation icon), or empty
    bool empty_value = false;   // empty the Value edit
    bool run_query = false;     // Get Records may run
  };

  // Opening the dialog: nothing chosen, Select Field and Sort enabled.
  void Open();
  Reply ChooseField(int field);
  // Operators offered for the chosen field (list texts, e.g. " = ").
  QStringList Operators() const { return operators_; }
  Reply ChooseOperator(int index);
  // Any change of the Value text.
  void ValueChanged();
  // A connector of Connectors() chosen with the value typed.
  Reply ChooseConnector(int index, const QString& value_text, int current_year);
  void Sort();
  Reply GetRecords();
  // After a query ran (or found nothing): cleared, sort list emptied.
  void QueryDone();
  void ClearAll();

  static QStringList Connectors() { return {QStringLiteral("AND"), QStringLiteral("OR"), QStringLiteral("DONE")}; }

  bool enabled(Control c) const { return enabled_[c]; }
  const QStringList& lines() const { return lines_; }
  // The sort fields in the order chosen.
  const QStringList& sort_fields() const { return sort_; }
  bool sort_mode() const { return sort_mode_; }
  const std::vector<QueryField>& fields() const { return fields_; }

  // The statement over the table: the columns (memo fields are not read),
  // the conditions, the sort fields; every name as `names` gives it, quoted.
  QueryStatement Statement(const QueryNames& names) const;

 private:
  void Enable(Control c, bool on) { enabled_[c] = on; }
  void ReplaceLine();

  std::vector<QueryField> fields_;
  bool enabled_[control_count] = {};
  QString condition_text_;
  int line_index_ = 0;
  bool where_complete_ = false;
  bool sort_set_ = false;
  bool sort_mode_ = false;
  QStringList lines_;
  QStringList sort_;
  std::vector<int> sort_fields_;  // the fields of sort_, into fields_
  QStringList operators_;
  std::vector<QueryCondition> conditions_;
};

// The operators a field of `type` may be compared with (list texts, " = ").
QStringList QueryOperators(char type);
// Why a memo field orders nothing; what a date or a logical value must look like.
extern const QString kMemoSort;
extern const QString kDateForm;
extern const QString kLogicalForm;

// An identifier in `quote`, every `quote` inside it doubled.
QString QuoteIdentifier(const QString& name, QChar quote);
// Whether a typed text reads as a number: an optional sign, digits and at
// most one decimal point.
bool IsNumberText(const QString& text);
// A typed date mm/dd/yy or mm/dd/yyyy as YYYY-MM-DD (a two-digit year in
// the window around `current_year`); empty when it is not in that form.
QString DateParameter(const QString& text, int current_year);

}  // namespace zephol::app
