#include "app/dialogs/index_build.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>

#include "app/data/work_area.h"
#include "app/dialogs/index_progress.h"
#include "engine/engine.h"

namespace zephol::app {
namespace {

QByteArray EngineName(const QString& path) { return QFile::encodeName(path); }

// A new empty file in the directory of `beside`, created exclusively so that
// nothing of anyone else's is taken over; its full path, or empty.
QString ReserveTempBeside(const QString& beside, mode_t mode) {
  const QString dir = QFileInfo(beside).absolutePath();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const QString name =
        dir + QStringLiteral("/ZI%1.TMP").arg(QRandomGenerator::global()->bounded(1000000), 6, 10, QLatin1Char('0'));
    const int fd = ::open(EngineName(name).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) {
      ::close(fd);
      return name;
    }
    if (errno != EEXIST) break;
  }
  return QString();
}

// The permissions of the file a new one replaces (0666 for a new name, the
// umask applying).
mode_t ModeOf(const QString& path) {
  struct stat st;
  if (::stat(EngineName(path).constData(), &st) == 0) return st.st_mode & 07777;
  return 0666;
}

bool CopyFileBytes(const QString& from, const QString& to) {
  QFile in(from), out(to);
  if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  QByteArray chunk;
  while (!(chunk = in.read(1 << 20)).isEmpty()) {
    if (out.write(chunk) != chunk.size()) return false;
  }
  return in.error() == QFileDevice::NoError && out.flush();
}

bool SyncPath(const QString& path, int flags) {
  const int fd = ::open(EngineName(path).constData(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// The complete file `temp` takes the name `path`: on disk first, then
// renamed (replacing any file of that name at once), the directory synced.
bool PutInPlace(const QString& temp, const QString& path) {
  if (!SyncPath(temp, O_RDONLY)) return false;
  if (std::rename(EngineName(temp).constData(), EngineName(path).constData()) != 0) return false;
  SyncPath(QFileInfo(path).absolutePath(), O_RDONLY | O_DIRECTORY);
  return true;
}

// Says why the file could not be made, in the engine's words.
void ReportFileFault(engine::DBDDATA* table, int error, const QString& path) {
  const QByteArray name = EngineName(path);
  engine::dbUerror(table->code, error, "File Name:", name.constData(), nullptr);
}

// Ends a build that did not give a file: the temporary file goes, the
// engine's error state is cleared (it has reported what went wrong).
BuildOutcome GiveUp(engine::DBDDATA* table, const QString& temp, const IndexBuildProgress* progress) {
  if (!temp.isEmpty()) ::unlink(EngineName(temp).constData());
  engine::dbUset_error(table->code, 0);
  return progress && progress->stop_requested() ? BuildOutcome::stopped : BuildOutcome::failed;
}

BuildOutcome Finish(engine::DBDDATA* table, engine::DBIINDEX* built, const QString& temp, const QString& path,
                    const IndexBuildProgress* progress) {
  if (!built) return GiveUp(table, temp, progress);
  if (engine::dbIclose(built) != 0) return GiveUp(table, temp, progress);
  if (!PutInPlace(temp, path)) {
    ReportFileFault(table, engine::e_rename, path);
    return GiveUp(table, temp, progress);
  }
  return BuildOutcome::built;
}

bool NamedAfterTable(engine::DBDDATA* table, const QString& path) {
  const QString table_name = QFileInfo(QFile::decodeName(table->file.name ? table->file.name : "")).completeBaseName();
  return QFileInfo(path).completeBaseName().compare(table_name, Qt::CaseInsensitive) == 0;
}

}  // namespace

int ShareLockTable(engine::DBHFILE* file, int exclusive) {
  if (!file || file->handle < 0) return 0;
  const int rc = engine::dbHshare_lock(file, exclusive);
  // A failure other than another program's hold has been reported.
  if (rc < 0) engine::dbUset_error(file->code, 0);
  return rc;
}

BuildOutcome BuildIndexFile(engine::DBDDATA* table, const QString& path, const std::vector<engine::DBTGINFO>& tags,
                            IndexBuildProgress* progress) {
  if (!table || tags.empty()) return BuildOutcome::failed;
  const engine::DBIPROGRESS* hooks = progress ? progress->engine_progress() : nullptr;
  const QString temp = ReserveTempBeside(path, ModeOf(path));
  if (temp.isEmpty()) {
    ReportFileFault(table, engine::e_create, path);
    return GiveUp(table, temp, progress);
  }
  const QByteArray temp_name = EngineName(temp);
  engine::DBIINDEX* built = nullptr;
  // The file's extension names the format (the dialog always gives one).
  const bool foxpro = engine::dbIformat_of(table->code, EngineName(path).constData(), -1) == engine::Config::foxpro;
  if (!foxpro) {
    engine::DBTGINFO info = tags.front();
    info.name = temp_name.constData();
    info.filter = nullptr;
    info.descending = 0;
    engine::DBTGTAG* tag = engine::dbTgcreate(table, &info, nullptr, hooks);
    built = tag ? tag->index : nullptr;
  } else {
    built = engine::dbIcreate_cdx(table, temp_name.constData(), &tags.front(), hooks);
    for (size_t i = 1; built && i < tags.size(); ++i) built = engine::dbIadd_tag(built, table, &tags[i], hooks);
  }
  const BuildOutcome outcome = Finish(table, built, temp, path, progress);
  if (outcome == BuildOutcome::built && foxpro && NamedAfterTable(table, path)) {
    // The table's own compound index opens with it.
    const uint8_t production = 1;
    if (engine::dbHwrite(&table->file, 28, &production, 1) < 0) engine::dbUset_error(table->code, 0);
  }
  return outcome;
}

namespace {

// Works on a copy of the index file `path` beside it, opened in its format; `change` gives the open copy back when it succeeded (else
// null, the copy closed). The copy then replaces the file.
template <class Change>
BuildOutcome ChangeCopy(engine::DBDDATA* table, const QString& path, IndexBuildProgress* progress, Change change) {
  if (!table) return BuildOutcome::failed;
  const QString temp = ReserveTempBeside(path, ModeOf(path));
  if (temp.isEmpty() || !CopyFileBytes(path, temp)) {
    ReportFileFault(table, engine::e_create, temp.isEmpty() ? path : temp);
    return GiveUp(table, temp, progress);
  }
  const QByteArray temp_name = EngineName(temp);
  const int handle = ::open(temp_name.constData(), O_RDWR | O_CLOEXEC);
  engine::DBIINDEX* index = handle >= 0 ? engine::dbIopen(table, temp_name.constData(), handle) : nullptr;
  if (!index) return GiveUp(table, temp, progress);
  const engine::DBIPROGRESS* hooks = progress ? progress->engine_progress() : nullptr;
  return Finish(table, change(index, hooks), temp, path, progress);
}

}  // namespace

BuildOutcome RebuildIndexFile(engine::DBDDATA* table, const QString& path, IndexBuildProgress* progress) {
  return ChangeCopy(table, path, progress, [](engine::DBIINDEX* index, const engine::DBIPROGRESS* hooks) {
    if (engine::dbIreindex(index, hooks) == 0) return index;
    engine::dbIclose(index);
    return static_cast<engine::DBIINDEX*>(nullptr);
  });
}

BuildOutcome AddTagToFile(engine::DBDDATA* table, const QString& path, const engine::DBTGINFO& info,
                          IndexBuildProgress* progress) {
  return ChangeCopy(table, path, progress, [table, &info](engine::DBIINDEX* index, const engine::DBIPROGRESS* hooks) {
    // A failed add closes the index itself.
    return engine::dbIadd_tag(index, table, &info, hooks);
  });
}

BuildOutcome ReindexCurrent(CWorkAreaList& list, IndexBuildProgress* progress,
                            const std::function<void(int entry)>& before_each) {
  engine::DBDDATA* data = list.data_table();
  if (!list.indexes || list.indexes->empty() || !data) return BuildOutcome::built;
  if (ShareLockTable(&data->file, 1) != 0) return BuildOutcome::in_use;
  BuildOutcome outcome = BuildOutcome::built;
  for (int i = 0; i < static_cast<int>(list.indexes->size()); ++i) {
    const CWorkAreaIndex& entry = (*list.indexes)[static_cast<size_t>(i)];
    if (before_each) before_each(i);
    outcome = RebuildIndexFile(data, entry.file.path, progress);
    if (outcome != BuildOutcome::built) break;
  }
  ShareLockTable(&data->file, 0);
  // The rebuilt files are new files under the old names: every entry opens
  // its file again.
  for (CWorkAreaIndex& entry : *list.indexes) {
    if (entry.file.handle >= 0) ::close(entry.file.handle);
    entry.file.handle = ::open(EngineName(entry.file.path).constData(), O_RDWR | O_CLOEXEC);
  }
  list.ReopenCurrent();
  return outcome;
}

}  // namespace zephol::app
