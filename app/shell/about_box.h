// The About dialog: the program's icon, its one-line description, its
// version and an OK button.
#pragma once

#include "app/platform/dialog.h"

namespace zephol::app {

class CAboutBox : public CDialog {
  Q_OBJECT
 public:
  explicit CAboutBox(QWidget* parent);
};

}  // namespace zephol::app
