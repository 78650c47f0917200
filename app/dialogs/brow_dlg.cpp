#include "app/dialogs/brow_dlg.h"

#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/data/csv_export.h"
#include "app/data/record_layer.h"
#include "app/data/record_writer.h"
#include "app/dialogs/write_report.h"
#include "app/data/work_area.h"
#include "app/dialogs/brow_box.h"
#include "app/dialogs/grid_copy.h"
#include "app/platform/prompts.h"
#include "app/platform/controls.h"
#include "app/platform/settings.h"

namespace zephol::app {

CBrowDlg::CBrowDlg(QWidget* parent, CWorkAreaList* list, CFieldList* fields, int mode)
    : CDialog(parent), list_(list), fields_(fields), mode_(mode) {
  setObjectName(QStringLiteral("Brow"));
  setWindowTitle(QStringLiteral("BROWSE DATABASE"));
  // The template size is the least; the grid takes every extra pixel.
  SetResizableClientSizeDu(263, 176);

  auto* menu = new QMenuBar(this);
  menu->setNativeMenuBar(false);
  Place(menu, 0, 0, 263, 11, kGrowX);
  QMenu* file = menu->addMenu(QStringLiteral("&File"));
  export_ = file->addAction(QStringLiteral("&Export as CSV..."), this, &CBrowDlg::OnExportCsv);
  QMenu* edit = menu->addMenu(QStringLiteral("&Edit"));
  QAction* copy = edit->addAction(QStringLiteral("&Copy"), this, [this] {
    if (grid_) CopySelectedCells(grid_, 1);
  });
  copy->setShortcut(QKeySequence::Copy);
  copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  QMenu* view = menu->addMenu(QStringLiteral("&View"));
  const auto add = [this, view](const QString& text, const QKeySequence& key, auto run) {
    QAction* action = view->addAction(text, this, [this, run] {
      if (grid_) run();
    });
    action->setShortcut(key);
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  };
  add(QStringLiteral("&Sort By Column"), QKeySequence(Qt::Key_F4),
      [this] { grid_->SortByColumn(std::max(1, grid_->currentIndex().column())); });
  add(QStringLiteral("&Find..."), QKeySequence::Find, [this] { ShowFind(); });
  add(QStringLiteral("Find &Next"), QKeySequence::FindNext, [this] { FindNext(); });
  add(QStringLiteral("Filter &Row"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F), [this] { grid_->ToggleFilterRow(); });
  add(QStringLiteral("Previous &Column"), QKeySequence(Qt::CTRL | Qt::Key_Left), [this] { grid_->MoveColumn(-1); });
  add(QStringLiteral("N&ext Column"), QKeySequence(Qt::CTRL | Qt::Key_Right), [this] { grid_->MoveColumn(1); });
  status_ = new QLabel(this);
  SetControlId(status_, IDC_STATUS);
  Place(status_, 0, 166, 263, 9, kMoveY | kGrowX);
  find_ = new QLineEdit(this);
  find_->setObjectName(QStringLiteral("Find"));
  find_->setAccessibleName(QStringLiteral("Find"));
  Place(find_, 140, 165, 96, 11, kMoveX | kMoveY);
  find_->hide();
  find_->installEventFilter(this);
  connect(find_, &QLineEdit::textEdited, this, [this] { found_once_ = false; });

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  SetControlId(ok, IDC_OK);
  Place(ok, 238, 28, 18, 22, kMoveX);
  deleted_ = new QLabel(QStringLiteral("DELETED"), this);
  SetControlId(deleted_, IDC_DELETED);
  Place(deleted_, 199, 155, 34, 8, kMoveX | kMoveY);
  auto* hint = new QLabel(QStringLiteral("Double Click - Edit  "), this);
  Place(hint, 0, 155, 67, 8, kMoveY);
  auto* toggle = new QPushButton(QStringLiteral("Delete/Recall"), this);
  SetControlId(toggle, IDC_DELETE_RECALL);
  Place(toggle, 95, 154, 70, 11, kMoveY);
  // The grid, not a button, answers the keys: a click on a button leaves
  // the focus in the grid, so the next arrow moves the row.
  for (QPushButton* button : {ok, toggle}) {
    button->setAutoDefault(false);
    button->setFocusPolicy(Qt::TabFocus);
    button->installEventFilter(this);
  }

  connect(ok, &QPushButton::clicked, this, &CBrowDlg::OnOk);
  connect(toggle, &QPushButton::clicked, this, &CBrowDlg::OnDeleteRecall);
}

void CBrowDlg::OnInitDialog() {
  // Asks for a table when none is current.
  OpenDatabase(this, false, *list_, *fields_);
  if (fields_->empty()) {
    EndDialog(1);
    return;
  }
  list_->current_record = 1;
  descending_ = list_->ControllingTagDescending();
  grid_ = new CBrowBox(this, list_, fields_);
  Place(grid_, 3, 13, 233, 140, kGrowX | kGrowY);
  grid_->show();
  grid_->setFocus();
  UpdateDeletedIndicator();
}

void CBrowDlg::UpdateDeletedIndicator() {
  deleted_->setVisible(list_->HasCurrent() && IsCurrentDeleted(*list_));
  const bool current = grid_ && grid_->selected_row() >= 0;
  QString text = current ? QStringLiteral("Record %1 of %2").arg(list_->current_record).arg(list_->record_count)
                         : QStringLiteral("%1 Records").arg(list_->record_count);
  if (grid_ && grid_->table()->filtered()) text += QStringLiteral(", %1 Shown").arg(grid_->table()->rowCount());
  status_->setText(text);
}

void CBrowDlg::ShowFind() {
  if (!grid_) return;
  const int column = std::max(1, grid_->currentIndex().column());
  find_->setPlaceholderText(QStringLiteral("Find in %1").arg(grid_->model()->headerData(column, Qt::Horizontal).toString()));
  find_->show();
  find_->setFocus();
  find_->selectAll();
}

void CBrowDlg::FindNext() {
  if (!grid_) return;
  if (find_->text().trimmed().isEmpty()) return ShowFind();
  grid_->FindValue(find_->text(), found_once_);
  found_once_ = true;
}

void CBrowDlg::reject() {
  // Escape stops the work that runs before it closes the window.
  if (grid_ && grid_->StopRunningWork()) return;
  CDialog::reject();
}

void CBrowDlg::OnExportCsv() {
  if (!grid_) return;
  const QString path = UserPrompts().ChooseFile(
      this, false, {QStringLiteral("CSV Files (*.csv)"), QStringLiteral("*.csv"), QStringLiteral("csv")},
      QFileInfo(list_->path).absolutePath());
  if (path.isEmpty()) return;
  const CTableModel* rows = grid_->table();
  const QString error = ExportCsv(*list_, rows->rowCount(), [rows](int r) { return rows->RecordAt(r); }, path);
  if (!error.isEmpty()) UserPrompts().MessageBox(this, error, QString(), MB_OK | MB_ICONEXCLAMATION);
}

bool CBrowDlg::ForwardRowKey(QKeyEvent* event) {
  // Keys that move the rows reach the grid wherever the focus is.
  switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
      if (!grid_) return false;
      grid_->setFocus();
      grid_->OnKeyDown(event->key());
      event->accept();
      return true;
    default: return false;
  }
}

