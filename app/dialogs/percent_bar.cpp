#include "app/dialogs/percent_bar.h"

#include <QPainter>

#include "app/platform/painting.h"

namespace zephol::app {

CPercentBar::CPercentBar(QWidget* parent) : QWidget(parent) { hide(); }

void CPercentBar::ShowPercent(int percent) {
  percent_ = percent < 0 ? 0 : (percent > 100 ? 100 : percent);
  if (isHidden()) show();
  repaint();
}

void CPercentBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int width = this->width(), height = this->height();
  FillRect(painter, 0, 0, width, height, GetStockBrush(StockBrush::light_gray));
  const int filled = width * percent_ / 100;
  FillRect(painter, 0, 0, filled, height, QBrush(QColor(128, 128, 0)));
  painter.setFont(SwissFont(11, 5));
  painter.setPen(Qt::black);
  const QString text = QString::number(percent_) + QLatin1Char('%');
  painter.drawText(QRect(width / 2 - 5, 3, width, height), Qt::AlignLeft | Qt::AlignTop, text);
  InvertRect(painter, 0, 0, filled, height);
}

}  // namespace zephol::app
