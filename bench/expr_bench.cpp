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
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/hooks.h"
#include "engine/core/table.h"
#include "engine/engine.h"
#include "engine/expr/expr.h"

namespace {

using namespace zephol::engine;

constexpr long kRecords = 1000000;
constexpr int kRecordLength = 1 + 20 + 10 + 12 + 8;

// The table: header, 4 descriptors, then the records.
std::string record_text(long r) {
  char rec[kRecordLength + 1];
  char amount[13];
  std::snprintf(amount, sizeof amount, "%12.2f", ((r * 7919) % 2000001 - 1000000) / 100.0);
  long day = 1 + (r * 37) % 28, month = 1 + (r * 11) % 12, year = 1950 + (r * 13) % 80;
  std::snprintf(rec, sizeof rec, " %-20.20s%-10.10s%s%04ld%02ld%02ld",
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
    char templ[] = "/tmp/zephol-exprbench-XXXXXX";
    if (!mkdtemp(templ)) std::abort();
    t->dir = templ;
    t->path = t->dir + "/KEYS.DBF";
    const struct {
      const char* name;
      char type;
      int length, decimals;
    } fields[] = {{"NAME", 'C', 20, 0}, {"CODE", 'C', 10, 0}, {"AMOUNT", 'N', 12, 2}, {"DUE", 'D', 8, 0}};
    std::string head(32 + 32 * 4 + 1, '\0');
    head[0] = 0x03;
    head[1] = 126;
    head[2] = 1;
    head[3] = 1;
    for (int i = 0; i < 4; ++i) head[4 + i] = static_cast<char>((kRecords >> (8 * i)) & 0xFF);
    head[8] = static_cast<char>(head.size() & 0xFF);
    head[9] = static_cast<char>(head.size() >> 8);
    head[10] = kRecordLength;
    head[11] = 0;
    for (int i = 0; i < 4; ++i) {
      char* d = &head[32 + 32 * static_cast<size_t>(i)];
      std::memcpy(d, fields[i].name, std::strlen(fields[i].name));
      d[11] = fields[i].type;
      d[16] = static_cast<char>(fields[i].length);
      d[17] = static_cast<char>(fields[i].decimals);
    }
    head.back() = 0x0D;
    FILE* f = std::fopen(t->path.c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(head.data(), 1, head.size(), f);
    t->records.reserve(kRecords);
    for (long r = 1; r <= kRecords; ++r) {
      t->records.push_back(record_text(r));
      std::fwrite(t->records.back().data(), 1, kRecordLength, f);
    }
    std::fputc(0x1A, f);
    std::fclose(f);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(table()->dir, ec);
    });
    return t;
  }();
  return t;
}

int quiet_box(const char*, const char*, unsigned) { return IDOK; }

// Evaluates `key` for every record; `read` takes each record from the file.
void run_keys(benchmark::State& state, Config config, const char* key, bool read) {
  EngineHooks hooks{};
  hooks.message_box = quiet_box;
  dbHooks_install(hooks);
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
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
