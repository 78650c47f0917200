// The index checker on the generated table of a million records (NAME
// C(20), CODE C(10), AMOUNT N(12,2), DUE D): an NTX file and a CDX tag on
// NAME and on AMOUNT, each checked whole (its tree walked page by page, its
// keys matched with those of every record), as every repair offer does.
// Peak memory growth is reported with each.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_harness.h"
#include "engine/engine.h"
#include "engine/index/index.h"
#include "engine/index/index_check.h"

namespace {

using namespace zephol::engine;
using namespace zephol::bench;

// One table per configuration, with its indexes built on first need.
struct Ntx : MillionTable {
  DBTGTAG* name = nullptr;
  DBTGTAG* amount = nullptr;
  Ntx() : MillionTable("check_bench_ntx_", Config::clipper) {
    name = build("NAME.NTX", "NAME");
    amount = build("AMOUNT.NTX", "AMOUNT");
  }
  DBTGTAG* build(const char* file, const char* expr) {
    std::string at = path(file);
    DBTGINFO info{at.c_str(), expr, nullptr, 0, 0};
    return dbTgcreate(data, &info, nullptr, nullptr);
  }
};

struct Cdx : MillionTable {
  DBTGTAG* name = nullptr;
  DBTGTAG* amount = nullptr;
  Cdx() : MillionTable("check_bench_cdx_", Config::foxpro) {
    std::string at = path("TAGS.CDX");
    DBTGINFO info{"NAME", "NAME", nullptr, 0, 0};
    DBIINDEX* index = dbIcreate(data, at.c_str(), &info, nullptr);
    DBTGINFO more{"AMOUNT", "AMOUNT", nullptr, 0, 0};
    if (!index || !dbIadd_tag(index, data, &more, nullptr)) return;
    dbIunlock(index);
    for (DBTGTAG* t = dbIfirst_tag(index); t && t->index == index; t = dbDtag_next(data, t))
      (std::string(t->name) == "NAME" ? name : amount) = t;
  }
};

Ntx& ntx() {
  static Ntx n;
  return n;
}
Cdx& cdx() {
  static Cdx c;
  return c;
}

void check(benchmark::State& state, DBTGTAG* tag) {
  if (!tag) {
    state.SkipWithError("the index was not built");
    return;
  }
  static DBTGCHECK result;
  long before = peak_kb();
  for (auto _ : state)
    if (dbTgcheck(tag, &result) != 0) state.SkipWithError("the check found problems");
  state.counters["keys"] = static_cast<double>(result.keys);
  state.counters["peak_rss_growth_kb"] = static_cast<double>(peak_kb() - before);
}

void register_check(const char* name, DBTGTAG* (*tag)()) {
  benchmark::RegisterBenchmark(name, [tag](benchmark::State& state) { check(state, tag()); })
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3);
}

}  // namespace

int main(int argc, char** argv) {
  register_check("BM_CheckNtxName", [] { return ntx().name; });
  register_check("BM_CheckNtxAmount", [] { return ntx().amount; });
  register_check("BM_CheckCdxName", [] { return cdx().name; });
  register_check("BM_CheckCdxAmount", [] { return cdx().amount; });
  return run_benchmarks(argc, argv);
}
