// Fuzzing three-level trees: the fixture indexes of the 20000-record table
// (BIGCODE.NTX, BIGVAL.NTX, FOXBIG.CDX) with patches from the input. The
// patched file is opened, walked, changed through record writes (splits and
// merges on every level) and, when the input asks, rebuilt. Each input
// starts from fresh copies of the fixtures.
//
// Input: one byte choosing the file (and a rebuild: bit 2, its sort by
// bits 3-7 modulo 3; a run of up to 1240 records taken out and put back:
// bits 3-7), a count of
// record writes, then patches: a 3-byte position (taken modulo the file's
// length), a length of 1 to 8 and that many bytes.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/engine.h"
#include "fresh_fuzz.h"

using namespace zephol::engine;
using namespace zephol::fuzz;

namespace {

constexpr const char* kFiles[] = {"BIGCODE.NTX", "BIGVAL.NTX", "FOXBIG.CDX"};

void patch(const std::string& path, InputReader& in) {
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) std::abort();
  const off_t length = ::lseek(fd, 0, SEEK_END);
  for (int i = 0; i < 64 && in.more() && length > 0; ++i) {
    const off_t at = static_cast<off_t>(in.u24()) % length;
    uint8_t piece[8];
    const int n = in.u8() % 8 + 1;
    for (int k = 0; k < n; ++k) piece[k] = in.u8();
    if (::pwrite(fd, piece, static_cast<size_t>(n), at) < 0) std::abort();
  }
  ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  InputReader in{bytes, size};
  const uint8_t choice = in.u8();
  const int which = choice % 3;
  const bool fox = which == 2;
  const int writes = in.u8() % 16;
  FreshTable t("big_fuzz_", fox ? Config::foxpro : Config::clipper, {fox ? "FOXBIG.DBF" : "BIG.DBF", kFiles[which]});
  if (!t.data) std::abort();
  const std::string file = t.path(kFiles[which]);
  patch(file, in);
  DBIINDEX* index = dbIopen(t.data, file.c_str(), -1);
  if (!index) return 0;
  const long count = dbDreccount(t.data);
  for (int i = 0; i < writes && count > 0; ++i) {
    t.clear();
    // Records spread over the table, their CODE and VAL changed so that
    // keys crowd one leaf and leave others.
    const long recno = 1 + (static_cast<long>(i) * 7919 + choice) % count;
    if (dbDgo(t.data, recno) != 0) continue;
    for (int f = 1; f < t.data->field_count && f < 3; ++f) {
      char* at = t.data->record + t.data->fields[f].offset;
      at[0] = static_cast<char>(i % 2 ? '0' + i % 10 : ' ');
    }
    t.write(recno);
  }
  // A run of keys next to each other taken out of the first tag and put
  // back: leaves empty and fill again on every level.
  const long run = (choice >> 3) * 40;
  DBTGTAG* first = dbIfirst_tag(index);
  std::vector<long> recnos;
  t.clear();
  if (run > 0 && first && dbTgtop(first) == 0) {
    dbTgskip(first, (static_cast<long>(choice) * 613) % (count > 0 ? count : 1));
    for (long k = 0; k < run && dbTgrecno(first) > 0; ++k) {
      recnos.push_back(dbTgrecno(first));
      if (dbTgskip(first, 1) != 1) break;
    }
  }
  for (int pass = 0; pass < 2; ++pass)
    for (long recno : recnos) {
      t.clear();
      if (dbDgo(t.data, recno) != 0) continue;
      if (pass == 0) dbTgremove_calc(first, recno);
      else dbTgadd_calc(first, recno);
    }
  t.clear();
  dbDunlock_indexes(t.data);
  if (choice & 4) {
    t.clear();
    // The sort of the rebuild: one large region (the default), small runs
    // of blocks, or a region so small that the keys spill to many runs.
    const int mode = (choice >> 3) % 3;
    if (mode == 1) t.code.sort_memory = 0;
    if (mode == 2) t.code.sort_memory = 64 * 1024;
    FuzzProgress progress(0);
    dbIreindex(index, &progress.progress);
  }
  exercise_all(t);
  return 0;
}
