#include "app/dialogs/brow_box.h"

#include <QDate>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "app/data/work_area.h"
#include "app/dialogs/brow_dlg.h"
#include "app/dialogs/brow_filter_header.h"
#include "app/dialogs/field_delegate.h"
#include "app/dialogs/grid_copy.h"
#include "app/dialogs/index_dialog.h"
#include "app/dialogs/index_progress.h"
#include "app/dialogs/scan_progress.h"
#include "app/platform/codepage.h"
#include "app/platform/engine_hooks.h"
#include "app/platform/prompts.h"
#include "app/platform/settings.h"

namespace zephol::app {
namespace {

BrowseEditForm g_edit_form = nullptr;

// Characters that Left and Right scroll.
constexpr int kColumnStep = 8;

}  // namespace

void SetBrowseEditForm(BrowseEditForm form) { g_edit_form = form; }

CBrowBox::CBrowBox(CBrowDlg* dialog, CWorkAreaList* list, CFieldList* fields)
    : QTableView(dialog), dialog_(dialog), list_(list), fields_(fields), cell_edit_(*list, *fields) {
  setObjectName(QStringLiteral("BrowBox"));
  model_ = new CTableModel(list_, dialog_->descending(), this);
  const QFontMetricsF metrics(model_->font());
  char_width_ = std::max(1, static_cast<int>(std::ceil(metrics.horizontalAdvance(QLatin1Char('0')))));
  line_height_ = std::max(1, QFontMetrics(model_->font()).lineSpacing() + 2);

  filter_header_ = new CFilterHeader(this);
  setHorizontalHeader(filter_header_);
  setModel(model_);
  auto* delegate = new CFieldDelegate(this);
  delegate->start = [this](const QModelIndex&) { return list_->codepage.Text(cell_edit_.text()); };
  delegate->commit = [this](const QModelIndex& index, const QString& text) { SaveCell(index, text); };
  setItemDelegate(delegate);
  setFont(model_->font());
  setShowGrid(false);
  setWordWrap(false);
  setTextElideMode(Qt::ElideNone);
  // F2 edits a cell (EditCurrentCell); a double-click runs the form.
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  // The keys move one highlighted row; the mouse selects rows to copy.
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setTabKeyNavigation(false);
  // The view moves where the keys put it, not where Qt would bring a cell.
  setAutoScroll(false);
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  horizontalScrollBar()->setSingleStep(char_width_);

  QHeaderView* rows = verticalHeader();
  rows->setSectionResizeMode(QHeaderView::Fixed);
  rows->setMinimumSectionSize(line_height_);
  rows->setDefaultSectionSize(line_height_);
  rows->setFont(model_->font());
  rows->setDefaultAlignment(Qt::AlignRight | Qt::AlignVCenter);
  QHeaderView* columns = horizontalHeader();
  columns->setFont(model_->font());
  columns->setTextElideMode(Qt::ElideNone);
  columns->setHighlightSections(false);
  columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  columns->setMinimumSectionSize(kMinColumn * char_width_);
  columns->setSectionResizeMode(QHeaderView::Interactive);
  columns->setSectionsClickable(true);
  filter_header_->MakeEditors(model_->columnCount());
  connect(columns, &QHeaderView::sectionClicked, this, &CBrowBox::SortByColumn);
  connect(filter_header_, &CFilterHeader::applyRequested, this, &CBrowBox::ApplyFilter);
  connect(filter_header_, &CFilterHeader::leaveRequested, this, [this] { setFocus(); });

  // The widths the user gave the columns last time, if the fields are the same.
  std::vector<int> widths = StoredColumnWidths(list_->path);
  if (widths.size() != list_->layout.fields.size()) widths.clear();
  SetColumnWidths(widths);

  if (order().indexed()) {
    const long first = order().Top();
    if (first >= 1 && first <= static_cast<long>(list_->record_count) + 1) {
      list_->current_record = static_cast<int32_t>(first);
      list_->index_position = 1;
    }
    order().EndBatch();
  }
  Show(model_->rowCount() > 0 ? 0 : -1, 0);
}

int CBrowBox::rows_per_page() const { return std::max(0, viewport()->height() / line_height_); }
int32_t CBrowBox::top_row() const { return verticalScrollBar()->value(); }
int32_t CBrowBox::vertical_maximum() const { return verticalScrollBar()->maximum(); }
int32_t CBrowBox::horizontal_position() const { return horizontalScrollBar()->value() / char_width_; }
int32_t CBrowBox::horizontal_maximum() const { return horizontalScrollBar()->maximum() / char_width_; }

int32_t CBrowBox::selected_row() const {
  // The highlight is the current row; a click that removes it leaves none current.
  const QModelIndex current = currentIndex();
  return current.isValid() ? current.row() : -1;
}

std::vector<int> CBrowBox::column_widths() const {
  std::vector<int> widths;
  for (int c = 1; c < model_->columnCount(); ++c)
    widths.push_back((columnWidth(c) + char_width_ / 2) / char_width_);
  return widths;
}

void CBrowBox::SetColumnWidths(const std::vector<int>& widths) {
  setColumnWidth(0, kMarkColumn * char_width_);
  const std::vector<FieldLayout>& fields = list_->layout.fields;
  for (size_t i = 0; i < fields.size(); ++i) {
    const int width = i < widths.size() && widths[i] >= kMinColumn ? std::min(widths[i], kMaxColumn)
                                                                   : NaturalWidth(fields[i]);
    setColumnWidth(static_cast<int>(i) + 1, width * char_width_);
  }
}

void CBrowBox::Show(int32_t row, int32_t top) {
  if (row < 0) {
    selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::Clear);
  } else {
    const QModelIndex current = currentIndex();
    const int column = current.isValid() ? current.column() : std::min(1, model_->columnCount() - 1);
    selectionModel()->setCurrentIndex(model_->index(row, column),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  verticalScrollBar()->setValue(top);
  FollowSelection();
}

void CBrowBox::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);
  if (current.row() != previous.row()) FollowSelection();
}

