#include "app/dialogs/index_dialog.h"

#include <fcntl.h>
#include <unistd.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>

#include "app/data/record_layer.h"
#include "app/data/work_area.h"
#include "app/dialogs/expression_check.h"
#include "app/dialogs/index_build.h"
#include "app/dialogs/index_fit.h"
#include "app/dialogs/index_progress.h"
#include "app/platform/codepage.h"
#include "app/platform/controls.h"
#include "app/platform/prompts.h"
#include "engine/engine.h"
#include "engine/expr/expr.h"

namespace zephol::app {
namespace {

QString BaseName(const QString& path) { return QFileInfo(path).completeBaseName(); }

// Every tag of a compound index in file order.
std::vector<engine::DBTGTAG*> TagsOf(engine::DBIINDEX* index) {
  std::vector<engine::DBTGTAG*> tags;
  if (!index) return tags;
  for (engine::DBLLINK* l = engine::dbLfirst(&index->tags); l; l = engine::dbLnext(&index->tags, l))
    tags.push_back(reinterpret_cast<engine::DBTGTAG*>(l));
  return tags;
}

}  // namespace

CIndexDialog::CIndexDialog(QWidget* parent, CWorkAreaList* list, CFieldList* fields)
    : CDialog(parent), list_(list), fields_(fields) {
  setObjectName(QStringLiteral("NtxBox"));
  setWindowTitle(QStringLiteral("Index Create/Open"));
  // The lists take the extra room; the expression fields below them widen.
  SetResizableClientSizeDu(305, 191);

  clipper_ = new QRadioButton(QStringLiteral("Clipper"), this);
  SetControlId(clipper_, IDC_CLIPPER);
  Place(clipper_, 13, 6, 40, 10);  // wide enough for the text with its mark
  foxpro_ = new QRadioButton(QStringLiteral("Foxpro"), this);
  SetControlId(foxpro_, IDC_FOXPRO);
  Place(foxpro_, 60, 6, 40, 10);
  auto* kinds = new QButtonGroup(this);
  kinds->addButton(clipper_);
  kinds->addButton(foxpro_);

  file_name_ = AddEdit(IDC_FILE_NAME, QStringLiteral("Index File Name"), 10, 35, 57, 12, true);
  tag_name_ = AddEdit(IDC_TAG_NAME, QStringLiteral("Tag Name"), 11, 63, 57, 13, true);
  tag_name_->setMaxLength(10);  // what a compound index holds of a tag's name
  key_ = AddEdit(IDC_KEY, QStringLiteral("Key Expression"), 5, 104, 242, 13, true, kMoveY | kGrowX);
  filter_ = AddEdit(IDC_FILTER, QStringLiteral("Filter Expression"), 5, 131, 242, 13, false, kMoveY | kGrowX);
  key_->setMaxLength(255);
  filter_->setMaxLength(255);

  key_problem_ = new QLabel(this);
  key_problem_->setObjectName(QString::fromLatin1(kKeyProblemName));
  filter_problem_ = new QLabel(this);
  filter_problem_->setObjectName(QString::fromLatin1(kFilterProblemName));
  for (QLabel* line : {key_problem_, filter_problem_}) {
    line->setStyleSheet(QStringLiteral("color: #a00000; background: palette(window);"));
    line->setAutoFillBackground(true);
    line->hide();
  }
  Place(key_problem_, 5, 118, 242, 11, kMoveY | kGrowX);
  Place(filter_problem_, 5, 145, 242, 11, kMoveY | kGrowX);

  unique_ = new QCheckBox(QStringLiteral("Unique"), this);
  SetControlId(unique_, IDC_UNIQUE);
  Place(unique_, 77, 34, 40, 10);
  descending_ = new QCheckBox(QStringLiteral("Descending"), this);
  SetControlId(descending_, IDC_DESCENDING);
  Place(descending_, 77, 54, 56, 10);

  auto* create = AddButton(IDC_CREATE, QStringLiteral("Create"), 11);
  reindex_[0] = AddButton(IDC_REINDEX, QStringLiteral("Reindex"), 32);
  reindex_[1] = AddButton(IDC_REINDEX_GREY, QStringLiteral("Reindex"), 32);
  add_tag_[0] = AddButton(IDC_ADD_TAG, QStringLiteral("Add Tag"), 53);
  add_tag_[1] = AddButton(IDC_ADD_TAG_GREY, QStringLiteral("Add Tag"), 53);
  auto* open = AddButton(IDC_OPEN, QStringLiteral("Open"), 74);
  close_[0] = AddButton(IDC_CLOSE, QStringLiteral("Close"), 95);
  close_[1] = AddButton(IDC_CLOSE_GREY, QStringLiteral("Close"), 95);
  done_[0] = AddButton(IDC_DONE, QStringLiteral("Done"), 116);
  done_[1] = AddButton(IDC_DONE_GREY, QStringLiteral("Done"), 116);
  auto* cancel = AddButton(IDC_CANCEL, QStringLiteral("Cancel"), 138);
  for (QPushButton* grey : {reindex_[1], add_tag_[1], close_[1], done_[1]}) grey->setEnabled(false);

  AddLabel(QStringLiteral("Open Indexes"), 133, 3, 48, 9);
  open_indexes_ = new QListWidget(this);
  SetControlId(open_indexes_, IDC_OPEN_INDEXES);
  Place(open_indexes_, 133, 13, 48, 76, kGrowX | kGrowY);
  AddLabel(QStringLiteral("Tags"), 187, 3, 48, 9, kMoveX);
  tags_ = new QListWidget(this);
  SetControlId(tags_, IDC_TAGS);
  Place(tags_, 187, 13, 48, 76, kMoveX | kGrowY);

  AddLabel(QStringLiteral("Indexing Progress"), 5, 156, 100, 9, kMoveY);
  auto* progress = new QLineEdit(this);
  SetControlId(progress, IDC_PROGRESS);
  progress->setReadOnly(true);
  progress->setFocusPolicy(Qt::NoFocus);
  Place(progress, 5, 166, 200, 12, kMoveY);
  ProgressViewOf(this);

  connect(create, &QPushButton::clicked, this, &CIndexDialog::OnCreate);
  connect(open, &QPushButton::clicked, this, &CIndexDialog::OnOpen);
  connect(reindex_[0], &QPushButton::clicked, this, &CIndexDialog::OnReindex);
  connect(add_tag_[0], &QPushButton::clicked, this, &CIndexDialog::OnAddTag);
  connect(close_[0], &QPushButton::clicked, this, &CIndexDialog::OnClose);
  connect(done_[0], &QPushButton::clicked, this, &CIndexDialog::OnDone);
  connect(cancel, &QPushButton::clicked, this, &CIndexDialog::OnCancel);
  connect(clipper_, &QRadioButton::clicked, this, &CIndexDialog::OnClipper);
  connect(foxpro_, &QRadioButton::clicked, this, &CIndexDialog::OnFoxpro);
  connect(open_indexes_, &QListWidget::itemSelectionChanged, this, &CIndexDialog::OnIndexChosen);
  connect(tags_, &QListWidget::itemSelectionChanged, this, &CIndexDialog::OnTagChosen);
  connect(key_, &QLineEdit::textChanged, this, &CIndexDialog::CheckTypedExpressions);
  connect(filter_, &QLineEdit::textChanged, this, &CIndexDialog::CheckTypedExpressions);
}

CIndexDialog::~CIndexDialog() = default;

void CIndexDialog::AddLabel(const QString& text, int x, int y, int width, int height, unsigned grow) {
  Place(new QLabel(text, this), x, y, width, height, grow);
}

QLineEdit* CIndexDialog::AddEdit(int id, const QString& label, int x, int y, int width, int height, bool upper,
                                 unsigned grow) {
  AddLabel(label, x, y - 10, width + 40, 9, grow & (kMoveX | kMoveY));
  auto* edit = new QLineEdit(this);
  SetControlId(edit, id);
  Place(edit, x, y, width, height, grow);
  if (upper) {
    // Letters typed come out in upper case, as the field always did.
    connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& text) {
      const QString upper_text = text.toUpper();
      if (upper_text == text) return;
      const int cursor = edit->cursorPosition();
      edit->setText(upper_text);
      edit->setCursorPosition(cursor);
    });
  }
  return edit;
}

