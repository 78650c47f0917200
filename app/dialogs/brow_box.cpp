#include "app/dialogs/brow_box.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "app/data/work_area.h"
#include "app/dialogs/brow_dlg.h"
#include "app/dialogs/field_delegate.h"
#include "app/dialogs/grid_copy.h"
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
      if (order().indexed()) list_->index_position = row + 1;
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
  if (order().indexed()) {
    order().RecordAt(row);
    order().EndBatch();
  }
  g_edit_form(this, list_, fields_);
  // The form may have moved the tag and changed the record.
  model_->Reload();
  Show(row, top);
}

}  // namespace zephol::app
