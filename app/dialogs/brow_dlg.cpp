#include "app/dialogs/brow_dlg.h"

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

namespace zephol::app {
namespace {

// The header line's strip above the grid, in pixels.
constexpr int kHeaderLeft = 4, kHeaderTop = 3, kHeaderRight = 500, kHeaderBottom = 19;

}  // namespace

CBrowDlg::CBrowDlg(QWidget* parent, CWorkAreaList* list, CFieldList* fields, int mode)
    : CDialog(parent), list_(list), fields_(fields), mode_(mode) {
  setObjectName(QStringLiteral("Brow"));
  setWindowTitle(QStringLiteral("BROWSE DATABASE"));
  SetClientSizeDu(263, 164);

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  SetControlId(ok, IDC_OK);
  Place(ok, 238, 16, 18, 22);
  deleted_ = new QLabel(QStringLiteral("DELETED"), this);
  SetControlId(deleted_, IDC_DELETED);
  Place(deleted_, 199, 153, 34, 8);
  auto* hint = new QLabel(QStringLiteral("Double Click - Edit  "), this);
  Place(hint, 0, 153, 67, 8);
  auto* toggle = new QPushButton(QStringLiteral("Delete/Recall"), this);
  SetControlId(toggle, IDC_DELETE_RECALL);
  Place(toggle, 95, 153, 70, 11);
  // The grid, not a button, answers the keys.
  ok->setAutoDefault(false);
  toggle->setAutoDefault(false);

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
  Place(grid_, 3, 14, 233, 138);
  grid_->show();
  grid_->setFocus();
  UpdateDeletedIndicator();
}

void CBrowDlg::UpdateDeletedIndicator() {
  deleted_->setVisible(list_->HasCurrent() && IsCurrentDeleted(*list_));
}

void CBrowDlg::UpdateHeader() {
  if (grid_) update(QRect(0, 0, width(), grid_->y()));
}

void CBrowDlg::paintEvent(QPaintEvent* event) {
  CDialog::paintEvent(event);
  if (!grid_) return;
  QPainter painter(this);
  FillRect(painter, kHeaderLeft, kHeaderTop, std::min(width(), kHeaderRight), kHeaderBottom,
           GetStockBrush(StockBrush::light_gray));
  // The names stand over their columns: the grid's first column starts at
  // the inside of its frame, and only the columns the grid shows are named.
  const int right = std::min(grid_->x() + grid_->frameWidth() + grid_->viewport()->width(), kHeaderRight);
  const QFont font = FixedFont(11, 7);
  painter.setFont(font);
  painter.setPen(GetSystemColors(this).window_text);
  painter.setBackgroundMode(Qt::TransparentMode);
  painter.setClipRect(QRect(kHeaderLeft, kHeaderTop, right - kHeaderLeft, kHeaderBottom - kHeaderTop));
  const int cw = grid_->char_width();
  const int x0 = grid_->x() + grid_->frameWidth();
  const QByteArray header = grid_->columns().header.mid(grid_->horizontal_position());
  const QString shown = FromWindows1252(header);
  const int baseline = kHeaderTop + painter.fontMetrics().ascent() + 1;
  for (int i = 0; i < shown.size() && x0 + i * cw < right; ++i) {
    if (shown[i] != QLatin1Char(' ')) painter.drawText(x0 + i * cw, baseline, QString(shown[i]));
  }
}

void CBrowDlg::OnOk() {
  list_->current_record = 0;
  list_->index_position = 0;
  EndDialog(1);
}

void CBrowDlg::OnDeleteRecall() {
  ReportWrite(this, ToggleDeletionMark(*list_, list_->current_record));
  UpdateDeletedIndicator();
}

}  // namespace zephol::app
