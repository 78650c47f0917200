#include "app/dialogs/brow_find.h"

#include "app/data/column_sort.h"
#include "app/data/field_text.h"
#include "app/data/navigation.h"
#include "app/data/table_model.h"
#include "app/data/work_area.h"
#include "app/platform/codepage.h"

namespace zephol::app {

namespace {

// Rows read between two progress calls.
constexpr int kProgressEvery = 4096;

bool IsTrue(char c) { return c == 'T' || c == 't' || c == 'Y' || c == 'y'; }
bool IsFalse(char c) { return c == 'F' || c == 'f' || c == 'N' || c == 'n'; }

}  // namespace

bool CellHolds(const FieldLayout& field, const QByteArray& cell, const QByteArray& typed) {
  const QByteArray value = typed.trimmed();
  if (value.isEmpty()) return false;
  switch (field.type) {
    case 'N':
    case 'F': {
      bool cell_ok = false, typed_ok = false;
      const double a = cell.trimmed().toDouble(&cell_ok);
      const double b = value.toDouble(&typed_ok);
      return cell_ok && typed_ok && a == b;
    }
    case 'D': {
      QByteArray a, b;
      return ParseDisplayDate(cell.trimmed(), &a) && ParseDisplayDate(value, &b) && a == b;
    }
    case 'L': {
      const QByteArray c = cell.trimmed();
      if (c.isEmpty()) return false;
      return (IsTrue(c[0]) && IsTrue(value[0])) || (IsFalse(c[0]) && IsFalse(value[0]));
    }
    default: return cell.startsWith(value);
  }
}

bool BrowseFind::Seekable(int field) const {
  if (model_.filtered() || list_.ControllingTagDescending()) return false;
  const FieldTag tag = FindFieldTag(list_, field);
  return tag.found() && tag.entry == 0 && tag.tag == list_.ControllingTag();
}

FindResult BrowseFind::Seek(int field, const QByteArray& typed) {
  FindResult out;
  out.sought = true;
  const SeekResult sought = SeekKey(list_, typed);
  engine::DBTGTAG* tag = list_.ControllingTag();
  if (sought == SeekResult::in_use) {
    out.message = QStringLiteral("Index In Use By Another Program");
  } else if (sought == SeekResult::found && tag) {
    // The row is the key's ordinal: the keys back to the first.
    const long back = engine::dbTgskip(tag, -(static_cast<long>(list_.record_count) + 1));
    if (back <= 0) out.row = static_cast<int>(-back);
    else list_.ClearEngineError();
    if (out.row >= 0 && !CellHolds(list_.layout.fields[static_cast<size_t>(field)],
                                   model_.CellBytes(out.row, field + 1), typed))
      out.row = -1;
  }
  if (tag && tag->index) engine::dbIunlock(tag->index);
  return out;
}

FindResult BrowseFind::Find(int field, const QString& typed, int from, const ScanProgress& progress) {
  FindResult out;
  if (field < 0 || static_cast<size_t>(field) >= list_.layout.fields.size()) return out;
  QString refused;
  const QByteArray value = list_.codepage.Bytes(typed, &refused);
  if (!refused.isEmpty()) {
    out.message = refused;
    return out;
  }
  const FieldLayout& layout = list_.layout.fields[static_cast<size_t>(field)];
  if (layout.type == 'M') {
    out.message = QStringLiteral("Cannot Find In Memo Fields");
    return out;
  }
  const bool seekable = Seekable(field);
  if (seekable && from <= 0) {
    // The tag was moved: the rows are stepped to afresh.
    out = Seek(field, value);
    model_.Reload();
    return out;
  }
  const int rows = model_.rowCount();
  for (int row = std::max(0, from); row < rows; ++row) {
    if (CellHolds(layout, model_.CellBytes(row, field + 1), value)) {
      out.row = row;
      return out;
    }
    // In the order of this column the rows that hold the value are together.
    if (seekable) return out;
    if (progress && (row - from) % kProgressEvery == kProgressEvery - 1 && !progress(row, rows)) {
      out.outcome = ScanOutcome::stopped;
      return out;
    }
  }
  return out;
}

}  // namespace zephol::app
