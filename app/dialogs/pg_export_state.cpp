#include "app/dialogs/pg_export_state.h"

#include <QSettings>

namespace zephol::app {

namespace {

const char kConnectionKey[] = "PgExport/Connection";
const char kSchemaKey[] = "PgExport/Schema";
const char kModeKey[] = "PgExport/Mode";
const char kDeletedKey[] = "PgExport/Deleted";

}  // namespace

void PgExportState::Load() {
  QSettings settings;
  connection = settings.value(kConnectionKey).toString();
  // A password that reached the settings some other way is not used.
  if (pgexport::names_password(connection.toStdString())) connection.clear();
  schema = settings.value(kSchemaKey).toString();
  mode = qBound(0, settings.value(kModeKey, kRefuse).toInt(), 2);
  deleted = settings.value(kDeletedKey, false).toBool();
}

void PgExportState::Save() const {
  QSettings settings;
  if (!pgexport::names_password(connection.toStdString())) settings.setValue(kConnectionKey, connection);
  settings.setValue(kSchemaKey, schema);
  settings.setValue(kModeKey, mode);
  settings.setValue(kDeletedKey, deleted);
}

QString PgExportState::Problem() const {
  if (pgexport::names_password(connection.toStdString()))
    return QStringLiteral("Leave the password out of the connection: give it in ~/.pgpass or PGPASSWORD.");
  return QString();
}

pgexport::ExportRequest PgExportState::Request(const QString& path, const QStringList& indexes) const {
  pgexport::ExportRequest request;
  request.tables = {path.toStdString()};
  for (const QString& index : indexes) request.indexes.push_back(index.toStdString());
  request.connection = connection.trimmed().toStdString();
  request.schema = schema.trimmed().toStdString();
  request.table_name = table.trimmed().toStdString();
  request.mode = mode == kReplace  ? pgexport::LoadMode::replace
                 : mode == kAppend ? pgexport::LoadMode::append
                                   : pgexport::LoadMode::create;
  request.keep_deleted = deleted;
  return request;
}

int PgExportState::Percent(long done, long total) {
  if (total <= 0) return 100;
  return static_cast<int>(qBound(0L, done * 100 / total, 100L));
}

QString PgExportState::PasswordQuestion(const QString& connection) {
  return QStringLiteral(
             "The PostgreSQL server (%1) asks for a password. It serves this export only and is never kept.\n\n"
             "Password:")
      .arg(connection.trimmed().isEmpty() ? QStringLiteral("of the PG* environment") : connection.trimmed());
}

QString PgExportState::ProgressText(const QString& table, long done, long total) {
  return QStringLiteral("%1: %2 of %3 records").arg(table).arg(done).arg(total);
}

QString PgExportState::Outcome(int result, const QString& error, const QString& table) {
  if (result == pgexport::kExportOk) return QStringLiteral("%1 is on the server.").arg(table);
  if (result == pgexport::kExportCancelled) return QStringLiteral("Stopped: the server is as it was.");
  if (result == pgexport::kExportNeedsPassword)
    return QStringLiteral("Not exported: the server asks for a password, and none was given.");
  return QStringLiteral("Not exported: %1 The server is as it was.").arg(error.endsWith('.') ? error : error + '.');
}

}  // namespace zephol::app
