#include "app/platform/dialog_units.h"

#include <QApplication>
#include <QFontMetrics>
#include <QWidget>

#include <cstdlib>

namespace zephol::app {

QFont DialogFont() { return QApplication::font(); }

DialogBaseUnits BaseUnits(const QFont& font) {
  QFontMetrics metrics(font);
  const int width =
      metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  return {(width / 26 + 1) / 2, metrics.height()};
}

int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  long long product = static_cast<long long>(a) * b;
  long long half = std::llabs(static_cast<long long>(c)) / 2;
  long long q = ((product < 0) != (c < 0)) ? (product - (product < 0 ? half : -half)) / c
                                             : (product + (product < 0 ? -half : half)) / c;
  return static_cast<int>(q);
}

int DuToPixelsX(int x, const DialogBaseUnits& units) { return MulDiv(x, units.cx, 4); }
int DuToPixelsY(int y, const DialogBaseUnits& units) { return MulDiv(y, units.cy, 8); }

QRect DuRect(int x, int y, int width, int height, const DialogBaseUnits& units) {
  const int left = DuToPixelsX(x, units);
  const int top = DuToPixelsY(y, units);
  const int right = DuToPixelsX(x + width, units);
  const int bottom = DuToPixelsY(y + height, units);
  return QRect(left, top, right - left, bottom - top);
}

void PlaceDu(QWidget* widget, int x, int y, int width, int height, const DialogBaseUnits& units) {
  widget->setGeometry(DuRect(x, y, width, height, units));
}

}  // namespace zephol::app
