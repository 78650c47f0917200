#include "harness/app_harness.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <memory>

#include "app/data/record_layer.h"
#include "app/data/work_area.h"
#include "app/query/query_dialog.h"
#include "support/test_support.h"

namespace zephol::apptest {
namespace {

// Pictures taken in the current test, to number them.
int g_shot_number = 0;
std::string g_shot_test;

QString ShotPath(const QString& name) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string test = info ? std::string(info->test_suite_name()) + "." + info->name() : "outside";
  for (char& c : test) {
    if (c == '/') c = '_';
  }
  if (test != g_shot_test) {
    g_shot_test = test;
    g_shot_number = 0;
  }
  ++g_shot_number;
  // Pictures taken at a higher scale are kept beside those at 1x.
  const qreal scale = qApp->devicePixelRatio();
  const QString suffix = scale > 1 ? QStringLiteral("@%1x").arg(scale) : QString();
  return QStringLiteral("%1/%2-%3-%4%5.png")
      .arg(QStringLiteral(ZEPHOL_SCREENSHOTS), QString::fromStdString(test))
      .arg(g_shot_number, 2, 10, QLatin1Char('0'))
      .arg(name, suffix);
}

}  // namespace

void ProcessEvents() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

PaintCounter::PaintCounter(QWidget* widget) : widget_(widget) { widget_->installEventFilter(this); }

PaintCounter::~PaintCounter() { widget_->removeEventFilter(this); }

bool PaintCounter::eventFilter(QObject*, QEvent* event) {
  count_ += event->type() == QEvent::Paint;
  return false;
}

void Snap(QWidget* widget, const QString& name) {
  ProcessEvents();
  const QPixmap picture = widget->grab();
  EXPECT_TRUE(picture.save(ShotPath(name))) << name.toStdString();
}

// ---- Scripted prompts ---------------------------------------------------------

ScriptedPrompts::ScriptedPrompts() : previous_(app::InstallPrompts(this)) {}

ScriptedPrompts::~ScriptedPrompts() { app::InstallPrompts(previous_ == this ? nullptr : previous_); }

void ScriptedPrompts::Clear() {
  boxes_.clear();
  filters_.clear();
  directories_.clear();
  file_dialogs_ = 0;
  help_requests_ = 0;
  password_questions_.clear();
}

int ScriptedPrompts::MessageBox(QWidget* owner, const QString& text, const QString& caption, unsigned style) {
  std::unique_ptr<QMessageBox> box = app::BuildMessageBox(owner, text, caption, style);
  box->setWindowModality(Qt::NonModal);
  box->show();
  Snap(box.get(), QStringLiteral("message"));
  boxes_.push_back({text, box->windowTitle(), style, app::DefaultAnswer(*box)});
  box->hide();
  if (answers_.empty()) return app::IDOK;
  const int answer = answers_.front();
  answers_.pop_front();
  return answer;
}

QString ScriptedPrompts::ChooseFile(QWidget* owner, bool open, const app::FileFilter& filter,
                                    const QString& directory) {
  ++file_dialogs_;
  filters_.push_back(filter);
  directories_.push_back(directory);
  std::unique_ptr<QFileDialog> dialog = app::BuildFileDialog(owner, open, filter, directory);
  dialog->setOption(QFileDialog::DontUseNativeDialog, true);
  dialog->setWindowModality(Qt::NonModal);
  dialog->show();
  Snap(dialog.get(), open ? QStringLiteral("open-dialog") : QStringLiteral("save-dialog"));
  dialog->hide();
  if (files_.empty()) return {};
  const QString path = files_.front();
  files_.pop_front();
  return path;
}

void ScriptedPrompts::ShowHelp(QWidget*) { ++help_requests_; }

bool ScriptedPrompts::AskPassword(QWidget* owner, const QString& text, QString* password) {
  password_questions_.push_back(text);
  std::unique_ptr<QInputDialog> dialog = app::BuildPasswordDialog(owner, text);
  dialog->setWindowModality(Qt::NonModal);
  dialog->show();
  Snap(dialog.get(), QStringLiteral("password"));
  dialog->hide();
  if (passwords_.empty()) return false;
  *password = passwords_.front();
  passwords_.pop_front();
  return true;
}

// ---- Modal dialogs ------------------------------------------------------------

namespace {

void WaitForModal(std::function<void(QDialog*)> action, int tries) {
  QTimer::singleShot(tries == 0 ? 0 : 10, [action = std::move(action), tries]() mutable {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) {
      if (tries < 500) {
        WaitForModal(std::move(action), tries + 1);
      } else {
        ADD_FAILURE() << "no modal dialog appeared";
      }
      return;
    }
    QPointer<QDialog> guard(dialog);
    action(dialog);
    if (guard && guard->isVisible() && QApplication::activeModalWidget() == guard) {
      ADD_FAILURE() << "the dialog " << guard->objectName().toStdString() << " was left open";
      guard->done(0);
    }
  });
}

}  // namespace

void OnModal(std::function<void(QDialog*)> action) { WaitForModal(std::move(action), 0); }

// ---- Fixtures -----------------------------------------------------------------

FixtureDir::FixtureDir() {
  QTemporaryDir temp(QDir::tempPath() + QStringLiteral("/zephol-app-XXXXXX"));
  temp.setAutoRemove(false);
  dir_ = temp.path();
}

FixtureDir::~FixtureDir() { QDir(dir_).removeRecursively(); }

QString FixtureDir::Copy(const std::string& name) {
  const QString source = QString::fromStdString(test::fixturePath(name));
  const QString target = Path(QString::fromStdString(name));
  QFile::remove(target);
  EXPECT_TRUE(QFile::copy(source, target)) << name;
  QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
  return target;
}

QString FixtureDir::Path(const QString& name) const { return dir_ + QLatin1Char('/') + name; }

QString OpenFixtureTable(ScriptedPrompts& prompts, FixtureDir& fixtures, app::CWorkAreaList& list,
                         const std::string& table, std::initializer_list<const char*> companions) {
  for (const char* name : companions) fixtures.Copy(name);
  const QString path = fixtures.Copy(table);
  prompts.QueueFile(path);
  app::CFieldList fields;
  app::OpenDatabase(nullptr, true, list, fields);
  EXPECT_EQ(list.path, path);
  return path;
}

int RunQueryWindowOnCust(ScriptedPrompts& prompts, FixtureDir& fixtures, app::CWorkAreaList& list) {
  OpenFixtureTable(prompts, fixtures, list, "CUST.DBF", {"CUST.DBT"});
  prompts.Clear();
  app::CFieldList fields;
  app::CQueryValueList values;
  app::CQueryDialog dialog(nullptr, &list, &fields, &values);
  return dialog.DoModal();
}

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  return file.readAll();
}

QSize ExpectMinimumThenGrow(QWidget* dialog, const QSize& extra) {
  const QSize least = dialog->minimumSize();
  dialog->resize(least - QSize(40, 40));
  ProcessEvents();
  EXPECT_EQ(dialog->size(), least);
  dialog->resize(least + extra);
  ProcessEvents();
  return dialog->size();
}

}  // namespace zephol::apptest
