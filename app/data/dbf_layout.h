// The layout of the current table as the record layer uses it: the header
// and the fields, read from the table once when a work area becomes current
// and decoded with the engine's DBF codec (engine/core/dbf_layout.h), so the
// application and the engine share one set of rules for widths, types and
// the record count.
#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

#include "engine/core/dbf_layout.h"

namespace zephol::app {

// One field of the table as stored.
struct FieldLayout {
  QByteArray name;   // the field name
  char type = 'C';   // the type letter, upper case; F is numeric like N
  int length = 0;    // bytes in the record
  int decimals = 0;  // N and F fields
  int offset = 0;    // position in the record (byte 0 is the deletion mark)
  engine::DBDNULLBITS null_bits{-1, -1};  // its bits of _NullFlags (Visual FoxPro)

  bool numeric() const { return engine::dbDtype_numeric(type); }
  // Characters the field takes on screen: a memo shows as "memo", a date
  // as MM/DD/YYYY, a type stored in binary as its decoded text at its
  // longest (_NullFlags and varbinary in hexadecimal).
  int display_width() const;
};

struct TableLayout {
  engine::DBDHEAD head{};           // the first 32 bytes
  std::vector<FieldLayout> fields;  // in descriptor order
  long record_length = 0;           // 1 + sum of the field lengths
  int null_flags = -1;              // the _NullFlags field among `fields`, -1 when none
  bool valid = false;               // the header and descriptors passed the checks
  QString error;                    // why not, in the engine's words
  QString reason;                   // and what decided it, with the byte or length

  int memo_count() const;
  // The table's header promises a production CDX (byte 28).
  bool has_production_index() const {
    return valid && engine::dbDproduction_cdx(head.version, head.production_index);
  }
  // The version byte says the memo file is an FPT.
  bool fpt_version() const;
};

// Decodes the first `bytes.size()` bytes of a table (at least its header
// length) into a layout; pure.
TableLayout DecodeTableLayout(const QByteArray& bytes);
// Reads the header and descriptors of the table open on `handle`.
TableLayout ReadTableLayout(int handle);

}  // namespace zephol::app