void CBrowBox::FollowSelection() {
  const int32_t row = selected_row();
  if (row >= 0) {
    const long recno = model_->RecordAt(row);
    if (recno >= 1 && recno <= static_cast<long>(list_->record_count) + 1) {
      list_->current_record = static_cast<int32_t>(recno);
      if (order().indexed() && !model_->filtered()) list_->index_position = row + 1;
    }
  }
  dialog_->UpdateDeletedIndicator();
}

void CBrowBox::CurrentRowChanged() {
  model_->RowChanged(selected_row());
  viewport()->update();
}

void CBrowBox::paintEvent(QPaintEvent* event) {
  // What the engine has to say about a damaged record or memo waits until
  // the rows are drawn; each text is shown once while the window is open.
  HeldEngineMessages held;
  QTableView::paintEvent(event);
  for (const EngineMessage& message : held.messages()) {
    const QString key = message.caption + QLatin1Char('\n') + message.text;
    if (reported_.contains(key)) continue;
    reported_.insert(key);
    QTimer::singleShot(0, this, [this, message] {
      UserPrompts().MessageBox(this, message.text, message.caption, message.style);
    });
  }
}

// ---- Editing in place ---------------------------------------------------------------

void CBrowBox::Say(const QString& message) {
  UserPrompts().MessageBox(this, message, QString(), MB_OK | MB_ICONEXCLAMATION);
}

void CBrowBox::EditCurrentCell() {
  const QModelIndex index = currentIndex();
  if (!index.isValid() || !(model_->flags(index) & Qt::ItemIsEditable)) return;
  const WriteResult begun = cell_edit_.Begin(model_->RecordAt(index.row()), CTableModel::FieldOf(index.column()));
  if (!begun.ok()) {
    Say(begun.message);
    return;
  }
  // The editor opens on the record as read now.
  model_->RowChanged(index.row());
  edit(index, QAbstractItemView::AllEditTriggers, nullptr);
}

