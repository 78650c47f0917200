#include "app/shell/sign_on_box.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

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
  // In the middle of the screen the program starts on.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
  }
  timer_.setSingleShot(true);
  timer_.setInterval(kPeriodMs);
  connect(&timer_, &QTimer::timeout, this, &CSignOnBox::OnTimer);
}

void CSignOnBox::OnInitDialog() {
  g_sign_on_drawn = false;
  timer_.start();
  update();
}

void CSignOnBox::OnTimer() { Dismiss(); }

void CSignOnBox::Dismiss() {
  timer_.stop();
  EndDialog(1);
}

void CSignOnBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  const QPalette colours = palette();
  painter.fillRect(rect(), colours.color(QPalette::Base));
  const int w = width(), h = height();
  const int icon = std::min(w, h) * 2 / 5;
  DrawProgramIcon(painter, QRectF(w / 12.0, (h - icon) / 2.0, icon, icon));

  const QRect text(w / 12 + icon + w / 16, h / 6, w - (w / 12 + icon + w / 16) - w / 16, h * 2 / 3);
  QFont title = font();
  title.setPixelSize(std::max(12, h / 5));
  title.setBold(true);
  painter.setFont(title);
  painter.setPen(colours.color(QPalette::Text));
  painter.drawText(text, Qt::AlignLeft | Qt::AlignTop, QStringLiteral("Zephol"));
  QFont line = font();
  line.setPixelSize(std::max(9, h / 12));
  painter.setFont(line);
  painter.drawText(text, Qt::AlignLeft | Qt::AlignBottom | Qt::TextWordWrap,
                   QStringLiteral("xBase table utility\nVersion %1").arg(QStringLiteral(ZEPHOL_VERSION)));
  FrameRect(painter, 0, 0, w, h, colours.color(QPalette::WindowText));
  g_sign_on_drawn = true;
}

void CSignOnBox::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    Dismiss();
    return;
  }
  CDialog::mousePressEvent(event);
}

// Any key ends the picture, Escape included.
void CSignOnBox::keyPressEvent(QKeyEvent* event) {
  event->accept();
  Dismiss();
}

void CSignOnBox::reject() { Dismiss(); }

}  // namespace zephol::app
