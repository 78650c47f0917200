// Key evaluation speed: a generated table of a million records (NAME C(20),
// CODE C(10), AMOUNT N(12,2), DUE D) in a temporary directory; every record's
// key is evaluated with dbEkey, in both configurations. Items per second are
// evaluations per second.
//
//   BM_Key*/Read:  dbDgo (reading the record from the file) then dbEkey, as
//                  an index build does;
//   BM_Key*/Eval:  the records held in memory and copied into the record
//                  buffer, so that the figure is the evaluator's alone.
#include <benchmark/benchmark.h>
#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_harness.h"
#include "bench/bench_tables.h"
#include "engine/core/table.h"
#include "engine/engine.h"
#include "engine/expr/expr.h"

namespace {

using namespace zephol::engine;
using namespace zephol::bench;

constexpr long kRecords = kMillion;
constexpr int kRecordLength = kMillionRecordLength;

// Record r's fields, each a function of r.
std::string record_text(long r) {
  char rec[kRecordLength + 1];
  char amount[13];
  std::snprintf(amount, sizeof amount, "%12.2f", ((r * 7919) % 2000001 - 1000000) / 100.0);
  const auto u = static_cast<unsigned long>(r);  // r counts from 1
  unsigned long day = 1 + (u * 37) % 28, month = 1 + (u * 11) % 12, year = 1950 + (u * 13) % 80;
  std::snprintf(rec, sizeof rec, " %-20.20s%-10.10s%s%04lu%02lu%02lu",
                ("Name " + std::to_string((r * 104729) % kRecords)).c_str(),
                ("C" + std::to_string(r % 99991)).c_str(), amount, year, month, day);
  return std::string(rec, kRecordLength);
}

struct Table {
  std::string dir;
  std::string path;
  std::vector<std::string> records;  // kept for the in-memory variant
};

Table* table() {
  static Table* t = [] {
    auto* t = new Table;
    t->dir = make_temp_dir("zephol-exprbench-");
    t->path = t->dir + "/KEYS.DBF";
    t->records.reserve(kRecords);
    write_table(t->path, million_fields(), kRecords, [&](long r) {
      t->records.push_back(record_text(r));
      return t->records.back();
    });
    std::atexit([] { remove_dir(table()->dir); });
    return t;
  }();
  return t;
}

// Evaluates `key` for every record; `read` takes each record from the file.
void run_keys(benchmark::State& state, Config config, const char* key, bool read) {
  install_quiet_hooks();
  Table* t = table();
  DBCCODE code;
  dbDinit_config(&code, config);
  code.auto_open = 0;
  DBDDATA* data = dbDopen(&code, t->path.c_str(), ::open(t->path.c_str(), O_RDWR | O_CLOEXEC));
  DBEEXPR* expr = data ? dbEparse(data, key) : nullptr;
  if (!expr) {
    state.SkipWithError("the key does not compile");
    return;
  }
  if (!read) dbDgo(data, 1);
  long bytes = 0;
  for (auto _ : state) {
    for (long r = 1; r <= kRecords; ++r) {
      if (read) {
        dbDgo(data, r);
      } else {
        std::memcpy(data->record, t->records[static_cast<size_t>(r - 1)].data(), kRecordLength);
      }
      char* result;
      bytes += dbEkey(expr, &result);
    }
  }
  benchmark::DoNotOptimize(bytes);
  state.SetItemsProcessed(state.iterations() * kRecords);
  dbEfree(expr);
  dbDclose(data);
}

const char* const kKeys[] = {"NAME", "Upper( NAME ) + CODE", "AMOUNT", "DToS( DUE ) + NAME",
                             "STR(AMOUNT,12,2) + SUBSTR(CODE,2,4)", "AMOUNT * 2 + 1"};

void register_all() {
  for (const char* key : kKeys)
    for (Config config : {Config::clipper, Config::foxpro})
      for (bool read : {false, true}) {
        std::string name = std::string("BM_Key/") + (config == Config::clipper ? "Clipper/" : "FoxPro/") +
                           (read ? "Read/" : "Eval/") + key;
        benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& s) { run_keys(s, config, key, read); })
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5);
      }
}

}  // namespace

int main(int argc, char** argv) {
  register_all();
  return run_benchmarks(argc, argv);
}
