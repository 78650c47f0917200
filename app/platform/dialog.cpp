#include "app/platform/dialog.h"

#include <QKeyEvent>

#include <algorithm>

#include "app/platform/prompts.h"
#include "app/platform/settings.h"

namespace zephol::app {

CDialog::CDialog(QWidget* parent) : QDialog(parent), units_(BaseUnits()) {
  setFont(DialogFont());
  setModal(true);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
}

int CDialog::DoModal() {
  ended_ = false;
  initialising_ = true;
  OnInitDialog();
  initialising_ = false;
  if (ended_) return end_result_;
  if (resizable_) RestoreWindowGeometry(this, objectName());
  return exec();
}

void CDialog::EndDialog(int result) {
  if (initialising_) {
    ended_ = true;
    end_result_ = result;
    return;
  }
  done(result);
}

void CDialog::reject() { EndDialog(2); }

void CDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
    UserPrompts().ShowHelp(this);
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void CDialog::done(int result) {
  if (resizable_ && isVisible()) SaveWindowGeometry(this, objectName());
  QDialog::done(result);
}

void CDialog::Place(QWidget* widget, int x, int y, int width, int height, unsigned grow) {
  PlaceDu(widget, x, y, width, height, units_);
  placed_.push_back({widget, widget->geometry(), grow});
  if (resizable_) Relayout();
}

void CDialog::SetClientSizeDu(int width, int height) {
  template_size_ = QSize(DuToPixelsX(width, units_), DuToPixelsY(height, units_));
  setFixedSize(template_size_);
}

void CDialog::SetResizableClientSizeDu(int width, int height) {
  resizable_ = true;
  template_size_ = QSize(DuToPixelsX(width, units_), DuToPixelsY(height, units_));
  setMinimumSize(template_size_);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  setWindowFlag(Qt::WindowMaximizeButtonHint, true);
  setSizeGripEnabled(true);
  resize(template_size_);
}

void CDialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  if (resizable_) Relayout();
}

QRect FollowGrowth(QRect rect, QSize extra, unsigned grow) {
  if (grow & kMoveX) rect.translate(extra.width(), 0);
  if (grow & kMoveY) rect.translate(0, extra.height());
  if (grow & kGrowX) rect.setWidth(rect.width() + extra.width());
  if (grow & kGrowY) rect.setHeight(rect.height() + extra.height());
  return rect;
}

QSize CDialog::extra_room() const {
  if (!resizable_) return QSize(0, 0);
  return QSize(std::max(0, width() - template_size_.width()), std::max(0, height() - template_size_.height()));
}

void CDialog::Relayout() {
  const QSize extra = extra_room();
  for (const Placed& p : placed_)
    if (p.widget) p.widget->setGeometry(FollowGrowth(p.rect, extra, p.grow));
}

}  // namespace zephol::app