void CBrowBox::SaveCell(const QModelIndex& index, const QString& text) {
  QString refused;
  // A text field holds what its width of the table's bytes holds.
  const FieldLayout& field = list_->layout.fields[static_cast<size_t>(CTableModel::FieldOf(index.column()))];
  const QByteArray bytes = field.type == 'C' ? list_->codepage.FieldBytes(text, field.length, &refused)
                                             : list_->codepage.Bytes(text, &refused);
  if (!refused.isEmpty()) {
    cell_edit_.Cancel();
    Say(refused);
    return;
  }
  const WriteResult saved = cell_edit_.Save(bytes);
  cell_edit_.Cancel();
  if (!saved.ok()) Say(saved.message);
  // The record's keys may have moved it in the order.
  QTimer::singleShot(0, this, &CBrowBox::Reread);
}

void CBrowBox::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
  QTableView::closeEditor(editor, hint);
  cell_edit_.Cancel();  // Escape: nothing is written, the lock goes
  setFocus();
}

void CBrowBox::UndoLastChange() {
  if (!cell_edit_.can_undo()) return;
  const WriteResult undone = cell_edit_.Undo();
  if (!undone.ok()) Say(undone.message);
  Reread();
}

void CBrowBox::Reread() {
  const int32_t row = selected_row();
  const int32_t top = top_row();
  const int column = currentIndex().column();
  model_->Reload();
  if (row >= 0) setCurrentIndex(model_->index(row, std::max(0, column)));
  Show(row, top);
}

// ---- Keys and mouse ---------------------------------------------------------------

void CBrowBox::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    CopySelectedCells(this, 1);
    event->accept();
    return;
  }
  if (event->matches(QKeySequence::Undo)) {
    UndoLastChange();
    event->accept();
    return;
  }
  if (event->key() == Qt::Key_F2) {
    EditCurrentCell();
    event->accept();
    return;
  }
  if (event->matches(QKeySequence::Find)) {
    dialog_->ShowFind();
    event->accept();
    return;
  }
  if (event->matches(QKeySequence::FindNext)) {
    dialog_->FindNext();
    event->accept();
    return;
  }
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  if (event->key() == Qt::Key_F4 && modifiers == Qt::NoModifier) {
    SortByColumn(std::max(1, currentIndex().column()));
    event->accept();
    return;
  }
  if (event->key() == Qt::Key_F && modifiers == (Qt::ControlModifier | Qt::ShiftModifier)) {
    ToggleFilterRow();
    event->accept();
    return;
  }
  if ((event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) && modifiers == Qt::ControlModifier) {
    MoveColumn(event->key() == Qt::Key_Left ? -1 : 1);
    event->accept();
    return;
  }
  switch (event->key()) {
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_End:
    case Qt::Key_Home:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Delete:
    case Qt::Key_Up:
    case Qt::Key_Down:
      OnKeyDown(event->key());
      event->accept();
      return;
    default:
      event->ignore();  // Escape and Enter go to the dialog
  }
}

void CBrowBox::OnKeyDown(int key) {
  QScrollBar* columns = horizontalScrollBar();
  switch (key) {
    case Qt::Key_Delete: dialog_->OnDeleteRecall(); return;
    case Qt::Key_Left: columns->setValue(columns->value() - kColumnStep * char_width_); return;
    case Qt::Key_Right: columns->setValue(columns->value() + kColumnStep * char_width_); return;
    default: break;
  }
  // The highlight moves from where it is, with the view where it is.
  BrowseState state;
  state.SetRowCount(model_->rowCount());
  state.SetPage(rows_per_page());
  state.Place(top_row(), selected_row());
  switch (key) {
    case Qt::Key_Up: state.Up(); break;
    case Qt::Key_Down: state.Down(); break;
    case Qt::Key_PageUp: state.PageUp(); break;
    case Qt::Key_PageDown: state.PageDown(); break;
    case Qt::Key_Home: state.Home(); break;
    case Qt::Key_End: state.End(); break;
    default: return;
  }
  Show(state.selected_row(), state.top_row());
}

