// zephol: the desktop program for xBase tables.
#include <QApplication>

#include "app/shell/main_app.h"

namespace {
// The one application object, made before anything else runs.
zephol::app::CMainApp the_app;
}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (!the_app.InitInstance()) return 1;
  const int status = QApplication::exec();
  the_app.ExitInstance();
  return status;
}
