// The main of every application test: a QApplication on the offscreen
// platform, the program's engine hooks, then the tests.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstring>

#include "app/platform/engine_hooks.h"

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  bool listing = false;
  for (int i = 1; i < argc; ++i) listing = listing || std::strncmp(argv[i], "--gtest_list_tests", 18) == 0;
  ::testing::InitGoogleTest(&argc, argv);
  if (listing) return RUN_ALL_TESTS();
  QApplication application(argc, argv);
  zephol::app::InstallEngineHooks();
  return RUN_ALL_TESTS();
}
