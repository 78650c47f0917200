#include "app/query/query_dialog.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QUrl>

#include "app/data/record_layer.h"
#include "app/data/work_area.h"
#include "app/platform/codepage.h"
#include "app/platform/controls.h"
#include "app/platform/prompts.h"
#include "app/query/query_grid_dialog.h"
#include "engine/core/hooks.h"

namespace zephol::app {

namespace {

template <class T>
T* Make(QWidget* parent, int id) {
  auto* control = new T(parent);
  SetControlId(control, id);
  return control;
}

void Label(CDialog* dialog, const char* text, int x, int y) {
  auto* label = new QLabel(QString::fromLatin1(text), dialog);
  label->adjustSize();
  label->move(DuToPixelsX(x, dialog->units()), DuToPixelsY(y, dialog->units()));
}

// Shows one control of a twin pair and hides the other.
void Switch(QWidget* active, QWidget* twin, bool on) {
  active->setVisible(on);
  active->setEnabled(on);
  twin->setVisible(!on);
}

void FillList(QListWidget* list, const QStringList& items) {
  if (list->count() == items.size()) {
    bool same = true;
    for (int i = 0; i < items.size() && same; ++i) same = list->item(i)->text() == items[i];
    if (same) return;
  }
  const QSignalBlocker quiet(list);
  list->clear();
  list->addItems(items);
}

}  // namespace

CQueryDialog::CQueryDialog(QWidget* parent, CWorkAreaList* list, CFieldList* fields, CQueryValueList* values)
    : CDialog(parent), list_(list), fields_(fields), values_(values) {
  setObjectName(QStringLiteral("QueryBox"));
  setWindowTitle(QStringLiteral("Query"));
  SetClientSizeDu(318, 185);

  // Each control with its label; a twin is a disabled look-alike at the
  // same place. The drop-down list of Select Field opens below its 12-unit
  // edit part.
  Label(this, "Select Field", 13, 9);
  fields_box_ = Make<QComboBox>(this, IDC_FIELDS);
  fields_twin_ = Make<QComboBox>(this, IDC_FIELDS_TWIN);
  PlaceTwins(fields_box_, fields_twin_, 13, 19, 88, 12);
  Label(this, "Operators", 115, 10);
  operators_ = Make<QListWidget>(this, IDC_OPERATORS);
  operators_twin_ = Make<QListWidget>(this, IDC_OPERATORS_TWIN);
  PlaceTwins(operators_, operators_twin_, 115, 20, 83, 53);
  Label(this, "Value", 192, 89);
  value_ = Make<QLineEdit>(this, IDC_VALUE);
  value_twin_ = Make<QLineEdit>(this, IDC_VALUE_TWIN);
  PlaceTwins(value_, value_twin_, 192, 99, 86, 13);
  Label(this, "Connect", 120, 80);
  connect_ = Make<QListWidget>(this, IDC_CONNECT);
  connect_twin_ = Make<QListWidget>(this, IDC_CONNECT_TWIN);
  PlaceTwins(connect_, connect_twin_, 120, 90, 48, 30);
  Label(this, "Query String", 110, 130);
  query_string_ = Make<QListWidget>(this, IDC_QUERY_STRING);
  Place(query_string_, 110, 140, 182, 40);
  Label(this, "Sort On", 11, 129);
  sort_on_ = Make<QListWidget>(this, IDC_SORT_ON);
  auto* sort_on_twin = Make<QListWidget>(this, IDC_SORT_ON_TWIN);
  PlaceTwins(sort_on_, sort_on_twin, 11, 139, 96, 42);
  sort_on_twin->hide();
  auto* quit = new QPushButton(QStringLiteral("Quit"), this);
  SetControlId(quit, IDC_QUIT);
  // Enter belongs to the control that has the focus: no button is the default.
  quit->setAutoDefault(false);
  Place(quit, 264, 4, 50, 30);
  clear_all_ = new QPushButton(QStringLiteral("Clear All"), this);
  SetControlId(clear_all_, IDC_CLEAR_ALL);
  clear_all_->setAutoDefault(false);
  Place(clear_all_, 264, 34, 50, 14);
  for (QListWidget* l : {connect_, connect_twin_}) l->addItems(QueryState::Connectors());

  connect(fields_box_, &QComboBox::activated, this, &CQueryDialog::OnFieldChosen);
  // A list item is chosen by a click, or by Enter (or a double-click) on the
  // item the arrow keys moved to; moving alone chooses nothing.
  auto chosen = [this](QListWidget* list, void (CQueryDialog::*handler)(int)) {
    connect(list, &QListWidget::itemClicked, this, [this, list, handler](QListWidgetItem* item) { (this->*handler)(list->row(item)); });
    connect(list, &QListWidget::itemActivated, this, [this, list, handler](QListWidgetItem* item) { (this->*handler)(list->row(item)); });
  };
  chosen(operators_, &CQueryDialog::OnOperatorChosen);
  chosen(connect_, &CQueryDialog::OnConnectorChosen);
  connect(value_, &QLineEdit::textChanged, this, &CQueryDialog::OnValueChanged);
  connect(value_, &QLineEdit::returnPressed, this, &CQueryDialog::OnValueEntered);
  connect(quit, &QPushButton::clicked, this, &CQueryDialog::OnQuit);
  connect(clear_all_, &QPushButton::clicked, this, &CQueryDialog::OnClearAll);
}

CQueryDialog::~CQueryDialog() = default;

void CQueryDialog::PlaceTwins(QWidget* active, QWidget* twin, int x, int y, int width, int height) {
  Place(active, x, y, width, height);
  Place(twin, x, y, width, height);
  twin->setEnabled(false);
}

void CQueryDialog::OnInitDialog() {
  // The buttons made at run time, with the font of Clear All.
  auto make = [this](const char* caption, int id, int y, int height, bool twin) {
    auto* b = new QPushButton(QString::fromLatin1(caption), this);
    SetControlId(b, id);
    b->setAutoDefault(false);
    b->setFont(clear_all_->font());
    Place(b, 264, y, 50, height);
    if (twin) {
      b->setEnabled(false);
      b->hide();
    }
    return b;
  };
  sort_ = make("Sort", IDC_SORT, 47, 14, false);
  sort_twin_ = make("Sort", IDC_SORT_TWIN, 47, 14, true);
  get_records_ = make("Get Records", IDC_GET_RECORDS, 60, 30, false);
  get_records_twin_ = make("Get Records", IDC_GET_RECORDS, 60, 30, true);
  connect(sort_, &QPushButton::clicked, this, &CQueryDialog::OnSort);
  connect(get_records_, &QPushButton::clicked, this, &CQueryDialog::OnGetRecords);

  OpenDatabase(this, false, *list_, *fields_);
  if (fields_->empty()) {
    EndDialog(2);
    return;
  }
  list_->current_record = 1;
  std::vector<QueryField> query_fields;
  for (const CFieldInfo& f : *fields_) query_fields.push_back({list_->codepage.Text(f.name), f.type()});
  state_ = std::make_unique<QueryState>(std::move(query_fields));
  if (!Connect()) {
    EndDialog(2);
    return;
  }
  recordset_ = std::make_unique<CQueryRecordset>(&db_, list_, fields_, values_);
  for (const QueryField& f : state_->fields()) fields_box_->addItem(f.name);
  fields_box_->setCurrentIndex(-1);
  Sync();
}

bool CQueryDialog::Connect() {
  // The data directory of the DBF extension: the current table's.
  qputenv("ZEPHOL_DATA_DIR", QFile::encodeName(QFileInfo(list_->path).absolutePath()));
  // The code page the user said the table is in, else the environment's choice (or the header's).
  static const QByteArray inherited_codepage = qgetenv("ZEPHOL_CODEPAGE");
  const int codepage = list_->current_position ? list_->current_position->codepage : 0;
  if (codepage) qputenv("ZEPHOL_CODEPAGE", QByteArray::number(codepage));
  else if (!inherited_codepage.isEmpty()) qputenv("ZEPHOL_CODEPAGE", inherited_codepage);
  else qunsetenv("ZEPHOL_CODEPAGE");
  OdbcError error;
  if (!db_.Open(QString::fromLatin1(kQueryConnect), &error)) {
    // IM002: the driver manager knows no data source of that name.
    if (error.state == QStringLiteral("IM002")) {
      Say(error.Text() + QStringLiteral(
                             "\n\nQueries read the table through the ODBC data source ZEPHOL, which is not set up. "
                             "Set it up once with\n\n    tools/odbc-setup.sh <path of zephol-dbf.so>\n\n"
                             "(the README says where the library is), then open the query window again."));
    } else {
      Say(error.Text());
    }
    return false;
  }
  // An SQLite source reads DBF files only through our extension; a failed
  // LoadExt still connects, so ask the extension itself.
  if (!db_.IsSqlite()) return true;
  // The data source's own DataDirectory= goes before the variable: the
  // connection is made again with the current table's directory in its
  // database's name, which the extension reads first. Timeout=1 leaves the
  // wait for another program's lock to the extension's LockWait (the
  // driver's own busy timeout, 100 s unless the data source says, would
  // run a busy statement again until it ends).
  db_.Close();
  const QByteArray directory = QUrl::toPercentEncoding(QFile::encodeName(QFileInfo(list_->path).absolutePath()), "/");
  if (!db_.Open(QStringLiteral("%1;Timeout=1;Database=file:zephol-query?vfs=memdb&DataDirectory=%2")
                    .arg(QString::fromLatin1(kQueryConnect), QString::fromLatin1(directory)),
                &error)) {
    Say(error.Text());
    return false;
  }
  auto stmt = db_.NewStatement(&error);
  if (!stmt || !Succeeded(SQLExecDirect(stmt->handle(), const_cast<SQLCHAR*>(reinterpret_cast<const SQLCHAR*>(
                                                                       "SELECT zephol_version()")),
                                        SQL_NTS))) {
    if (stmt) error = stmt->Error();
    // The statement goes before its connection: freeing it afterwards
    // would reach a handle the disconnect has already freed.
    stmt.reset();
    Say(QStringLiteral("The ZEPHOL data source cannot read DBF files: ") + error.Text());
    db_.Close();
    return false;
  }
  stmt.reset();
  // The indexes open on the table serve its conditions.
  if (list_->indexes) {
    const QString table = SqliteTableName(db_, list_->path);
    for (const CWorkAreaIndex& index : *list_->indexes) {
      auto use = db_.NewStatement(&error);
      if (!use) break;
      QByteArray sql = "SELECT zephol_index(?, ?)";
      QByteArray name = table.toUtf8(), file = index.file.path.toUtf8();
      SQLLEN name_length = name.size(), file_length = file.size();
      SQLBindParameter(use->handle(), 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, static_cast<SQLULEN>(name.size()),
                       0, name.data(), name_length, &name_length);
      SQLBindParameter(use->handle(), 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, static_cast<SQLULEN>(file.size()),
                       0, file.data(), file_length, &file_length);
      // An index that serves no column is simply not used.
      SQLExecDirect(use->handle(), reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS);
    }
  }
  return true;
}

void CQueryDialog::Say(const QString& text) {
  UserPrompts().MessageBox(this, text, QString(), MB_OK | MB_ICONEXCLAMATION);
}

void CQueryDialog::Act(const QueryState::Reply& reply) {
  if (reply.empty_value) {
    value_->clear();  // a change of the text: Connect is enabled again
  }
  Sync();
  if (!reply.message.isEmpty()) Say(reply.message);
}

void CQueryDialog::Sync() {
  if (!state_) return;
  Switch(fields_box_, fields_twin_, state_->enabled(QueryState::select_field));
  Switch(operators_, operators_twin_, state_->enabled(QueryState::operators));
  Switch(value_, value_twin_, state_->enabled(QueryState::value));
  Switch(connect_, connect_twin_, state_->enabled(QueryState::connect));
  if (sort_) Switch(sort_, sort_twin_, state_->enabled(QueryState::sort));
  if (get_records_) Switch(get_records_, get_records_twin_, state_->enabled(QueryState::get_records));
  FillList(operators_, state_->Operators());
  FillList(operators_twin_, state_->Operators());
  FillList(query_string_, state_->lines());
  FillList(sort_on_, state_->sort_fields());
}

void CQueryDialog::OnFieldChosen(int index) {
  if (!state_) return;
  const bool sorting = state_->sort_mode();
  if (!sorting) {
    // Emptied before Connect is disabled: the change does not enable it.
    const QSignalBlocker quiet(value_);
    value_->clear();
  }
  QueryState::Reply reply = state_->ChooseField(index);
  {
    const QSignalBlocker quiet(operators_);
    operators_->setCurrentRow(-1);
  }
  Act(reply);
  if (sorting) return;
  if (state_->enabled(QueryState::operators)) {
    // The first operator is where the arrow keys start; nothing is chosen yet.
    const QSignalBlocker quiet(operators_);
    operators_->setCurrentRow(0, QItemSelectionModel::NoUpdate);
    operators_->setFocus();
  } else {
    fields_box_->setFocus();
  }
}

void CQueryDialog::OnOperatorChosen(int row) {
  if (!state_ || row < 0 || !state_->enabled(QueryState::operators)) return;
  Act(state_->ChooseOperator(row));
  value_->setFocus();
}

void CQueryDialog::OnValueChanged() {
  if (!state_) return;
  state_->ValueChanged();
  Sync();
}

void CQueryDialog::OnValueEntered() {
  // Enter completes the condition (as DONE), unless a connector is to come.
  if (!state_ || !state_->enabled(QueryState::connect)) return;
  OnConnectorChosen(static_cast<int>(QueryState::Connectors().indexOf(QStringLiteral("DONE"))));
}

void CQueryDialog::OnConnectorChosen(int row) {
  if (!state_ || row < 0 || !state_->enabled(QueryState::connect)) return;
  const QString text = value_->text();
  {
    const QSignalBlocker quiet(connect_);
    connect_->setCurrentRow(-1);
  }
  Act(state_->ChooseConnector(row, text, engine::dbHooks().local_time().year));
  if (state_->enabled(QueryState::select_field)) {
    const QSignalBlocker quiet(fields_box_);
    fields_box_->setCurrentIndex(-1);
    fields_box_->setFocus();
  }
}

void CQueryDialog::OnSort() {
  if (!state_) return;
  state_->Sort();
  Sync();
  fields_box_->setFocus();
}

void CQueryDialog::OnGetRecords() {
  if (!state_ || !recordset_) return;
  QueryState::Reply reply = state_->GetRecords();
  if (!reply.run_query) {
    Act(reply);
    return;
  }
  const QueryStatement statement = state_->Statement(recordset_->Names());
  OdbcError error;
  if (!recordset_->Open(statement, &error)) {
    Say(QStringLiteral("Query failed: ") + error.Text());
  } else if (recordset_->IsEOF()) {
    Say(QStringLiteral(" No Records Found!"));
  } else {
    CQueryGridDialog grid(this, fields_, values_, list_, recordset_.get());
    grid.DoModal();
  }
  state_->QueryDone();
  Sync();
}

void CQueryDialog::OnClearAll() {
  if (!state_) return;
  state_->ClearAll();
  value_->clear();
  Sync();
  fields_box_->setFocus();
}

void CQueryDialog::reject() { OnQuit(); }

void CQueryDialog::OnQuit() {
  if (recordset_) recordset_->Close();
  db_.Close();
  EndDialog(1);
}

}  // namespace zephol::app
