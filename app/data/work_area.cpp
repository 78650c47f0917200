#include "app/data/work_area.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>

#include <cstring>

#include "app/data/index_health.h"
#include "engine/core/codepage.h"
#include "engine/core/rewrite.h"
#include "engine/engine.h"
#include "engine/expr/expr.h"

namespace zephol::app {
namespace {

using engine::Config;

// Closes every table a context holds and gives its pools back, so that the
// next initialisation starts from nothing.
void ReleaseContext(engine::DBCCODE* code) {
  if (code->init_marker != engine::kInitMarker) return;
  code->error_code = 0;  // closing runs whatever state an earlier failure left
  while (engine::DBLLINK* link = engine::dbLfirst(&code->data_list)) {
    engine::dbDclose(reinterpret_cast<engine::DBDDATA*>(link));
  }
  engine::dbYrelease(code->data_pool);
  engine::dbYrelease(code->index_pool);
  engine::dbYrelease(code->tag_pool);
  code->data_pool = code->index_pool = code->tag_pool = nullptr;
}

// Opens the index file `name` in the format of its entry (NTX when
// `clipper`, else CDX) on the engine's own descriptor `handle`.
engine::DBIINDEX* OpenIndexAs(engine::DBDDATA* data, bool clipper, const QByteArray& name, int handle) {
  if (!clipper) return engine::dbIopen_cdx(data, name.constData(), handle);
  engine::DBTGTAG* tag = engine::dbTgopen(data, nullptr, name.constData(), handle);
  return tag ? tag->index : nullptr;
}

engine::DBTGTAG* FindTag(engine::DBIINDEX* index, const QByteArray& name) {
  if (!index) return nullptr;
  for (engine::DBLLINK* l = engine::dbLfirst(&index->tags); l; l = engine::dbLnext(&index->tags, l)) {
    auto* tag = reinterpret_cast<engine::DBTGTAG*>(l);
    if (QByteArray(tag->name).compare(name, Qt::CaseInsensitive) == 0) return tag;
  }
  return nullptr;
}

// The file beside `table_path` with the extension `ext`, in whatever letter
// case it has on disk.
QString DerivedPath(const QString& table_path, const char* ext) {
  QByteArray name = QFile::encodeName(table_path);
  name.resize(name.size() + 8 + 256, '\0');
  engine::dbUname_ext(name.data(), static_cast<int>(name.size()), ext, 1);
  engine::dbUname_case(name.data(), QFile::encodeName(table_path).constData());
  engine::dbUname_find(name.data(), static_cast<int>(name.size()));
  return QFile::decodeName(name.constData());
}

// Whether two paths name one file.
bool SameFile(const QString& a, const QString& b) {
  return QFileInfo(a).canonicalFilePath() == QFileInfo(b).canonicalFilePath() && QFileInfo::exists(a);
}

}  // namespace

int EngineHandle(int handle) { return handle < 0 ? -1 : ::fcntl(handle, F_DUPFD_CLOEXEC, 0); }

void CloseIndexFiles(CWorkArea& area) {
  for (CWorkAreaIndex& entry : area.indexes) {
    if (entry.file.handle >= 0) ::close(entry.file.handle);
    entry.file.handle = -1;
    if (entry.file.temporary) QFile::remove(entry.file.path);
  }
  area.indexes.clear();
  if (area.production.handle >= 0) ::close(area.production.handle);
  area.production = IndexFile{};
}

CWorkAreaList::CWorkAreaList() = default;

CWorkAreaList::~CWorkAreaList() {
  ReleaseEngineTables();
  for (auto& area : areas_) {
    CloseIndexFiles(*area);
    if (area->handle >= 0) ::close(area->handle);
  }
}

// ---- The list ----------------------------------------------------------

CWorkArea* CWorkAreaList::AddTail(std::unique_ptr<CWorkArea> area) {
  areas_.push_back(std::move(area));
  return areas_.back().get();
}

CWorkArea* CWorkAreaList::Find(const QString& title) const {
  for (const auto& area : areas_) {
    if (area->file_title == title) return area.get();
  }
  return nullptr;
}

std::unique_ptr<CWorkArea> CWorkAreaList::Remove(CWorkArea* area) {
  for (auto it = areas_.begin(); it != areas_.end(); ++it) {
    if (it->get() == area) {
      std::unique_ptr<CWorkArea> taken = std::move(*it);
      areas_.erase(it);
      return taken;
    }
  }
  return nullptr;
}

// ---- The mirror --------------------------------------------------------

void CWorkAreaList::StoreMirror() {
  if (!current_position) return;
  current_position->record_count = record_count;
  current_position->current_record = current_record;
  current_position->index_position = index_position;
}

void CWorkAreaList::SelectWorkArea(CWorkArea* area) {
  // The work area current until now keeps what the dialogs changed in the
  // mirror (selecting it again keeps its current record).
  StoreMirror();
  file_title = area->file_title;
  path = area->path;
  record_count = area->record_count;
  current_record = area->current_record;
  handle = area->handle;
  index_position = area->index_position;
  indexes = &area->indexes;
  read_only = area->read_only;
  current_position = area;
}

std::unique_ptr<CWorkArea> CWorkAreaList::CloseCurrent() {
  CWorkArea* area = current_position;
  StoreMirror();
  EmptyMirror();
  return area ? Remove(area) : nullptr;
}

void CWorkAreaList::EmptyMirror() {
  file_title.clear();
  path.clear();
  record_count = 0;
  current_record = 0;
  handle = -1;
  current_position = nullptr;
  index_position = 0;
  indexes = nullptr;
  read_only.clear();
  layout = TableLayout{};
  codepage = TableCodepage();
}

// ---- The engine bridge -------------------------------------------------

void CWorkAreaList::ReleaseEngineTables() {
  // The entries' engine records go with the tables.
  if (engine_area_) {
    for (CWorkAreaIndex& entry : engine_area_->indexes) {
      entry.index = nullptr;
      entry.tag = nullptr;
    }
  }
  ReleaseContext(&code_);
  table_ = nullptr;
  production_index_ = nullptr;
  engine_area_ = nullptr;
}

bool CWorkAreaList::OpenInEngine(const QString& name, int table_handle) {
  ReleaseEngineTables();
  const QByteArray engine_name = QFile::encodeName(name);
  engine_area_ = current_position;
  // The table's files give its memo form and lock scheme whatever the
  // context's configuration; the configuration their programs have decides
  // the rest (how the engine's boxes look, what a file that says nothing is).
  engine::dbDinit_config(&code_, engine::dbRconfig_of(engine_name.constData()));
  code_.auto_open = 0;  // indexes are opened here, never by the engine itself
  table_ = engine::dbDopen(&code_, engine_name.constData(), EngineHandle(table_handle));
  return table_ != nullptr;
}

void CWorkAreaList::OpenProductionIndex() {
  CWorkArea* area = current_position;
  if (!area || !layout.has_production_index()) return;
  // An entry may already hold the production CDX (the user opened it).
  const QString cdx = DerivedPath(path, "CDX");
  for (const CWorkAreaIndex& entry : area->indexes) {
    if (!entry.file.ntx && SameFile(entry.file.path, cdx)) return;
  }
  if (area->production.handle < 0) {
    if (!QFileInfo::exists(cdx)) return;  // another program may not have made it yet
    const int mode = area->read_only.isEmpty() ? O_RDWR : O_RDONLY;
    const int fd = ::open(QFile::encodeName(cdx).constData(), mode | O_CLOEXEC);
    if (fd < 0) return;
    area->production = IndexFile{cdx, fd, false};
  }
  const QByteArray name = QFile::encodeName(area->production.path);
  production_index_ = engine::dbIopen_cdx(table_, name.constData(), EngineHandle(area->production.handle));
  if (!production_index_) {
    // Reported by the engine; the table opens without it.
    ClearEngineError();
    ::close(area->production.handle);
    area->production = IndexFile{};
  }
}

bool CWorkAreaList::ReopenCurrent() {
  if (!current_position) return false;
  layout = ReadTableLayout(handle);
  // The engine is given the full path, so that the names it derives (the
  // memo file) lie beside this table whatever the current directory.
  if (!OpenInEngine(path, handle)) {
    CloseWorkArea(current_position);
    return false;
  }
  codepage = TableCodepage(current_position->codepage ? current_position->codepage : engine::dbDcodepage(data_table()));
  if (engine::DBDDATA* data = data_table()) {
    const long count = engine::dbDreccount(data);
    if (count >= 0) record_count = static_cast<int32_t>(count);
  }
  if (indexes) {
    for (int i = 0; i < static_cast<int>(indexes->size());) {
      CWorkAreaIndex& entry = (*indexes)[static_cast<size_t>(i)];
      const QByteArray name = QFile::encodeName(entry.file.path);
      engine::DBIINDEX* index = OpenIndexAs(table_, entry.is_clipper(), name, EngineHandle(entry.file.handle));
      if (!index) {
        // The engine has reported why; a damaged file may be created again.
        const int error = code_.error_code;
        ClearEngineError();
        index = OfferAfterOpenFailure(*this, entry.file, entry.config, error);
      }
      if (!index) {
        // The index is no longer usable here.
        if (entry.file.handle >= 0) ::close(entry.file.handle);
        indexes->erase(indexes->begin() + i);
        continue;
      }
      engine::DBTGTAG* tag = FindTag(index, entry.tag_name);
      SetIndex(i, index, tag ? tag : engine::dbIfirst_tag(index));
      ++i;
    }
    // Entry 0 controls the order: its tag ends up selected.
    if (!indexes->empty()) engine::dbDtag_select(table_, indexes->front().tag);
  }
  OpenProductionIndex();
  StoreMirror();
  return true;
}

QString CWorkAreaList::MissingMemoFile() const {
  if (!HasCurrent() || layout.memo_count() == 0) return {};
  if (table_ && table_->memo.file.handle >= 0) return {};
  const bool fpt = table_ ? table_->family == Config::foxpro : layout.fpt_version();
  return DerivedPath(path, fpt ? "FPT" : "DBT");
}

void CWorkAreaList::SetReadOnly(const QString& why) {
  if (!read_only.isEmpty()) return;
  read_only = why;
  if (current_position) current_position->read_only = why;
}

void CWorkAreaList::AddIndex(Config config, engine::DBIINDEX* index, engine::DBTGTAG* tag, const IndexFile& file) {
  if (!indexes) return;
  CWorkAreaIndex entry;
  entry.config = config;
  entry.file = file;
  entry.file.ntx = config == Config::clipper;
  indexes->push_back(entry);
  SetIndex(static_cast<int>(indexes->size()) - 1, index, tag);
}

void CWorkAreaList::SetIndex(int i, engine::DBIINDEX* index, engine::DBTGTAG* tag) {
  if (!indexes || i < 0 || i >= static_cast<int>(indexes->size())) return;
  CWorkAreaIndex& entry = (*indexes)[static_cast<size_t>(i)];
  entry.index = index;
  // Only a tag of this index can order by this entry.
  if (!tag || tag->index != index) tag = index ? engine::dbIfirst_tag(index) : nullptr;
  entry.tag = tag;
  entry.tag_name = tag ? QByteArray(tag->name) : QByteArray();
  entry.owner = current_position;
  StoreMirror();
}

void CWorkAreaList::RemoveAllIndexes() {
  if (indexes) indexes->clear();
}

bool CWorkAreaList::OpenIndexFile(const QString& index_path, int index_handle, bool clipper) {
  if (!indexes || static_cast<int>(indexes->size()) >= kMaxIndexes) {
    if (index_handle >= 0) ::close(index_handle);
    return false;
  }
  const Config config = clipper ? Config::clipper : Config::foxpro;
  CWorkArea* area = current_position;
  if (!clipper && production_index_ && area && SameFile(index_path, area->production.path)) {
    // The production CDX is open already: it becomes an entry as it is.
    if (index_handle >= 0) ::close(index_handle);
    const IndexFile file = area->production;
    area->production = IndexFile{};
    engine::DBIINDEX* index = production_index_;
    production_index_ = nullptr;
    engine::DBTGTAG* tag = engine::dbIfirst_tag(index);
    engine::dbDtag_select(table_, tag);
    AddIndex(config, index, tag, file);
    return true;
  }
  engine::DBDDATA* data = table_;
  const QByteArray name = QFile::encodeName(index_path);
  // In the format the user chose, whatever the file's name says.
  engine::DBIINDEX* index = data ? OpenIndexAs(data, clipper, name, EngineHandle(index_handle)) : nullptr;
  if (!index && data) {
    const int error = code_.error_code;
    ClearEngineError();
    index = OfferAfterOpenFailure(*this, IndexFile{index_path, index_handle, clipper}, config, error);
  }
  if (!index) {
    if (index_handle >= 0) ::close(index_handle);
    return false;
  }
  engine::DBTGTAG* tag = engine::dbIfirst_tag(index);
  engine::dbDtag_select(data, tag);
  AddIndex(config, index, tag, IndexFile{index_path, index_handle, clipper});
  return true;
}

engine::DBTGTAG* CWorkAreaList::ControllingTag() const {
  if (!indexes || indexes->empty()) return nullptr;
  return indexes->front().tag;
}

bool CWorkAreaList::ControllingTagDescending() const {
  const engine::DBTGTAG* tag = ControllingTag();
  return tag && !indexes->front().is_clipper() && tag->descending;
}

void CWorkAreaList::SelectControllingTag(engine::DBTGTAG* tag) {
  if (!indexes || indexes->empty() || !tag || tag->index != indexes->front().index) return;
  engine::dbDtag_select(table_, tag);
  SetIndex(0, indexes->front().index, tag);
}

// ---- Closing -----------------------------------------------------------

void CWorkAreaList::ClearSelection() {
  ReleaseEngineTables();
  EmptyMirror();
}

void CWorkAreaList::CloseWorkArea(CWorkArea* area) {
  if (!area) return;
  const bool was_current = area == current_position;
  // The engine's records of this table go first: they use its descriptors.
  if (area == engine_area_) ReleaseEngineTables();
  if (was_current) ClearSelection();
  std::unique_ptr<CWorkArea> taken = Remove(area);
  if (!taken) return;
  CloseIndexFiles(*taken);
  if (taken->handle >= 0) ::close(taken->handle);
}

void CWorkAreaList::CloseAll() {
  ClearSelection();
  while (!areas_.empty()) CloseWorkArea(areas_.front().get());
}

}  // namespace zephol::app
