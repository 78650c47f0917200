#include "app/data/index_health.h"

#include <QSet>

#include "app/data/work_area.h"

namespace zephol::app {

namespace {

QSet<QString>& broken() {
  static QSet<QString> paths;
  return paths;
}

IndexRepairHandlers g_handlers;

// The failure noted last, until the offer runs.
struct Noted {
  CWorkAreaList* list = nullptr;
};
Noted g_noted;

}  // namespace

bool IsIndexDamage(int error) { return error == engine::e_index || error == engine::e_info; }

void MarkIndexBroken(const QString& path) { broken().insert(path); }
void MarkIndexSound(const QString& path) { broken().remove(path); }
bool IsIndexBroken(const QString& path) { return broken().contains(path); }

bool CurrentIndexBroken(const CWorkAreaList& list) {
  if (!list.indexes) return false;
  for (const CWorkAreaIndex& entry : *list.indexes)
    if (IsIndexBroken(entry.file.path)) return true;
  return false;
}

void NoteIndexFailure(CWorkAreaList& list, int error) {
  if (IsIndexDamage(error) && list.indexes && !list.indexes->empty()) g_noted = {&list};
}

void InstallIndexRepairHandlers(const IndexRepairHandlers& handlers) { g_handlers = handlers; }

engine::DBIINDEX* OfferAfterOpenFailure(CWorkAreaList& list, const IndexFile& file, engine::Config config, int error) {
  if (!IsIndexDamage(error) || !g_handlers.open_failed) return nullptr;
  return g_handlers.open_failed(list, file, config);
}

void OfferAfterNotedFailure() {
  Noted noted = g_noted;
  g_noted = {};
  if (noted.list && g_handlers.damaged) g_handlers.damaged(*noted.list);
}

}  // namespace zephol::app
