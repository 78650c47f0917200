#include "bench/index_workloads.h"

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_tables.h"

namespace zephol::bench {

using namespace zephol::engine;

namespace {

void register_one(const char* name, std::function<void(benchmark::State&)> run) {
  benchmark::RegisterBenchmark(name, std::move(run))->Unit(benchmark::kMillisecond)->Iterations(3);
}

void time_builds(benchmark::State& state, const IndexBenchTarget& t, const char* expr) {
  t.table();  // the table is generated before the clock starts
  long before = peak_kb();
  for (auto _ : state)
    if (!t.build(expr)) state.SkipWithError("build failed");
  state.counters["peak_rss_growth_kb"] = static_cast<double>(peak_kb() - before);
}

void seek_names(benchmark::State& state, const IndexBenchTarget& t) {
  DBTGTAG* tag = t.ready();
  std::mt19937 rng(3);
  std::vector<std::string> names;
  for (int i = 0; i < 100000; ++i) names.push_back(random_name(rng));
  long found = 0;
  std::vector<char> buf(32);
  for (auto _ : state) {
    for (const std::string& k : names) {
      if (buf.size() < k.size() + 1) buf.resize(k.size() + 1);
      std::memcpy(buf.data(), k.c_str(), k.size() + 1);
      found += dbTgseek(tag, buf.data(), static_cast<int>(k.size())) == 0;
    }
    if (t.after_pass) t.after_pass();
  }
  state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}

// Every key in order; with `records` each key's record is read as well,
// with `exclusive` the table held LOCK_EX.
void walk_keys(benchmark::State& state, const IndexBenchTarget& t, bool forward, bool records = false,
               bool exclusive = false) {
  DBTGTAG* tag = t.ready();
  DBDDATA* data = t.table();
  if (exclusive && dbHshare_lock(&data->file, 1) != 0) state.SkipWithError("no exclusive use");
  const long step = forward ? 1 : -1;
  long keys = 0;
  for (auto _ : state) {
    keys = 0;
    forward ? dbTgtop(tag) : dbTgbottom(tag);
    for (long recno; (recno = dbTgrecno(tag)) > 0;) {
      ++keys;
      if (records && dbDgo(data, recno) != 0) state.SkipWithError("record read failed");
      if (dbTgskip(tag, step) != step) break;
    }
    if (t.after_pass) t.after_pass();
  }
  if (exclusive) dbHshare_lock(&data->file, 0);
  state.counters["keys"] = static_cast<double>(keys);
}

// exclusive: the table held LOCK_EX for the edits; name_only: each edit
// changes the NAME field alone (one key of the two).
void edit_records(benchmark::State& state, const IndexBenchTarget& t, bool exclusive = false, bool name_only = false) {
  t.ready();
  DBDDATA* data = t.table();
  if (exclusive && dbHshare_lock(&data->file, 1) != 0) state.SkipWithError("no exclusive use");
  // Each run its own records: writing what an earlier run wrote would
  // change no key. They are made before the clock runs (formatting them
  // costs about as much as a tenth of the edits).
  std::mt19937 rng(exclusive ? 5 : 4);
  std::vector<std::pair<long, std::string>> edits(10000);
  for (auto _ : state) {
    state.PauseTiming();
    for (auto& [recno, rec] : edits) {
      recno = 1 + static_cast<long>(rng() % static_cast<unsigned long>(bench_records()));
      rec = random_record(rng);
    }
    state.ResumeTiming();
    for (const auto& [recno, rec] : edits) {
      dbDgo(data, recno);
      if (name_only) std::memcpy(data->record + 1, rec.data() + 1, 20);  // NAME C(20)
      else std::memcpy(data->record, rec.data(), rec.size());
      if (dbDwrite(data, recno) != 0) state.SkipWithError("write failed");
    }
    dbDunlock_indexes(data);
  }
  if (exclusive) dbHshare_lock(&data->file, 0);
}

}  // namespace

void register_index_benchmarks(const IndexBenchTarget& target, std::initializer_list<NamedBench> extra) {
  const IndexBenchTarget t = target;
  register_one("BM_BuildName", [t](benchmark::State& s) { time_builds(s, t, "NAME"); });
  register_one("BM_BuildAmount", [t](benchmark::State& s) { time_builds(s, t, "AMOUNT"); });
  for (const NamedBench& b : extra) register_one(b.name, b.run);
  register_one("BM_Seek100k", [t](benchmark::State& s) { seek_names(s, t); });
  register_one("BM_WalkAll", [t](benchmark::State& s) { walk_keys(s, t, true); });
  if (t.walk_backward) register_one("BM_WalkAllBackward", [t](benchmark::State& s) { walk_keys(s, t, false); });
  register_one("BM_WalkAllRecords", [t](benchmark::State& s) { walk_keys(s, t, true, true); });
  register_one("BM_WalkAllRecordsExclusive", [t](benchmark::State& s) { walk_keys(s, t, true, true, true); });
  register_one("BM_Edit10k", [t](benchmark::State& s) { edit_records(s, t); });
  register_one("BM_Edit10kExclusive", [t](benchmark::State& s) { edit_records(s, t, true); });
  register_one("BM_Edit10kOneKey", [t](benchmark::State& s) { edit_records(s, t, false, true); });
}

}  // namespace zephol::bench
