// Control ids: every control of a dialog carries the id its template gives
// it, so that the dialog's code and the tests find it by that number.
#pragma once

#include <QString>
#include <QWidget>

namespace zephol::app {

inline QString ControlName(int id) { return QStringLiteral("id%1").arg(id); }

inline void SetControlId(QWidget* control, int id) { control->setObjectName(ControlName(id)); }

template <class T>
T* FindControl(const QWidget* dialog, int id) {
  return dialog->findChild<T*>(ControlName(id));
}

}  // namespace zephol::app
