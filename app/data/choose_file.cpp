#include "app/data/choose_file.h"

#include <QDir>
#include <QFileInfo>

namespace zephol::app {
namespace {

QString g_last_directory;  // directory of the file chosen last

}  // namespace

FileFilter FilterForKind(char kind) {
  switch (kind) {
    case 'D': return {QStringLiteral("dBase Files (*.dbf)"), QStringLiteral("*.dbf"), QStringLiteral("dbf")};
    case 'N': return {QStringLiteral("Index Files (*.ntx )"), QStringLiteral("*.ntx"), QStringLiteral("ntx")};
    default: return {QStringLiteral("Index Files (*.cdx )"), QStringLiteral("*.cdx"), QStringLiteral("cdx")};
  }
}

bool ChooseFile(bool open, ChosenFile* chosen, QWidget* owner, char kind) {
  const QString directory = g_last_directory.isEmpty() ? QDir::currentPath() : g_last_directory;
  const QString path = UserPrompts().ChooseFile(owner, open, FilterForKind(kind), directory);
  if (path.isEmpty()) return false;
  const QFileInfo info(path);
  chosen->path = info.absoluteFilePath();
  chosen->title = info.fileName();
  g_last_directory = info.absolutePath();
  return true;
}

}  // namespace zephol::app
