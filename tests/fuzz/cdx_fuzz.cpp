// Fuzzing CDX files: the input is a CDX file of the fixture table
// FOXCUST.DBF; it is opened, and every tag walked both ways, sought, and
// changed by one add and one remove, then the file is closed. A damaged file
// may be refused or reported; it must never be read past, and never stop the
// program (a severe error aborts).
#include <cstddef>
#include <cstdint>

#include "engine/engine.h"
#include "engine/index/index.h"
#include "index_fuzz.h"

using namespace zephol::engine;
using namespace zephol::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  IndexFuzzTable* s = index_fuzz_table("cdx_fuzz_", Config::foxpro, {"FOXCUST.DBF", "FOXCUST.FPT"}, "F.CDX");
  write_file(s->index_path, bytes, size);
  dbUset_error(&s->code, 0);
  if (DBIINDEX* index = dbIopen(s->data, s->index_path.c_str(), -1)) {
    for (DBTGTAG* tag = dbIfirst_tag(index); tag && tag->index == index; tag = dbDtag_next(s->data, tag))
      exercise_tag(&s->code, tag);
    dbUset_error(&s->code, 0);
    dbIclose(index);
  }
  dbUset_error(&s->code, 0);
  return 0;
}
