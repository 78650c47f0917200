#include "app/platform/help_window.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "app/platform/settings.h"

namespace zephol::app {
namespace {

QPointer<HelpWindow> g_help_window;

const QString kGeometryKey = QStringLiteral("HelpWindow");

}  // namespace

HelpWindow::HelpWindow(QWidget* parent, const QString& page) : QDialog(parent) {
  setObjectName(QStringLiteral("HelpWindow"));
  setWindowTitle(QStringLiteral("Zephol Help"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setWindowFlag(Qt::WindowMaximizeButtonHint, true);
  setModal(false);
  auto* layout = new QVBoxLayout(this);
  browser_ = new QTextBrowser(this);
  browser_->setOpenExternalLinks(true);
  browser_->setSource(QUrl::fromLocalFile(page));
  layout->addWidget(browser_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  if (!RestoreWindowGeometry(this, kGeometryKey)) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    resize(std::max(480, area.width() / 2), std::max(400, area.height() * 2 / 3));
  }
}

void HelpWindow::done(int result) {
  SaveWindowGeometry(this, kGeometryKey);
  QDialog::done(result);
}

HelpWindow* ShowHelpWindow(QWidget* owner, const QString& page) {
  if (!g_help_window) g_help_window = new HelpWindow(owner, page);
  else g_help_window->browser()->setSource(QUrl::fromLocalFile(page));
  // A window without an owner goes when the program ends; one with an
  // owner goes with it.
  if (!owner) g_help_window->setAttribute(Qt::WA_DeleteOnClose);
  g_help_window->show();
  g_help_window->raise();
  g_help_window->activateWindow();
  return g_help_window;
}

bool HasRegisteredBrowser() {
  // Pages open through xdg-open, which hands them to the program registered
  // for HTML (or named in BROWSER).
  if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty()) return false;
  if (!qEnvironmentVariableIsEmpty("BROWSER")) return true;
  const QString mime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
  if (mime.isEmpty()) return false;
  QProcess query;
  query.start(mime, {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("text/html")});
  if (!query.waitForFinished(3000)) {
    query.kill();
    query.waitForFinished(1000);
    return false;
  }
  return query.exitCode() == 0 && !query.readAllStandardOutput().trimmed().isEmpty();
}

}  // namespace zephol::app
