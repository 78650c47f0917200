#include "app/dialogs/pg_export_dialog.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/data/work_area.h"
#include "app/dialogs/percent_bar.h"
#include "app/platform/controls.h"
#include "app/platform/prompts.h"
#include "tools/pg-export/pg_source.h"

namespace zephol::app {

CPgExportDialog::CPgExportDialog(CWorkAreaList* list, QWidget* parent) : CDialog(parent), list_(list) {
  setObjectName(QStringLiteral("PgExportBox"));
  setWindowTitle(QStringLiteral("Export to PostgreSQL"));
  SetClientSizeDu(260, 172);

  auto label = [this](const char* text, int y, QWidget* buddy) {
    auto* l = new QLabel(QString::fromLatin1(text), this);
    l->setBuddy(buddy);
    Place(l, 8, y + 2, 62, 10);
  };
  connection_ = new QLineEdit(this);
  connection_->setPlaceholderText(QStringLiteral("postgresql://user@host/database (empty: PG* environment)"));
  SetControlId(connection_, IDC_CONNECTION);
  Place(connection_, 72, 8, 180, 13);
  label("&Connection:", 8, connection_);
  schema_ = new QLineEdit(this);
  schema_->setPlaceholderText(QStringLiteral("the server's current schema"));
  SetControlId(schema_, IDC_SCHEMA);
  Place(schema_, 72, 26, 180, 13);
  label("&Schema:", 26, schema_);
  table_ = new QLineEdit(this);
  SetControlId(table_, IDC_TABLE);
  Place(table_, 72, 44, 180, 13);
  label("&Table:", 44, table_);
  mode_ = new QComboBox(this);
  mode_->addItems({QStringLiteral("Stop"), QStringLiteral("Replace it"), QStringLiteral("Add the rows to it")});
  SetControlId(mode_, IDC_MODE);
  Place(mode_, 72, 62, 100, 13);
  label("&If it exists:", 62, mode_);
  deleted_ = new QCheckBox(QStringLiteral("&Deleted records too (a deleted column)"), this);
  SetControlId(deleted_, IDC_DELETED);
  Place(deleted_, 72, 80, 180, 12);
  bar_ = new CPercentBar(this);
  SetControlId(bar_, IDC_PROGRESS);
  Place(bar_, 8, 98, 244, 12);
  status_ = new QLabel(this);
  status_->setWordWrap(true);
  status_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  SetControlId(status_, IDC_STATUS);
  Place(status_, 8, 114, 244, 36);
  export_ = new QPushButton(QStringLiteral("Export"), this);
  export_->setDefault(true);
  SetControlId(export_, IDC_EXPORT);
  Place(export_, 140, 154, 50, 14);
  cancel_ = new QPushButton(QStringLiteral("Close"), this);
  SetControlId(cancel_, IDC_CANCEL);
  Place(cancel_, 202, 154, 50, 14);

  connect(export_, &QPushButton::clicked, this, &CPgExportDialog::OnExport);
  connect(cancel_, &QPushButton::clicked, this, &CPgExportDialog::OnCancel);
}

void CPgExportDialog::OnInitDialog() {
  if (!list_->HasCurrent()) {
    EndDialog(IDCANCEL);
    return;
  }
  PgExportState state;
  state.Load();
  connection_->setText(state.connection);
  schema_->setText(state.schema);
  mode_->setCurrentIndex(state.mode);
  deleted_->setChecked(state.deleted);
  const std::string path = QFile::encodeName(list_->path).toStdString();
  table_->setPlaceholderText(QString::fromStdString(pgexport::file_table_name(path)));
}

PgExportState CPgExportDialog::StateFromControls() const {
  PgExportState state;
  state.connection = connection_->text();
  state.schema = schema_->text();
  state.table = table_->text();
  state.mode = mode_->currentIndex();
  state.deleted = deleted_->isChecked();
  return state;
}

bool CPgExportDialog::Progress(const std::string& table, long done, long total) {
  bar_->ShowPercent(PgExportState::Percent(done, total));
  status_->setText(PgExportState::ProgressText(QString::fromStdString(table), done, total));
  // The load runs on this thread (the engine's reports are windows): Cancel is seen here.
  QCoreApplication::processEvents();
  return !stop_;
}

void CPgExportDialog::OnExport() {
  if (running_) return;
  const PgExportState state = StateFromControls();
  if (QString problem = state.Problem(); !problem.isEmpty()) {
    status_->setText(problem);
    return;
  }
  state.Save();
  QStringList indexes;
  if (list_->indexes)
    for (const CWorkAreaIndex& entry : *list_->indexes) indexes << entry.file.path;
  pgexport::ExportHooks hooks;
  QStringList notes;
  hooks.progress = [this](const std::string& table, long done, long total) { return Progress(table, done, total); };
  hooks.note = [&notes](const std::string& line) { notes << QString::fromStdString(line); };
  running_ = true;
  stop_ = false;
  export_->setEnabled(false);
  cancel_->setText(QStringLiteral("Cancel"));
  std::string error;
  pgexport::ExportRequest request = state.Request(list_->path, indexes);
  request.codepage = list_->codepage.number();  // the text as the application reads it
  int result = pgexport::export_tables(request, hooks, &error);
  // The server wants a password that neither the connection nor ~/.pgpass
  // gives: asked for once, held for this run only.
  QString password;
  if (result == pgexport::kExportNeedsPassword &&
      UserPrompts().AskPassword(this, PgExportState::PasswordQuestion(state.connection), &password)) {
    request.password = password.toStdString();
    password.fill(QLatin1Char('\0'));
    error.clear();
    result = pgexport::export_tables(request, hooks, &error);
    std::fill(request.password.begin(), request.password.end(), '\0');
  }
  running_ = false;
  export_->setEnabled(true);
  cancel_->setText(QStringLiteral("Close"));
  QString table = state.table.trimmed().isEmpty() ? table_->placeholderText() : state.table.trimmed();
  QString outcome = PgExportState::Outcome(result, QString::fromStdString(error), table);
  if (!notes.isEmpty()) outcome += QLatin1Char('\n') + notes.join(QLatin1Char('\n'));
  status_->setText(outcome);
  status_->setToolTip(outcome);
}

void CPgExportDialog::reject() {
  if (running_) stop_ = true;
  else CDialog::reject();
}

void CPgExportDialog::OnCancel() {
  if (running_) {
    stop_ = true;
    return;
  }
  EndDialog(IDCANCEL);
}

}  // namespace zephol::app
