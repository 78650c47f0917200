// Appending records through the engine (dbDappend, every field set) to an
// empty table of the shared layout (NAME C(20), CODE C(10), AMOUNT N(12,2),
// DUE D): without indexes, keeping two NTX indexes (NAME, AMOUNT) and
// keeping two tags of one CDX file. As many records as the shared table
// holds (bench_records()); peak memory growth is reported.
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

// Records to append, generated once and used in turn.
const std::vector<std::string>& records() {
  static const std::vector<std::string> all = [] {
    std::mt19937 rng(7);
    std::vector<std::string> r;
    for (int i = 0; i < 65536; ++i) r.push_back(random_record(rng));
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
    const std::vector<std::string>& recs = records();
    for (long i = 0; ok && i < count; ++i) {
      const std::string& rec = recs[static_cast<size_t>(i) % recs.size()];
      std::memcpy(data->record, rec.data(), rec.size());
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
