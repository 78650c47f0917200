// Dialog units, as dialog templates measure their controls.
//
// A horizontal dialog unit is a quarter of the dialog font's average
// character width and a vertical one an eighth of its height. The average
// width is taken the way Windows takes it: the width of "A".."Z" "a".."z"
// divided by 52, rounded.
#pragma once

#include <QFont>
#include <QRect>

class QWidget;

namespace zephol::app {

struct DialogBaseUnits {
  int cx;  // average character width of the dialog font, in pixels
  int cy;  // height of the dialog font, in pixels
};

// The font every dialog of the program uses.
QFont DialogFont();
DialogBaseUnits BaseUnits(const QFont& font);
inline DialogBaseUnits BaseUnits() { return BaseUnits(DialogFont()); }

// (a * b) / c rounded half away from zero, as MulDiv does.
int MulDiv(int a, int b, int c);

int DuToPixelsX(int x, const DialogBaseUnits& units);
int DuToPixelsY(int y, const DialogBaseUnits& units);
// A rectangle given as x, y, width, height in dialog units.
QRect DuRect(int x, int y, int width, int height, const DialogBaseUnits& units);

// Places `widget` at a template's position and size.
void PlaceDu(QWidget* widget, int x, int y, int width, int height, const DialogBaseUnits& units);

}  // namespace zephol::app
