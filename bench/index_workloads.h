// The index benchmarks both formats run on the million-record table: builds
// on NAME and on AMOUNT with the growth of peak memory, 100k random seeks on
// NAME, a walk over every key, and 10k record edits that maintain the
// indexes.
#pragma once

#include <benchmark/benchmark.h>

#include <initializer_list>

#include "bench/bench_harness.h"
#include "engine/core/table.h"
#include "engine/index/index.h"

namespace zephol::bench {

// One benchmark by name.
struct NamedBench {
  const char* name;
  void (*run)(benchmark::State&);
};

// What one index format gives the shared benchmarks.
struct IndexBenchTarget {
  bool (*build)(const char* expr);  // a scratch index on expr, closed again: true when it built
  engine::DBTGTAG* (*ready)();      // builds the NAME and AMOUNT indexes on first need: the NAME tag
  engine::DBDDATA* (*table)();      // the table they belong to
  void (*after_pass)();             // after each pass of seeks or walks (null: nothing)
  bool walk_backward;               // also time the walk from the bottom
};

// Registers, each timed in milliseconds over three iterations:
// BM_BuildName, BM_BuildAmount, the `extra` benchmarks, BM_Seek100k,
// BM_WalkAll (and BM_WalkAllBackward), BM_WalkAllRecords and
// BM_WalkAllRecordsExclusive, BM_Edit10k and BM_Edit10kExclusive (the
// Exclusive ones with the table held LOCK_EX).
void register_index_benchmarks(const IndexBenchTarget& target, std::initializer_list<NamedBench> extra = {});

}  // namespace zephol::bench
