// The header of a new, empty table of a chosen dialect, with the field
// types that dialect allows (the byte map is in dbf_layout.h):
//   dbase3   version 0x03 (0x83 with memos): C N D L M
//   dbase4   version 0x03 (0x8B with memos, a DBT of counted blocks): C N F
//            D L M
//   foxpro2  version 0x03 (0xF5 with memos, FPT): C N F D L M
//   vfp      version 0x30 (0x31 with an autoincrement field, 0x32 with V or
//            Q fields), the 263-byte backlink, code page 0x03: C N F D L
//            M(4) I B Y T V Q; nullable fields and V/Q get their bits in a
//            _NullFlags field added last; an autoincrement I starts at 1,
//            step 1
//   dbase7   version 0x04 (0x8C with memos, as dBASE IV), 48-byte
//            descriptors after the language driver name: C N F D L M I + O @
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/dbf_layout.h"

namespace zephol::engine {

struct DBDNEWFIELD {
  std::string name;
  int type;            // the type letter, upper case
  int length;          // 0: the type's own width (D L M I + B O Y T @)
  int decimals;
  bool nullable;       // Visual FoxPro
  bool autoincrement;  // Visual FoxPro I
};

// The header of the new table: 32 bytes, descriptors, end mark (and the
// backlink); *memo_kind 0 none, else its memo file's form (memo.h). False, with the reason in
// `message`, for a field the dialect does not take (naming it) or a record
// too long.
bool dbDnew_header(DbfDialect dialect, const std::vector<DBDNEWFIELD>& fields, std::vector<uint8_t>* header,
                   int* memo_kind, std::string* message);
// The dialect a name on the command line gives (dbase3, dbase4, foxpro2,
// vfp, dbase7); false for another.
bool dbDdialect_named(const std::string& name, DbfDialect* out);

}  // namespace zephol::engine
