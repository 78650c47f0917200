// CDX tags on a generated table of a million records (NAME C(20),
// CODE C(10), AMOUNT N(12,2), DUE D), the same workload as the NTX
// benchmarks: builds of a NAME tag and of an AMOUNT tag, both tags rebuilt
// in one file (beside it, and in place as when another process has it
// open), 100k random seeks, a walk over every key both ways, and 10k
// record edits that maintain both tags. Peak memory is reported with each
// build.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "bench/bench_harness.h"
#include "bench/index_workloads.h"
#include "engine/engine.h"
#include "engine/index/index.h"

namespace {

using namespace zephol::engine;
using namespace zephol::bench;

struct Bench : MillionTable {
  DBIINDEX* index = nullptr;  // TAGS.CDX with NAME and AMOUNT
  DBTGTAG* name = nullptr;
  DBTGTAG* amount = nullptr;

  Bench() : MillionTable("cdx_bench_", Config::foxpro) {}
  DBIINDEX* build(const char* file, const char* tag, const char* expr) {
    std::string at = path(file);
    DBTGINFO info{tag, expr, nullptr, 0, 0};
    DBIINDEX* i = dbIcreate(data, at.c_str(), &info, nullptr);
    if (i) dbIunlock(i);
    return i;
  }
};

Bench& bench() {
  static Bench b;
  return b;
}

bool build_scratch(const char* expr) {
  DBIINDEX* index = bench().build("BUILD.CDX", "T", expr);
  if (index) dbIclose(index);
  return index != nullptr;
}

// TAGS.CDX with its two tags, built on first need.
DBTGTAG* ready() {
  Bench& b = bench();
  if (b.index) return b.name;
  b.index = b.build("TAGS.CDX", "NAME", "NAME");
  DBTGINFO info{"AMOUNT", "AMOUNT", nullptr, 0, 0};
  if (b.index && dbIadd_tag(b.index, b.data, &info, nullptr)) {
    dbIunlock(b.index);
    for (DBTGTAG* t = dbIfirst_tag(b.index); t && t->index == b.index; t = dbDtag_next(b.data, t))
      (std::strcmp(t->name, "NAME") == 0 ? b.name : b.amount) = t;
  }
  return b.name;
}

DBDDATA* table() { return bench().data; }
void unlock() { dbIunlock(bench().index); }

void BM_ReindexBothTags(benchmark::State& state) {
  Bench& b = bench();
  ready();
  for (auto _ : state) {
    if (dbIreindex(b.index, nullptr) != 0) state.SkipWithError("reindex failed");
    dbIunlock(b.index);
  }
}

// The same rebuild while another process has the file open: it is
// rewritten in place under its lock instead of beside it, the figure the
// rebuild above (new file, synced, renamed over the old) is held to.
void BM_ReindexBothTagsInPlace(benchmark::State& state) {
  Bench& b = bench();
  ready();
  int other = ::open(b.path("TAGS.CDX").c_str(), O_RDONLY | O_CLOEXEC);
  if (other < 0 || ::flock(other, LOCK_SH) != 0) state.SkipWithError("cannot hold the file open");
  for (auto _ : state) {
    if (dbIreindex(b.index, nullptr) != 0) state.SkipWithError("reindex failed");
    dbIunlock(b.index);
  }
  if (other >= 0) ::close(other);
}

}  // namespace

int main(int argc, char** argv) {
  register_index_benchmarks({build_scratch, ready, table, unlock, true}, {{"BM_ReindexBothTags", BM_ReindexBothTags}, {"BM_ReindexBothTagsInPlace", BM_ReindexBothTagsInPlace}});
  return run_benchmarks(argc, argv);
}
