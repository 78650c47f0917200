#include "app/data/table_filter.h"

#include <unistd.h>

#include <algorithm>

#include "app/data/row_order.h"
#include "app/data/work_area.h"
#include "app/platform/codepage.h"
#include "app/query/query_state.h"
#include "engine/core/table.h"
#include "engine/expr/expr.h"

namespace zephol::app {

namespace {

// Records read from the file at once by a scan in record order.
constexpr long kScanBytes = 1 << 20;
// Records between two progress calls.
constexpr long kProgressEvery = 1 << 16;

// Operators as typed, longest first so that "<=" is not read as "<".
const char* const kTypedOperators[] = {"<>", "<=", ">=", "<", ">", "="};

// A text constant in delimiters the value does not hold; empty when it
// holds all three kinds.
QByteArray TextConstant(const QByteArray& value) {
  if (!value.contains('"')) return '"' + value + '"';
  if (!value.contains('\'')) return '\'' + value + '\'';
  if (!value.contains(']')) return '[' + value + ']';
  return {};
}

// One condition as an expression; a refusal in `problem`.
QByteArray Condition(const FieldLayout& field, const QString& typed, int current_year, const TableCodepage& codepage,
                     QString* problem) {
  QString text = typed.trimmed();
  QString op = QStringLiteral("=");
  for (const char* candidate : kTypedOperators) {
    if (text.startsWith(QLatin1String(candidate))) {
      op = QLatin1String(candidate);
      text = text.mid(static_cast<qsizetype>(qstrlen(candidate))).trimmed();
      break;
    }
  }
  const char type = field.type == 'F' ? 'N' : field.type;
  QStringList allowed = QueryOperators(type);
  for (QString& a : allowed) a = a.trimmed();
  const QString name = codepage.Text(field.name);
  if (allowed.isEmpty()) {
    *problem = QStringLiteral("Cannot Filter On %1").arg(name);
    return {};
  }
  if (!allowed.contains(op)) {
    *problem = QStringLiteral("%1 Takes %2").arg(name, allowed.join(QStringLiteral(" ")));
    return {};
  }
  const QByteArray lhs = field.name;
  const QByteArray cmp = op.toLatin1();
  switch (type) {
    case 'N':
      if (!IsNumberText(text)) {
        *problem = QStringLiteral("%1 Takes A Number").arg(name);
        return {};
      }
      return lhs + ' ' + cmp + ' ' + text.toLatin1();
    case 'D': {
      const QString date = DateParameter(text, current_year);
      if (date.isEmpty()) {
        *problem = kDateForm;
        return {};
      }
      QString stored = date;
      stored.remove(QLatin1Char('-'));
      return "DTOS(" + lhs + ") " + cmp + " \"" + stored.toLatin1() + '"';
    }
    case 'L': {
      const QString upper = text.toUpper();
      if (upper != QStringLiteral("TRUE") && upper != QStringLiteral("FALSE")) {
        *problem = kLogicalForm;
        return {};
      }
      return upper == QStringLiteral("TRUE") ? lhs : ".NOT. " + lhs;
    }
    default: {
      QString refused;
      const QByteArray bytes = codepage.Bytes(text, &refused);
      const QByteArray constant = refused.isEmpty() ? TextConstant(bytes) : QByteArray();
      if (constant.isEmpty()) {
        *problem = refused.isEmpty() ? QStringLiteral("%1: A Value Cannot Hold \" ' And ]").arg(name) : refused;
        return {};
      }
      return lhs + ' ' + cmp + ' ' + constant;
    }
  }
}

// Whether the record the table's buffer holds passes: 1, 0, or -1 (the
// engine has said why).
int Passes(engine::DBDDATA* data, engine::DBEEXPR* expr, long recno, const char* bytes) {
  if (engine::dbDgo_bytes(data, recno, bytes) != 0) return -1;
  return engine::dbEtrue(expr);
}

}  // namespace

FilterExpression BuildFilterExpression(const TableLayout& layout, const std::vector<ColumnCondition>& conditions,
                                       int current_year, const TableCodepage& codepage) {
  FilterExpression out;
  for (const ColumnCondition& c : conditions) {
    if (c.text.trimmed().isEmpty()) continue;
    if (c.field < 0 || static_cast<size_t>(c.field) >= layout.fields.size()) continue;
    QString problem;
    const QByteArray part =
        Condition(layout.fields[static_cast<size_t>(c.field)], c.text, current_year, codepage, &problem);
    if (!problem.isEmpty()) {
      out.text.clear();
      out.problem = problem;
      out.field = c.field;
      return out;
    }
    out.text += (out.text.isEmpty() ? "(" : " .AND. (") + part + ')';
  }
  return out;
}

FilterRows FilterRecords(CWorkAreaList& list, RowOrder& order, const QByteArray& expression,
                         const ScanProgress& progress) {
  FilterRows out;
  engine::DBDDATA* data = list.data_table();
  if (!data || data->record_length < 1) {
    out.message = QStringLiteral("No Database Is Open");
    return out;
  }
  engine::DBEEXPR* expr = engine::dbEparse(data, expression.constData());
  if (!expr) {
    list.ClearEngineError();  // the engine has said why
    out.message = QStringLiteral("Filter Not Understood");
    return out;
  }
  // Which records pass, by record number, from one read of the file in
  // large blocks.
  const long count = std::max<long>(0, list.record_count);
  const long length = data->record_length;
  std::vector<bool> passing(static_cast<size_t>(count) + 1, false);
  std::vector<char> block(static_cast<size_t>(std::max(length, kScanBytes / length * length)));
  const long per_block = static_cast<long>(block.size()) / length;
  out.outcome = ScanOutcome::done;
  long next_report = 0;
  for (long first = 1; first <= count && out.outcome == ScanOutcome::done; first += per_block) {
    const long wanted = std::min(per_block, count - first + 1);
    const off_t at = static_cast<off_t>(data->header.header_length) + static_cast<off_t>(first - 1) * length;
    const ssize_t got = ::pread(data->file.handle, block.data(), static_cast<size_t>(wanted * length), at);
    const long records = got > 0 ? static_cast<long>(got) / length : 0;
    for (long i = 0; i < records; ++i) {
      const int rc = Passes(data, expr, first + i, block.data() + i * length);
      if (rc < 0) {
        list.ClearEngineError();
        out.outcome = ScanOutcome::failed;
        out.message = QStringLiteral("Filter Not Understood");
        break;
      }
      passing[static_cast<size_t>(first + i)] = rc == 1;
    }
    // The file ends before the count: the records past its end are not there.
    if (records < wanted) break;
    if (progress && first + wanted - 1 >= next_report) {
      next_report += kProgressEvery;
      if (!progress(first + wanted - 1, count)) out.outcome = ScanOutcome::stopped;
    }
  }
  engine::dbEfree(expr);
  if (out.outcome != ScanOutcome::done) return out;
  if (!order.indexed()) {
    for (long r = 1; r <= count; ++r) {
      if (passing[static_cast<size_t>(r)]) out.records.push_back(r);
    }
    return out;
  }
  // In the order of the tag: a step per key, no record read.
  for (int32_t row = 0;; ++row) {
    const long recno = order.RecordAt(row);
    if (recno < 1) break;
    if (recno <= count && passing[static_cast<size_t>(recno)]) out.records.push_back(recno);
    if (progress && row % kProgressEvery == kProgressEvery - 1 && !progress(row, count)) {
      out.outcome = ScanOutcome::stopped;
      break;
    }
  }
  order.EndBatch();
  return out;
}

}  // namespace zephol::app
