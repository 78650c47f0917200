// The browse grid's filter: one condition per column, typed in the filter
// row as an operator of the query builder and a value ("= Smith", ">= 100",
// "< 03/01/2024", "= TRUE"; a value alone compares with =), joined with
// .AND. into one dBASE expression that the engine compiles against the
// table and evaluates on each record. A character value compares as the
// engine compares text (a value matches every field that begins with it).
//
// The records that pass are found in one scan, in the order of the grid
// (record order, or the controlling tag's), and the grid then shows those
// rows alone: its window of rows reads only records that pass.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

#include "app/data/dbf_layout.h"
#include "app/platform/codepage.h"

namespace zephol::app {

class CWorkAreaList;
class RowOrder;

// A condition as typed under a column: `field` is 0-based.
struct ColumnCondition {
  int field = -1;
  QString text;
};

struct FilterExpression {
  QByteArray text;   // the expression (text in the table's code page); empty: no condition at all
  QString problem;   // why a condition was refused (nothing is filtered then)
  int field = -1;    // the field of that condition
};

// The expression of `conditions` over the fields of `layout`; a two-digit
// year is read in the window around `current_year`, typed text is put in
// the table's code page.
FilterExpression BuildFilterExpression(const TableLayout& layout, const std::vector<ColumnCondition>& conditions,
                                       int current_year, const TableCodepage& codepage = TableCodepage());

// Told the records done out of the total now and then; false stops the scan.
using ScanProgress = std::function<bool(long done, long total)>;

enum class ScanOutcome { done, stopped, failed };

struct FilterRows {
  ScanOutcome outcome = ScanOutcome::failed;
  std::vector<long> records;  // the records that pass, in the order of the grid
  QString message;            // why it failed
};

// The records of the current table for which `expression` is true, in
// record order, or in the order of `order` when it is indexed.
FilterRows FilterRecords(CWorkAreaList& list, RowOrder& order, const QByteArray& expression,
                         const ScanProgress& progress);

}  // namespace zephol::app
