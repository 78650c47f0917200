// zephol: the desktop program for xBase tables.
//
//   zephol [TABLE.DBF [INDEX.NTX|INDEX.CDX ...] ...]
//
// opens the tables named, each followed by the indexes that belong to it.
#include <QApplication>
#include <QStringList>

#include "app/shell/main_app.h"
#include "app/shell/main_frame.h"

namespace {
// The one application object, made before anything else runs.
zephol::app::CMainApp the_app;
}  // namespace

int main(int argc, char** argv) {
  // Fractional desktop scales (125 %, 150 %) are used as they are.
  QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
  QApplication application(argc, argv);
  if (!the_app.InitInstance()) return 1;
  QStringList files = QApplication::arguments();
  files.removeFirst();
  if (!files.isEmpty()) the_app.main_frame()->OpenFiles(files);
  const int status = QApplication::exec();
  the_app.ExitInstance();
  return status;
}
