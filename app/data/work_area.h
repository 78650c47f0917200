// The open databases: one work area per DBF file the application opened,
// the list of them with the mirror of the current one, and the bridge that
// opens the current table once, in one engine context, with its indexes of
// either format (each opened in the format its file has).
//
// Ownership: the list owns its work areas; a work area owns its DBF
// descriptor, its index entries and their descriptors, and the descriptor
// of its production CDX. The engine records behind the entries (tags,
// indexes, the table) belong to the engine context; each engine open is
// handed a duplicate of our descriptor, which the engine closes when it
// closes the record. Only the current work area is open in the engine.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "app/data/dbf_layout.h"
#include "app/platform/codepage.h"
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
  bool temporary = false;  // made to sort the grid: removed when it is closed
};

// One open index of a work area.
struct CWorkAreaIndex {
  engine::Config config = engine::Config::clipper;  // its format: NTX Clipper, CDX FoxPro
  engine::DBIINDEX* index = nullptr;  // the open index file
  engine::DBTGTAG* tag = nullptr;     // the tag that orders by this entry (NTX: its only tag)
  QByteArray tag_name;                // its name, to find it again after a re-open
  CWorkArea* owner = nullptr;         // the work area the index belongs to
  IndexFile file;                     // the index file

  bool is_clipper() const { return config == engine::Config::clipper; }
};

// One open database.
struct CWorkArea {
  int handle = -1;             // the DBF file, opened read/write (read-only when it must), shared
  QString file_title;          // name without directory, as chosen; unique among work areas
  QString path;                // full path, as chosen
  int32_t record_count = 0;    // the record count when last stored
  int32_t current_record = 0;  // 1-based current record; 0 none
  int32_t index_position = 0;  // ordinal of the current record in the controlling index
  QString read_only;           // why the table may only be read; empty when it may be written
  std::vector<CWorkAreaIndex> indexes;  // in opening order; element 0 controls the order
  IndexFile production;        // the production CDX the header names (handle -1: none)
  int codepage = 0;            // the code page the user said the text is in; 0: the one the header declares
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
  // Reads the current table's layout, opens it in the engine and re-opens
  // its indexes (and its production CDX). False (after closing the work
  // area) when the table could not be opened.
  bool ReopenCurrent();
  // The memo file the current table's memo fields need when the engine did
  // not find it (its path, as the table's files name it); empty when it is
  // open or the table has no memo fields.
  QString MissingMemoFile() const;
  // Marks the current table as one that may only be read, for `why`
  // (kept with the first reason when there is one already).
  void SetReadOnly(const QString& why);
  // Opens the table in the engine context on a duplicate of `handle`.
  bool OpenInEngine(const QString& name, int handle);
  // The engine context, made for each table that becomes current in the
  // configuration its files suggest (engine::dbRconfig_of); every table and
  // index is read in the form its files have whatever that is.
  engine::DBCCODE& code() const { return code_; }
  // The current table open in the engine, which reads and writes its
  // records, memos and every index, or null.
  engine::DBDDATA* data_table() const { return table_; }
  // Appends an entry for an index of format `config` just opened on a
  // duplicate of `file.handle`; the entry takes over `file`.
  void AddIndex(engine::Config config, engine::DBIINDEX* index, engine::DBTGTAG* tag, const IndexFile& file);
  // Replaces entry i's engine records; the entry keeps its file.
  void SetIndex(int i, engine::DBIINDEX* index, engine::DBTGTAG* tag);
  // Forgets every entry of the current work area (their files stay open).
  void RemoveAllIndexes();
  // Opens the index file `path` (an NTX when `clipper`, else a CDX) on our
  // descriptor `handle`, selects its (first) tag and appends the entry. False,
  // with the descriptor closed, when the engine refused it or 14 indexes are
  // already open. The table's production CDX, already open, becomes an entry.
  bool OpenIndexFile(const QString& path, int handle, bool clipper);
  // The production CDX open with the current table, or null.
  engine::DBIINDEX* production_index() const { return production_index_; }

  // The tag that orders the current work area (entry 0's), or null, and
  // whether it runs in descending order.
  engine::DBTGTAG* ControllingTag() const;
  bool ControllingTagDescending() const;
  // Makes `tag` (a tag of entry 0's CDX) the one that orders the work area.
  void SelectControllingTag(engine::DBTGTAG* tag);

  // Clears the engine's error state after its error was reported, so the
  // next operation runs.
  void ClearEngineError() const { code_.error_code = 0; }

  // ---- Closing ---------------------------------------------------------
  // Closes the index files and the DBF file of a work area, removes it from
  // the list and deletes it; when it was current, no work area is current.
  void CloseWorkArea(CWorkArea* area);
  void CloseAll();
  // Drops the current selection: mirror emptied, the engine's table closed.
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
  QString read_only;                  // why the current table may only be read
  TableLayout layout;                 // the current table's layout, read at selection
  TableCodepage codepage;             // the current table's text, chosen at selection

 private:
  void ReleaseEngineTables();
  // Empties the mirror: no work area is current.
  void EmptyMirror();
  void OpenProductionIndex();

  std::list<std::unique_ptr<CWorkArea>> areas_;
  // Reading through the engine changes its state (errors, caches), so even
  // a reader of the list may touch it.
  mutable engine::DBCCODE code_{};
  engine::DBDDATA* table_ = nullptr;
  engine::DBIINDEX* production_index_ = nullptr;
  CWorkArea* engine_area_ = nullptr;  // the work area whose records the engine holds
};

// A duplicate of `handle` for the engine to own; -1 on failure.
int EngineHandle(int handle);
// Closes our descriptor of every index entry of a work area and empties its list.
void CloseIndexFiles(CWorkArea& area);

}  // namespace zephol::app