void CBrowBox::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    // A click on the highlighted row, or below the last, leaves none.
    const int row = rowAt(static_cast<int>(event->position().y()));
    if (row < 0 || row == selected_row()) {
      Show(-1, top_row());
      return;
    }
  }
  QTableView::mousePressEvent(event);
}

void CBrowBox::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const int row = rowAt(static_cast<int>(event->position().y()));
  if (row < 0) return;
  const int32_t top = top_row();
  Show(row, top);
  if (!g_edit_form) return;
  // The form starts from the tag on this row's key.
  if (order().indexed() && !model_->filtered()) {
    order().RecordAt(row);
    order().EndBatch();
  }
  g_edit_form(this, list_, fields_);
  // The form may have moved the tag and changed the record.
  model_->Reload();
  Show(row, top);
}

// ---- Sort, filter and find ---------------------------------------------------------

void CBrowBox::SortByColumn(int column) {
  const int field = CTableModel::FieldOf(column);
  if (field < 0 || building_ || CScanProgress::running()) return;
  if (const QString refused = SortRefusal(*list_, field); !refused.isEmpty()) return Say(refused);
  FieldTag tag = FindOrOpenFieldTag(*list_, field);
  if (!tag.found()) tag = OfferSortIndex(field);
  if (!list_->HasCurrent()) return dialog_->EndDialog(1);
  if (!tag.found()) return;
  if ((tag.entry != 0 || tag.tag != list_->ControllingTag()) && !OrderByTag(*list_, tag))
    return dialog_->EndDialog(1);  // the table could not be opened again: it is closed
  Reordered(column);
}

FieldTag CBrowBox::OfferSortIndex(int field) {
  const QString name = list_->codepage.Text(list_->layout.fields[static_cast<size_t>(field)].name);
  const int answer = UserPrompts().MessageBox(
      this,
      QStringLiteral("No Open Index Orders By %1.\n\nYes: Build A Temporary Index (Removed When The Table Is "
                     "Closed)\nNo: Create An Index In The Index Dialog")
          .arg(name),
      QStringLiteral("Sort"), MB_YESNOCANCEL | MB_ICONQUESTION);
  if (answer == IDYES) {
    IndexBuildProgress progress(dialog_, false);
    building_ = &progress;
    const BuildOutcome outcome = BuildTemporarySortIndex(*list_, field, &progress);
    building_ = nullptr;
    ProgressViewOf(dialog_)->ClearPercent();
    list_->ClearEngineError();
    if (outcome == BuildOutcome::in_use)
      Say(QFileInfo(list_->path).fileName().toUpper() + QStringLiteral(" Is Open In Another Program"));
  } else if (answer == IDNO) {
    CFieldList fields;
    CIndexDialog index(dialog_, list_, &fields);
    index.SuggestIndex(name, name);
    index.DoModal();
  }
  if (!list_->HasCurrent()) return {};
  return FindFieldTag(*list_, field);
}

void CBrowBox::Reordered(int column) {
  model_->SetDescending(list_->ControllingTagDescending());
  sorted_column_ = column;
  horizontalHeader()->setSortIndicatorShown(true);
  horizontalHeader()->setSortIndicator(column, model_->descending() ? Qt::DescendingOrder : Qt::AscendingOrder);
  // A filter keeps its rows, in the new order.
  if (!model_->filtered() || !ApplyFilter()) {
    if (model_->filtered()) model_->ShowEveryRow();
    model_->Reload();
    ShowFound(model_->rowCount() > 0 ? 0 : -1, column);
  }
}

void CBrowBox::MoveColumn(int step) {
  const QModelIndex current = currentIndex();
  const int column = std::clamp((current.isValid() ? current.column() : 0) + step, 1, model_->columnCount() - 1);
  if (current.isValid()) selectionModel()->setCurrentIndex(model_->index(current.row(), column), QItemSelectionModel::NoUpdate);
  // The column comes into view, the rows stay where they are.
  QScrollBar* bar = horizontalScrollBar();
  const int x = columnViewportPosition(column);
  const int right = x + columnWidth(column) - viewport()->width();
  if (x < 0) bar->setValue(bar->value() + x);
  else if (right > 0) bar->setValue(bar->value() + std::min(x, right));
  viewport()->update();
}

