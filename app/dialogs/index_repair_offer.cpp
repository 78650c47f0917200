#include "app/dialogs/index_repair_offer.h"

#include <QFile>
#include <QFileInfo>

#include <vector>

#include "app/data/index_health.h"
#include "app/data/work_area.h"
#include "app/dialogs/index_fit.h"
#include "app/dialogs/index_repair_progress.h"
#include "app/platform/prompts.h"
#include "engine/core/hooks.h"
#include "engine/index/index_check.h"
#include "engine/index/index_pending.h"
#include "engine/index/repair.h"

namespace zephol::app {

namespace {

using engine::Config;

const QString kCaption = QStringLiteral("Damaged Index");

QString Title(const QString& path) { return QFileInfo(path).fileName(); }

int QuietBox(const char*, const char*, unsigned) { return engine::IDOK; }

// Engine reports are not shown while the offer looks for the damage.
class QuietEngine {
 public:
  QuietEngine() {
    engine::EngineHooks quiet = engine::dbHooks();
    quiet.message_box = &QuietBox;
    previous_ = engine::dbHooks_install(quiet);
  }
  ~QuietEngine() { engine::dbHooks_install(previous_); }
  QuietEngine(const QuietEngine&) = delete;
  QuietEngine& operator=(const QuietEngine&) = delete;

 private:
  engine::EngineHooks previous_;
};

// True when the engine's checker finds every tag of the index sound: its
// tree, and its keys against the table.
bool Sound(CWorkAreaList& list, engine::DBIINDEX* index) {
  QuietEngine quiet;
  bool sound = engine::dbIcheck(index) == 0;
  list.ClearEngineError();
  engine::dbDunlock_indexes(list.data_table());
  list.ClearEngineError();
  return sound;
}

// The index that does not open, repaired by the engine (rebuilt or created
// again) with progress.
engine::DBIINDEX* RepairUnopened(CWorkAreaList& list, const IndexFile& file) {
  const QByteArray name = QFile::encodeName(file.path);
  RepairProgress progress(nullptr, Title(file.path), list.codepage);
  int how = engine::kRepairImpossible;
  engine::DBIINDEX* index = engine::dbIrepair(list.data_table(), nullptr, name.constData(), progress.progress(), &how);
  if (!index) list.ClearEngineError();
  else MarkIndexSound(file.path);
  return index;
}

// An index the table's mark names: left by a pack, zap or structure change
// that was cut short before it was rebuilt (its keys are for the old
// records), or by a rebuild in place cut short. Rebuilt after the user agreed.
engine::DBIINDEX* OfferPendingRebuild(CWorkAreaList& list, const IndexFile& file) {
  const int answer = UserPrompts().MessageBox(
      nullptr,
      QStringLiteral("The index %1 was not rebuilt after the table was last packed, zapped or changed, so it does not "
                     "fit the table.\n\nRebuild it now?\n(No closes the index.)")
          .arg(Title(file.path)),
      kCaption, MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2);
  if (answer != IDYES) return nullptr;
  return RepairUnopened(list, file);
}

// Created again from the stored expressions, after the user agreed; an
// index of another table is refused instead.
engine::DBIINDEX* OfferRecreate(CWorkAreaList& list, const IndexFile& file, Config config) {
  if (RefuseMismatchedIndex(nullptr, list, file.path, config)) return nullptr;
  const QByteArray name = QFile::encodeName(file.path);
  Prompts& prompts = UserPrompts();
  if (engine::dbIpending(list.data_table(), name.constData(), nullptr)) return OfferPendingRebuild(list, file);
  std::vector<engine::DBISTORED> stored(64);
  const int n = engine::dbIstored_tags(config, name.constData(), stored.data(), static_cast<int>(stored.size()));
  if (n == 0) {
    prompts.MessageBox(nullptr,
                       QStringLiteral("The index %1 is damaged and its key expression cannot be read: it cannot be "
                                      "rebuilt or created again.\n\nThe index is closed.")
                           .arg(Title(file.path)),
                       kCaption, MB_OK | MB_ICONEXCLAMATION);
    return nullptr;
  }
  QString expressions = TagText(list.codepage, stored[0].expression);
  if (n > 1) expressions = QStringLiteral("%1 and %2 more").arg(expressions).arg(n - 1);
  const int answer = prompts.MessageBox(
      nullptr,
      QStringLiteral("The header of the index %1 is damaged, so it cannot be rebuilt.\n\nCreate it again from its key "
                     "expression %2?\n(No closes the index.)")
          .arg(Title(file.path), expressions),
      kCaption, MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2);
  if (answer != IDYES) return nullptr;
  return RepairUnopened(list, file);
}

void OnDamage(CWorkAreaList& list) { OfferRepairOfDamagedIndex(nullptr, list); }

}  // namespace

void InstallIndexRepairOffer() {
  IndexRepairHandlers handlers;
  handlers.open_failed = &OfferRecreate;
  handlers.damaged = &OnDamage;
  InstallIndexRepairHandlers(handlers);
}

bool OfferIndexRebuild(QWidget* owner, CWorkAreaList& list, int i) {
  if (!list.indexes || i < 0 || i >= static_cast<int>(list.indexes->size())) return false;
  CWorkAreaIndex& entry = (*list.indexes)[static_cast<size_t>(i)];
  MarkIndexBroken(entry.file.path);
  // Rebuilt from this table, an index of another would lose its own keys.
  if (RefuseMismatchedIndex(owner, list, entry.file.path, entry.config)) return false;
  Prompts& prompts = UserPrompts();
  const int answer = prompts.MessageBox(
      owner,
      QStringLiteral("The index %1 is damaged.\n\nRebuild it now?\n(Until it is rebuilt, records are not written.)")
          .arg(Title(entry.file.path)),
      kCaption, MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2);
  if (answer != IDYES) return false;
  const QByteArray name = QFile::encodeName(entry.file.path);
  RepairProgress progress(owner, Title(entry.file.path), list.codepage);
  int how = engine::kRepairImpossible;
  engine::DBIINDEX* index = engine::dbIrepair(list.data_table(), entry.index, name.constData(), progress.progress(), &how);
  if (!index) {
    list.ClearEngineError();
    prompts.MessageBox(owner, QStringLiteral("The index %1 could not be rebuilt.").arg(Title(entry.file.path)), kCaption,
                       MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  engine::dbDunlock_indexes(list.data_table());
  MarkIndexSound(entry.file.path);
  list.SetIndex(i, index, entry.tag);
  return true;
}

bool OfferRepairOfDamagedIndex(QWidget* owner, CWorkAreaList& list, int config_filter) {
  if (!list.indexes) return false;
  for (int i = 0; i < static_cast<int>(list.indexes->size()); ++i) {
    CWorkAreaIndex& entry = (*list.indexes)[static_cast<size_t>(i)];
    if (!entry.index || (config_filter >= 0 && static_cast<int>(entry.config) != config_filter)) continue;
    if (Sound(list, entry.index)) continue;
    OfferIndexRebuild(owner, list, i);
    return true;
  }
  return false;
}

}  // namespace zephol::app
