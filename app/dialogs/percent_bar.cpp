#include "app/dialogs/percent_bar.h"

#include <QFontMetrics>
#include <QPainter>

#include "app/platform/painting.h"

namespace zephol::app {

CPercentBar::CPercentBar(QWidget* parent) : QWidget(parent) { hide(); }

void CPercentBar::ShowPercent(int percent) {
  percent_ = percent < 0 ? 0 : (percent > 100 ? 100 : percent);
  if (isHidden()) show();
  repaint();
}

int DrawPercentBar(QPainter& painter, const QRect& bar, int percent) {
  const int left = bar.left(), top = bar.top(), right = left + bar.width(), bottom = top + bar.height();
  FillRect(painter, left, top, right, bottom, GetStockBrush(StockBrush::light_gray));
  const int filled = left + static_cast<int>(bar.width() * 0.01 * percent);
  FillRect(painter, left, top, filled, bottom, QBrush(QColor(128, 128, 0)));
  painter.setFont(SwissFont(11, 5));
  painter.setPen(Qt::black);
  const QFontMetrics metrics(painter.font());
  painter.drawText(left + bar.width() / 2 - 5, top + 3 + metrics.ascent(), QString::number(percent) + QLatin1Char('%'));
  InvertRect(painter, left, top, filled, bottom);
  return filled;
}

void CPercentBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  DrawPercentBar(painter, rect(), percent_);
}

}  // namespace zephol::app