void CBrowBox::ToggleFilterRow() {
  if (filter_header_->filter_shown()) {
    filter_header_->SetFilterShown(false);
    updateGeometries();
    if (model_->filtered()) {
      model_->ShowEveryRow();
      ShowFound(model_->rowCount() > 0 ? 0 : -1, std::max(1, currentIndex().column()));
    }
    setFocus();
    return;
  }
  filter_header_->SetFilterShown(true);
  updateGeometries();
  if (QLineEdit* edit = filter_header_->editor(std::max(1, currentIndex().column()))) edit->setFocus();
}

bool CBrowBox::ApplyFilter() {
  if (CScanProgress::running() || building_) return false;
  const FilterExpression filter =
      BuildFilterExpression(list_->layout, filter_header_->Conditions(), QDate::currentDate().year(), list_->codepage);
  if (!filter.problem.isEmpty()) {
    Say(filter.problem);
    if (QLineEdit* edit = filter_header_->editor(filter.field + 1)) edit->setFocus();
    return false;
  }
  const int column = std::max(1, currentIndex().column());
  if (filter.text.isEmpty()) {
    model_->ShowEveryRow();
  } else {
    CScanProgress progress(dialog_);
    FilterRows rows = FilterRecords(*list_, model_->order(), filter.text,
                                    [&progress](long done, long total) { return progress.Step(done, total); });
    if (rows.outcome != ScanOutcome::done) {
      if (rows.outcome == ScanOutcome::failed) Say(rows.message);
      model_->Reload();  // the order was stepped through
      ShowFound(model_->rowCount() > 0 ? 0 : -1, column);
      return false;
    }
    model_->ShowRecords(std::move(rows.records));
  }
  ShowFound(model_->rowCount() > 0 ? 0 : -1, column);
  return true;
}

FindResult CBrowBox::FindValue(const QString& text, bool next) {
  const QModelIndex current = currentIndex();
  const int column = std::max(1, current.isValid() ? current.column() : 1);
  const int from = next && current.isValid() ? current.row() + 1 : 0;
  if (CScanProgress::running() || building_) return {};
  FindResult found;
  {
    CScanProgress progress(dialog_);
    BrowseFind find(*list_, *model_);
    found = find.Find(CTableModel::FieldOf(column), text, from,
                      [&progress](long done, long total) { return progress.Step(done, total); });
  }
  if (!found.message.isEmpty()) {
    Say(found.message);
  } else if (found.row >= 0) {
    ShowFound(found.row, column);
  } else {
    // A seek read the rows again: the highlight goes back where it was.
    if (found.sought) ShowFound(current.row(), column);
    if (found.outcome == ScanOutcome::done)
      UserPrompts().MessageBox(this, QStringLiteral("%1 Not Found").arg(text.trimmed()), QStringLiteral("Find"),
                               MB_OK | MB_ICONASTERISK);
  }
  return found;
}

void CBrowBox::ShowFound(int row, int column) {
  if (row < 0 || row >= model_->rowCount()) return Show(-1, 0);
  selectionModel()->setCurrentIndex(model_->index(row, column), QItemSelectionModel::NoUpdate);
  // The row in view: where it is when it is on the page, else at the top.
  const int page = std::max(1, rows_per_page());
  int top = top_row();
  if (row < top || row >= top + page) top = std::max(0, std::min(row, model_->rowCount() - page));
  Show(row, top);
}

bool CBrowBox::StopRunningWork() {
  if (building_) {
    building_->RequestStop();
    return true;
  }
  if (CScanProgress* scan = CScanProgress::running()) {
    scan->RequestStop();
    return true;
  }
  return false;
}

}  // namespace zephol::app
