#include "app/data/choose_file.h"

#include <QDir>
#include <QFileInfo>

#include "app/platform/settings.h"

namespace zephol::app {

FileFilter FilterForKind(char kind) {
  switch (kind) {
    // Names on disk come in either case.
    case 'D': return {QStringLiteral("Tables (*.dbf *.DBF)"), QStringLiteral("*.dbf *.DBF"), QStringLiteral("dbf")};
    case 'N': return {QStringLiteral("Index Files (*.ntx )"), QStringLiteral("*.ntx"), QStringLiteral("ntx")};
    default: return {QStringLiteral("Index Files (*.cdx )"), QStringLiteral("*.cdx"), QStringLiteral("cdx")};
  }
}

bool ChooseFile(bool open, ChosenFile* chosen, QWidget* owner, char kind, const QString& start_directory) {
  // The directory of the file chosen last, in this run or an earlier one.
  QString directory = QFileInfo(start_directory).isDir() ? start_directory : LastDirectory();
  if (directory.isEmpty() || !QFileInfo(directory).isDir()) directory = QDir::currentPath();
  const QString path = UserPrompts().ChooseFile(owner, open, FilterForKind(kind), directory);
  if (path.isEmpty()) return false;
  const QFileInfo info(path);
  chosen->path = info.absoluteFilePath();
  chosen->title = info.fileName();
  SetLastDirectory(info.absolutePath());
  return true;
}

}  // namespace zephol::app
