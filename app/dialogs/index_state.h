// What the index dialog decides without its widgets: whether the fields are
// complete and which one is missing, the name of the file to make, the tag
// description handed to the engine, the checks of a new tag's name, which
// commands are on, the limit of open indexes and the new order when another
// index becomes the master.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

#include "engine/index/index.h"

namespace zephol::app {

class TableCodepage;

// The fields of the dialog as the user filled them.
struct IndexFields {
  QString file_name;  // Index File Name
  QString tag_name;   // Tag Name
  QString key;        // Key Expression
  QString filter;     // Filter Expression
  bool unique = false;
  bool descending = false;
  bool clipper = true;  // "Clipper" checked, else "Foxpro"
};

enum class IndexField { none, file_name, tag_name, key };

// One index of the work area as the dialog lists it.
struct ListedIndex {
  QString name;  // without directory and extension
  bool clipper = true;
};

// A tag description with the texts it points to.
struct TagDescription {
  QByteArray name, key, filter;
  int16_t unique = 0;
  int16_t descending = 0;
  engine::DBTGINFO Info() const;
};

class IndexDialogState {
 public:
  IndexFields fields;
  std::vector<ListedIndex> open;  // Open Indexes, master first
  QStringList tags;               // Tags: the master CDX file's tags in file order

  struct Commands {
    bool reindex = false, add_tag = false, close = false, done = false;
  };
  // The commands on in the current state.
  Commands EnabledCommands() const;
  bool master_is_foxpro() const { return !open.empty() && !open.front().clipper; }

  // The first field the field check finds empty (Index File Name, then Tag
  // Name with "Foxpro" checked, then Key Expression), or none.
  IndexField FirstMissing() const;
  static QString IncompleteMessage(bool add_tag);

  // The file to make: the typed name with ".NTX" or ".CDX" added (kept as
  // typed when it already ends so), whatever its length.
  QString IndexFileName() const;
  // The description of the index or tag to make: the name (NTX: the file's
  // name; CDX: the tag's), key, filter and descending only for a CDX tag,
  // unique code 25 (duplicates left out, the build goes on) when Unique is
  // checked. The tag's name, key and filter are in `codepage` (the
  // table's); when it cannot hold one of them the description is empty and
  // `refused` says why.
  TagDescription Describe(const TableCodepage& codepage, QString* refused) const;

  // Why Create refuses an NTX index: a Filter Expression or Descending,
  // which an NTX file made here does not keep yet (empty when none is set
  // or "Foxpro" is checked).
  QString NtxOptionProblem() const;

  // Why Add Tag refuses the tag name (empty when it may be added).
  QString TagNameProblem() const;

  // Whether one more index may be opened or created.
  bool RoomForAnother() const { return static_cast<int>(open.size()) < kMaxOpen; }
  static constexpr int kMaxOpen = 14;
  static QString TooManyMessage();

  // The order of the indexes once the one at `chosen` becomes the master:
  // it first, the others as they were.
  std::vector<int> OrderWithMaster(int chosen) const;
};

}  // namespace zephol::app