QPushButton* CIndexDialog::AddButton(int id, const QString& caption, int y) {
  auto* button = new QPushButton(caption, this);
  SetControlId(button, id);
  button->setAutoDefault(false);
  Place(button, 258, y, 40, 22, kMoveX);
  return button;
}

void CIndexDialog::EnableCommand(QPushButton* active, QPushButton* grey, bool on) {
  active->setVisible(on);
  grey->setVisible(!on);
}

// ---- Widgets and state ------------------------------------------------------

void CIndexDialog::ReadFields() {
  IndexFields& f = state_.fields;
  f.file_name = file_name_->text().trimmed();
  // A tag name of one blank is kept as typed: Add Tag refuses it by name.
  f.tag_name = tag_name_->text() == QStringLiteral(" ") ? tag_name_->text() : tag_name_->text().trimmed();
  f.key = key_->text().trimmed();
  f.filter = filter_->text().trimmed();
  f.unique = unique_->isChecked();
  f.descending = descending_->isChecked();
  f.clipper = clipper_->isChecked();
}

void CIndexDialog::WriteFields() {
  const IndexFields& f = state_.fields;
  file_name_->setText(f.file_name);
  tag_name_->setText(f.tag_name);
  key_->setText(f.key);
  filter_->setText(f.filter);
  unique_->setChecked(f.unique);
  descending_->setChecked(f.descending);
  (f.clipper ? clipper_ : foxpro_)->setChecked(true);
}

