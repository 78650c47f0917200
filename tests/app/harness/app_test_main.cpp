// The main of every application test: a QApplication on the offscreen
// platform, the program's engine hooks, then the tests.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <cstring>

#include "app/platform/engine_hooks.h"

int main(int argc, char** argv) {
  // ZEPHOL_TEST_HIDPI names a screen set-up for the offscreen platform: the
  // tests then run at twice the scale on it.
  const QByteArray hidpi = qgetenv("ZEPHOL_TEST_HIDPI");
  if (!hidpi.isEmpty()) {
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + hidpi);
    qputenv("QT_SCALE_FACTOR", "2");
  }
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  bool listing = false;
  for (int i = 1; i < argc; ++i) listing = listing || std::strncmp(argv[i], "--gtest_list_tests", 18) == 0;
  ::testing::InitGoogleTest(&argc, argv);
  if (listing) return RUN_ALL_TESTS();
  QApplication application(argc, argv);
  // What the program remembers goes to a place of this run's own.
  QTemporaryDir settings;
  QCoreApplication::setOrganizationName(QStringLiteral("zephol-test"));
  QCoreApplication::setApplicationName(QStringLiteral("ZEPHOL"));
  QSettings::setDefaultFormat(QSettings::IniFormat);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
  zephol::app::InstallEngineHooks();
  return RUN_ALL_TESTS();
}
