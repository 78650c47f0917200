#include "app/platform/settings.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QUrl>
#include <QVariant>
#include <QWidget>

namespace zephol::app {
namespace {

QString GeometryKey(const QString& key) { return QStringLiteral("windows/") + key; }

// A path as one key (its slashes would make groups).
QString ColumnsKey(const QString& path) {
  return QStringLiteral("columns/") + QString::fromLatin1(QUrl::toPercentEncoding(path));
}

}  // namespace

void SaveWindowGeometry(const QWidget* window, const QString& key) {
  if (!window || key.isEmpty()) return;
  QSettings settings;
  settings.setValue(GeometryKey(key), window->saveGeometry());
}

bool RestoreWindowGeometry(QWidget* window, const QString& key) {
  if (!window || key.isEmpty()) return false;
  QSettings settings;
  const QByteArray stored = settings.value(GeometryKey(key)).toByteArray();
  if (stored.isEmpty() || !window->restoreGeometry(stored)) return false;
  // A window left on a screen that is gone comes back on the first one.
  if (!QGuiApplication::screenAt(window->geometry().center()) && QGuiApplication::primaryScreen())
    window->move(QGuiApplication::primaryScreen()->availableGeometry().topLeft());
  return true;
}

std::vector<int> StoredColumnWidths(const QString& path) {
  std::vector<int> widths;
  for (const QVariant& width : QSettings().value(ColumnsKey(path)).toList()) widths.push_back(width.toInt());
  return widths;
}

void StoreColumnWidths(const QString& path, const std::vector<int>& widths) {
  QVariantList list;
  for (int width : widths) list << width;
  QSettings().setValue(ColumnsKey(path), list);
}

QString LastDirectory() { return QSettings().value(QStringLiteral("files/last_directory")).toString(); }

void SetLastDirectory(const QString& directory) {
  QSettings().setValue(QStringLiteral("files/last_directory"), directory);
}

}  // namespace zephol::app
