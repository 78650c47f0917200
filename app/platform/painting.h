// The drawing the windows of the program do, on QPainter.
//
// Rectangles here are given the way the program's windows think of them:
// left and top inside, right and bottom just outside.
#pragma once

#include <QBrush>
#include <QColor>
#include <QFont>

class QPainter;
class QWidget;

namespace zephol::app {

enum class StockBrush { white, light_gray, gray, dark_gray, black };
QBrush GetStockBrush(StockBrush brush);

// A one-pixel frame drawn with `brush` just inside the rectangle.
void FrameRect(QPainter& painter, int left, int top, int right, int bottom, const QBrush& brush);
void FillRect(QPainter& painter, int left, int top, int right, int bottom, const QBrush& brush);
// Inverts every pixel of the rectangle.
void InvertRect(QPainter& painter, int left, int top, int right, int bottom);
// A line from (x1, y1) up to, not including, (x2, y2), one pixel wide.
void LineTo(QPainter& painter, int x1, int y1, int x2, int y2, const QColor& color);

// Fonts asked for by character height and average width in pixels.
// Swiss: a proportional sans-serif face; fixed: a fixed-pitch face whose
// every character is `average_width` pixels wide on the grid.
QFont SwissFont(int char_height, int average_width, QFont::Weight weight = QFont::Normal);
QFont FixedFont(int char_height, int average_width, QFont::Weight weight = QFont::Normal);

// The desktop's fixed-pitch font at the size of the application font, for
// text whose columns must line up (the grids and their header lines).
QFont GridFont();

// The system colours windows paint with.
struct SystemColors {
  QColor window;          // background of a window's client area
  QColor window_text;     // text on it
  QColor highlight;       // background of a selected item
  QColor highlight_text;  // text of a selected item
  QColor button_face;     // dialog background
};
SystemColors GetSystemColors(const QWidget* widget);

}  // namespace zephol::app
