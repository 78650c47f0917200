#include "app/data/csv_export.h"

#include <QSaveFile>

#include <cstring>
#include <string>

#include "app/data/record_layer.h"
#include "app/data/work_area.h"
#include "engine/core/csv.h"
#include "engine/core/table.h"

namespace zephol::app {

QString ExportCsv(const CWorkAreaList& list, int rows, const std::function<long(int)>& record_at,
                  const QString& path) {
  engine::DBDDATA* data = list.data_table();
  if (!data) return QStringLiteral("No Database Is Open");
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return file.errorString();
  std::string line;
  // Names and values from the table's code page, as the tool's dump converts them.
  for (int i = 0; i < data->field_count; ++i)
    line += (i ? "," : "") + engine::dbCSVfield(engine::dbUcodepage_utf8(list.codepage.conversion(), data->fields[i].name,
                                                                        std::strlen(data->fields[i].name)));
  line += "\r\n";
  file.write(line.data(), static_cast<qint64>(line.size()));
  for (int r = 0; r < rows; ++r) {
    const long recno = record_at(r);
    if (recno < 1) break;  // past the end of the order
    QByteArray record;
    if (QString error = ReadRecordBytes(list, recno, &record); !error.isEmpty()) return error;
    // The fields' values are taken from the table's record buffer.
    if (engine::dbDgo_bytes(data, recno, record.constData()) != 0) return QStringLiteral("Record Not Found");
    line.clear();
    for (int i = 0; i < data->field_count; ++i) {
      std::string value;
      if (engine::dbCSVvalue(&data->fields[i], list.codepage.conversion(), &value) < 0)
        return QStringLiteral("Reading File: the memo of record %1 cannot be read").arg(recno);
      line += (i ? "," : "") + engine::dbCSVfield(value);
    }
    line += "\r\n";
    file.write(line.data(), static_cast<qint64>(line.size()));
  }
  if (!file.commit()) return file.errorString();
  return {};
}

}  // namespace zephol::app
