#include "app/data/work_area.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>

#include <cstring>

#include "engine/engine.h"
#include "engine/expr/expr.h"

namespace zephol::app {
namespace {

// Closes every table a context holds and gives its pools back, so that the
// next initialisation starts from nothing.
void ReleaseContext(engine::DBCCODE* code) {
  if (code->init_marker != engine::kInitMarker) return;
  while (engine::DBLLINK* link = engine::dbLfirst(&code->data_list)) {
    engine::dbDclose(reinterpret_cast<engine::DBDDATA*>(link));
  }
  engine::dbYrelease(code->data_pool);
  engine::dbYrelease(code->index_pool);
  engine::dbYrelease(code->tag_pool);
  code->data_pool = code->index_pool = code->tag_pool = nullptr;
}

engine::DBTGTAG* FindTag(engine::DBIINDEX* index, const QByteArray& name) {
  if (!index) return nullptr;
  for (engine::DBLLINK* l = engine::dbLfirst(&index->tags); l; l = engine::dbLnext(&index->tags, l)) {
    auto* tag = reinterpret_cast<engine::DBTGTAG*>(l);
    if (QByteArray(tag->name).compare(name, Qt::CaseInsensitive) == 0) return tag;
  }
  return nullptr;
}

}  // namespace

int EngineHandle(int handle) { return handle < 0 ? -1 : ::fcntl(handle, F_DUPFD_CLOEXEC, 0); }

void CloseIndexFiles(CWorkArea& area) {
  for (CWorkAreaIndex& entry : area.indexes) {
    if (entry.file.handle >= 0) ::close(entry.file.handle);
    entry.file.handle = -1;
  }
  area.indexes.clear();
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
}

// ---- The engine bridge -------------------------------------------------

void CWorkAreaList::ReleaseEngineTables() {
  // The entries' engine records go with the tables.
  if (engine_area_) {
    for (CWorkAreaIndex& entry : engine_area_->indexes) {
      entry.clipper_index = nullptr;
      entry.foxpro_index = nullptr;
      entry.foxpro_tag = nullptr;
    }
  }
  ReleaseContext(&clipper_code);
  ReleaseContext(&foxpro_code);
  clipper_table = nullptr;
  foxpro_table = nullptr;
  engine_area_ = nullptr;
  ClearIndexSlots();
}

bool CWorkAreaList::OpenInEngines(const QString& name, int table_handle) {
  ReleaseEngineTables();
  const QByteArray engine_name = QFile::encodeName(name);
  engine_area_ = current_position;

  clipper::dbDinit(&clipper_code);
  clipper_code.auto_open = 0;
  clipper_table = engine::dbDopen(&clipper_code, engine_name.constData(), EngineHandle(table_handle));
  if (!clipper_table) return false;

  foxpro::dbDinit(&foxpro_code);
  foxpro_code.auto_open = 0;
  foxpro_table = engine::dbDopen(&foxpro_code, engine_name.constData(), EngineHandle(table_handle));
  return foxpro_table != nullptr;
}

bool CWorkAreaList::ReopenCurrent() {
  if (!current_position) return false;
  // The engine is given the full path, so that the names it derives (the
  // memo file) lie beside this table whatever the current directory.
  if (!OpenInEngines(path, handle)) {
    CloseWorkArea(current_position);
    return false;
  }
  ClearIndexSlots();
  if (!indexes) return true;
  for (int i = 0; i < static_cast<int>(indexes->size());) {
    CWorkAreaIndex& entry = (*indexes)[static_cast<size_t>(i)];
    const QByteArray name = QFile::encodeName(entry.file.path);
    engine::DBTGTAG* clipper_tag = nullptr;
    engine::DBIINDEX* foxpro_index = nullptr;
    if (!entry.file.ntx) {
      foxpro_index = engine::dbIopen(foxpro_table, name.constData(), EngineHandle(entry.file.handle));
      if (foxpro_index) {
        engine::DBTGTAG* tag = FindTag(foxpro_index, entry.foxpro_tag_name);
        engine::dbDtag_select(foxpro_table, tag ? tag : engine::dbIfirst_tag(foxpro_index));
      }
    } else {
      clipper_tag = engine::dbTgopen(clipper_table, nullptr, name.constData(), EngineHandle(entry.file.handle));
      if (clipper_tag) engine::dbDtag_select(clipper_table, clipper_tag);
    }
    if (!clipper_tag && !foxpro_index) {
      // The engine has reported why; the index is no longer usable here.
      if (entry.file.handle >= 0) ::close(entry.file.handle);
      indexes->erase(indexes->begin() + i);
      continue;
    }
    SetIndex(clipper_tag, foxpro_index, i);
    ++i;
  }
  // Entry 0 controls the order: its tag ends up selected in its configuration.
  if (!indexes->empty()) {
    const CWorkAreaIndex& first = indexes->front();
    if (first.is_clipper()) engine::dbDtag_select(clipper_table, first.clipper_index);
    else engine::dbDtag_select(foxpro_table, first.foxpro_tag);
  }
  return true;
}

void CWorkAreaList::ClearIndexSlots() {
  for (int i = 0; i < kMaxIndexes; ++i) {
    index_slots[i] = engine::DBTGINFO{};
    index_handles[i] = nullptr;
  }
}

void CWorkAreaList::FillSlot(int i) {
  if (!indexes || i < 0 || i >= kMaxIndexes || i >= static_cast<int>(indexes->size())) return;
  const CWorkAreaIndex& entry = (*indexes)[static_cast<size_t>(i)];
  engine::DBTGINFO& slot = index_slots[i];
  slot = engine::DBTGINFO{};
  if (entry.is_clipper()) {
    slot.name = entry.clipper_index->index ? entry.clipper_index->index->name : entry.clipper_index->name;
    slot.expression = entry.clipper_index->expr ? entry.clipper_index->expr->source : nullptr;
    index_handles[i] = entry.clipper_index;
  } else if (entry.foxpro_index) {
    slot.name = entry.foxpro_index->name;
    engine::DBTGTAG* first = engine::dbIfirst_tag(entry.foxpro_index);
    slot.expression = first && first->expr ? first->expr->source : nullptr;
    index_handles[i] = entry.foxpro_index;
  }
}

engine::DBTGTAG* CWorkAreaList::GetClipperIndex(int i) const {
  if (!indexes || i < 0 || i >= static_cast<int>(indexes->size())) return nullptr;
  return (*indexes)[static_cast<size_t>(i)].clipper_index;
}

engine::DBTGTAG* CWorkAreaList::GetFoxProTag(int i) const {
  if (!indexes || i < 0 || i >= static_cast<int>(indexes->size())) return nullptr;
  engine::DBIINDEX* index = (*indexes)[static_cast<size_t>(i)].foxpro_index;
  return index ? engine::dbIfirst_tag(index) : nullptr;
}

void CWorkAreaList::AddIndex(engine::DBTGTAG* clipper_index, engine::DBIINDEX* foxpro_index,
                             const IndexFile& file) {
  if (!indexes) return;
  CWorkAreaIndex entry;
  entry.file = file;
  entry.file.ntx = clipper_index != nullptr;
  indexes->push_back(entry);
  SetIndex(clipper_index, foxpro_index, static_cast<int>(indexes->size()) - 1);
}

void CWorkAreaList::SetIndex(engine::DBTGTAG* clipper_index, engine::DBIINDEX* foxpro_index, int i) {
  if (!indexes || i < 0 || i >= static_cast<int>(indexes->size())) return;
  CWorkAreaIndex& entry = (*indexes)[static_cast<size_t>(i)];
  entry.clipper_index = clipper_index;
  entry.foxpro_index = clipper_index ? nullptr : foxpro_index;
  entry.foxpro_tag = nullptr;
  entry.foxpro_tag_name.clear();
  if (entry.foxpro_index) {
    engine::DBTGTAG* selected = foxpro_table ? engine::dbDtag_selected(foxpro_table) : nullptr;
    // Only a tag of this index is remembered as this entry's tag.
    if (!selected || selected->index != foxpro_index) selected = engine::dbIfirst_tag(foxpro_index);
    entry.foxpro_tag = selected;
    if (selected) entry.foxpro_tag_name = QByteArray(selected->name);
  }
  entry.owner = current_position;
  FillSlot(i);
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
  const QByteArray name = QFile::encodeName(index_path);
  IndexFile file{index_path, index_handle, clipper};
  if (clipper) {
    engine::DBTGTAG* tag =
        clipper_table ? engine::dbTgopen(clipper_table, nullptr, name.constData(), EngineHandle(index_handle)) : nullptr;
    if (tag) {
      engine::dbDtag_select(clipper_table, tag);
      AddIndex(tag, nullptr, file);
      return true;
    }
  } else {
    engine::DBIINDEX* index =
        foxpro_table ? engine::dbIopen(foxpro_table, name.constData(), EngineHandle(index_handle)) : nullptr;
    if (index) {
      engine::dbDtag_select(foxpro_table, engine::dbIfirst_tag(index));
      AddIndex(nullptr, index, file);
      return true;
    }
  }
  if (index_handle >= 0) ::close(index_handle);
  return false;
}

engine::DBTGTAG* CWorkAreaList::ControllingTag() const {
  if (!indexes || indexes->empty()) return nullptr;
  const CWorkAreaIndex& first = indexes->front();
  if (first.is_clipper()) return first.clipper_index;
  if (!first.foxpro_index) return nullptr;
  // A FoxPro index orders by the tag selected in the FoxPro table, when it
  // is one of this index's tags.
  engine::DBTGTAG* selected = foxpro_table ? engine::dbDtag_selected(foxpro_table) : nullptr;
  if (selected && selected->index == first.foxpro_index) return selected;
  return first.foxpro_tag ? first.foxpro_tag : engine::dbIfirst_tag(first.foxpro_index);
}

bool CWorkAreaList::ControllingTagDescending() const {
  if (!indexes || indexes->empty() || indexes->front().is_clipper()) return false;
  engine::DBTGTAG* tag = ControllingTag();
  return tag && tag->descending;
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