void CIndexDialog::RefreshLists() {
  filling_ = true;
  state_.open.clear();
  state_.tags.clear();
  open_indexes_->clear();
  tags_->clear();
  if (list_->indexes) {
    for (const CWorkAreaIndex& entry : *list_->indexes) {
      state_.open.push_back({BaseName(entry.file.path), entry.is_clipper()});
      open_indexes_->addItem(state_.open.back().name);
    }
    if (!list_->indexes->empty() && !list_->indexes->front().is_clipper()) {
      for (engine::DBTGTAG* tag : TagsOf(list_->indexes->front().index)) {
        state_.tags << TagText(list_->codepage, tag->name);
        tags_->addItem(state_.tags.back());
      }
    }
  }
  open_indexes_->clearSelection();
  open_indexes_->setCurrentRow(-1, QItemSelectionModel::Clear);
  filling_ = false;
}

void CIndexDialog::FillFromMaster() {
  IndexFields& f = state_.fields;
  f.clipper = state_.open.empty() || state_.open.front().clipper;
  engine::DBTGTAG* tag = list_->ControllingTag();
  if (!tag || state_.open.empty()) return;
  const CWorkAreaIndex& master = list_->indexes->front();
  f.file_name = master.is_clipper() ? state_.open.front().name : QFileInfo(master.file.path).fileName();
  f.tag_name = master.is_clipper() ? QString() : TagText(list_->codepage, tag->name);
  f.key = TagText(list_->codepage, tag->expr ? tag->expr->source : nullptr);
  f.filter = master.is_clipper() ? QString() : TagText(list_->codepage, tag->filter ? tag->filter->source : nullptr);
  f.unique = tag->unique != 0;
  f.descending = !master.is_clipper() && tag->descending > 0;
}

