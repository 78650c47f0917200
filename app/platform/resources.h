// The pictures compiled into the program: its icon, an SVG drawn at run
// time at whatever size and scale the screen asks for.
#pragma once

#include <QIcon>
#include <QRectF>

class QPainter;

namespace zephol::app {

// Called before any picture is used.
void InitResources();

// The program's icon at every size.
QIcon ProgramIcon();
// Draws the icon into `target`.
void DrawProgramIcon(QPainter& painter, const QRectF& target);

}  // namespace zephol::app
