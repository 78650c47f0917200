// A data source ZEPHOL whose extension does not load still connects; the
// query window finds out and says why it cannot read DBF files. (A process
// of its own: the driver manager keeps the first odbc.ini it read.)
#include <gtest/gtest.h>

#include "app/data/record_layer.h"
#include "app/data/work_area.h"
#include "app/query/query_dialog.h"
#include "harness/app_harness.h"
#include "support/odbc_env.h"

// The driver keeps the text of the failed load's error (SQLite's memory).
extern "C" const char* __lsan_default_suppressions() { return "leak:libsqlite3.so\n"; }

namespace zephol::apptest {
namespace {

TEST(QuerySourceTest, AFailedExtensionLoadIsReportedAndEndsTheDialog) {
  ScriptedPrompts prompts;
  FixtureDir fixtures;
  test::OdbcSetup broken("/nonexistent/zephol-dbf.so");
  app::CWorkAreaList list;
  EXPECT_EQ(RunQueryWindowOnCust(prompts, fixtures, list), 2);
  ASSERT_EQ(prompts.boxes().size(), 1u);
  EXPECT_TRUE(prompts.boxes()[0].text.startsWith(QStringLiteral("The ZEPHOL data source cannot read DBF files: ")))
      << prompts.boxes()[0].text.toStdString();
}

}  // namespace
}  // namespace zephol::apptest
