#include "app/data/csv_export.h"

#include <QSaveFile>

#include <cstring>
#include <string>

#include "app/data/record_layer.h"
#include "app/data/work_area.h"
#include "engine/core/csv.h"
#include "engine/core/table.h"

namespace zephol::app {

namespace {

// Values joined as one CSV line, each quoted where it needs it.
std::string CsvLine(const std::vector<std::string>& values) {
  std::string line;
  for (size_t i = 0; i < values.size(); ++i) line += (i ? "," : "") + engine::dbCSVfield(values[i]);
  return line + "\r\n";
}

}  // namespace

QString WriteCsv(const QString& path, const std::vector<std::string>& names, const CsvRow& row) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return file.errorString();
  std::string line = CsvLine(names);
  file.write(line.data(), static_cast<qint64>(line.size()));
  std::vector<std::string> values;
  QString error;
  for (int r = 0; values.clear(), row(r, &values, &error); ++r) {
    line = CsvLine(values);
    file.write(line.data(), static_cast<qint64>(line.size()));
  }
  if (!error.isEmpty()) return error;
  if (!file.commit()) return file.errorString();
  return {};
}

QString ExportCsv(const CWorkAreaList& list, int rows, const std::function<long(int)>& record_at,
                  const QString& path) {
  engine::DBDDATA* data = list.data_table();
  if (!data) return QStringLiteral("No Database Is Open");
  // Names and values from the table's code page, as the tool's dump converts them.
  std::vector<std::string> names;
  for (int i = 0; i < data->field_count; ++i)
    names.push_back(engine::dbUcodepage_utf8(list.codepage.conversion(), data->fields[i].name,
                                             std::strlen(data->fields[i].name)));
  return WriteCsv(path, names, [&](int r, std::vector<std::string>* values, QString* error) {
    if (r >= rows) return false;
    const long recno = record_at(r);
    if (recno < 1) return false;  // past the end of the order
    QByteArray record;
    if (*error = ReadRecordBytes(list, recno, &record); !error->isEmpty()) return false;
    // The fields' values are taken from the table's record buffer.
    if (engine::dbDgo_bytes(data, recno, record.constData()) != 0) {
      *error = QStringLiteral("Record Not Found");
      return false;
    }
    for (int i = 0; i < data->field_count; ++i) {
      std::string value;
      if (engine::dbCSVvalue(&data->fields[i], list.codepage.conversion(), &value) < 0) {
        *error = QStringLiteral("Reading File: the memo of record %1 cannot be read").arg(recno);
        return false;
      }
      values->push_back(value);
    }
    return true;
  });
}

}  // namespace zephol::app
