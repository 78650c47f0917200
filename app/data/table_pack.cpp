#include "app/data/table_pack.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>

#include <string>
#include <vector>

#include "app/data/work_area.h"
#include "engine/core/bytes.h"
#include "engine/index/pack.h"

namespace zephol::app {

namespace {

void OnProcessing(int percent, void* window) {
  const auto* progress = static_cast<const PackProgress*>(window);
  if (progress->processing) progress->processing(percent);
}

void OnReindexing(int percent, void* window, void*, int, int) {
  const auto* progress = static_cast<const PackProgress*>(window);
  if (progress->reindexing) progress->reindexing(percent);
}

// The record count in the header of the table file open on `handle`.
int32_t HeaderCount(int handle) {
  uint8_t count[4] = {};
  if (::pread(handle, count, sizeof count, 4) != static_cast<ssize_t>(sizeof count)) return 0;
  return static_cast<int32_t>(engine::dbBget32le(count));
}

}  // namespace

bool RewriteCurrentTable(CWorkAreaList& list, const std::function<int(const QByteArray& path)>& rewrite,
                         bool drop_indexes, QList<QString>* dropped) {
  CWorkArea* area = list.current_position;
  if (!area) return false;
  list.StoreMirror();
  const QByteArray path = QFile::encodeName(area->path);
  // Nothing of ours may hold the old file while it is replaced.
  list.ClearSelection();
  if (area->handle >= 0) ::close(area->handle);
  area->handle = -1;
  const int rc = rewrite(path);

  area->handle = ::open(path.constData(), O_RDWR | O_CLOEXEC);
  if (area->handle < 0) {
    list.CloseWorkArea(area);
    return false;
  }
  const bool changed = rc == 0 || rc == engine::r_unique;
  if (changed) {
    area->record_count = HeaderCount(area->handle);
    area->current_record = 1;
    area->index_position = 0;
    if (drop_indexes) {
      for (const CWorkAreaIndex& entry : area->indexes)
        if (dropped) dropped->push_back(entry.file.path);
      CloseIndexFiles(*area);
    }
  }
  list.SelectWorkArea(area);
  return list.ReopenCurrent() && changed;
}

bool PackCurrentTable(CWorkAreaList& list, bool zap, const PackProgress& progress) {
  CWorkArea* area = list.current_position;
  if (!area) return false;
  // The index files are rebuilt under the names the entries keep.
  std::vector<QByteArray> names;
  for (const CWorkAreaIndex& entry : area->indexes) names.push_back(QFile::encodeName(entry.file.path));
  std::vector<const char*> index_names;
  for (const QByteArray& name : names) index_names.push_back(name.constData());
  return RewriteCurrentTable(
      list,
      [&](const QByteArray& path) {
        engine::DBIPROGRESS index_progress{};
        index_progress.window = const_cast<PackProgress*>(&progress);
        index_progress.show_index = &OnReindexing;
        engine::DBRPACK pack{};
        pack.path = path.constData();
        pack.indexes = index_names.data();
        pack.index_count = static_cast<int>(index_names.size());
        pack.zap = zap ? 1 : 0;
        pack.production = 1;
        pack.show_copy = &OnProcessing;
        pack.window = const_cast<PackProgress*>(&progress);
        pack.progress = &index_progress;
        return engine::dbRpack(&pack, nullptr);
      },
      false);
}

}  // namespace zephol::app
