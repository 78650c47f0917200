// The rows a grid shows, in their order, as a CSV file (RFC 4180, UTF-8):
// a line of field names, then each record's values converted as the
// tool's CSV dump converts them.
#pragma once

#include <QString>

#include <functional>
#include <string>
#include <vector>

namespace zephol::app {

class CWorkAreaList;

// One row's values for WriteCsv (UTF-8, not yet quoted): false past the
// last row, or with *error set when row `row` cannot be had.
using CsvRow = std::function<bool(int row, std::vector<std::string>* values, QString* error)>;

// Writes `path` as CSV: the line of `names`, then the rows `row` gives
// from row 0 on; an empty text, or why not (nothing is left at `path` then).
QString WriteCsv(const QString& path, const std::vector<std::string>& names, const CsvRow& row);

// Writes `rows` records to `path`, row r being record `record_at(r)`;
// an empty text, or why the file could not be written or a record read
// (nothing is left at `path` then).
QString ExportCsv(const CWorkAreaList& list, int rows, const std::function<long(int)>& record_at,
                  const QString& path);

}  // namespace zephol::app
