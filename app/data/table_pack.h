// Pack and Zap of the current table, without windows: the work area's
// engine tables and its data file are closed, the engine rewrites the
// table (old files kept as BAK and TBK) and rebuilds the work area's
// indexes and the production CDX, then the table is opened again with the
// same index entries, record 1 current.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

namespace zephol::app {

class CWorkAreaList;

// Progress as the engine reports it, in percent: the records copied, and
// each index being rebuilt.
struct PackProgress {
  std::function<void(int)> processing;
  std::function<void(int)> reindexing;
};

// Runs `rewrite` on the current table's path while nothing of ours holds
// the table open, then opens the table again: after a change (`rewrite`
// returned 0 or r_unique) with record 1 current and the header's count,
// and with `drop_indexes` without its index entries (their files closed,
// their paths added to `dropped`). False when the table did not change.
bool RewriteCurrentTable(CWorkAreaList& list, const std::function<int(const QByteArray& path)>& rewrite,
                         bool drop_indexes, QList<QString>* dropped = nullptr);

// Packs (zap: empties) the current table. True when the table was
// rewritten; false when it was left as it was (another program has it
// open, or an error the engine has reported). The table stays current and
// open either way, unless it can no longer be opened.
bool PackCurrentTable(CWorkAreaList& list, bool zap, const PackProgress& progress);

}  // namespace zephol::app
