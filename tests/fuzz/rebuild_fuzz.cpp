// Fuzzing rebuilds: the input is an index file of the fixture tables,
// possibly damaged, after one byte that chooses what it is and what is done
// with it. One that opens is rebuilt (NTX: dbTgreindex; CDX: a tag added
// with dbIadd_tag, or dbIreindex); one that does not is repaired from the
// key expressions it still holds (dbIrepair). Every tag is walked after.
// Each input starts from fresh copies of the fixtures; the choice byte's two
// top bits may stop the build part way through its progress.
#include <cstddef>
#include <cstdint>

#include "engine/engine.h"
#include "engine/index/repair.h"
#include "fresh_fuzz.h"

using namespace zephol::engine;
using namespace zephol::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size < 1) return 0;
  const uint8_t choice = bytes[0];
  const bool fox = choice & 1;
  FreshTable t("rebuild_fuzz_", fox ? Config::foxpro : Config::clipper,
               fox ? std::initializer_list<const char*>{"FOXCUST.DBF", "FOXCUST.FPT"}
                   : std::initializer_list<const char*>{"CUST.DBF", "CUST.DBT"});
  if (!t.data) std::abort();
  const std::string file = t.path(fox ? "F.CDX" : "F.NTX");
  write_file(file, bytes + 1, size - 1);
  DBIINDEX* index = dbIopen(t.data, file.c_str(), -1);
  int how = 0;
  // Bits 6 and 7 stop the build part way.
  FuzzProgress stopper((choice >> 6) * 30);
  const DBIPROGRESS* progress = &stopper.progress;
  if (!index) {
    t.clear();
    index = dbIrepair(t.data, nullptr, file.c_str(), progress, &how);
  } else if (!fox) {
    dbTgreindex(dbIfirst_tag(index), progress);
  } else if (choice & 2) {
    DBTGINFO info{"ADDED", (choice & 4) ? "Upper( CITY ) + NAME" : "AMOUNT", (choice & 8) ? "AGE > 40" : "",
                  static_cast<int16_t>((choice & 16) ? r_unique_continue : 0), static_cast<int16_t>((choice & 32) ? 1 : 0)};
    if (!dbIadd_tag(index, t.data, &info, progress)) index = nullptr;
  } else {
    dbIreindex(index, progress);
  }
  t.clear();
  if (index) exercise_all(t);
  return 0;
}
