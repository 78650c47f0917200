// NTX indexes on a generated table of a million records (NAME C(20),
// CODE C(10), AMOUNT N(12,2), DUE D): builds on NAME and on AMOUNT, 100k
// random seeks, a walk over every key, and 10k record edits that maintain
// both indexes. Peak memory is reported with each build.
#include <string>

#include "bench/bench_harness.h"
#include "bench/index_workloads.h"
#include "engine/engine.h"
#include "engine/index/index.h"

namespace {

using namespace zephol::engine;
using namespace zephol::bench;

// The table, opened once for every benchmark, with both indexes built.
struct Bench : MillionTable {
  DBTGTAG* name = nullptr;
  DBTGTAG* amount = nullptr;

  Bench() : MillionTable("ntx_bench_", Config::clipper) {}
  DBTGTAG* build(const char* file, const char* expr) {
    std::string at = path(file);
    DBTGINFO info{at.c_str(), expr, nullptr, 0, 0};
    return dbTgcreate(data, &info, nullptr, nullptr);
  }
};

Bench& bench() {
  static Bench b;
  return b;
}

bool build_scratch(const char* expr) {
  DBTGTAG* tag = bench().build("BUILD.NTX", expr);
  if (tag) dbIclose(tag->index);
  return tag != nullptr;
}

// The tags the later benchmarks use, built on first need.
DBTGTAG* ready() {
  Bench& b = bench();
  if (!b.name) b.name = b.build("NAME.NTX", "NAME");
  if (!b.amount) b.amount = b.build("AMOUNT.NTX", "AMOUNT");
  return b.name;
}

DBDDATA* table() { return bench().data; }

}  // namespace

int main(int argc, char** argv) {
  register_index_benchmarks({build_scratch, ready, table, nullptr, false});
  return run_benchmarks(argc, argv);
}
