#include "app/platform/painting.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPalette>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace zephol::app {

QBrush GetStockBrush(StockBrush brush) {
  switch (brush) {
    case StockBrush::white: return QBrush(QColor(255, 255, 255));
    case StockBrush::light_gray: return QBrush(QColor(192, 192, 192));
    case StockBrush::gray: return QBrush(QColor(128, 128, 128));
    case StockBrush::dark_gray: return QBrush(QColor(64, 64, 64));
    case StockBrush::black: return QBrush(QColor(0, 0, 0));
  }
  return QBrush(Qt::black);
}

void FillRect(QPainter& painter, int left, int top, int right, int bottom, const QBrush& brush) {
  if (right <= left || bottom <= top) return;
  painter.fillRect(QRect(left, top, right - left, bottom - top), brush);
}

void FrameRect(QPainter& painter, int left, int top, int right, int bottom, const QBrush& brush) {
  if (right <= left || bottom <= top) return;
  FillRect(painter, left, top, right, top + 1, brush);
  FillRect(painter, left, bottom - 1, right, bottom, brush);
  FillRect(painter, left, top, left + 1, bottom, brush);
  FillRect(painter, right - 1, top, right, bottom, brush);
}

void InvertRect(QPainter& painter, int left, int top, int right, int bottom) {
  if (right <= left || bottom <= top) return;
  painter.save();
  painter.setCompositionMode(QPainter::RasterOp_NotDestination);
  painter.fillRect(QRect(left, top, right - left, bottom - top), Qt::black);
  painter.restore();
}

void LineTo(QPainter& painter, int x1, int y1, int x2, int y2, const QColor& color) {
  // The end point itself is not drawn.
  if (y1 == y2) {
    if (x2 > x1) FillRect(painter, x1, y1, x2, y1 + 1, color);
    else FillRect(painter, x2 + 1, y1, x1 + 1, y1 + 1, color);
  } else if (x1 == x2) {
    if (y2 > y1) FillRect(painter, x1, y1, x1 + 1, y2, color);
    else FillRect(painter, x1, y2 + 1, x1 + 1, y1 + 1, color);
  } else {
    painter.save();
    painter.setPen(QPen(color, 1));
    painter.drawLine(x1, y1, x2, y2);
    painter.restore();
  }
}

namespace {

// Widens or narrows `font` until its average character comes close to `width`.
QFont Stretched(QFont font, double natural_width, int width) {
  if (natural_width > 0 && width > 0) {
    int stretch = static_cast<int>(std::lround(100.0 * width / natural_width));
    stretch = std::clamp(stretch, 50, 200);
    if (stretch != 100) font.setStretch(stretch);
  }
  return font;
}

}  // namespace

QFont SwissFont(int char_height, int average_width, QFont::Weight weight) {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(char_height);
  font.setWeight(weight);
  return Stretched(font, QFontMetricsF(font).averageCharWidth(), average_width);
}

QFont FixedFont(int char_height, int average_width, QFont::Weight weight) {
  QFont font(QStringLiteral("DejaVu Sans Mono"));
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  font.setPixelSize(char_height);
  font.setWeight(weight);
  return Stretched(font, QFontMetricsF(font).horizontalAdvance(QLatin1Char('0')), average_width);
}

QFont GridFont() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  const QFont application = QApplication::font();
  if (application.pointSizeF() > 0) font.setPointSizeF(application.pointSizeF());
  else if (application.pixelSize() > 0) font.setPixelSize(application.pixelSize());
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  return font;
}

SystemColors GetSystemColors(const QWidget* widget) {
  const QPalette palette = widget ? widget->palette() : QPalette();
  return {palette.color(QPalette::Base), palette.color(QPalette::Text),
          palette.color(QPalette::Highlight), palette.color(QPalette::HighlightedText),
          palette.color(QPalette::Window)};
}

}  // namespace zephol::app
