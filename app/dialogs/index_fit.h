// Whether an index file can be an index of the current table at all,
// asked before anything is opened, offered or rebuilt: an index of another
// table must never be "repaired" with this table's keys.
//
// An index does not fit when its key (or FOR condition) does not evaluate
// on this table, when its keys have another length than its key gives here
// (the same expression over a field of another width), or when it is an
// NTX form whose FOR condition or descending order would not be kept.
#pragma once

#include <QString>

#include "engine/core/context.h"

class QWidget;

namespace zephol::app {

class CWorkAreaList;

// Why the index file at `path` (opened in `config`) is not one of the
// current table's, as a message naming the index, the table and the
// reason; empty when nothing speaks against it (a file whose header cannot
// be read at all says nothing either: that is damage, not another table).
QString IndexMismatch(CWorkAreaList& list, const QString& path, engine::Config config);

// Shows the mismatch, when there is one: true when the index was refused.
bool RefuseMismatchedIndex(QWidget* owner, CWorkAreaList& list, const QString& path, engine::Config config);

}  // namespace zephol::app
