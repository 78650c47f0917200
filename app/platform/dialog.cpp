#include "app/platform/dialog.h"

#include <QKeyEvent>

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

void CDialog::Relayout() {
  const int dx = std::max(0, width() - template_size_.width());
  const int dy = std::max(0, height() - template_size_.height());
  for (const Placed& p : placed_) {
    if (!p.widget) continue;
    QRect r = p.rect;
    if (p.grow & kMoveX) r.translate(dx, 0);
    if (p.grow & kMoveY) r.translate(0, dy);
    if (p.grow & kGrowX) r.setWidth(r.width() + dx);
    if (p.grow & kGrowY) r.setHeight(r.height() + dy);
    p.widget->setGeometry(r);
  }
}

}  // namespace zephol::app
