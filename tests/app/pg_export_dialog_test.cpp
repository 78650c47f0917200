// Export to PostgreSQL: the state without widgets (what is remembered, and
// never a password; the request it makes), and the dialog driven on the
// current table against a server the test starts, checked on the server.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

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

// Writes a file only its owner may read (libpq ignores a password file
// that others can read).
void writeFileOnly(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
  ::chmod(path.c_str(), 0600);
}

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

  // Fills the dialog in (the test's database unless `connection` is
  // given), clicks Export, reads the status, then Close.
  QString Export(const QString& snap, const std::string& connection = "", int mode = PgExportState::kRefuse) {
    QString status;
    OnModal([&](QDialog* d) {
      ProcessEvents();
      app::FindControl<QLineEdit>(d, CPgExportDialog::IDC_CONNECTION)
          ->setText(QString::fromStdString(connection.empty() ? db_ : connection));
      app::FindControl<QLineEdit>(d, CPgExportDialog::IDC_SCHEMA)->setText(QStringLiteral("moved"));
      app::FindControl<QComboBox>(d, CPgExportDialog::IDC_MODE)->setCurrentIndex(mode);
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

// A server that wants a password ~/.pgpass does not give: the dialog asks
// for it, uses it for that run and keeps it nowhere; with a .pgpass entry
// it asks nothing; a prompt cancelled exports nothing.
TEST_F(PgExportDialogTest, APasswordIsAskedForWhenPgpassHasNone) {
  OpenFixtureTable(prompts_, fixtures_, list_, "FOXCUST.DBF", {"FOXCUST.FPT", "FOXCUST.CDX"});
  const std::string role = server_->newPasswordRole("Secret7");
  const std::string connection = "host=" + server_->socketDir() + " user=" + role + " dbname=" +
                                 db_.substr(db_.rfind('=') + 1);
  const std::string pgpass = fixtures_.Path(QStringLiteral("pgpass")).toStdString();
  setenv("PGPASSFILE", pgpass.c_str(), 1);  // none there yet
  unsetenv("PGPASSWORD");

  prompts_.QueuePassword(QStringLiteral("Secret7"));
  EXPECT_EQ(Export(QStringLiteral("prompted"), connection).section(QLatin1Char('\n'), 0, 0),
            QStringLiteral("foxcust is on the server."));
  ASSERT_EQ(prompts_.password_questions().size(), 1u);
  EXPECT_TRUE(prompts_.password_questions()[0].contains(QString::fromStdString(connection)));
  EXPECT_EQ(server_->psql(db_, "SELECT count(*) FROM moved.foxcust"), "55\n");
  QSettings settings;
  for (const QString& key : settings.allKeys())
    EXPECT_FALSE(settings.value(key).toString().contains(QStringLiteral("Secret7"))) << key.toStdString();

  // Nothing typed: nothing exported, and the table on the server is as it was.
  server_->psql(db_, "DELETE FROM moved.foxcust WHERE recno > 5");
  EXPECT_EQ(Export(QStringLiteral("no-password"), connection, PgExportState::kReplace),
            QStringLiteral("Not exported: the server asks for a password, and none was given."));
  EXPECT_EQ(prompts_.password_questions().size(), 2u);
  EXPECT_EQ(server_->psql(db_, "SELECT count(*) FROM moved.foxcust"), "5\n");

  // libpq's password file serves when it has the entry: no prompt.
  writeFileOnly(pgpass, "*:*:*:" + role + ":Secret7\n");
  EXPECT_EQ(Export(QStringLiteral("pgpass"), connection, PgExportState::kReplace).section(QLatin1Char('\n'), 0, 0),
            QStringLiteral("foxcust is on the server."));
  EXPECT_EQ(prompts_.password_questions().size(), 2u);
  EXPECT_EQ(server_->psql(db_, "SELECT count(*) FROM moved.foxcust"), "55\n");
  unsetenv("PGPASSFILE");
}

}  // namespace
}  // namespace zephol::apptest
