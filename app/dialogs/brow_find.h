// Ctrl+F in the browse grid, apart from the widgets: the first row, from a
// row on, whose cell in one column holds the value typed. When the
// controlling tag orders by that column (and the grid shows every row) the
// value is sought through the tag, and the rows that hold it follow one
// another; otherwise the rows are read one by one, with progress told and
// a way to stop.
//
// A character value matches a cell that begins with it, as a seek does; a
// number, a date (MM/DD/YYYY, or with a two-digit year) or a logical value
// (T, Y, F or N) matches a cell of the same value.
#pragma once

#include <QByteArray>
#include <QString>

#include "app/data/dbf_layout.h"
#include "app/data/table_filter.h"

namespace zephol::app {

class CTableModel;
class CWorkAreaList;

// Whether a cell (its text as the grid shows it, Windows-1252) of `field`
// holds `typed`.
bool CellHolds(const FieldLayout& field, const QByteArray& cell, const QByteArray& typed);

struct FindResult {
  int row = -1;             // the row found, -1 none
  bool sought = false;      // found through the controlling tag
  ScanOutcome outcome = ScanOutcome::done;
  QString message;          // why nothing was looked for
};

class BrowseFind {
 public:
  BrowseFind(CWorkAreaList& list, CTableModel& model) : list_(list), model_(model) {}

  // The first row from `from` on whose cell in field `field` (0-based)
  // holds `typed`. A seek through the tag reads the rows again.
  FindResult Find(int field, const QString& typed, int from, const ScanProgress& progress);
  // Whether Find would seek through the controlling tag for `field`.
  bool Seekable(int field) const;

 private:
  FindResult Seek(int field, const QByteArray& typed);

  CWorkAreaList& list_;
  CTableModel& model_;
};

}  // namespace zephol::app
