// The open databases: one work area per DBF file the application opened,
// the list of them with the mirror of the current one, and the bridge that
// opens the current table and its indexes in the two engine configurations.
//
// Ownership: the list owns its work areas; a work area owns its DBF
// descriptor, its index entries and their descriptors. The engine records
// behind the entries (tags, indexes, the two tables) belong to the engine
// contexts; each engine open is handed a duplicate of our descriptor, which
// the engine closes when it closes the record. Only the current work area is
// open in the engines.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "engine/core/context.h"
#include "engine/index/index.h"

namespace zephol::app {

struct CWorkArea;

// At most this many indexes are open for one work area.
inline constexpr int kMaxIndexes = 14;

// The file behind an index entry: ours, open for as long as the entry lives.
struct IndexFile {
  QString path;      // full path of the NTX or CDX file
  int handle = -1;   // its descriptor
  bool ntx = false;  // an NTX file (Clipper configuration); else a CDX file
};

// One open index of a work area.
struct CWorkAreaIndex {
  engine::DBTGTAG* clipper_index = nullptr;   // the NTX file's tag (Clipper configuration), or null
  engine::DBIINDEX* foxpro_index = nullptr;   // the CDX index (FoxPro configuration), or null
  engine::DBTGTAG* foxpro_tag = nullptr;      // the FoxPro tag selected when the entry was made
  QByteArray foxpro_tag_name;                 // its name, to find it again after a re-open
  CWorkArea* owner = nullptr;                 // the work area the index belongs to
  IndexFile file;                             // the index file

  bool is_clipper() const { return clipper_index != nullptr; }
};

// One open database.
struct CWorkArea {
  int handle = -1;             // the DBF file, opened read/write, shared
  QString file_title;          // name without directory, as chosen; unique among work areas
  QString path;                // full path, as chosen
  int32_t record_count = 0;    // the header's record count when last stored
  int32_t current_record = 0;  // 1-based current record; 0 none
  int32_t index_position = 0;  // ordinal of the current record in the controlling index
  std::vector<CWorkAreaIndex> indexes;  // in opening order; element 0 controls the order
};

class CWorkAreaList {
 public:
  CWorkAreaList();
  ~CWorkAreaList();
  CWorkAreaList(const CWorkAreaList&) = delete;
  CWorkAreaList& operator=(const CWorkAreaList&) = delete;

  // ---- The list --------------------------------------------------------
  const std::list<std::unique_ptr<CWorkArea>>& areas() const { return areas_; }
  bool IsEmpty() const { return areas_.empty(); }
  int GetCount() const { return static_cast<int>(areas_.size()); }
  // Appends at the tail and returns the work area (now owned by the list).
  CWorkArea* AddTail(std::unique_ptr<CWorkArea> area);
  // The work area with exactly this file title, or null.
  CWorkArea* Find(const QString& title) const;
  // Unlinks a work area and hands it back.
  std::unique_ptr<CWorkArea> Remove(CWorkArea* area);

  // ---- The mirror ------------------------------------------------------
  bool HasCurrent() const { return !file_title.isEmpty(); }
  // Copies a work area into the mirror and makes it current. The values of
  // the work area current until now are first stored back into it.
  void SelectWorkArea(CWorkArea* area);
  // Stores the mirror into the current work area.
  void StoreMirror();
  // Unlinks the current work area (it stays allocated and open: the caller
  // deletes it) and empties the mirror.
  [[nodiscard]] std::unique_ptr<CWorkArea> CloseCurrent();

  // ---- The engine bridge -----------------------------------------------
  // Opens the current table in both configurations and re-opens its
  // indexes. False (after CloseCurrent) when the table could not be opened.
  bool ReopenCurrent();
  bool OpenInEngines(const QString& name, int handle);
  void ClearIndexSlots();
  engine::DBTGTAG* GetClipperIndex(int i) const;
  engine::DBTGTAG* GetFoxProTag(int i) const;
  // Appends an entry for an index just opened in the engine on a duplicate
  // of `file.handle`; the entry takes over `file`.
  void AddIndex(engine::DBTGTAG* clipper_index, engine::DBIINDEX* foxpro_index, const IndexFile& file);
  // Replaces entry i's engine records; the entry keeps its file.
  void SetIndex(engine::DBTGTAG* clipper_index, engine::DBIINDEX* foxpro_index, int i);
  // Forgets every entry of the current work area (their files stay open).
  void RemoveAllIndexes();
  // Opens the index file `path` on our descriptor `handle` in its
  // configuration, selects its (first) tag and appends the entry. False,
  // with the descriptor closed, when the engine refused it or 14 indexes are
  // already open.
  bool OpenIndexFile(const QString& path, int handle, bool clipper);

  // The tag that orders the current work area (entry 0's), or null, and
  // whether it runs in descending order.
  engine::DBTGTAG* ControllingTag() const;
  bool ControllingTagDescending() const;

  // ---- Closing ---------------------------------------------------------
  // Closes the index files and the DBF file of a work area, removes it from
  // the list and deletes it; when it was current, no work area is current.
  void CloseWorkArea(CWorkArea* area);
  void CloseAll();
  // Drops the current selection: mirror emptied, slots cleared, the engine
  // tables closed.
  void ClearSelection();

  // ---- Mirror of the current work area (read and updated by the dialogs) ----
  QString file_title;                 // empty when none is current
  QString path;
  int32_t record_count = 0;
  int32_t current_record = 0;
  int handle = -1;                    // the current DBF file's descriptor
  CWorkArea* current_position = nullptr;
  int32_t index_position = 0;
  std::vector<CWorkAreaIndex>* indexes = nullptr;  // the current work area's entries

  // ---- The engine ------------------------------------------------------
  engine::DBDDATA* foxpro_table = nullptr;   // current table in the FoxPro configuration
  engine::DBCCODE foxpro_code{};             // the FoxPro configuration's context
  engine::DBDDATA* clipper_table = nullptr;  // current table in the Clipper configuration
  engine::DBCCODE clipper_code{};            // the Clipper configuration's context
  engine::DBTGINFO index_slots[kMaxIndexes]{};   // per entry: name, key text, filter, unique, descending
  void* index_handles[kMaxIndexes]{};            // per entry: the Clipper tag or the FoxPro DBIINDEX
  engine::DBIINDEX* foxpro_index_handles[kMaxIndexes]{};  // kept for the index dialog

 private:
  void ReleaseEngineTables();
  // Empties the mirror: no work area is current.
  void EmptyMirror();
  void FillSlot(int i);

  std::list<std::unique_ptr<CWorkArea>> areas_;
  CWorkArea* engine_area_ = nullptr;  // the work area whose records the engines hold
};

// A duplicate of `handle` for the engine to own; -1 on failure.
int EngineHandle(int handle);
// Closes our descriptor of every index entry of a work area and empties its list.
void CloseIndexFiles(CWorkArea& area);

}  // namespace zephol::app