void CIndexDialog::ApplyCommands() {
  state_.fields.clipper = clipper_->isChecked();
  const IndexDialogState::Commands on = state_.EnabledCommands();
  EnableCommand(reindex_[0], reindex_[1], on.reindex);
  EnableCommand(add_tag_[0], add_tag_[1], on.add_tag);
  EnableCommand(close_[0], close_[1], on.close);
  EnableCommand(done_[0], done_[1], on.done);
}

void CIndexDialog::ClearFields() {
  state_.fields = IndexFields{};
  WriteFields();
}

QString CIndexDialog::TableDirectory() const { return QFileInfo(list_->path).absolutePath(); }

// ---- Opening ------------------------------------------------------------------

void CIndexDialog::OnInitDialog() {
  OpenDatabase(this, false, *list_, *fields_);
  if (!list_->HasCurrent()) {
    EndDialog(IDCANCEL);
    return;
  }
  // The production CDX, open with its table, is one of its indexes here.
  if (list_->production_index() && list_->current_position)
    list_->OpenIndexFile(list_->current_position->production.path, -1, false);
  RefreshLists();
  FillFromMaster();
  WriteFields();
  if (!suggested_key_.isEmpty()) {
    file_name_->setText(suggested_file_);
    tag_name_->setText(suggested_key_.left(10));
    key_->setText(suggested_key_);
    filter_->clear();
  }
  ApplyCommands();
  CheckTypedExpressions();
}

void CIndexDialog::ForgetReplacedProduction(const QString& path) {
  CWorkArea* area = list_->current_position;
  if (!area || area->production.handle < 0) return;
  if (QFileInfo(area->production.path).canonicalFilePath() != QFileInfo(path).canonicalFilePath()) return;
  // The table's production CDX was replaced: it opens again from the new file.
  ::close(area->production.handle);
  area->production = IndexFile{};
  list_->ReopenCurrent();
}

// ---- Checks ---------------------------------------------------------------------

void CIndexDialog::CheckTypedExpressions() {
  const bool clipper = clipper_->isChecked();
  const engine::Config format = clipper ? engine::Config::clipper : engine::Config::foxpro;
  engine::DBDDATA* table = list_->data_table();
  auto show = [](QLabel* line, const ExpressionProblem& problem) {
    line->setText(problem.Text().replace(QLatin1Char('\n'), QStringLiteral(" \u2014 ")));
    line->setToolTip(problem.Text());
    line->setVisible(!problem.ok());
    if (!problem.ok()) line->raise();
  };
  if (build_ || !table) return;
  show(key_problem_, CheckExpression(table, format, list_->codepage, key_->text().trimmed(), ExpressionRole::key));
  show(filter_problem_, clipper ? ExpressionProblem{}
                                : CheckExpression(table, format, list_->codepage, filter_->text().trimmed(),
                                                  ExpressionRole::filter));
}

// The key (and for a CDX tag the filter) as the engine would take them;
// a fault is shown in the engine's box and nothing is made.
bool CIndexDialog::ExpressionsSound() {
  const engine::Config format = state_.fields.clipper ? engine::Config::clipper : engine::Config::foxpro;
  engine::DBDDATA* table = list_->data_table();
  ExpressionProblem problem = CheckExpression(table, format, list_->codepage, state_.fields.key, ExpressionRole::key);
  if (problem.ok() && !state_.fields.clipper)
    problem = CheckExpression(table, format, list_->codepage, state_.fields.filter, ExpressionRole::filter);
  if (problem.ok()) return true;
  if (!problem.refused.isEmpty()) Refuse(problem.refused);
  else ReportExpressionProblem(table, list_->codepage, problem);
  FocusField(IndexField::key);
  return false;
}

bool CIndexDialog::FieldsComplete(bool add_tag) {
  const IndexField missing = state_.FirstMissing();
  if (missing == IndexField::none) return true;
  UserPrompts().MessageBox(this, IndexDialogState::IncompleteMessage(add_tag), QStringLiteral("Instruction"),
                           MB_RETRYCANCEL | MB_ICONASTERISK);
  FocusField(missing);
  return false;
}

