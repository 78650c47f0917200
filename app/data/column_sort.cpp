#include "app/data/column_sort.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include <algorithm>

#include "app/data/work_area.h"
#include "app/query/query_state.h"
#include "engine/expr/expr.h"

namespace zephol::app {

namespace {

// The key text without blanks, in upper case.
QByteArray Squeezed(const QByteArray& text) {
  QByteArray out;
  for (char c : text) {
    if (c != ' ' && c != '\t') out += c;
  }
  return out.toUpper();
}

bool HoldsEveryRecord(const engine::DBTGTAG* tag) {
  return tag && tag->expr && !tag->filter && !tag->unique && tag->unique_code == 0;
}

bool OrdersBy(const engine::DBTGTAG* tag, const QByteArray& name) {
  return HoldsEveryRecord(tag) && tag->expr->source && KeyIsField(tag->expr->source, name);
}

// The first tag of a compound file that orders by `name`, or null.
engine::DBTGTAG* TagOrderingBy(engine::DBIINDEX* index, const QByteArray& name) {
  engine::DBLLIST* tags = &index->tags;
  for (engine::DBLLINK* l = engine::dbLfirst(tags); l; l = engine::dbLnext(tags, l)) {
    auto* tag = reinterpret_cast<engine::DBTGTAG*>(l);
    if (OrdersBy(tag, name)) return tag;
  }
  return nullptr;
}

}  // namespace

bool KeyIsField(const QByteArray& key, const QByteArray& name) {
  QByteArray k = Squeezed(key);
  const QByteArray field = Squeezed(name);
  if (field.isEmpty()) return false;
  const qsizetype arrow = k.indexOf("->");
  if (arrow >= 0) k = k.mid(arrow + 2);
  return k == field;
}

FieldTag FindFieldTag(const CWorkAreaList& list, int field) {
  if (!list.indexes || field < 0 || static_cast<size_t>(field) >= list.layout.fields.size()) return {};
  const QByteArray name = list.layout.fields[static_cast<size_t>(field)].name;
  const std::vector<CWorkAreaIndex>& entries = *list.indexes;
  // The order in use already, when it fits.
  if (!entries.empty() && OrdersBy(entries.front().tag, name)) return {0, entries.front().tag};
  for (size_t i = 0; i < entries.size(); ++i) {
    const CWorkAreaIndex& entry = entries[i];
    if (entry.is_clipper() || !entry.index) {
      if (OrdersBy(entry.tag, name)) return {static_cast<int>(i), entry.tag};
      continue;
    }
    if (engine::DBTGTAG* tag = TagOrderingBy(entry.index, name)) return {static_cast<int>(i), tag};
  }
  return {};
}

FieldTag FindOrOpenFieldTag(CWorkAreaList& list, int field) {
  const FieldTag open = FindFieldTag(list, field);
  if (open.found() || field < 0 || static_cast<size_t>(field) >= list.layout.fields.size() ||
      !list.production_index() || !list.current_position)
    return open;
  if (!TagOrderingBy(list.production_index(), list.layout.fields[static_cast<size_t>(field)].name)) return {};
  if (!list.OpenIndexFile(list.current_position->production.path, -1, false)) return {};
  return FindFieldTag(list, field);
}

bool OrderByTag(CWorkAreaList& list, const FieldTag& found) {
  if (!list.indexes || found.entry < 0 || static_cast<size_t>(found.entry) >= list.indexes->size()) return false;
  std::vector<CWorkAreaIndex>& entries = *list.indexes;
  entries[static_cast<size_t>(found.entry)].tag_name = QByteArray(found.tag->name);
  std::rotate(entries.begin(), entries.begin() + found.entry, entries.begin() + found.entry + 1);
  // Opened again, entry 0's tag (found again by its name) is selected.
  list.current_record = 1;
  list.index_position = 0;
  list.StoreMirror();
  return list.ReopenCurrent();
}

QString SortRefusal(const CWorkAreaList& list, int field) {
  if (field < 0 || static_cast<size_t>(field) >= list.layout.fields.size()) return QStringLiteral("No Such Field");
  if (list.layout.fields[static_cast<size_t>(field)].type == 'M') return kMemoSort;
  return {};
}

BuildOutcome BuildTemporarySortIndex(CWorkAreaList& list, int field, IndexBuildProgress* progress) {
  engine::DBDDATA* table = list.data_table();
  if (!table || !SortRefusal(list, field).isEmpty() || !list.indexes) return BuildOutcome::failed;
  const bool clipper = table->family == engine::Config::clipper;  // the format the table's programs keep
  // A name of our own in the temporary directory; the build replaces the
  // empty file reserved here.
  QTemporaryFile reserved(QDir::tempPath() + (clipper ? QStringLiteral("/zephol-sort-XXXXXX.ntx")
                                                      : QStringLiteral("/zephol-sort-XXXXXX.cdx")));
  reserved.setAutoRemove(false);
  if (!reserved.open()) return BuildOutcome::failed;
  const QString path = reserved.fileName();
  reserved.close();

  const QByteArray name = list.layout.fields[static_cast<size_t>(field)].name;
  const QByteArray tag_name = name.left(10);
  const engine::DBTGINFO info{tag_name.constData(), name.constData(), nullptr, 0, 0};
  if (ShareLockTable(&table->file, 1) != 0) {
    QFile::remove(path);
    return BuildOutcome::in_use;
  }
  const BuildOutcome outcome = BuildIndexFile(table, path, {info}, progress);
  ShareLockTable(&table->file, 0);
  if (outcome != BuildOutcome::built) {
    QFile::remove(path);
    return outcome;
  }
  const int handle = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
  if (!list.OpenIndexFile(path, handle, clipper)) {
    QFile::remove(path);
    return BuildOutcome::failed;
  }
  list.indexes->back().file.temporary = true;
  const FieldTag built{static_cast<int>(list.indexes->size()) - 1, list.indexes->back().tag};
  return OrderByTag(list, built) ? BuildOutcome::built : BuildOutcome::failed;
}

}  // namespace zephol::app
