// Fuzzing key maintenance: the input is a script of record changes written
// through dbDwrite while the table's indexes are open (the NTX files of
// CUST.DBF, or FOXCUST.CDX with its seven tags). Each input starts from
// fresh copies of the fixtures. Every tag is walked afterwards.
//
// Input: one byte choosing the configuration (even: NTX, odd: CDX), then
// changes of 6 bytes: a record (0 appends; the top two bits 11: written by
// the two passes of key maintenance around a plain write; 01: written by a
// second user of the same files, in a context of its own), a field, and 4
// bytes written at the start of that field (a memo field: a text of 4 times
// the first byte's value, of the second byte).
#include <cstddef>
#include <cstdint>

#include <string>

#include "engine/core/field.h"
#include "engine/core/file.h"
#include "engine/core/memo.h"
#include "engine/engine.h"
#include "fresh_fuzz.h"

using namespace zephol::engine;
using namespace zephol::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  InputReader in{bytes, size};
  const bool fox = in.u8() & 1;
  FreshTable t("maint_fuzz_", fox ? Config::foxpro : Config::clipper,
               fox ? std::initializer_list<const char*>{"FOXCUST.DBF", "FOXCUST.FPT", "FOXCUST.CDX"}
                   : std::initializer_list<const char*>{"CUST.DBF", "CUST.DBT", "CUSTNAME.NTX", "CUSTCITY.NTX", "CUSTAMT.NTX",
                                                        "CUSTDUE.NTX", "CUSTDTN.NTX", "CUSTUCIT.NTX"});
  if (!t.data) std::abort();
  // A second user of the same files, in a context of its own.
  FreshTable other(t, fox ? Config::foxpro : Config::clipper, fox ? "FOXCUST.DBF" : "CUST.DBF");
  for (FreshTable* u : {&t, &other}) {
    if (!u->data) std::abort();
    if (fox) {
      if (!dbIopen(u->data, u->path("FOXCUST.CDX").c_str(), -1)) std::abort();
    } else {
      for (const char* ntx : {"CUSTNAME.NTX", "CUSTCITY.NTX", "CUSTAMT.NTX", "CUSTDUE.NTX", "CUSTDTN.NTX", "CUSTUCIT.NTX"})
        if (!dbTgopen(u->data, nullptr, u->path(ntx).c_str(), -1)) std::abort();
    }
  }
  for (int change = 0; change < 48 && in.more(); ++change) {
    // Changes whose two top bits are 01 are the other user's.
    FreshTable& u = (in.bytes[in.at] & 0xC0) == 0x40 ? other : t;
    u.clear();
    long count = dbDreccount(u.data);
    const uint8_t how = in.u8();
    long recno = how % 64;
    if (recno == 0 || recno > count) recno = count + 1;
    DBFFIELD* field = &u.data->fields[in.u8() % u.data->field_count];
    uint8_t value[4] = {in.u8(), in.u8(), in.u8(), in.u8()};
    if (recno <= count) {
      if (dbDgo(u.data, recno) != 0) continue;
    } else {
      std::memset(u.data->record, ' ', u.data->record_length);
    }
    if (field->type == 'M') {
      // A memo text of up to 1020 bytes, written with the record.
      std::string text(static_cast<size_t>(value[0]) * 4, static_cast<char>(value[1]));
      if (field->memo) dbMassign(field->memo, text.data(), static_cast<unsigned>(text.size()));
    } else {
      std::memcpy(u.data->record + field->offset, value, field->length < 4 ? field->length : 4);
    }
    if ((how & 0xC0) == 0xC0 && recno <= count && field->type != 'M') {
      // The application's two passes around its own write of the record.
      std::string record(u.data->record, u.data->record_length);
      u.data->record_changed = 0;
      dbDindex_pass(u.data, recno, 0);
      u.clear();
      const long at = u.data->header.header_length + (recno - 1) * static_cast<long>(u.data->record_length);
      dbHwrite(&u.data->file, at, record.data(), static_cast<unsigned>(record.size()));
      u.clear();
      dbDindex_pass(u.data, recno, 1);
      u.clear();
      dbDunlock_all(u.data);
    } else {
      u.write(recno);
    }
  }
  exercise_all(other);
  exercise_all(t);
  return 0;
}
