// Fuzzing key maintenance: the input is a script of record changes written
// through dbDwrite while the table's indexes are open (the NTX files of
// CUST.DBF, or FOXCUST.CDX with its seven tags). Each input starts from
// fresh copies of the fixtures. Every tag is walked afterwards.
//
// Input: one byte choosing the configuration (even: NTX, odd: CDX), then
// changes of 6 bytes: a record (0 appends), a field, and 4 bytes written at
// the start of that field.
#include <cstddef>
#include <cstdint>

#include "engine/core/field.h"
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
  if (fox) {
    if (!dbIopen(t.data, t.path("FOXCUST.CDX").c_str(), -1)) std::abort();
  } else {
    for (const char* ntx : {"CUSTNAME.NTX", "CUSTCITY.NTX", "CUSTAMT.NTX", "CUSTDUE.NTX", "CUSTDTN.NTX", "CUSTUCIT.NTX"})
      if (!dbTgopen(t.data, nullptr, t.path(ntx).c_str(), -1)) std::abort();
  }
  for (int change = 0; change < 48 && in.more(); ++change) {
    t.clear();
    long count = dbDreccount(t.data);
    long recno = in.u8() % 64;
    if (recno == 0 || recno > count) recno = count + 1;
    DBFFIELD* field = &t.data->fields[in.u8() % t.data->field_count];
    uint8_t value[4] = {in.u8(), in.u8(), in.u8(), in.u8()};
    if (recno <= count) {
      if (dbDgo(t.data, recno) != 0) continue;
    } else {
      std::memset(t.data->record, ' ', t.data->record_length);
    }
    if (field->type == 'M') continue;  // block numbers are the memo layer's
    char* at = t.data->record + field->offset;
    std::memcpy(at, value, field->length < 4 ? field->length : 4);
    t.write(recno);
  }
  exercise_all(t);
  return 0;
}
