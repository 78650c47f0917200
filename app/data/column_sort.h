// Ordering the browse grid by one of its columns: the open index tag whose
// key is that field alone becomes the controlling order, or an index is
// built for it in the temporary directory, open for as long as the table
// is and removed when it is closed.
//
// Only a tag that holds every record (no FOR condition, not unique) orders
// a column: a tag that leaves records out would hide rows from the grid.
#pragma once

#include <QString>

#include "app/dialogs/index_build.h"
#include "engine/index/index.h"

namespace zephol::app {

class CWorkAreaList;
class IndexBuildProgress;

// An open tag that orders by a field: its index entry and the tag.
struct FieldTag {
  int entry = -1;
  engine::DBTGTAG* tag = nullptr;
  bool found() const { return tag != nullptr; }
};

// Whether the key expression `key` is the field `name` alone (letter case
// and blanks aside, with or without the alias of the table, FIELD->).
bool KeyIsField(const QByteArray& key, const QByteArray& name);

// The first open tag that orders by field `field` (0-based) and holds
// every record; the controlling tag first.
FieldTag FindFieldTag(const CWorkAreaList& list, int field);

// FindFieldTag, and when none is open, the tag of the table's production
// CDX that orders by the field, its file opened as an index entry (as the
// index dialog opens it) only then.
FieldTag FindOrOpenFieldTag(CWorkAreaList& list, int field);

// Makes `found` the controlling order: its entry becomes entry 0 (the
// others keep their order) and, in a compound file, the tag is selected.
// False when the table could not be opened again (it is closed then).
bool OrderByTag(CWorkAreaList& list, const FieldTag& found);

// Why field `field` cannot order the grid (a memo, or none such), or empty.
QString SortRefusal(const CWorkAreaList& list, int field);

// Builds an index of field `field` in the temporary directory, in the
// format of the table's configuration (NTX or a one-tag CDX), with the
// table to ourselves, and opens it as the controlling index. The file is
// removed when its entry is closed.
BuildOutcome BuildTemporarySortIndex(CWorkAreaList& list, int field, IndexBuildProgress* progress);

}  // namespace zephol::app
