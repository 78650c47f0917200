// The rows a grid shows, in their order, as a CSV file (RFC 4180, UTF-8):
// a line of field names, then each record's values converted as the
// tool's CSV dump converts them.
#pragma once

#include <QString>

#include <functional>

namespace zephol::app {

class CWorkAreaList;

// Writes `rows` records to `path`, row r being record `record_at(r)`;
// an empty text, or why the file could not be written or a record read
// (nothing is left at `path` then).
QString ExportCsv(const CWorkAreaList& list, int rows, const std::function<long(int)>& record_at,
                  const QString& path);

}  // namespace zephol::app
