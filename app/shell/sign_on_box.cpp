#include "app/shell/sign_on_box.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

#include "app/platform/painting.h"
#include "app/platform/resources.h"

namespace zephol::app {

bool g_sign_on_drawn = false;

CSignOnBox::CSignOnBox(QWidget* parent) : CDialog(parent) {
  InitResources();
  setObjectName(QStringLiteral("SignOnBox"));
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  setWindowModality(Qt::ApplicationModal);
  SetClientSizeDu(228, 141);
  move(DuToPixelsX(65, units()), DuToPixelsY(55, units()));
  timer_.setSingleShot(true);
  timer_.setInterval(kPeriodMs);
  connect(&timer_, &QTimer::timeout, this, &CSignOnBox::OnTimer);
}

void CSignOnBox::OnInitDialog() {
  g_sign_on_drawn = false;
  timer_.start();
  update();
}

void CSignOnBox::OnTimer() {
  timer_.stop();
  EndDialog(1);
}

void CSignOnBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), GetStockBrush(StockBrush::white));
  painter.drawPixmap(0, 0, QPixmap(QStringLiteral(":/zephol/signon.png")));
  FrameRect(painter, 0, 0, width(), height(), GetStockBrush(StockBrush::black));
  g_sign_on_drawn = true;
}

void CSignOnBox::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    timer_.stop();
    EndDialog(1);
    return;
  }
  CDialog::mousePressEvent(event);
}

void CSignOnBox::keyPressEvent(QKeyEvent* event) {
  const bool system_key = (event->modifiers() & Qt::AltModifier) || event->key() == Qt::Key_Alt ||
                          event->key() == Qt::Key_F10;
  if (system_key) {
    timer_.stop();
    EndDialog(1);
    return;
  }
  // Ordinary keys do nothing here (Escape still cancels, as in any dialog).
  if (event->key() == Qt::Key_Escape) {
    CDialog::keyPressEvent(event);
    return;
  }
  event->accept();
}

}  // namespace zephol::app
