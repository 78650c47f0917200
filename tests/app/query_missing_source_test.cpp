// Without a data source ZEPHOL the query window says how to set one up.
// (A process of its own: the driver manager keeps the first odbc.ini it read.)
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "app/data/record_layer.h"
#include "app/data/work_area.h"
#include "app/query/query_dialog.h"
#include "harness/app_harness.h"

namespace zephol::apptest {
namespace {

TEST(QueryMissingSourceTest, AMissingDataSourceSaysHowToSetItUp) {
  ScriptedPrompts prompts;
  FixtureDir fixtures;
  // An ODBC set-up that knows no data sources at all.
  for (const char* name : {"odbc.ini", "odbcinst.ini"}) {
    QFile empty(fixtures.Path(QString::fromLatin1(name)));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
  }
  qputenv("ODBCSYSINI", QFile::encodeName(fixtures.dir()));
  qputenv("ODBCINI", QFile::encodeName(fixtures.Path(QStringLiteral("odbc.ini"))));
  app::CWorkAreaList list;
  EXPECT_EQ(RunQueryWindowOnCust(prompts, fixtures, list), 2);
  ASSERT_EQ(prompts.boxes().size(), 1u);
  const QString& said = prompts.boxes()[0].text;
  EXPECT_TRUE(said.startsWith(QStringLiteral("IM002"))) << said.toStdString();
  EXPECT_TRUE(said.contains(QStringLiteral("tools/odbc-setup.sh"))) << said.toStdString();
  EXPECT_TRUE(said.contains(QStringLiteral("ZEPHOL"))) << said.toStdString();
}

}  // namespace
}  // namespace zephol::apptest