void CIndexDialog::FocusField(IndexField field) {
  switch (field) {
    case IndexField::file_name: file_name_->setFocus(); break;
    case IndexField::tag_name: tag_name_->setFocus(); break;
    case IndexField::key: key_->setFocus(); break;
    case IndexField::none: break;
  }
}

// The table to ourselves for a build that replaces a file; refused while
// another program has it open.
bool CIndexDialog::ClaimTable() {
  if (list_->data_table() && ShareLockTable(&list_->data_table()->file, 1) == 0) return true;
  Refuse(QFileInfo(list_->path).fileName().toUpper() + QStringLiteral(" Is Open In Another Program"));
  return false;
}

void CIndexDialog::GiveBackTable() {
  if (list_->data_table()) ShareLockTable(&list_->data_table()->file, 0);
}

void CIndexDialog::SayStopped() {
  UserPrompts().MessageBox(this, QStringLiteral("Indexing Stopped: the index files are left as they were"),
                           QStringLiteral("Index"), MB_OK | MB_ICONASTERISK);
}

void CIndexDialog::Refuse(const QString& text) {
  UserPrompts().MessageBox(this, text, QStringLiteral("Index"), MB_OK | MB_ICONEXCLAMATION);
}

void CIndexDialog::ResetEngineErrors() {
  list_->ClearEngineError();
}

// ---- Commands ---------------------------------------------------------------------

