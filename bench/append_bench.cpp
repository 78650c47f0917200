// Appending records through the engine (dbDappend, every field set) to an
// empty table of the shared layout (NAME C(20), CODE C(10), AMOUNT N(12,2),
// DUE D): without indexes, keeping two NTX indexes (NAME, AMOUNT) and
// keeping two tags of one CDX file. The records are those of the shared
// table (bench_records() of them, made before the clock runs), so that the
// appends build that table; peak memory growth is reported.
#include <benchmark/benchmark.h>
#include <fcntl.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_harness.h"
#include "bench/bench_tables.h"
#include "engine/engine.h"
#include "engine/index/index.h"

namespace {

using namespace zephol::engine;
using namespace zephol::bench;

enum class Keeping { nothing, two_ntx, two_cdx_tags };

// The records to append, end to end.
const std::vector<char>& records() {
  static const std::vector<char> all = [] {
    std::mt19937 rng(kMillionSeed);
    std::vector<char> r;
    r.reserve(static_cast<size_t>(bench_records()) * kMillionRecordLength);
    for (long i = 0; i < bench_records(); ++i) {
      std::string rec = random_record(rng);
      r.insert(r.end(), rec.begin(), rec.end());
    }
    return r;
  }();
  return all;
}

// exclusive: the table held LOCK_EX for the appends.
void append_records(benchmark::State& state, Keeping keeping, bool exclusive = false) {
  install_quiet_hooks();
  const long count = bench_records();
  records();
  long before = peak_kb();
  for (auto _ : state) {
    state.PauseTiming();
    std::string dir = make_temp_dir("append_bench_");
    std::string table = dir + "/APPEND.DBF";
    write_table(table, million_fields(), 0, [](long) { return std::string(); });
    DBCCODE code{};
    dbDinit_config(&code, keeping == Keeping::two_cdx_tags ? Config::foxpro : Config::clipper);
    code.auto_open = 0;
    DBDDATA* data = dbDopen(&code, table.c_str(), ::open(table.c_str(), O_RDWR));
    bool ok = data != nullptr && (!exclusive || dbHshare_lock(&data->file, 1) == 0);
    if (ok && keeping == Keeping::two_ntx) {
      std::string name = dir + "/NAME.NTX", amount = dir + "/AMOUNT.NTX";
      DBTGINFO a{name.c_str(), "NAME", nullptr, 0, 0}, b{amount.c_str(), "AMOUNT", nullptr, 0, 0};
      ok = dbTgcreate(data, &a, nullptr, nullptr) && dbTgcreate(data, &b, nullptr, nullptr);
    } else if (ok && keeping == Keeping::two_cdx_tags) {
      std::string file = dir + "/TAGS.CDX";
      DBTGINFO a{"NAME", "NAME", nullptr, 0, 0}, b{"AMOUNT", "AMOUNT", nullptr, 0, 0};
      DBIINDEX* index = dbIcreate(data, file.c_str(), &a, nullptr);
      ok = index && dbIadd_tag(index, data, &b, nullptr);
    }
    if (ok) dbDunlock_indexes(data);
    state.ResumeTiming();
    const char* rec = records().data();
    for (long i = 0; ok && i < count; ++i, rec += kMillionRecordLength) {
      std::memcpy(data->record, rec, kMillionRecordLength);
      long recno = 0;
      ok = dbDappend(data, &recno) == 0;
    }
    if (ok) ok = dbDflush(data) == 0;
    state.PauseTiming();
    if (!ok) state.SkipWithError("append failed");
    if (data) dbDclose(data);
    remove_dir(dir);
    state.ResumeTiming();
  }
  state.counters["records"] = static_cast<double>(count);
  state.counters["peak_rss_growth_kb"] = static_cast<double>(peak_kb() - before);
}

}  // namespace

int main(int argc, char** argv) {
  auto add = [](const char* name, Keeping k, bool exclusive = false) {
    benchmark::RegisterBenchmark(name, [k, exclusive](benchmark::State& s) { append_records(s, k, exclusive); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
  };
  add("BM_AppendNoIndex", Keeping::nothing);
  add("BM_AppendTwoNtx", Keeping::two_ntx);
  add("BM_AppendTwoCdxTags", Keeping::two_cdx_tags);
  add("BM_AppendNoIndexExclusive", Keeping::nothing, true);
  add("BM_AppendTwoNtxExclusive", Keeping::two_ntx, true);
  add("BM_AppendTwoCdxTagsExclusive", Keeping::two_cdx_tags, true);
  return run_benchmarks(argc, argv);
}
