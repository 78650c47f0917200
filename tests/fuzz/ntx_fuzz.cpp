// Fuzzing NTX files: the input is an NTX file of the fixture table CUST.DBF;
// it is opened, walked both ways, sought, and changed by one add and one
// remove, then closed. A damaged file may be refused or reported; it must
// never be read past, and never stop the program (a severe error aborts).
#include <cstddef>
#include <cstdint>

#include "engine/engine.h"
#include "engine/index/index.h"
#include "index_fuzz.h"

using namespace zephol::engine;
using namespace zephol::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  IndexFuzzTable* s = index_fuzz_table("ntx_fuzz_", Config::clipper, {"CUST.DBF", "CUST.DBT"}, "F.NTX");
  write_file(s->index_path, bytes, size);
  dbUset_error(&s->code, 0);
  if (DBTGTAG* tag = dbTgopen(s->data, nullptr, s->index_path.c_str(), -1)) {
    exercise_tag(&s->code, tag);
    dbUset_error(&s->code, 0);
    dbIclose(tag->index);
  }
  dbUset_error(&s->code, 0);
  return 0;
}
