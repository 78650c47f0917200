// Fuzzing index group files: the input is the group file CUST.CGP of the
// fixture table CUST.DBF, listing NTX files beside it (CUSTNAME.NTX,
// CUSTCITY.NTX, CUSTAMT.NTX, CUSTA30.NTX, which is refused, or any other
// name). Its indexes are opened as one, every tag walked, and one record
// written through them. Each input starts from fresh copies of the fixtures.
#include <cstddef>
#include <cstdint>

#include "engine/engine.h"
#include "fresh_fuzz.h"

using namespace zephol::engine;
using namespace zephol::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  FreshTable t("group_fuzz_", Config::clipper,
               {"CUST.DBF", "CUST.DBT", "CUSTNAME.NTX", "CUSTCITY.NTX", "CUSTAMT.NTX", "CUSTA30.NTX"});
  if (!t.data) std::abort();
  write_file(t.path("CUST.CGP"), bytes, size);
  if (!dbIopen_group(t.data, t.path("CUST.CGP").c_str())) return 0;
  exercise_all(t);
  if (dbDgo(t.data, 5) == 0) {
    std::memcpy(t.data->record + 1, "Zz", 2);
    t.write(5);
  }
  exercise_all(t);
  return 0;
}