void CIndexDialog::OnCreate() {
  if (build_) return;
  if (!state_.open.empty() && open_indexes_->selectedItems().isEmpty()) {
    // Indexes are open: they are closed, and the user fills the fields again.
    QStringList names;
    for (const ListedIndex& index : state_.open) names << index.name;
    if (UserPrompts().MessageBox(this,
                                 QStringLiteral("Create closes the open indexes first (%1), then you fill in the new "
                                                "index. Close them?")
                                     .arg(names.join(QStringLiteral(", "))),
                                 QStringLiteral("Index"), MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
      return;
    OnClose();
    file_name_->setFocus();
    return;
  }
  ReadFields();
  if (!FieldsComplete(false)) return;
  // Never made without what the user asked for.
  if (const QString problem = state_.NtxOptionProblem(); !problem.isEmpty()) return Refuse(problem);
  if (!state_.RoomForAnother()) return Refuse(IndexDialogState::TooManyMessage());
  if (!ExpressionsSound()) return;
  QString refused;
  const TagDescription description = state_.Describe(list_->codepage, &refused);
  if (!refused.isEmpty()) return Refuse(refused);

  const QString file_name = state_.IndexFileName();
  const QString path = QDir::cleanPath(TableDirectory() + QLatin1Char('/') + file_name);
  if (QFileInfo::exists(path) &&
      UserPrompts().MessageBox(this, QStringLiteral("Replace %1?").arg(file_name), QStringLiteral("Index"),
                               MB_YESNO | MB_ICONQUESTION) != IDYES)
    return;
  if (!ClaimTable()) return;

  const bool clipper = state_.fields.clipper;
  engine::DBDDATA* table = list_->data_table();
  IndexBuildProgress progress(this, false);
  Running(&progress);
  const BuildOutcome outcome = BuildIndexFile(table, path, {description.Info()}, &progress);
  Running(nullptr);
  GiveBackTable();
  if (outcome != BuildOutcome::built) {
    ProgressViewOf(this)->ClearPercent();
    ResetEngineErrors();
    if (outcome == BuildOutcome::stopped) SayStopped();
    OnClose();
    return;
  }
  ShowIndexProgress(0, this, nullptr, true, false);
  ForgetReplacedProduction(path);
  if (!list_->HasCurrent()) return EndDialog(IDCANCEL);
  const IndexFields typed = state_.fields;
  const int handle = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
  if (!list_->OpenIndexFile(path, handle, clipper)) ResetEngineErrors();
  list_->current_record = 1;
  list_->index_position = 0;
  list_->StoreMirror();
  RefreshLists();
  FillFromMaster();
  // Unique and Descending stay as the user set them.
  state_.fields.unique = typed.unique;
  state_.fields.descending = typed.descending;
  state_.fields.file_name = file_name;
  WriteFields();
  ApplyCommands();
}

void CIndexDialog::OnOpen() {
  if (build_) return;
  ReadFields();
  if (!state_.RoomForAnother()) return Refuse(IndexDialogState::TooManyMessage());
  const bool clipper = clipper_->isChecked();
  const ChosenIndex chosen = ChooseIndexFile(this, *list_, clipper);
  if (chosen.title.isEmpty()) return;
  if (RefuseMismatchedIndex(this, *list_, chosen.path, clipper ? engine::Config::clipper : engine::Config::foxpro)) {
    ::close(chosen.handle);
    return;
  }
  if (!list_->OpenIndexFile(chosen.path, chosen.handle, clipper)) {
    // The engine has said why; the other indexes stay as they were.
    ResetEngineErrors();
    return;
  }
  // The new index becomes the master.
  std::rotate(list_->indexes->begin(), list_->indexes->end() - 1, list_->indexes->end());
  list_->ReopenCurrent();
  if (!list_->HasCurrent()) return EndDialog(IDCANCEL);
  RefreshLists();
  FillFromMaster();
  state_.fields.file_name = chosen.title;
  if (clipper) state_.fields.tag_name.clear();
  WriteFields();
  ApplyCommands();
}

void CIndexDialog::OnReindex() {
  if (build_ || state_.open.empty()) return;
  IndexBuildProgress progress(this, true);
  Running(&progress);
  const BuildOutcome outcome = ReindexCurrent(*list_, &progress, [this](int entry) {
    if (entry >= static_cast<int>(state_.open.size())) return;
    const CWorkAreaIndex& index = (*list_->indexes)[static_cast<size_t>(entry)];
    engine::DBTGTAG* tag = engine::dbIfirst_tag(index.index);
    key_->setText(TagText(list_->codepage, tag && tag->expr ? tag->expr->source : nullptr));
    file_name_->setText(state_.open[static_cast<size_t>(entry)].name);
  });
  Running(nullptr);
  if (!list_->HasCurrent()) return EndDialog(IDCANCEL);
  ProgressViewOf(this)->ClearTag();
  if (outcome == BuildOutcome::in_use) {
    ProgressViewOf(this)->ClearPercent();
    Refuse(QFileInfo(list_->path).fileName().toUpper() + QStringLiteral(" Is Open In Another Program"));
  } else if (outcome == BuildOutcome::built) {
    // The master orders by its first tag again.
    if (!list_->indexes->empty() && !list_->indexes->front().is_clipper()) {
      list_->SelectControllingTag(engine::dbIfirst_tag(list_->indexes->front().index));
    }
    ShowIndexProgress(0, this, nullptr, true, false);
  } else {
    ProgressViewOf(this)->ClearPercent();
    ResetEngineErrors();
    if (outcome == BuildOutcome::stopped) SayStopped();
  }
  RefreshLists();
  FillFromMaster();
  WriteFields();
  ApplyCommands();
}

void CIndexDialog::OnAddTag() {
  if (build_ || !state_.master_is_foxpro()) return;
  ReadFields();
  if (!FieldsComplete(true)) return;
  const QString problem = state_.TagNameProblem();
  if (!problem.isEmpty()) {
    UserPrompts().MessageBox(this, problem, QStringLiteral("Add Tag"), MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  if (!ExpressionsSound()) return;
  QString refused;
  const TagDescription description = state_.Describe(list_->codepage, &refused);
  if (!refused.isEmpty()) return Refuse(refused);
  if (!ClaimTable()) return;
  CWorkAreaIndex& master = list_->indexes->front();
  IndexBuildProgress progress(this, false);
  Running(&progress);
  const BuildOutcome outcome = AddTagToFile(list_->data_table(), master.file.path, description.Info(), &progress);
  Running(nullptr);
  GiveBackTable();
  if (outcome == BuildOutcome::built) {
    // The file was replaced: the entry opens it again.
    ::close(master.file.handle);
    master.file.handle = ::open(QFile::encodeName(master.file.path).constData(), O_RDWR | O_CLOEXEC);
    list_->ReopenCurrent();
    if (!list_->HasCurrent()) return EndDialog(IDCANCEL);
    ShowIndexProgress(0, this, nullptr, true, true);
  } else {
    ProgressViewOf(this)->ClearPercent();
    ResetEngineErrors();
    if (outcome == BuildOutcome::stopped) SayStopped();
  }
  const IndexFields typed = state_.fields;
  RefreshLists();
  state_.fields = typed;
  WriteFields();
  ApplyCommands();
}

void CIndexDialog::Running(IndexBuildProgress* progress) {
  build_ = progress;
  if (!progress) return;
  progress->SetObserver(observer_, observer_context_);
  progress->SetCodepage(list_->codepage);
}

void CIndexDialog::CloseAllIndexes() {
  if (!list_->current_position) return;
  // Our descriptors go first; re-opening the table in the engines closes theirs.
  CloseIndexFiles(*list_->current_position);
  list_->current_record = 1;
  list_->index_position = 0;
  list_->StoreMirror();
  list_->ReopenCurrent();
}

void CIndexDialog::OnClose() {
  if (build_) return;
  CloseAllIndexes();
  if (!list_->HasCurrent()) return EndDialog(IDCANCEL);
  RefreshLists();
  ClearFields();
  ApplyCommands();
}

void CIndexDialog::OnDone() {
  if (!build_) EndDialog(IDOK);
}

void CIndexDialog::OnCancel() {
  if (build_) {
    build_->RequestStop();
    return;
  }
  EndDialog(IDOK);
}

void CIndexDialog::reject() { OnCancel(); }

void CIndexDialog::OnClipper() {
  state_.fields.clipper = true;
  ApplyCommands();
  CheckTypedExpressions();
}

void CIndexDialog::OnFoxpro() {
  state_.fields.clipper = false;
  ApplyCommands();
  CheckTypedExpressions();
}

void CIndexDialog::OnIndexChosen() {
  if (build_ || filling_) return;
  const QList<QListWidgetItem*> selected = open_indexes_->selectedItems();
  if (selected.isEmpty() || !list_->indexes) return;
  const int chosen = open_indexes_->row(selected.front());
  const std::vector<int> order = state_.OrderWithMaster(chosen);
  std::vector<CWorkAreaIndex> reordered;
  for (int i : order) reordered.push_back((*list_->indexes)[static_cast<size_t>(i)]);
  *list_->indexes = std::move(reordered);
  list_->ReopenCurrent();
  if (!list_->HasCurrent()) return EndDialog(IDCANCEL);
  RefreshLists();
  FillFromMaster();
  WriteFields();
  ApplyCommands();
}

void CIndexDialog::OnTagChosen() {
  if (build_ || filling_ || !state_.master_is_foxpro()) return;
  const QList<QListWidgetItem*> selected = tags_->selectedItems();
  if (selected.isEmpty()) return;
  const int chosen = tags_->row(selected.front());
  CWorkAreaIndex& master = list_->indexes->front();
  const std::vector<engine::DBTGTAG*> tags = TagsOf(master.index);
  if (chosen < 0 || chosen >= static_cast<int>(tags.size())) return;
  list_->SelectControllingTag(tags[static_cast<size_t>(chosen)]);
  FillFromMaster();
  WriteFields();
}

}  // namespace zephol::app
