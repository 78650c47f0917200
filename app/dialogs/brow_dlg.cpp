#include "app/dialogs/brow_dlg.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>

#include "app/data/record_layer.h"
#include "app/data/record_writer.h"
#include "app/dialogs/write_report.h"
#include "app/data/work_area.h"
#include "app/dialogs/brow_box.h"
#include "app/platform/codepage.h"
#include "app/platform/controls.h"
#include "app/platform/painting.h"
#include "app/platform/settings.h"

namespace zephol::app {

CBrowDlg::CBrowDlg(QWidget* parent, CWorkAreaList* list, CFieldList* fields, int mode)
    : CDialog(parent), list_(list), fields_(fields), mode_(mode) {
  setObjectName(QStringLiteral("Brow"));
  setWindowTitle(QStringLiteral("BROWSE DATABASE"));
  // The template size is the least; the grid takes every extra pixel.
  SetResizableClientSizeDu(263, 164);

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  SetControlId(ok, IDC_OK);
  Place(ok, 238, 16, 18, 22, kMoveX);
  deleted_ = new QLabel(QStringLiteral("DELETED"), this);
  SetControlId(deleted_, IDC_DELETED);
  Place(deleted_, 199, 153, 34, 8, kMoveX | kMoveY);
  auto* hint = new QLabel(QStringLiteral("Double Click - Edit  "), this);
  Place(hint, 0, 153, 67, 8, kMoveY);
  auto* toggle = new QPushButton(QStringLiteral("Delete/Recall"), this);
  SetControlId(toggle, IDC_DELETE_RECALL);
  Place(toggle, 95, 153, 70, 11, kMoveY);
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
  Place(grid_, 3, 14, 233, 138, kGrowX | kGrowY);
  grid_->show();
  setMouseTracking(true);
  grid_->setFocus();
  UpdateDeletedIndicator();
}

void CBrowDlg::UpdateDeletedIndicator() {
  deleted_->setVisible(list_->HasCurrent() && IsCurrentDeleted(*list_));
}

void CBrowDlg::UpdateHeader() {
  if (grid_) update(QRect(0, 0, width(), grid_->y()));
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
  if (event->type() == QEvent::KeyPress && ForwardRowKey(static_cast<QKeyEvent*>(event))) return true;
  return CDialog::eventFilter(watched, event);
}

void CBrowDlg::paintEvent(QPaintEvent* event) {
  CDialog::paintEvent(event);
  if (!grid_) return;
  // The field names stand over their columns, from the inside of the
  // grid's frame to the end of its visible rows, in the grid's font.
  QPainter painter(this);
  const int x0 = grid_->x() + grid_->frameWidth();
  const int right = x0 + grid_->viewport()->width();
  const int top = 2, bottom = grid_->y() - 1;
  painter.setClipRect(QRect(x0, top, right - x0, bottom - top));
  painter.setFont(grid_->grid_font());
  painter.setPen(palette().color(QPalette::WindowText));
  painter.setBackgroundMode(Qt::TransparentMode);
  const int cw = grid_->char_width();
  const QString shown = FromWindows1252(grid_->columns().header.mid(grid_->horizontal_position()));
  const int baseline = bottom - painter.fontMetrics().descent() - 1;
  for (int i = 0; i < shown.size() && x0 + i * cw < right; ++i) {
    if (shown[i] != QLatin1Char(' ')) painter.drawText(x0 + i * cw, baseline, QString(shown[i]));
  }
}

void CBrowDlg::done(int result) {
  if (grid_) StoreColumnWidths(list_->path, grid_->columns().widths);
  CDialog::done(result);
}

bool CBrowDlg::HeaderX(const QPointF& position, int* x) const {
  if (!grid_ || position.y() >= grid_->y()) return false;
  *x = static_cast<int>(position.x()) - (grid_->x() + grid_->frameWidth());
  return *x >= 0 && *x <= grid_->viewport()->width();
}

void CBrowDlg::mousePressEvent(QMouseEvent* event) {
  int x = 0;
  if (event->button() == Qt::LeftButton && HeaderX(event->position(), &x)) dragged_ = grid_->BorderNear(x);
  CDialog::mousePressEvent(event);
}

void CBrowDlg::mouseMoveEvent(QMouseEvent* event) {
  int x = 0;
  const bool in_header = HeaderX(event->position(), &x);
  if (dragged_ >= 0) grid_->DragBorder(dragged_, static_cast<int>(event->position().x()) - (grid_->x() + grid_->frameWidth()));
  const bool on_border = dragged_ >= 0 || (in_header && grid_->BorderNear(x) >= 0);
  if (on_border) setCursor(Qt::SplitHCursor);
  else unsetCursor();
  CDialog::mouseMoveEvent(event);
}

void CBrowDlg::mouseReleaseEvent(QMouseEvent* event) {
  dragged_ = -1;
  CDialog::mouseReleaseEvent(event);
}

void CBrowDlg::OnOk() {
  list_->current_record = 0;
  list_->index_position = 0;
  EndDialog(1);
}

void CBrowDlg::OnDeleteRecall() {
  ReportWrite(this, ToggleDeletionMark(*list_, list_->current_record));
  UpdateDeletedIndicator();
  // The row shows its new mark, the highlight where it was.
  if (grid_) grid_->viewport()->update();
}

}  // namespace zephol::app