void CBrowDlg::keyPressEvent(QKeyEvent* event) {
  if (!ForwardRowKey(event)) CDialog::keyPressEvent(event);
}

bool CBrowDlg::eventFilter(QObject* watched, QEvent* event) {
  if (watched == find_ && event->type() == QEvent::KeyPress) {
    switch (static_cast<QKeyEvent*>(event)->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
        FindNext();  // the first row, then the next
        return true;
      case Qt::Key_Escape:
        if (grid_ && grid_->StopRunningWork()) return true;
        find_->hide();
        if (grid_) grid_->setFocus();
        return true;
      default: return CDialog::eventFilter(watched, event);
    }
  }
  if (event->type() == QEvent::KeyPress && ForwardRowKey(static_cast<QKeyEvent*>(event))) return true;
  return CDialog::eventFilter(watched, event);
}

void CBrowDlg::done(int result) {
  if (grid_) StoreColumnWidths(list_->path, grid_->column_widths());
  CDialog::done(result);
}

void CBrowDlg::OnOk() {
  list_->current_record = 0;
  list_->index_position = 0;
  EndDialog(1);
}

void CBrowDlg::OnDeleteRecall() {
  WriteOrWait(this, [this](bool wait) { return ToggleDeletionMark(*list_, list_->current_record, wait); });
  UpdateDeletedIndicator();
  // The row shows its new mark, the highlight where it was.
  if (grid_) grid_->CurrentRowChanged();
}

}  // namespace zephol::app
