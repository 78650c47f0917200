// The sign-on picture shown while the program starts: a bordered popup in
// the middle of the screen that ends after four seconds, or at once on a
// left click or any key. A right click leaves it.
//
// The picture is drawn at run time (the icon, the name, what the program
// is), so it is sharp at any scale.
#pragma once

#include <QTimer>

#include "app/platform/dialog.h"

namespace zephol::app {

// Set once the picture has been drawn.
extern bool g_sign_on_drawn;

class CSignOnBox : public CDialog {
  Q_OBJECT
 public:
  static constexpr int kPeriodMs = 4000;

  explicit CSignOnBox(QWidget* parent = nullptr);

  // What the four-second timer does when it fires.
  void OnTimer();
  bool timer_running() const { return timer_.isActive(); }

 protected:
  void OnInitDialog() override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void reject() override;

 private:
  void Dismiss();

  QTimer timer_;
};

}  // namespace zephol::app
