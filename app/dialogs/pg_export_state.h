// Export to PostgreSQL: what the dialog holds and decides, without widgets.
// The connection, schema, load mode and whether deleted records go too are
// kept between runs with QSettings; a password never is (one written into
// the connection is refused: libpq finds it in ~/.pgpass or PGPASSWORD, and
// else the dialog asks for it, for one run).
#pragma once

#include <QString>
#include <QStringList>

#include "tools/pg-export/pg_export.h"

namespace zephol::app {

class PgExportState {
 public:
  enum Mode { kRefuse = 0, kReplace = 1, kAppend = 2 };  // when the server has the table already

  QString connection;  // postgresql:// URI or key=value; empty: libpq's PG* environment
  QString schema;      // empty: the server's current schema
  QString table;       // the server table; empty: the file's base name
  int mode = kRefuse;
  bool deleted = false;

  // The settings of the last run (table names are not kept: they follow the table).
  void Load();
  void Save() const;
  // Why the export cannot start as it stands, or empty.
  QString Problem() const;
  // The export of the table `path` with its open index files.
  pgexport::ExportRequest Request(const QString& path, const QStringList& indexes) const;
  // The progress shown: percent of the records done, and its line.
  static int Percent(long done, long total);
  static QString ProgressText(const QString& table, long done, long total);
  // What the password prompt asks, for a server that wants a password that
  // neither the connection nor ~/.pgpass gives.
  static QString PasswordQuestion(const QString& connection);
  // The line that ends a run with export result `result` (and its error).
  static QString Outcome(int result, const QString& error, const QString& table);
};

}  // namespace zephol::app
