// Export to PostgreSQL: the state without widgets (what is remembered, and
// never a password; the request it makes), and the dialog driven on the
// current table against a server the test starts, checked on the server.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include "app/data/work_area.h"
#include "app/dialogs/percent_bar.h"
#include "app/dialogs/pg_export_dialog.h"
#include "app/dialogs/pg_export_state.h"
#include "app/platform/controls.h"
#include "harness/app_harness.h"
#include "support/pg_server.h"

namespace zephol::apptest {
namespace {

using app::CPgExportDialog;
using app::PgExportState;

TEST(PgExportState, KeepsTheSettingsButNeverAPassword) {
  PgExportState state;
  state.connection = QStringLiteral("postgresql://me@dbhost/sales");
  state.schema = QStringLiteral("shop");
  state.mode = PgExportState::kReplace;
  state.deleted = true;
  state.Save();
  PgExportState loaded;
  loaded.Load();
  EXPECT_EQ(loaded.connection, state.connection);
  EXPECT_EQ(loaded.schema, QStringLiteral("shop"));
  EXPECT_EQ(loaded.mode, PgExportState::kReplace);
  EXPECT_TRUE(loaded.deleted);
  EXPECT_TRUE(loaded.Problem().isEmpty());

  PgExportState secret = state;
  secret.connection = QStringLiteral("postgresql://me:Secret7@dbhost/sales");
  EXPECT_FALSE(secret.Problem().isEmpty());
  secret.Save();
  EXPECT_FALSE(QSettings().value(QStringLiteral("PgExport/Connection")).toString().contains(QStringLiteral("Secret7")));
  QSettings().setValue(QStringLiteral("PgExport/Connection"), QStringLiteral("host=h password=Secret7"));
  loaded.Load();
  EXPECT_TRUE(loaded.connection.isEmpty());
}

TEST(PgExportState, MakesTheRequestOfTheCurrentTable) {
  PgExportState state;
  state.connection = QStringLiteral(" host=/tmp ");
  state.table = QStringLiteral("customers");
  state.mode = PgExportState::kAppend;
  pgexport::ExportRequest r = state.Request(QStringLiteral("/d/CUST.DBF"), {QStringLiteral("/d/CUSTNAME.NTX")});
  EXPECT_EQ(r.tables, std::vector<std::string>{"/d/CUST.DBF"});
  EXPECT_EQ(r.indexes, std::vector<std::string>{"/d/CUSTNAME.NTX"});
  EXPECT_EQ(r.connection, "host=/tmp");
  EXPECT_EQ(r.table_name, "customers");
  EXPECT_EQ(r.mode, pgexport::LoadMode::append);
  EXPECT_FALSE(r.keep_deleted);
  EXPECT_EQ(PgExportState::Percent(50, 200), 25);
  EXPECT_EQ(PgExportState::Percent(0, 0), 100);
  EXPECT_EQ(PgExportState::Outcome(pgexport::kExportCancelled, {}, {}), QStringLiteral("Stopped: the server is as it was."));
}

class PgExportDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    server_ = test::PgServer::get(&why);
    if (!server_ && !why.empty()) GTEST_SKIP() << why;
    ASSERT_NE(server_, nullptr);
    db_ = server_->newDatabase();
  }

  // Fills the dialog in, clicks Export, reads the status, then Close.
  QString Export(const QString& snap) {
    QString status;
    OnModal([&](QDialog* d) {
      ProcessEvents();
      app::FindControl<QLineEdit>(d, CPgExportDialog::IDC_CONNECTION)->setText(QString::fromStdString(db_));
      app::FindControl<QLineEdit>(d, CPgExportDialog::IDC_SCHEMA)->setText(QStringLiteral("moved"));
      app::FindControl<QComboBox>(d, CPgExportDialog::IDC_MODE)->setCurrentIndex(PgExportState::kRefuse);
      app::FindControl<QCheckBox>(d, CPgExportDialog::IDC_DELETED)->setChecked(false);
      QTest::mouseClick(app::FindControl<QPushButton>(d, CPgExportDialog::IDC_EXPORT), Qt::LeftButton);
      ProcessEvents();
      Snap(d, snap);
      status = app::FindControl<QLabel>(d, CPgExportDialog::IDC_STATUS)->text();
      percent_ = app::FindControl<app::CPercentBar>(d, CPgExportDialog::IDC_PROGRESS)->percent();
      QTest::mouseClick(app::FindControl<QPushButton>(d, CPgExportDialog::IDC_CANCEL), Qt::LeftButton);
    });
    CPgExportDialog dialog(&list_, nullptr);
    dialog.DoModal();
    return status;
  }

  test::PgServer* server_ = nullptr;
  std::string db_;
  int percent_ = -1;
  ScriptedPrompts prompts_;
  FixtureDir fixtures_;
  app::CWorkAreaList list_;
};

TEST_F(PgExportDialogTest, TheCurrentTableLandsOnTheServerWithItsIndexes) {
  OpenFixtureTable(prompts_, fixtures_, list_, "FOXCUST.DBF", {"FOXCUST.FPT", "FOXCUST.CDX"});
  EXPECT_EQ(Export(QStringLiteral("done")).section(QLatin1Char('\n'), 0, 0), QStringLiteral("foxcust is on the server."));
  EXPECT_EQ(percent_, 100);
  EXPECT_EQ(server_->psql(db_, "SELECT count(*) FROM moved.foxcust"), "55\n");
  EXPECT_EQ(server_->psql(db_, "SELECT count(*) FROM pg_indexes WHERE schemaname = 'moved'"), "8\n");
  // The connection is remembered for the next run.
  EXPECT_EQ(QSettings().value(QStringLiteral("PgExport/Connection")).toString(), QString::fromStdString(db_));

  // Again: the table is there, and the dialog says the server refused it.
  QString again = Export(QStringLiteral("exists"));
  EXPECT_TRUE(again.startsWith(QStringLiteral("Not exported: \"moved\".\"foxcust\" exists on the server"))) << again.toStdString();
  EXPECT_TRUE(prompts_.boxes().empty());
}

}  // namespace
}  // namespace zephol::apptest
